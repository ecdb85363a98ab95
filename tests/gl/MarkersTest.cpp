// Census rings read back from the framebuffer: colour, radius, and no GL residue.
#include "render/DistanceMarker.h"

#include "ParticlesWorkFolder.h"
#include "app/ViewerCamera.h"
#include "render/Shader.h"
#include "support/CaptureStdout.h"

#include <cmath>
#include <memory>

namespace {

// Each test draws rings with the real circle shader into a cleared frame, then judges the pixels,
// depth or GL state left behind.
class MarkersDraw : public RenderWorkFolder {
 protected:
  void SetUp() override {
    RenderWorkFolder::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // shader would still be built.
    if (HasFatalFailure()) return;
    ASSERT_EQ(captureStdout([&] {
                shader_ = std::make_unique<Shader>("shaders/circle.vs", "shaders/circle.fs");
              }),
              "");
  }

  // Clearing first means a frame holds only the rings of its own call. The framebuffer is left as
  // drawn, so a test can still read its depth afterwards.
  std::vector<std::uint8_t> drawRings(const std::vector<std::pair<float, glm::vec3>>& rings) {
    clearFrame();
    const std::string printed = captureStdout([&] {
      for (const auto& [radius, colour] : rings)
        drawDistanceMarker(*shader_, radius, colour, viewMatrix(), projectionMatrix());
    });
    EXPECT_EQ(printed, "");
    return readFrame();
  }

  std::unique_ptr<Shader> shader_;
};

const glm::vec3 kGreen(0, 1, 0);
const glm::vec3 kRed(1, 0, 0);

// Points of a ring of that radius at a few angles, on screen for the start-up camera.
std::vector<glm::vec3> ringPoints(float radius) {
  std::vector<glm::vec3> points;
  // Angles are in radians; angle 0 with radius 0.5 gives (0.5, 0, 0).
  for (double angle : {0.0, 0.8, 1.5, 2.6, 3.5, 4.4, 5.5}) {
    points.push_back(glm::vec3(static_cast<float>(std::cos(angle)) * radius,
                               static_cast<float>(std::sin(angle)) * radius, 0.0f));
  }
  return points;
}

TEST_F(MarkersDraw, RingsShowTheirColourAtTheProjectedRadius) {
  const auto frame = drawRings({{1.0f, kGreen}, {0.5f, kRed}});
  for (const glm::vec3& p : ringPoints(1.0f)) {
    const Rgb c = brightestNear(frame, projectedPixel(p), 1);
    EXPECT_GT(c.g, 200) << p.x << "," << p.y;
    EXPECT_LT(c.r, 40);
    EXPECT_LT(c.b, 40);
  }
  for (const glm::vec3& p : ringPoints(0.5f)) {
    const Rgb c = brightestNear(frame, projectedPixel(p), 1);
    EXPECT_GT(c.r, 200) << p.x << "," << p.y;
    EXPECT_LT(c.g, 40);
  }
  // Inside, between and outside the rings the frame stays black.
  for (float r : {0.0f, 0.25f, 0.75f, 1.15f}) {
    // The closest sample, 1.15, is 0.15 outside the green ring, so the glow must have ended by
    // there.
    EXPECT_EQ(brightestNear(frame, projectedPixel({r, 0.0f, 0.0f}), 0).sum(), 0) << r;
  }
}

TEST_F(MarkersDraw, RingFollowsTheRadiusOnEveryCall) {
  drawRings({{1.0f, kGreen}});
  // Were the first call's radius kept, green would show at 1.0 and not at 0.6.
  const auto frame = drawRings({{0.6f, kGreen}});
  EXPECT_GT(brightestNear(frame, projectedPixel({0.6f, 0, 0}), 1).g, 200);
  EXPECT_EQ(brightestNear(frame, projectedPixel({1.0f, 0, 0}), 1).sum(), 0);
}

// The glow never hides a particle drawn after the ring; the ring line itself is drawn
// at its true depth.
TEST_F(MarkersDraw, GlowSitsBehindTheScene) {
  drawRings({{1.0f, kGreen}});
  const glm::ivec2 onGlow = projectedPixel({1.0f, 0.0f, 0.0f}) + glm::ivec2(2, 0);
  // Starting from 0 makes a read that writes nothing fail the check below.
  float depth = 0;
  glReadPixels(onGlow.x, onGlow.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_GT(depth, 0.9999f);
  const auto frame = readFrame();
  // Untouched background could pass the depth check too; some green here proves the glow covered
  // this pixel.
  EXPECT_GT(brightestNear(frame, onGlow, 0).g, 0) << "the glow reaches two pixels out";
}

TEST_F(MarkersDraw, ManyCallsKeepTheGlObjectCountAndUnbind) {
  // Drawing once before counting puts objects created on first use into the baseline.
  drawRings({{1.0f, kGreen}, {5.0f, kRed}});
  const GlObjectCounts before = liveGlObjects();
  for (int frame = 0; frame < 200; ++frame) {
    // The radius runs from 1.00 to 2.99, so objects created per new radius would raise the count.
    drawDistanceMarker(*shader_, 1.0f + frame * 0.01f, kGreen, viewMatrix(), projectionMatrix());
    drawDistanceMarker(*shader_, 5.0f, kRed, viewMatrix(), projectionMatrix());
    ASSERT_TRUE(leftNothingBound(shader_->programId)) << "frame " << frame;
  }
  EXPECT_EQ(liveGlObjects(), before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
