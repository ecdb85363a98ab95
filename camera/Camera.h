// Orbit and free-fly cameras, mouse look, and the view and projection matrices.
#pragma once

#include <glm/glm.hpp>

struct GLFWwindow;

// Cursor-position callback: mouse look through yaw and pitch.
void onCursorPos(GLFWwindow* window, double xpos, double ypos);

// One frame of arrow-key movement, read from the window.
void moveCamera(GLFWwindow* window);
// The same movement for given key states, without a window.
void moveCameraKeys(bool up, bool down, bool left, bool right);

glm::mat4 viewMatrix();
glm::mat4 projectionMatrix();
