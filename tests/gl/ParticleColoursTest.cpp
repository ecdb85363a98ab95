// Colouring the particle draw by a quantity: the range's ends on the map's ends, log and
// linear scales apart, colour mode 1 over the quantity, and distances from a moved centre.
#include "render/ParticleColours.h"

#include "ParticlesWorkFolder.h"
#include "app/FrameLoop.h"
#include "app/RunData.h"
#include "render/Particles.h"
#include "render/Shader.h"
#include "support/CaptureStdout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Whether a point's brightest pixel shows colour c: the sprite mixes its colour towards
// white by its core's weight, so each channel is c + k (1 - c) for one k of 0 to about
// one half. k is fitted, and every channel must then agree within `tolerance` (of 255).
::testing::AssertionResult shows(const Rgb& seen, const glm::vec3& c, int tolerance = 4) {
  const float s[3] = {seen.r / 255.0f, seen.g / 255.0f, seen.b / 255.0f};
  float num = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    num += (s[i] - c[i]) * (1 - c[i]);
    den += (1 - c[i]) * (1 - c[i]);
  }
  const float k = den > 0 ? num / den : 0;
  float worst = 0;
  for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(c[i] + k * (1 - c[i]) - s[i]));
  if (k > -0.02f && k < 0.6f && worst * 255 <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "seen " << seen.r << ' ' << seen.g << ' ' << seen.b << ", colour " << c.r * 255 << ' '
         << c.g * 255 << ' ' << c.b * 255 << ": white share " << k << ", off by " << worst * 255;
}

bool same(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class ParticleColours : public RenderWorkFolder {
 protected:
  void SetUp() override {
    RenderWorkFolder::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(captureStdout([&] {
                shader_ =
                    std::make_unique<Shader>("shaders/instancing.vs", "shaders/instancing.fs");
              }),
              "");
    // Two families along x: slow on the left, fast on the right, and one in the middle.
    for (int i = 0; i < 5; ++i) {
      points_.push_back({-0.9f + 0.15f * i, 0.3f, 0.0f});
      speeds_.push_back(1.0f);
      points_.push_back({0.3f + 0.15f * i, -0.3f, 0.0f});
      speeds_.push_back(10.0f);
    }
    points_.push_back({-0.3f, 0.6f, 0.0f});
    speeds_.push_back(3.16227766f);
    writeSnapshot(points_);
    particleCount = static_cast<int>(points_.size());
    pointMode = 1;
    pointSize = 0.3f;
  }

  void TearDown() override {
    useParticleValues(nullptr);
    useColourCentre(glm::vec3(0.0f));
    RenderWorkFolder::TearDown();
  }

  std::vector<std::uint8_t> drawFrame(const ParticleValues* values) {
    useParticleValues(values);
    clearFrame();
    starIndex = particleCount;  // no highlight
    sparkleIndex = particleCount;
    captureStdout([&] { drawParticles(*shader_, particleDraw(loadKeptSnapshot())); });
    return readFrame();
  }

  // The speeds over a range from 1 to 10.
  ParticleValues speedValues(ColourScale scale) {
    ParticleValues values;
    values.values = speeds_.data();
    values.count = particleCount;
    values.range = {1.0f, 10.0f, scale};
    return values;
  }

  Rgb seen(const std::vector<std::uint8_t>& frame, int i) {
    return brightestNear(frame, projectedPixel(points_[i]), 1);
  }

  std::unique_ptr<Shader> shader_;
  std::vector<glm::vec3> points_;
  std::vector<float> speeds_;
};

TEST_F(ParticleColours, TwoSpeedsShowTheTwoEndsOfTheMap) {
  for (const ColourMapName map : {ColourMapName::viridis, ColourMapName::magma}) {
    for (const ColourScale scale : {ColourScale::linear, ColourScale::log}) {
      SCOPED_TRACE(static_cast<int>(map) * 2 + static_cast<int>(scale));
      ParticleValues values;
      values.values = speeds_.data();
      values.count = particleCount;
      values.version = 1;
      values.range = percentileRange(speeds_.data(), speeds_.size(), scale);
      values.map = map;
      const auto frame = drawFrame(&values);
      for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(shows(seen(frame, i), colourMapAt(map, i % 2 == 0 ? 0.0f : 1.0f)))
            << "particle " << i;
    }
  }
}

TEST_F(ParticleColours, LogAndLinearScalesPutTheMiddleValueApart) {
  ParticleValues values = speedValues(ColourScale::log);
  const auto logFrame = drawFrame(&values);
  // sqrt(10) lies halfway on a log scale, a quarter of the way on a linear one.
  EXPECT_TRUE(shows(seen(logFrame, 10), colourMapAt(ColourMapName::viridis, 0.5f)));
  values.range.scale = ColourScale::linear;
  const auto linearFrame = drawFrame(&values);
  EXPECT_TRUE(
      shows(seen(linearFrame, 10), colourMapAt(ColourMapName::viridis, (3.16227766f - 1) / 9)));
  EXPECT_FALSE(same(seen(linearFrame, 10), seen(logFrame, 10), 20));
  EXPECT_FALSE(shows(seen(linearFrame, 10), colourMapAt(ColourMapName::viridis, 0.5f)));
}

TEST_F(ParticleColours, ColourModeOneAndTooFewValuesKeepTheirOwnColours) {
  ParticleValues values = speedValues(ColourScale::linear);
  const auto quantity = drawFrame(&values);
  colorMode = 1;
  const auto byDistance = drawFrame(&values);
  const auto startUpDistance = drawFrame(nullptr);
  EXPECT_EQ(byDistance, startUpDistance);
  EXPECT_NE(byDistance, quantity);
  colorMode = 0;
  values.count = particleCount - 1;  // a value short: the start-up colours
  EXPECT_EQ(drawFrame(&values), drawFrame(nullptr));
}

TEST_F(ParticleColours, DistancesAreMeasuredFromTheCentre) {
  colorMode = 1;
  const auto fromOrigin = drawFrame(nullptr);
  // The distance ramp is red at the centre: moved onto the right-hand family, that family
  // turns red and the left one, now far, turns towards blue.
  useColourCentre(points_[5]);
  const auto fromRight = drawFrame(nullptr);
  const Rgb right = seen(fromRight, 5), left = seen(fromRight, 0);
  EXPECT_GT(right.r, right.b + 60);
  EXPECT_GT(left.b + 20, seen(fromOrigin, 0).b);
  EXPECT_LT(left.r, seen(fromOrigin, 0).r);
}

}  // namespace
