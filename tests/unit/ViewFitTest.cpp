// Keys Z and Backspace: the fitted camera distance, a fitted view that shows a scaled
// cloud as the start-up view shows a unit one, the way back to the start-up view, and
// the two keys as rows of the key table.
#include "app/Keyboard.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "camera/ViewFit.h"
#include "render/Gl.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kHalfField = 0.39269909;  // half of the 45-degree vertical field
const float kWide = 800.0f / 600.0f;

// Rows at the given distances from the origin, spread over the axes.
std::vector<float> atDistances(const std::vector<float>& distances) {
  std::vector<float> positions;
  for (std::size_t i = 0; i < distances.size(); ++i) {
    float p[3] = {0, 0, 0};
    p[i % 3] = (i % 2 == 0 ? 1.0f : -1.0f) * distances[i];
    positions.insert(positions.end(), p, p + 3);
  }
  return positions;
}

// Where a scene point lands in normalised device coordinates with the current camera.
glm::vec3 ndc(const glm::vec3& p) {
  const glm::vec4 clip = projectionMatrix() * viewMatrix() * glm::vec4(p, 1.0f);
  return glm::vec3(clip) / clip.w;
}

class ViewFit : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  void TearDown() override { resetViewerState(); }
};

TEST_F(ViewFit, DistanceFitsTheSphereOfMostParticlesToTheNarrowerField) {
  const double wideSine = std::sin(kHalfField);
  const double tallSine = std::sin(std::atan(0.5 * std::tan(kHalfField)));
  std::vector<float> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(static_cast<float>(i));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> positions;
    int rows;
    float aspect;
    double distance;  // 0: no fit
  } cases[] = {
      {"unit shell, wide window", atDistances({1, 1, 1, 1}), 4, kWide, 1.0 / wideSine},
      {"unit shell, tall window: the sides decide", atDistances({1, 1, 1, 1}), 4, 0.5f,
       1.0 / tallSine},
      {"95 of 100: the 5 farthest may fall outside", atDistances(hundred), 100, kWide,
       95.0 / wideSine},
      {"a far stray among 40 is left out",
       atDistances({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1e6f}),
       40, kWide, 2.0 / wideSine},
      {"one particle", atDistances({0.004f}), 1, kWide, 0.004 / wideSine},
      {"rows that are not finite do not count", atDistances({nan, inf, 5, 5, -inf}), 5, kWide,
       5.0 / wideSine},
      {"only the rows given count", atDistances({1, 1, 1000, 1000}), 2, kWide, 1.0 / wideSine},
      {"squares beyond the float range", atDistances({3e30f, 3e30f}), 2, kWide, 1e18},
      {"a cloud too small for a float view", atDistances({1e-30f}), 1, kWide, 1e-5},
      {"everything at the origin", atDistances({0, 0, 0}), 3, kWide, 0},
      {"nothing finite", atDistances({nan, inf}), 2, kWide, 0},
      {"no rows", {}, 0, kWide, 0},
  };
  for (const Case& c : cases) {
    const float got = fitDistance(c.positions.data(), c.rows, c.aspect);
    EXPECT_NEAR(got, c.distance, 1e-6 * c.distance) << c.name;
  }
}

TEST_F(ViewFit, FittedViewShowsAScaledCloudAsTheStartUpViewShowsAUnitOne) {
  // Points of a unit cloud, and one just inside the near plane and one beyond the far
  // plane of the start-up view, all in the start-up camera's depths.
  const std::vector<glm::vec3> points = {
      {0.5f, 0.3f, -0.2f}, {-1.0f, 0.8f, 1.5f}, {0.0f, 0.0f, 2.95f}, {0.0f, 0.0f, -997.0f}};
  std::vector<glm::vec3> unit;
  for (const glm::vec3& p : points) unit.push_back(ndc(p));
  for (float scale : {1e-3f, 100.0f, 1e6f}) {
    resetViewerState();
    placeCameraAt(3.0f * scale);
    EXPECT_FLOAT_EQ(viewScale, scale);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const glm::vec3 scaled = ndc(points[i] * scale);
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(scaled[axis], unit[i][axis], 2e-4 * std::max(1.0f, std::abs(unit[i][axis])))
            << "scale " << scale << ", point " << i << ", axis " << axis;
    }
    EXPECT_LT(unit[2].z, -1.0f) << "inside the near plane";
    EXPECT_GT(unit[3].z, 1.0f) << "beyond the far plane";
  }
}

TEST_F(ViewFit, ArrowKeysStepTheFittedViewByItsOwnUnit) {
  // The same key frames from start-up and from a view fitted at 100 times the
  // distance end at 100 times the radius and the same angle.
  struct Keys {
    bool up, down, left, right;
    int frames;
  };
  const Keys sequence[] = {{true, false, false, false, 500},
                           {false, true, false, true, 300},
                           {true, false, true, false, 2000}};
  for (const Keys& k : sequence)
    for (int i = 0; i < k.frames; ++i) moveCameraKeys(k.up, k.down, k.left, k.right);
  const float radius = orbitRadius, angle = orbitAngle;
  resetViewerState();
  placeCameraAt(300.0f);
  for (const Keys& k : sequence)
    for (int i = 0; i < k.frames; ++i) moveCameraKeys(k.up, k.down, k.left, k.right);
  EXPECT_NEAR(orbitRadius, 100.0f * radius, 1e-3 * 100.0f * radius);
  EXPECT_EQ(orbitAngle, angle);
  EXPECT_GT(radius, 0.09f) << "the approach still ends near the start-up view's 0.1";

  // Free flight at a fixed frame time: the fixed part of the speed scales as well.
  resetViewerState();
  deltaTime = 0.5;
  freeCamera = 1;
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(true, false, false, false);
  const float unitStep = -cameraPos.z;
  resetViewerState();
  deltaTime = 0.5;
  freeCamera = 1;
  viewScale = 100.0f;
  cameraPos = glm::vec3(0.0f);
  moveCameraKeys(true, false, false, false);
  EXPECT_FLOAT_EQ(-cameraPos.z, 100.0f * unitStep);
}

TEST_F(ViewFit, PlacingKeepsTheDirectionInEitherMode) {
  // Orbit mode: on the ray through the camera, turned and lifted by a flight.
  orbitAngle = 0.7f;
  cameraPos = glm::vec3(1.0f, 2.0f, 2.0f);
  placeCameraAt(30.0f);
  EXPECT_NEAR(cameraPos.x, 10.0f, 1e-4);
  EXPECT_NEAR(cameraPos.y, 20.0f, 1e-4);
  EXPECT_NEAR(cameraPos.z, 20.0f, 1e-4);
  EXPECT_EQ(orbitRadius, 30.0f);
  EXPECT_EQ(orbitAngle, 0.7f);
  EXPECT_NEAR(ndc(glm::vec3(0.0f)).x, 0.0f, 1e-6) << "still looking at the origin";

  // A negative radius (the camera beyond the origin) keeps its side.
  orbitRadius = -2.0f;
  placeCameraAt(5.0f);
  EXPECT_EQ(orbitRadius, -5.0f);

  // Free-fly mode: the viewing direction stays, and the origin comes to the centre.
  resetViewerState();
  freeCamera = 1;
  onCursorPos(nullptr, 400.0, 300.0);
  onCursorPos(nullptr, 700.0, 100.0);  // yaw -75, pitch 10
  const glm::vec3 front = cameraFront;
  placeCameraAt(40.0f);
  EXPECT_EQ(cameraFront, front);
  const glm::vec3 origin = ndc(glm::vec3(0.0f));
  EXPECT_NEAR(origin.x, 0.0f, 1e-5);
  EXPECT_NEAR(origin.y, 0.0f, 1e-5);
  EXPECT_NEAR(std::sqrt(glm::dot(cameraPos, cameraPos)), 40.0f, 1e-4);
  EXPECT_EQ(orbitRadius, 40.0f);
}

TEST_F(ViewFit, ResetGivesTheStartUpViewInEitherMode) {
  const glm::mat4 startView = viewMatrix();
  const glm::mat4 startProjection = projectionMatrix();
  for (int mode : {0, 1}) {
    resetViewerState();
    freeCamera = mode;
    onCursorPos(nullptr, 400.0, 300.0);
    onCursorPos(nullptr, 100.0, 500.0);
    for (int i = 0; i < 300; ++i) moveCameraKeys(true, false, true, false);
    placeCameraAt(77.0f);
    ASSERT_NE(viewMatrix(), startView);
    resetView();
    EXPECT_EQ(freeCamera, mode) << "the mode stays";
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(viewMatrix()[c][r], startView[c][r], 1e-6) << "mode " << mode;
        EXPECT_EQ(projectionMatrix()[c][r], startProjection[c][r]) << "mode " << mode;
      }
    EXPECT_EQ(orbitRadius, 3.0f);
    EXPECT_EQ(orbitAngle, 0.0f);
    EXPECT_EQ(yaw, -90.0f);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(viewScale, 1.0f);
  }
}

TEST_F(ViewFit, ZAndBackspaceActOnceOnTheirReleaseEdge) {
  KeyStates z{}, backspace{}, none{};
  z[GLFW_KEY_Z] = GLFW_PRESS;
  backspace[GLFW_KEY_BACKSPACE] = GLFW_PRESS;
  // Z: the fit is asked for once, on the frame that sees the key let go.
  EXPECT_FALSE(applyKeyStates(z).fitView);
  EXPECT_FALSE(applyKeyStates(z).fitView);
  EXPECT_TRUE(applyKeyStates(none).fitView);
  EXPECT_FALSE(applyKeyStates(none).fitView);

  // Backspace: the view goes back when the key is let go, not while it is held.
  orbitRadius = 9.0f;
  viewScale = 4.0f;
  applyKeyStates(backspace);
  EXPECT_EQ(orbitRadius, 9.0f);
  applyKeyStates(none);
  EXPECT_EQ(orbitRadius, 3.0f);
  EXPECT_EQ(viewScale, 1.0f);
  orbitRadius = 9.0f;
  applyKeyStates(none);
  EXPECT_EQ(orbitRadius, 9.0f) << "once per press";

  // Neither key touches what the other keys own.
  playing = 1;
  innerDistance = 2.5f;
  applyKeyStates(z);
  applyKeyStates(backspace);
  applyKeyStates(none);
  EXPECT_EQ(playing, 1);
  EXPECT_EQ(innerDistance, 2.5f);
  EXPECT_EQ(freeCamera, 0);
}

using ViewFitOnFiles = TempRunFolder;

TEST_F(ViewFitOnFiles, FitReadsTheShownSnapshotAndLeavesTheCensusAlone) {
  write("initial_conditions.csv", "10,0,0,0,0,0,1\n0,10,0,0,0,0,1\n");
  write("iteration_2.csv", "0,0,1000,0,0,0,1\n-1000,0,0,0,0,0,1\n");
  particleCount = 2;
  innerDistance = 50.0f;  // the census of either file changes both counts
  outerDistance = 5.0f;
  innerCount = 7;
  outerCount = 8;
  snapshotRowCount = 2;
  EXPECT_EQ(captureStdout(fitViewToSnapshot), "");
  EXPECT_NEAR(orbitRadius, 10.0 / std::sin(kHalfField), 1e-3);
  currentIteration = 2;
  fitViewToSnapshot();
  EXPECT_NEAR(orbitRadius, 1000.0 / std::sin(kHalfField), 0.1);
  EXPECT_EQ(innerCount, 7) << "the HUD of this frame shows the last frame's census";
  EXPECT_EQ(outerCount, 8);
  EXPECT_EQ(snapshotRowCount, 2);

  // A snapshot that cannot be read keeps the view.
  currentIteration = 3;
  const std::string out = captureStdout(fitViewToSnapshot);
  EXPECT_NE(out.find("Unable to open"), std::string::npos);
  EXPECT_NEAR(orbitRadius, 1000.0 / std::sin(kHalfField), 0.1);
  EXPECT_EQ(innerCount, 7);
}

}  // namespace
