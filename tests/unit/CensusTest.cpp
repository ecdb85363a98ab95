// The distance census on positions in memory: strict single-precision compares, NaN
// counted neither way, the same counts four rows at a time as one by one.
#include "data/Census.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(Census, MatchesThePlainSinglePrecisionFormula) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
  std::vector<float> positions;
  for (int i = 0; i < 1003; ++i) positions.push_back(coordinate(rng));
  positions.push_back(NAN);  // 335 slots, the last one NaN
  positions.push_back(0.0f);
  positions[3 * 100] = INFINITY;
  positions[3 * 101] = 1.5f;  // exactly on the inner radius
  positions[3 * 101 + 1] = positions[3 * 101 + 2] = 0.0f;
  for (int rows : {0, 1, 3, 4, 5, 334}) {
    const float innerDistance = 1.5f;
    const float outerDistance = 3.0f;
    int inner = 0, outer = 0;
    for (int i = 0; i < rows; ++i) {
      const float x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
      const float d = static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y + z * z)));
      inner += d < innerDistance;
      outer += d > outerDistance;
    }
    const Census census = takeCensus(positions.data(), rows, innerDistance, outerDistance);
    EXPECT_EQ(census.inner, inner) << rows << " rows";
    EXPECT_EQ(census.outer, outer) << rows << " rows";
  }
  const float innerDistance = 1.0f;
  const float outerDistance = 2.0f;
  int inner = 0, outer = 0;
  for (int i = 0; i < 335; ++i) {
    const float x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
    const float d = std::sqrt(x * x + y * y + z * z);
    inner += d < innerDistance;
    outer += d > outerDistance;
  }
  const Census census = takeCensus(positions.data(), 335, innerDistance, outerDistance);
  EXPECT_EQ(census.inner, inner);
  EXPECT_EQ(census.outer, outer);
}

// A particle on a radius is neither inside nor outside, and one just past it is,
// at every place of a block: the census takes four rows at a time and the rest one
// by one, and both must agree.
TEST(Census, OnTheRadiusCountsNeitherWayAtEveryPlaceInTheRows) {
  const struct Case {
    const char* name;
    float x, y, z;
    int inner, outer;
  } cases[] = {
      {"on the inner radius", 1.0f, 0.0f, 0.0f, 0, 0},
      {"just inside it", 0.0f, 0.99999994f, 0.0f, 1, 0},
      {"on the outer radius", 0.0f, 0.0f, -5.0f, 0, 0},
      {"3, 4, 0: 5 exactly", 3.0f, 4.0f, 0.0f, 0, 0},
      {"just outside it", 5.0000005f, 0.0f, 0.0f, 0, 1},
  };
  for (const Case& c : cases) {
    for (int rows = 1; rows <= 9; ++rows) {
      for (int at = 0; at < rows; ++at) {
        std::vector<float> positions;
        for (int i = 0; i < rows; ++i) {
          const bool here = i == at;
          positions.insert(positions.end(),
                           {here ? c.x : 0.0f, here ? c.y : 3.0f, here ? c.z : 0.0f});
        }
        const Census census = takeCensus(positions.data(), rows, 1.0f, 5.0f);
        EXPECT_EQ(census.inner, c.inner) << c.name << ", row " << at + 1 << " of " << rows;
        EXPECT_EQ(census.outer, c.outer) << c.name << ", row " << at + 1 << " of " << rows;
      }
    }
  }
}
