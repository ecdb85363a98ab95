// PLACEHOLDER: replaced by the module's real implementation.
#include "camera/Camera.h"
void onCursorPos(GLFWwindow*, double, double) {}
void moveCamera(GLFWwindow*) {}
void moveCameraKeys(bool, bool, bool, bool) {}
glm::mat4 viewMatrix() { return glm::mat4(1.0f); }
glm::mat4 projectionMatrix() { return glm::mat4(1.0f); }
