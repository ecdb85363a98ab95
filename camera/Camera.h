// Orbit and free-fly cameras, mouse look, and the view and projection matrices.
// All arithmetic is single precision; sin, cos, tan and sqrt run in double on the
// widened float and are rounded back, so results are reproducible to the bit.
#pragma once

#include <glm/glm.hpp>

struct GLFWwindow;

// Cursor-position callback: mouse look through yaw and pitch.
void onCursorPos(GLFWwindow* window, double xpos, double ypos);

// One frame of arrow-key movement for given key states.
void moveCameraKeys(bool up, bool down, bool left, bool right);

// Look-at view of the current camera. A degenerate look-at (eye on the centre, or
// looking along cameraUp) returns the last finite view instead of NaNs.
glm::mat4 viewMatrix();
// 45-degree perspective for the current window size, near 0.1, far 999.
glm::mat4 projectionMatrix();
