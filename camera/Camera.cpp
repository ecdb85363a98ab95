// Mouse look, arrow-key movement of the orbit and free-fly cameras, and the view
// and projection matrices. The vector helpers spell out every operation so that
// the order and precision of the arithmetic are fixed, not left to a library.
#include "camera/Camera.h"

#include <cmath>

namespace {

constexpr float kMouseSensitivity = 0.05f;  // degrees per unit of cursor movement
constexpr float kPitchLimit = 89.0f;        // degrees, up and down
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kOrbitRadiusStepOffset = 0.001f;  // length per frame, widened to double
constexpr float kOrbitInnerGuard = 0.001f;        // UP acts only above this radius
constexpr float kOrbitOuterGuard = 950.0f;        // DOWN acts only below this radius
constexpr float kOrbitAngleStep = 0.01f;          // radians per frame
constexpr float kHalfFieldOfView = 0.39269909f;   // radians, half of 45 degrees
constexpr float kNear = 0.1f;
constexpr float kFar = 999.0f;

// Scalar functions in double on the widened argument, rounded back once.
float sinF(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cosF(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float tanF(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float sqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float radians(float degrees) { return degrees * kDegreesToRadians; }

float dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

glm::vec3 cross(const glm::vec3& a, const glm::vec3& b) {
  return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float length(const glm::vec3& v) { return sqrtF(dot(v, v)); }

// A zero vector gives inf * 0 = NaN components, which viewMatrix catches.
glm::vec3 normalize(const glm::vec3& v) {
  const float inverse = 1.0f / length(v);
  return glm::vec3(v.x * inverse, v.y * inverse, v.z * inverse);
}

glm::vec3 add(const glm::vec3& a, const glm::vec3& b) {
  return glm::vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}

glm::vec3 scaled(float k, const glm::vec3& v) { return glm::vec3(k * v.x, k * v.y, k * v.z); }

// Right-handed look-at; NaN or infinite entries when the view is degenerate.
glm::mat4 lookAt(const glm::vec3& eye, const glm::vec3& centre, const glm::vec3& up) {
  const glm::vec3 f = normalize(glm::vec3(centre.x - eye.x, centre.y - eye.y, centre.z - eye.z));
  const glm::vec3 s = normalize(cross(f, up));
  const glm::vec3 u = cross(s, f);
  glm::mat4 m(1.0f);
  m[0][0] = s.x;
  m[1][0] = s.y;
  m[2][0] = s.z;
  m[0][1] = u.x;
  m[1][1] = u.y;
  m[2][1] = u.z;
  m[0][2] = -f.x;
  m[1][2] = -f.y;
  m[2][2] = -f.z;
  m[3][0] = -dot(s, eye);
  m[3][1] = -dot(u, eye);
  m[3][2] = dot(f, eye);
  return m;
}

bool isFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// Radius change of one UP or DOWN frame: 0.01 * d - 0.001 in double, rounded once.
// The fixed part is a length, in the view's unit.
float orbitRadiusStep(float distance, float viewScale) {
  return static_cast<float>(0.01 * static_cast<double>(distance) -
                            static_cast<double>(kOrbitRadiusStepOffset) *
                                static_cast<double>(viewScale));
}

// Displacement of one free-fly frame, in double and rounded once.
float freeFlySpeed(float distance, float viewScale, bool slowMotion, double frameSeconds) {
  const double d = static_cast<double>(distance);
  const double scale = static_cast<double>(viewScale);
  if (!slowMotion) return static_cast<float>(0.01 * d + 0.1 * frameSeconds * scale);
  return static_cast<float>(0.0025 * d + 0.01 * frameSeconds * scale);
}

void placeOnOrbit(Camera& c) {
  c.position =
      glm::vec3(sinF(c.orbitAngle) * c.orbitRadius, 0.0f, cosF(c.orbitAngle) * c.orbitRadius);
}

void moveOrbit(Camera& c, float distance, bool up, bool down, bool left, bool right) {
  if (up) {
    if (c.orbitRadius > kOrbitInnerGuard * c.viewScale)
      c.orbitRadius = c.orbitRadius - orbitRadiusStep(distance, c.viewScale);
    placeOnOrbit(c);
  }
  if (down) {
    if (c.orbitRadius < kOrbitOuterGuard * c.viewScale)
      c.orbitRadius = c.orbitRadius + orbitRadiusStep(distance, c.viewScale);
    placeOnOrbit(c);
  }
  if (left) {
    c.orbitAngle = c.orbitAngle - kOrbitAngleStep;
    placeOnOrbit(c);
  }
  if (right) {
    c.orbitAngle = c.orbitAngle + kOrbitAngleStep;
    placeOnOrbit(c);
  }
}

void moveFreeFly(Camera& c, float speed, bool up, bool down, bool left, bool right) {
  const glm::vec3 side = normalize(cross(c.front, c.up));
  if (up) c.position = add(c.position, scaled(speed, c.front));
  if (down) c.position = add(c.position, scaled(-speed, c.front));
  if (left) c.position = add(c.position, scaled(-speed, side));
  if (right) c.position = add(c.position, scaled(speed, side));
}

}  // namespace

void lookWithCursor(Camera& camera, Cursor& cursor, double xpos, double ypos) {
  if (cursor.first) {
    cursor.first = false;
    cursor.lastX = static_cast<float>(xpos);
    cursor.lastY = static_cast<float>(ypos);
  }
  const float xoffset = static_cast<float>(xpos - static_cast<double>(cursor.lastX));
  const float yoffset = static_cast<float>(static_cast<double>(cursor.lastY) - ypos);
  cursor.lastX = static_cast<float>(xpos);
  cursor.lastY = static_cast<float>(ypos);

  camera.yaw = camera.yaw + xoffset * kMouseSensitivity;
  camera.pitch = camera.pitch + yoffset * kMouseSensitivity;
  if (camera.pitch > kPitchLimit)
    camera.pitch = kPitchLimit;
  else if (camera.pitch < -kPitchLimit)
    camera.pitch = -kPitchLimit;

  const float yawRadians = radians(camera.yaw);
  const float pitchRadians = radians(camera.pitch);
  camera.front = normalize(glm::vec3(cosF(yawRadians) * cosF(pitchRadians), sinF(pitchRadians),
                                     sinF(yawRadians) * cosF(pitchRadians)));
}

void moveCamera(Camera& camera, bool up, bool down, bool left, bool right, bool slowMotion,
                double frameSeconds) {
  // Every key of the frame steps by the distance measured before any of them.
  const float distance = length(camera.position);
  if (camera.freeFly == 1)
    moveFreeFly(camera, freeFlySpeed(distance, camera.viewScale, slowMotion, frameSeconds), up,
                down, left, right);
  else
    moveOrbit(camera, distance, up, down, left, right);
}

glm::mat4 startUpView() {
  return lookAt(glm::vec3(0.0f, 0.0f, 3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 cameraView(const Camera& camera, const glm::mat4& fallback) {
  const glm::vec3 centre =
      camera.freeFly == 1 ? add(camera.position, camera.front) : glm::vec3(0.0f);
  const glm::mat4 view = lookAt(camera.position, centre, camera.up);
  return isFinite(view) ? view : fallback;
}

glm::mat4 cameraProjection(unsigned int width, unsigned int height, float viewScale) {
  return cameraProjection(width, height, viewScale, kHalfFieldOfView, kNear, kFar);
}

glm::mat4 cameraProjection(unsigned int width, unsigned int height, float viewScale,
                           float halfFieldOfView, float nearPlane, float farPlane) {
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float t = tanF(halfFieldOfView);
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (aspect * t);
  m[1][1] = 1.0f / t;
  // Near and far in the view's unit: the depth term does not change with the unit, the
  // offset grows with it.
  m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  m[2][3] = -1.0f;
  m[3][2] = -(2.0f * farPlane * nearPlane) / (farPlane - nearPlane) * viewScale;
  return m;
}

Camera movedCamera(const Camera& camera, float turn, float zoom) {
  if (turn == 0.0f && zoom == 1.0f) return camera;
  // Rodrigues' formula about the unit up vector, in double.
  const glm::dvec3 axis(normalize(camera.up));
  const double c = std::cos(static_cast<double>(turn));
  const double s = std::sin(static_cast<double>(turn));
  const auto turned = [&](const glm::vec3& v) {
    const glm::dvec3 w(v);
    return glm::vec3(w * c + glm::cross(axis, w) * s + axis * (glm::dot(axis, w) * (1.0 - c)));
  };
  Camera moved = camera;
  moved.position = scaled(1.0f / zoom, turned(camera.position));
  moved.front = turned(camera.front);
  return moved;
}
