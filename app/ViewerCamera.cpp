// The state's camera handed to camera/ and stored back, and the fit to the snapshot shown.
#include "app/ViewerCamera.h"
#include "app/Hdf5Run.h"

#include <glm/gtc/matrix_transform.hpp>

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "camera/ViewFit.h"
#include "data/Snapshot.h"

#include <cstdio>
#include <cstdlib>

namespace {

glm::mat4 lastFiniteView = startUpView();  // what a degenerate view shows instead

}  // namespace

Camera viewerCamera() {
  return {cameraPos,  cameraFront, cameraUp, freeCamera, orbitRadius,
          orbitAngle, yaw,         pitch,    viewScale};
}

void storeViewerCamera(const Camera& camera) {
  cameraPos = camera.position;
  cameraFront = camera.front;
  cameraUp = camera.up;
  freeCamera = camera.freeFly;
  orbitRadius = camera.orbitRadius;
  orbitAngle = camera.orbitAngle;
  yaw = camera.yaw;
  pitch = camera.pitch;
  viewScale = camera.viewScale;
}

void onCursorPos(GLFWwindow*, double xpos, double ypos) {
  Camera camera = viewerCamera();
  Cursor cursor{lastX, lastY, firstMouse};
  lookWithCursor(camera, cursor, xpos, ypos);
  storeViewerCamera(camera);
  lastX = cursor.lastX;
  lastY = cursor.lastY;
  firstMouse = cursor.first;
}

void moveCameraKeys(bool up, bool down, bool left, bool right) {
  Camera camera = viewerCamera();
  moveCamera(camera, up, down, left, right, slowMotion != 0, deltaTime);
  storeViewerCamera(camera);
}

glm::mat4 viewMatrix() {
  lastFiniteView = cameraView(movedCamera(viewerCamera(), cameraTurn, cameraZoom), lastFiniteView);
  // The orbit camera circles the view's centre (the origin unless key O moved it): the
  // same look from the centre's place. At the origin the view stays as it is, to the bit.
  if (freeCamera == 0 && viewCentre != glm::vec3(0.0f))
    return glm::translate(lastFiniteView, -viewCentre);
  return lastFiniteView;
}

glm::mat4 projectionMatrix() {
  return cameraProjection(windowWidth, windowHeight, viewScale, halfFieldOfView, nearPlane,
                          farPlane);
}

void placeCameraAt(float distance) {
  Camera camera = viewerCamera();
  placeCamera(camera, distance);
  storeViewerCamera(camera);
}

void resetView() {
  Camera camera = viewerCamera();
  resetCamera(camera);
  camera.up = glm::vec3(0.0f, 1.0f, 0.0f);
  storeViewerCamera(camera);
  // A view file may have changed the projection too.
  halfFieldOfView = 0.39269909f;
  nearPlane = 0.1f;
  farPlane = 999.0f;
}

void fitViewToSnapshot() {
  if (hdf5Run == 1) {
    // The kept snapshot is the one shown (its file unchanged, it is not read again).
    const KeptSnapshot shown = loadShownHdf5Snapshot();
    const float aspect = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
    const float distance = fitDistance(shown.positions, shown.rows, aspect);
    if (distance > 0.0f) placeCameraAt(distance);
    return;
  }
  // A read of its own: the census and the drawn row count stay those of the last frame.
  const std::size_t slots = particleCount > 0 ? static_cast<std::size_t>(particleCount) : 1;
  float* positions = static_cast<float*>(std::malloc(slots * 3 * sizeof(float)));
  if (positions == nullptr) return;
  const SnapshotRead read =
      readSnapshot(snapshotPath(currentIteration).text, particleCount, positions);
  if (!read.message.empty()) std::fputs(read.message.c_str(), stdout);
  const int rows = read.rows < particleCount ? read.rows : particleCount;
  const float aspect = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
  const float distance = fitDistance(positions, rows, aspect, halfFieldOfView);
  std::free(positions);
  if (distance > 0.0f) placeCameraAt(distance);
}
