// A program of the project's own that leaks one block, built only in sanitizer builds: the
// leak-check test runs it as the e2e harness runs the viewer, to show that a leak of our
// code still fails there while the GL driver's blocks, let go as the viewer lets them go,
// do not.
#include "app/Viewer.h"
#include "render/Gl.h"

#include <cstdio>
#include <cstring>

// Kept out of the optimiser's sight, so that the block is really allocated and lost.
char* volatile lost = nullptr;

int main() {
  glfwInit();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "leak probe", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "leak probe: no window\n");
    return 2;
  }
  glfwMakeContextCurrent(window);
  if (gladLoadGL(glfwGetProcAddress) == 0) return 2;
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  terminateGlfw();
  lost = strdup("a block of the project's own that nothing frees");
  lost = nullptr;
  std::printf("leak probe: done\n");
  return 0;
}
