// The camera of the viewer state: cameraPos, cameraFront, the orbit, mouse look and the
// view's unit gathered into the camera/ value, and the camera calls made on them.
#pragma once

#include "camera/Camera.h"

#include <glm/glm.hpp>

struct GLFWwindow;

// The camera the state holds, and the state set from a camera.
Camera viewerCamera();
void storeViewerCamera(const Camera& camera);

// Cursor-position callback: mouse look through yaw and pitch.
void onCursorPos(GLFWwindow* window, double xpos, double ypos);

// One frame of arrow-key movement for given key states.
void moveCameraKeys(bool up, bool down, bool left, bool right);

// Look-at view of the current camera, turned by cameraTurn and brought cameraZoom times
// nearer (movedCamera). A degenerate look-at (eye on the centre, or
// looking along cameraUp) returns the last finite view instead of NaNs.
glm::mat4 viewMatrix();
// Perspective of halfFieldOfView for the current window size, nearPlane and farPlane in
// the view's unit (45 degrees, 0.1 and 999 at start).
glm::mat4 projectionMatrix();

// placeCamera (camera/ViewFit.h) on the state's camera.
void placeCameraAt(float distance);

// The camera of start-up: position, direction, up, orbit, view unit and projection.
// The camera mode and the cursor stay as they are.
void resetView();

// Key Z: reads the current snapshot file and fits the camera to it. Leaves the census
// of the last frame and the drawn row count as they were; the view is unchanged when
// the file holds no particle away from the origin.
void fitViewToSnapshot();
