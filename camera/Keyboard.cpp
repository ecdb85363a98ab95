// PLACEHOLDER: replaced by the module's real implementation.
#include "camera/Keyboard.h"
#include "render/Gl.h"
void pollKeyboard(GLFWwindow* window) { if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS) glfwSetWindowShouldClose(window, GLFW_TRUE); }
void onFramebufferSize(GLFWwindow*, int, int) {}
