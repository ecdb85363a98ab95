// Smoothing lengths on the clouds that strain a tree search, each held against a search of
// every pair: tight clusters in a wide box, crowds on one spot, ties on a lattice and a
// line, a cloud far from the origin, and sizes about k.
#include "data/SmoothingLengths.h"
#include "support/Clouds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Tight clusters of very different widths scattered over a box 10^4 times wider.
Cloud tightClusters() {
  Cloud cloud = uniformCube(400, 1.0, 100.0, 21);
  std::mt19937_64 engine(22);
  for (int c = 0; c < 8; ++c) {
    const float centre[3] = {static_cast<float>((uniformDraw(engine) - 0.5) * 80),
                             static_cast<float>((uniformDraw(engine) - 0.5) * 80),
                             static_cast<float>((uniformDraw(engine) - 0.5) * 80)};
    cloud.append(plummerCloud(300, 1.0, 0.001 * (c + 1), centre, 30 + c));
  }
  return cloud;
}

// More particles on one spot than a single search gathers at once, in a cluster, with a
// second smaller crowd just off it.
Cloud crowds() {
  const float centre[3] = {1, 2, 3};
  Cloud cloud = plummerCloud(600, 1.0, 0.5, centre, 41);
  for (int i = 0; i < 2600; ++i) cloud.append(Cloud{{1, 2, 3}, {1.0f}});
  for (int i = 0; i < 40; ++i) cloud.append(Cloud{{1.25f, 2, 3}, {1.0f}});
  return cloud;
}

// Points a few float steps apart about one spot far from the origin: many coincide, the
// rest differ in the last bits.
Cloud nearDuplicates() {
  std::mt19937_64 engine(51);
  Cloud cloud;
  for (int i = 0; i < 3000; ++i) {
    for (float base : {5000.0f, -3000.0f, 70.0f})
      cloud.positions.push_back(base + static_cast<float>(uniformDraw(engine) - 0.5) * 0.003f);
    cloud.masses.push_back(1.0f);
  }
  return cloud;
}

// A cubic lattice of unit spacing: every distance ties with many others.
Cloud lattice() {
  Cloud cloud;
  for (int x = 0; x < 14; ++x)
    for (int y = 0; y < 12; ++y)
      for (int z = 0; z < 10; ++z) cloud.append(Cloud{{float(x), float(y), float(z)}, {1.0f}});
  return cloud;
}

// Evenly spaced points on a line (boxes flat in two sides), and a few off it.
Cloud line() {
  Cloud cloud;
  for (int i = 0; i < 1500; ++i) cloud.append(Cloud{{i * 0.25f, 1, -1}, {1.0f}});
  for (int i = 0; i < 20; ++i) cloud.append(Cloud{{i * 20.0f, 1 + i * 0.5f, -1}, {1.0f}});
  return cloud;
}

Cloud farFromTheOrigin() {
  const float centre[3] = {1.0e4f, -2.0e4f, 5.0e3f};
  return plummerCloud(3000, 1.0, 0.1, centre, 61);
}

Cloud plummer(int n) {
  const float centre[3] = {0, 0, 0};
  return plummerCloud(n, 1.0, 1.0, centre, 71);
}

TEST(SmoothingLengths, MatchASearchOfEveryPairOnHardClouds) {
  struct Case {
    const char* name;
    Cloud cloud;
    int neighbours, threads;
  };
  const Case cases[] = {
      {"tight clusters in a wide box", tightClusters(), 32, 0},
      {"tight clusters, two threads", tightClusters(), 32, 2},
      {"crowds on one spot", crowds(), 32, 0},
      {"crowds, k past the crowd off the spot", crowds(), 60, 3},
      {"near-duplicates far out", nearDuplicates(), 32, 0},
      {"lattice, k of the faces", lattice(), 6, 0},
      {"lattice", lattice(), 32, 2},
      {"line", line(), 32, 0},
      {"far from the origin", farFromTheOrigin(), 32, 0},
      {"k one short of the count", plummer(33), 32, 0},
      {"k one short of the count, two threads", plummer(33), 32, 2},
      {"k the count", plummer(32), 32, 0},
      {"k past the count", plummer(20), 32, 0},
      {"one leaf and a half", plummer(50), 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", k " + std::to_string(c.neighbours) + ", threads " +
                 std::to_string(c.threads));
    const Cloud& cloud = c.cloud;
    const std::vector<float> h =
        smoothingLengths(cloud.positions.data(), cloud.count(), c.neighbours, c.threads);
    ASSERT_EQ(h.size(), cloud.masses.size());
    int wrong = 0;
    for (int i = 0; i < cloud.count() && wrong < 5; ++i) {
      const float expected =
          bruteForceSmoothingLength(cloud.positions.data(), cloud.count(), c.neighbours, i);
      EXPECT_FLOAT_EQ(h[i], expected) << "particle " << i;
      if (!(h[i] == expected)) ++wrong;
    }
  }
}

// The answer does not hang on how the work is shared out.
TEST(SmoothingLengths, TheSameOnAnyNumberOfThreads) {
  const Cloud cloud = tightClusters();
  const std::vector<float> one = smoothingLengths(cloud.positions.data(), cloud.count(), 32, 1);
  for (const int threads : {0, 2, 5, 16}) {  // 0: the worker pool
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_EQ(smoothingLengths(cloud.positions.data(), cloud.count(), 32, threads), one);
  }
}

}  // namespace
