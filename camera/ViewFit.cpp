// Fitting the camera to the current snapshot, and the way back to the start-up view.
#include "camera/ViewFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kStartDistance = 3.0f;  // camera distance at start-up
// Fitted distances stay where their squares are normal floats, so that the view
// matrix stays finite.
constexpr float kNearestFit = 1e-5f;
constexpr float kFarthestFit = 1e18f;

}  // namespace

float fitDistance(const float* positions, int rows, float aspect, double halfFieldOfView) {
  std::vector<double> distances;
  distances.reserve(rows > 0 ? static_cast<std::size_t>(rows) : 0);
  for (int i = 0; i < rows; ++i) {
    // In double: the squares of large coordinates would overflow a float.
    const double x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
    const double d = std::sqrt(x * x + y * y + z * z);
    if (std::isfinite(d)) distances.push_back(d);
  }
  if (distances.empty()) return 0.0f;
  const std::size_t k =
      static_cast<std::size_t>(std::ceil(kFitShare * static_cast<double>(distances.size()))) - 1;
  std::nth_element(distances.begin(), distances.begin() + static_cast<long>(k), distances.end());
  const double radius = distances[k];
  if (!(radius > 0.0)) return 0.0f;
  // The sphere touches the nearer pair of frustum sides: top and bottom in a wide
  // window, left and right in a tall one.
  const double vertical = std::tan(halfFieldOfView);
  const double halfAngle = std::atan(std::min(vertical, vertical * static_cast<double>(aspect)));
  const double distance = radius / std::sin(halfAngle);
  return static_cast<float>(
      std::clamp(distance, static_cast<double>(kNearestFit), static_cast<double>(kFarthestFit)));
}

void placeCamera(Camera& camera, float distance) {
  glm::vec3 direction;
  if (camera.freeFly == 1) {
    direction = -camera.front;
  } else {
    const float length = std::sqrt(glm::dot(camera.position, camera.position));
    direction = length > 0.0f && std::isfinite(length)
                    ? camera.position / length
                    : glm::vec3(std::sin(camera.orbitAngle), 0.0f, std::cos(camera.orbitAngle));
  }
  camera.position = direction * distance;
  // A negative radius keeps the camera on its side of the origin.
  camera.orbitRadius = camera.orbitRadius < 0.0f ? -distance : distance;
  camera.viewScale = distance / kStartDistance;
}

void resetCamera(Camera& camera) {
  camera.orbitRadius = kStartDistance;
  camera.orbitAngle = 0.0f;
  camera.position = glm::vec3(0.0f, 0.0f, kStartDistance);
  camera.front = glm::vec3(0.0f, 0.0f, -1.0f);
  camera.yaw = -90.0f;
  camera.pitch = 0.0f;
  camera.viewScale = 1.0f;
}
