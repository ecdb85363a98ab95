// Camera numerics held to their exact single-precision figures: start-up view,
// projection, mouse look, orbit ladders, free-fly speed and degenerate views.
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::uint32_t bitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

void expectMatrixEq(const glm::mat4& expected, const glm::mat4& actual) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(expected[c][r], actual[c][r]) << "M[" << c << "][" << r << "]";
}

void expectFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_TRUE(std::isfinite(m[c][r])) << "M[" << c << "][" << r << "]";
}

// The figure as printed with `digits` significant digits, the way it is quoted.
std::string printed(float value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
  return text;
}

// The camera as the viewer starts with it.
Camera viewerCameraAtStart() {
  resetViewerState();
  return viewerCamera();
}

void holdArrows(int frames, bool up, bool down, bool left, bool right) {
  for (int i = 0; i < frames; ++i) moveCameraKeys(up, down, left, right);
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
};

TEST_F(CameraTest, StartUpViewLooksAtOriginFromThree) {
  // Eye (0, 0, 3) towards the origin, up y: the axes stay, the eye is 3 behind.
  glm::mat4 expected(1.0f);
  expected[3][2] = -3.0f;
  expectMatrixEq(expected, viewMatrix());
}

TEST_F(CameraTest, ProjectionFiguresFor800By600) {
  const glm::mat4 p = projectionMatrix();
  EXPECT_EQ(1.8106601f, p[0][0]);
  EXPECT_EQ(2.4142134f, p[1][1]);
  EXPECT_EQ(0xBF80068Fu, bitsOf(p[2][2]));
  EXPECT_EQ(0xBE4CD20Cu, bitsOf(p[3][2]));
  EXPECT_EQ(-1.0f, p[2][3]);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      const bool used = (c == r && c < 3) || (c == 2 && r == 3) || (c == 3 && r == 2);
      if (!used) {
        EXPECT_EQ(0.0f, p[c][r]) << "M[" << c << "][" << r << "]";
      }
    }
}

TEST_F(CameraTest, ProjectionFollowsWindowSizeButNotDepth) {
  windowWidth = 1920;
  windowHeight = 1080;
  const glm::mat4 p = projectionMatrix();
  const float aspect = 1920.0f / 1080.0f;
  EXPECT_EQ(1.0f / (aspect * 0.41421357f), p[0][0]);
  EXPECT_EQ(2.4142134f, p[1][1]);
  EXPECT_EQ(0xBF80068Fu, bitsOf(p[2][2]));
  EXPECT_EQ(0xBE4CD20Cu, bitsOf(p[3][2]));
}

TEST_F(CameraTest, FirstCursorEventOnlySeedsButRecomputesFront) {
  onCursorPos(nullptr, 123.0, 456.0);
  EXPECT_FALSE(firstMouse);
  EXPECT_EQ(123.0f, lastX);
  EXPECT_EQ(456.0f, lastY);
  EXPECT_EQ(-90.0f, yaw);
  EXPECT_EQ(0.0f, pitch);
  EXPECT_EQ(-4.371139e-8f, cameraFront.x);
  EXPECT_EQ(0.0f, cameraFront.y);
  EXPECT_EQ(-1.0f, cameraFront.z);
}

TEST_F(CameraTest, CursorUpRaisesPitchAndClampsAt89) {
  onCursorPos(nullptr, 400.0, 300.0);
  onCursorPos(nullptr, 400.0, 280.0);  // 20 units up: screen y grows downwards
  EXPECT_EQ(1.0f, pitch);
  EXPECT_EQ(-90.0f, yaw);
  EXPECT_EQ(280.0f, lastY);

  onCursorPos(nullptr, 400.0, -100000.0);
  EXPECT_EQ(89.0f, pitch);
  onCursorPos(nullptr, 400.0, -200000.0);
  EXPECT_EQ(89.0f, pitch);
  EXPECT_GT(cameraFront.y, 0.9998f);

  onCursorPos(nullptr, 400.0, 300000.0);
  EXPECT_EQ(-89.0f, pitch);
}

TEST_F(CameraTest, YawIsNeitherLimitedNorWrapped) {
  onCursorPos(nullptr, 0.0, 300.0);
  onCursorPos(nullptr, 10000.0, 300.0);  // +500 degrees
  EXPECT_EQ(410.0f, yaw);
  onCursorPos(nullptr, -10000.0, 300.0);  // -1000 degrees
  EXPECT_EQ(-590.0f, yaw);
  // The direction still follows the angle: -590 degrees looks like 130.
  EXPECT_NEAR(std::cos(130.0 * M_PI / 180.0), cameraFront.x, 1e-5);
  EXPECT_NEAR(std::sin(130.0 * M_PI / 180.0), cameraFront.z, 1e-5);
}

TEST_F(CameraTest, OrbitUpApproachesPointOne) {
  moveCameraKeys(true, false, false, false);
  EXPECT_EQ(2.971f, orbitRadius);
  moveCameraKeys(true, false, false, false);
  EXPECT_EQ(2.94229f, orbitRadius);
  holdArrows(1998, true, false, false, false);
  EXPECT_EQ("0.10000037", printed(orbitRadius, 8));
  EXPECT_EQ(glm::vec3(0.0f, 0.0f, orbitRadius), cameraPos);
}

TEST_F(CameraTest, OrbitDownStopsPast950) {
  moveCameraKeys(false, true, false, false);
  EXPECT_EQ(3.029f, orbitRadius);
  moveCameraKeys(false, true, false, false);
  EXPECT_EQ(3.05829f, orbitRadius);
  int frames = 2;
  float before = 0.0f;
  while (before != orbitRadius && frames < 10000) {
    before = orbitRadius;
    moveCameraKeys(false, true, false, false);
    ++frames;
  }
  EXPECT_EQ(583, frames - 1);  // the last frame changed nothing
  EXPECT_EQ("958.969", printed(orbitRadius, 6));
}

TEST_F(CameraTest, AllKeysOfAFrameUseTheDistanceMeasuredFirst) {
  // UP then DOWN in one frame step by the same 0.029, so they cancel.
  moveCameraKeys(true, true, false, false);
  EXPECT_EQ(3.0f, orbitRadius);
  EXPECT_EQ(glm::vec3(0.0f, 0.0f, 3.0f), cameraPos);
}

TEST_F(CameraTest, OrbitAnglePlacesCameraOnCircle) {
  holdArrows(10, false, false, false, true);
  EXPECT_FLOAT_EQ(0.1f, orbitAngle);
  EXPECT_EQ(static_cast<float>(std::sin(static_cast<double>(orbitAngle))) * 3.0f, cameraPos.x);
  EXPECT_EQ(0.0f, cameraPos.y);
  EXPECT_EQ(static_cast<float>(std::cos(static_cast<double>(orbitAngle))) * 3.0f, cameraPos.z);
  holdArrows(10, false, false, true, false);
  EXPECT_NEAR(0.0f, orbitAngle, 1e-6);
}

TEST_F(CameraTest, OrbitKeyAfterFlightReturnsToPlaneWithFlightDistance) {
  cameraPos = glm::vec3(0.0f, 7.0f, 0.0f);   // left there by a flight
  moveCameraKeys(false, false, true, true);  // LEFT and RIGHT together
  EXPECT_NEAR(0.0f, orbitAngle, 1e-7);
  EXPECT_EQ(0.0f, cameraPos.y);
  EXPECT_NEAR(3.0f, cameraPos.z, 1e-6);

  // From 500 away the first UP step is 4.999, which takes the radius below zero;
  // UP then leaves it alone while still placing the camera.
  cameraPos = glm::vec3(0.0f, 0.0f, 500.0f);
  orbitAngle = 0.0f;
  moveCameraKeys(true, false, false, false);
  EXPECT_FLOAT_EQ(3.0f - 4.999f, orbitRadius);
  EXPECT_EQ(glm::vec3(0.0f, 0.0f, orbitRadius), cameraPos);
  const float negative = orbitRadius;
  moveCameraKeys(true, false, false, false);
  EXPECT_EQ(negative, orbitRadius);
  // DOWN moves a negative radius towards -0.1, that is towards the origin.
  moveCameraKeys(false, true, false, false);
  EXPECT_GT(orbitRadius, negative);
}

TEST_F(CameraTest, FreeFlySpeedAtOriginIsDeltaTimeOnly) {
  freeCamera = 1;
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(true, false, false, false);  // first frame: deltaTime 0
  EXPECT_EQ(glm::vec3(0.0f), cameraPos);

  deltaTime = 0.5;
  moveCameraKeys(true, false, false, false);
  EXPECT_EQ(glm::vec3(0.0f, 0.0f, -0.05f), cameraPos);
  EXPECT_EQ(3.0f, orbitRadius);
  EXPECT_EQ(0.0f, orbitAngle);
}

TEST_F(CameraTest, FreeFlySpeedGrowsWithDistanceAndDropsInSlowMotion) {
  freeCamera = 1;
  deltaTime = 0.25;
  struct Case {
    int slowMotion;
    float expectedZ;
  };
  // From (0, 0, 3): 0.01 * 3 + 0.1 * 0.25 = 0.055; slow: 0.0025 * 3 + 0.01 * 0.25 = 0.01.
  for (const Case c : {Case{0, 3.0f - static_cast<float>(0.01 * 3.0 + 0.1 * 0.25)},
                       Case{3, 3.0f - static_cast<float>(0.0025 * 3.0 + 0.01 * 0.25)}}) {
    cameraPos = glm::vec3(0.0f, 0.0f, 3.0f);
    slowMotion = c.slowMotion;
    moveCameraKeys(true, false, false, false);
    EXPECT_EQ(c.expectedZ, cameraPos.z) << "slowMotion " << c.slowMotion;
  }
}

TEST_F(CameraTest, FreeFlySidewaysStaysHorizontalAtSteepPitch) {
  freeCamera = 1;
  deltaTime = 1.0;
  onCursorPos(nullptr, 400.0, 300.0);
  onCursorPos(nullptr, 400.0, -100000.0);  // pitch 89
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(false, false, false, true);
  EXPECT_EQ(0.0f, cameraPos.y);
  EXPECT_NEAR(0.1f, cameraPos.x, 1e-6);  // right of looking towards -z is +x
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(false, false, true, false);
  EXPECT_EQ(0.0f, cameraPos.y);
  EXPECT_NEAR(-0.1f, cameraPos.x, 1e-6);
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(true, false, false, false);
  EXPECT_GT(cameraPos.y, 0.0999f);
}

TEST_F(CameraTest, FreeFlyViewLooksAlongFront) {
  cameraFront = glm::vec3(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(1.0f, viewMatrix()[0][0]);  // orbit mode ignores the front
  freeCamera = 1;
  const glm::mat4 view = viewMatrix();
  // Looking along +x: the view's forward row is -f = (-1, 0, 0), the eye 3 to the left.
  EXPECT_EQ(-1.0f, view[0][2]);
  EXPECT_EQ(0.0f, view[1][2]);
  EXPECT_EQ(0.0f, view[2][2]);
  EXPECT_EQ(-3.0f, view[3][0]);
}

TEST_F(CameraTest, DegenerateViewKeepsTheLastFiniteOne) {
  cameraPos = glm::vec3(2.0f, 1.0f, 4.0f);
  const glm::mat4 lastGood = viewMatrix();
  expectFinite(lastGood);

  struct Case {
    const char* what;
    glm::vec3 eye;
  };
  for (const Case c : {Case{"eye on the centre", glm::vec3(0.0f)},
                       Case{"straight above", glm::vec3(0.0f, 5.0f, 0.0f)},
                       Case{"straight below", glm::vec3(0.0f, -5.0f, 0.0f)}}) {
    cameraPos = c.eye;
    SCOPED_TRACE(c.what);
    expectMatrixEq(lastGood, viewMatrix());
  }

  cameraPos = glm::vec3(0.0f, 0.0f, 3.0f);
  glm::mat4 startUp(1.0f);
  startUp[3][2] = -3.0f;
  expectMatrixEq(startUp, viewMatrix());
}

}  // namespace

// camera/ works on the camera value it is handed: the same steps as the state's camera,
// with the viewer state left alone, and its fallback view where the look-at degenerates.
TEST_F(CameraTest, TheCameraValueMovesAsTheStatesCameraWithoutTouchingIt) {
  Camera camera = viewerCamera();
  camera.freeFly = 1;
  camera.position = glm::vec3(0.5f, 0.0f, 2.0f);
  Cursor cursor{400.0f, 300.0f, false};
  lookWithCursor(camera, cursor, 430.0, 280.0);
  moveCamera(camera, true, false, false, true, true, 0.02);

  // The state still holds the start-up camera.
  EXPECT_EQ(cameraPos, glm::vec3(0.0f, 0.0f, 3.0f));
  EXPECT_EQ(cameraFront, glm::vec3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(freeCamera, 0);
  EXPECT_EQ(yaw, -90.0f);
  EXPECT_TRUE(firstMouse);

  // The same steps through the state give the same bits.
  freeCamera = 1;
  cameraPos = glm::vec3(0.5f, 0.0f, 2.0f);
  firstMouse = false;
  onCursorPos(nullptr, 430.0, 280.0);
  slowMotion = 1;
  deltaTime = 0.02;
  moveCameraKeys(true, false, false, true);
  EXPECT_EQ(cameraPos, camera.position);
  EXPECT_EQ(cameraFront, camera.front);
  EXPECT_EQ(yaw, camera.yaw);
  EXPECT_EQ(pitch, camera.pitch);
  EXPECT_EQ(lastX, cursor.lastX);
  EXPECT_EQ(lastY, cursor.lastY);
  EXPECT_NE(camera.yaw, -90.0f);

  glm::mat4 fallback(2.0f);
  Camera degenerate = camera;
  degenerate.freeFly = 0;
  degenerate.position = glm::vec3(0.0f);
  expectMatrixEq(fallback, cameraView(degenerate, fallback));
  expectMatrixEq(startUpView(), cameraView(viewerCameraAtStart(), fallback));
}
