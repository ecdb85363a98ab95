// One hidden GL window per test process.
#include "support/GlContext.h"

#include "app/Viewer.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes one hidden GL window on first use and hands the same one to later callers, with helpers
// that read pixels and count live objects in its current context. GLFW's error texts are gathered
// here, so that a failed setup can be explained in the test's failure message.
std::string glfwErrors;  // what GLFW reported while the window was made

void keepGlfwError(int code, const char* description) {
  glfwErrors += " [GLFW error " + std::to_string(code) + ": " + description + "]";
}

}  // namespace

GLFWwindow* glTestWindow() {
  static GLFWwindow* window = nullptr;
  // Remembers a failed attempt too: later calls do not try again, but each still adds a failure to
  // its own test.
  static bool tried = false;
  if (!tried) {
    tried = true;
    // Set before glfwInit, which GLFW allows, so that errors of the init itself are kept.
    glfwSetErrorCallback(keepGlfwError);
    if (glfwInit()) {
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
      window = glfwCreateWindow(800, 600, "astrolume-gl-test", nullptr, nullptr);
      if (window) {
        glfwMakeContextCurrent(window);
        if (gladLoadGL(glfwGetProcAddress) == 0) window = nullptr;
      }
    }
    if (window) {
      glViewport(0, 0, 800, 600);
      setFixedGlState();
    }
  }
  if (window == nullptr)
    ADD_FAILURE() << "no GL 3.3 core context (is DISPLAY set to an X server?)" << glfwErrors;
  return window;
}

std::vector<std::uint8_t> readPixelsRgba(int x, int y, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // Rows must be packed without padding to fit the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

GlObjectCounts liveGlObjects(unsigned int limit) {
  GlObjectCounts counts;
  // A name that was generated but never bound does not count yet, and names above limit are
  // missed.
  for (unsigned int name = 1; name <= limit; ++name) {
    counts.buffers += glIsBuffer(name) ? 1 : 0;
    counts.vertexArrays += glIsVertexArray(name) ? 1 : 0;
    counts.textures += glIsTexture(name) ? 1 : 0;
    counts.programs += glIsProgram(name) ? 1 : 0;
  }
  return counts;
}
