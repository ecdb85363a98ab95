// Orbit and free-fly cameras, mouse look, and the view and projection matrices.
// All arithmetic is single precision; sin, cos, tan and sqrt run in double on the
// widened float and are rounded back, so results are reproducible to the bit.
#pragma once

#include <glm/glm.hpp>

// One camera: where it stands, where it looks, and the length unit of its view.
struct Camera {
  glm::vec3 position;  // eye position
  glm::vec3 front;     // unit viewing direction of the free-fly camera
  glm::vec3 up;        // up vector
  int freeFly;         // flag: 1 free-fly with mouse look, 0 orbit about the origin
  float orbitRadius;   // orbit distance from the origin
  float orbitAngle;    // orbit angle about y, radians
  float yaw;           // mouse-look yaw, degrees
  float pitch;         // mouse-look pitch, degrees, within +-89
  float viewScale;     // length unit of the near and far planes and the fixed steps
};

// Where the cursor was at the last cursor event.
struct Cursor {
  float lastX, lastY;  // pixels
  bool first;          // the next event only seeds lastX and lastY
};

// Mouse look: the cursor moved to (xpos, ypos) turns the camera through yaw and pitch.
void lookWithCursor(Camera& camera, Cursor& cursor, double xpos, double ypos);

// One frame of arrow-key movement for given key states. The free-fly step grows with
// the duration of the previous frame, s, and is smaller in slow motion.
void moveCamera(Camera& camera, bool up, bool down, bool left, bool right, bool slowMotion,
                double frameSeconds);

// The view of the camera at start-up: from (0, 0, 3) to the origin, up y.
glm::mat4 startUpView();
// Look-at view of the camera; `fallback` when the look-at is degenerate (eye on the
// centre, or looking along the up vector), so that no NaN reaches the shaders.
glm::mat4 cameraView(const Camera& camera, const glm::mat4& fallback);
// 45-degree perspective for a window of width x height, near 0.1 and far 999 in the
// view's unit.
glm::mat4 cameraProjection(unsigned int width, unsigned int height, float viewScale);

// The same for any vertical half-angle (radians) and near and far planes in the view's
// unit; cameraProjection is this at 0.39269909, 0.1 and 999.
glm::mat4 cameraProjection(unsigned int width, unsigned int height, float viewScale,
                           float halfFieldOfView, float nearPlane, float farPlane);

// The camera turned by `turn` radians about its up vector through the origin, and
// brought `zoom` times nearer to the origin: the camera of a frame of --orbit and --zoom.
// Turn 0 and zoom 1 give the camera itself.
Camera movedCamera(const Camera& camera, float turn, float zoom);
