// Start-up (window, GL state, callbacks, shaders, glyphs, energy table), the hand-over to
// the frame loop, and shutdown.
#include "app/Viewer.h"

#include "app/FrameLoop.h"
#include "app/Keyboard.h"
#include "app/Recording.h"
#include "app/RunData.h"
#include "app/ViewFile.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Gl.h"
#include "render/Shader.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

void setFixedGlState() {
  glEnable(GL_MULTISAMPLE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_PROGRAM_POINT_SIZE);
}

void keepFrameMemory() {
  // Free memory at the top of the heap up to this much stays for the next frame (the
  // rasteriser's two bins hold at most 36 MB each).
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // Blocks up to this size come from the heap; larger ones (a snapshot's positions, the
  // file buffer) are still mapped on their own and given back as soon as they are freed.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Keeps every library loaded now in memory past glfwTerminate (see terminateGlfw).
void keepLibrariesForTheLeakReport() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* list) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(list)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  // RTLD_NOLOAD takes only what is loaded already; RTLD_NODELETE keeps it at dlclose.
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keepLibrariesForTheLeakReport() {}
#endif

}  // namespace

void terminateGlfw() {
  keepLibrariesForTheLeakReport();
  glfwTerminate();
}

int runViewer(Recording* recording, const StartView& start) {
  keepFrameMemory();
  glfwInit();  // a failure shows as the window creation failing below
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_SAMPLES, 2);
  // Every frame of a recording has the size of the first.
  if (recording != nullptr) glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);

  GLFWwindow* window =
      glfwCreateWindow(static_cast<int>(windowWidth), static_cast<int>(windowHeight),
                       "Astrolume_2.0", nullptr, nullptr);
  if (window == nullptr) {
    std::printf("Failed to create GLFW window");
    terminateGlfw();
    return -1;
  }
  glfwMakeContextCurrent(window);
  // Frames run as fast as they are drawn unless asked to wait for the display.
  if (vsync == 1) glfwSwapInterval(1);
  glfwSetFramebufferSizeCallback(window, onFramebufferSize);
  glfwSetCursorPosCallback(window, onCursorPos);
  // Keys are polled once a frame: without sticky keys a tap that is pressed and let go
  // between two polls is never seen, and at a slow frame rate most taps are.
  glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);

  if (gladLoadGL(glfwGetProcAddress) == 0) {
    std::printf("Failed to initialize GLAD");
    return -1;
  }
  glViewport(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight));
  setFixedGlState();

  // A command-line run says where it looked; the default run keeps the bare messages.
  const bool namePaths = !assetFolder.empty();
  Shader circleShader(assetPath("shaders/circle.vs").c_str(),
                      assetPath("shaders/circle.fs").c_str(), namePaths);
  Shader instancingShader(assetPath("shaders/instancing.vs").c_str(),
                          assetPath("shaders/instancing.fs").c_str(), namePaths);
  Shader textShader(assetPath("shaders/text.vs").c_str(), assetPath("shaders/text.fs").c_str(),
                    namePaths);
  buildGlyphCache(textShader);
  loadEnergyDiagnostics();

  // The fit measures the frames' aspect: a recording's own size when it has one.
  const unsigned int shownWidth = windowWidth, shownHeight = windowHeight;
  if (recording != nullptr && recording->width > 0) {
    windowWidth = static_cast<unsigned int>(recording->width);
    windowHeight = static_cast<unsigned int>(recording->height);
  }
  if (start.view != nullptr) applyView(*start.view);
  if (start.fit) fitViewToSnapshot();
  windowWidth = shownWidth;
  windowHeight = shownHeight;

  int status = 0;
  if (recording != nullptr) {
    status = recordRun(window, circleShader, instancingShader, textShader, *recording);
  } else {
    runFrameLoop(window, circleShader, instancingShader, textShader);
  }

  terminateGlfw();
  std::free(energyRows);
  energyRows = nullptr;
  return status;
}
