// Mouse look, arrow-key movement of the orbit and free-fly cameras, and the view
// and projection matrices. The vector helpers spell out every operation so that
// the order and precision of the arithmetic are fixed, not left to a library.
#include "camera/Camera.h"

#include "app/ViewerState.h"
#include "render/Gl.h"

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
float orbitRadiusStep(float distance) {
  return static_cast<float>(0.01 * static_cast<double>(distance) -
                            static_cast<double>(kOrbitRadiusStepOffset) *
                                static_cast<double>(viewScale));
}

// Displacement of one free-fly frame, in double and rounded once.
float freeFlySpeed(float distance) {
  const double d = static_cast<double>(distance);
  const double scale = static_cast<double>(viewScale);
  if (slowMotion == 0) return static_cast<float>(0.01 * d + 0.1 * deltaTime * scale);
  return static_cast<float>(0.0025 * d + 0.01 * deltaTime * scale);
}

void placeOnOrbit() {
  cameraPos = glm::vec3(sinF(orbitAngle) * orbitRadius, 0.0f, cosF(orbitAngle) * orbitRadius);
}

void moveOrbit(float distance, bool up, bool down, bool left, bool right) {
  if (up) {
    if (orbitRadius > kOrbitInnerGuard * viewScale)
      orbitRadius = orbitRadius - orbitRadiusStep(distance);
    placeOnOrbit();
  }
  if (down) {
    if (orbitRadius < kOrbitOuterGuard * viewScale)
      orbitRadius = orbitRadius + orbitRadiusStep(distance);
    placeOnOrbit();
  }
  if (left) {
    orbitAngle = orbitAngle - kOrbitAngleStep;
    placeOnOrbit();
  }
  if (right) {
    orbitAngle = orbitAngle + kOrbitAngleStep;
    placeOnOrbit();
  }
}

void moveFreeFly(float distance, bool up, bool down, bool left, bool right) {
  const float speed = freeFlySpeed(distance);
  const glm::vec3 side = normalize(cross(cameraFront, cameraUp));
  if (up) cameraPos = add(cameraPos, scaled(speed, cameraFront));
  if (down) cameraPos = add(cameraPos, scaled(-speed, cameraFront));
  if (left) cameraPos = add(cameraPos, scaled(-speed, side));
  if (right) cameraPos = add(cameraPos, scaled(speed, side));
}

}  // namespace

void onCursorPos(GLFWwindow*, double xpos, double ypos) {
  if (firstMouse) {
    firstMouse = false;
    lastX = static_cast<float>(xpos);
    lastY = static_cast<float>(ypos);
  }
  const float xoffset = static_cast<float>(xpos - static_cast<double>(lastX));
  const float yoffset = static_cast<float>(static_cast<double>(lastY) - ypos);
  lastX = static_cast<float>(xpos);
  lastY = static_cast<float>(ypos);

  yaw = yaw + xoffset * kMouseSensitivity;
  pitch = pitch + yoffset * kMouseSensitivity;
  if (pitch > kPitchLimit)
    pitch = kPitchLimit;
  else if (pitch < -kPitchLimit)
    pitch = -kPitchLimit;

  const float yawRadians = radians(yaw);
  const float pitchRadians = radians(pitch);
  cameraFront = normalize(glm::vec3(cosF(yawRadians) * cosF(pitchRadians), sinF(pitchRadians),
                                    sinF(yawRadians) * cosF(pitchRadians)));
}

void moveCameraKeys(bool up, bool down, bool left, bool right) {
  // Every key of the frame steps by the distance measured before any of them.
  const float distance = length(cameraPos);
  if (freeCamera == 1)
    moveFreeFly(distance, up, down, left, right);
  else
    moveOrbit(distance, up, down, left, right);
}

glm::mat4 viewMatrix() {
  static glm::mat4 lastFiniteView =
      lookAt(glm::vec3(0.0f, 0.0f, 3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::vec3 centre = freeCamera == 1 ? add(cameraPos, cameraFront) : glm::vec3(0.0f);
  const glm::mat4 view = lookAt(cameraPos, centre, cameraUp);
  if (isFinite(view)) lastFiniteView = view;
  return lastFiniteView;
}

glm::mat4 projectionMatrix() {
  const float aspect = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
  const float t = tanF(kHalfFieldOfView);
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / (aspect * t);
  m[1][1] = 1.0f / t;
  // Near and far in the view's unit: the depth term does not change with the unit, the
  // offset grows with it.
  m[2][2] = -(kFar + kNear) / (kFar - kNear);
  m[2][3] = -1.0f;
  m[3][2] = -(2.0f * kFar * kNear) / (kFar - kNear) * viewScale;
  return m;
}
