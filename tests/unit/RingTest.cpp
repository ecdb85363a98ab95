// The census ring's vertices: start, direction, spacing and the closing gap.
#include "render/DistanceMarker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kRadii[] = {1.0f, 5.0f, 0.25f, 37.5f};

TEST(Ring, HasOneHundredTwentyFiveVertices) {
  EXPECT_EQ(buildRing(1.0f).size(), 125u);
  EXPECT_EQ(sizeof(buildRing(1.0f)), 1500u);
}

TEST(Ring, StartsOnThePositiveXAxisInTheXyPlane) {
  for (float radius : kRadii) {
    const auto ring = buildRing(radius);
    EXPECT_EQ(ring[0], glm::vec3(radius, 0.0f, 0.0f)) << radius;
    for (const glm::vec3& v : ring) EXPECT_EQ(v.z, 0.0f);
  }
}

TEST(Ring, EveryVertexLiesOnTheRadius) {
  for (float radius : kRadii) {
    for (const glm::vec3& v : buildRing(radius)) {
      EXPECT_NEAR(std::hypot(v.x, v.y), radius, radius * 1e-6f);
    }
  }
}

TEST(Ring, RunsCounterClockwiseInStepsOfFiveHundredthsOfARadian) {
  const auto ring = buildRing(2.0f);
  for (size_t k = 1; k < ring.size(); ++k) {
    const glm::vec3& p = ring[k - 1];
    const glm::vec3& q = ring[k];
    const double turn = std::atan2(p.x * q.y - p.y * q.x, p.x * q.x + p.y * q.y);
    EXPECT_NEAR(turn, 0.05, 1e-5) << "vertex " << k;
  }
}

// The angle is accumulated in single precision and the product rounded per vertex.
TEST(Ring, VerticesFollowTheSinglePrecisionAngle) {
  const auto ring = buildRing(5.0f);
  float angle = 0.0f;
  for (int k = 0; k < 124; ++k) angle += 0.05f;
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  EXPECT_EQ(ring[124].x, c * 5.0f);
  EXPECT_EQ(ring[124].y, s * 5.0f);
}

TEST(Ring, ClosingSegmentSpansTheRestOfTheTurn) {
  const auto ring = buildRing(1.0f);
  double last = std::atan2(ring[124].y, ring[124].x);
  if (last < 0) last += 2 * M_PI;
  EXPECT_NEAR(last, 6.2, 1e-4);
  EXPECT_NEAR(2 * M_PI - last, 0.0832, 1e-3);
}

}  // namespace
