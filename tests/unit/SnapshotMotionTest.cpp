// Motion between snapshots: files read with their velocities, the least-squares time
// between two snapshots, and the Hermite positions between them, on uniform motion, on
// circular orbits and on files that lack velocities or rows.
#include "data/SnapshotMotion.h"

#include "TempRunFolder.h"
#include "data/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A snapshot of the given positions and velocities, as rows in memory.
SnapshotMotion motionOf(const std::vector<std::vector<float>>& rows) {
  SnapshotMotion m;
  for (const auto& r : rows) {
    m.positions.insert(m.positions.end(), r.begin(), r.begin() + 3);
    m.velocities.insert(m.velocities.end(), r.begin() + 3, r.begin() + 6);
    ++m.rows;
  }
  return m;
}

// Particles on a circle of radius r at angular speed w, at time t.
SnapshotMotion circle(int particles, double r, double w, double t) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < particles; ++i) {
    const double a = w * t + 2 * M_PI * i / particles;
    rows.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0,
                    static_cast<float>(-r * w * std::sin(a)),
                    static_cast<float>(r * w * std::cos(a)), 0});
  }
  return motionOf(rows);
}

using MotionFiles = TempRunFolder;

TEST_F(MotionFiles, ReadsPositionsAndVelocitiesAsTheLoaderReadsTheRows) {
  write("initial_conditions.csv",
        "1,2,3,0.5,-0.5,0.25,1\n"
        "4,5,6\n"            // no velocity: zero
        " 7 ,8,9,1,1,1,1\n"  // one value, as fscanf reads it
        "1e1,-2.5,+3,1,2,3,1\n"
        "x,1,1,1,1,1,1\n"  // ends the rows, as in the loader
        "10,11,12,0,0,0,1\n");
  const std::string path = root_ + "/initial_conditions.csv";
  std::vector<float> loaded(3 * 10);
  const int loadedRows = readSnapshot(path.c_str(), 10, loaded.data()).rows;
  const std::vector<float> expected(loaded.begin(), loaded.begin() + 3 * loadedRows);

  const SnapshotMotion m = readSnapshotMotion(path.c_str(), 10);
  ASSERT_EQ(m.rows, loadedRows);
  ASSERT_GE(m.rows, 3);
  EXPECT_EQ(m.positions, expected);
  EXPECT_EQ(std::vector<float>(m.velocities.begin(), m.velocities.begin() + 6),
            (std::vector<float>{0.5f, -0.5f, 0.25f, 0, 0, 0}));

  EXPECT_EQ(readSnapshotMotion(path.c_str(), 1).rows, 1) << "at most the rows asked";
  EXPECT_EQ(readSnapshotMotion((root_ + "/missing.csv").c_str(), 10).rows, 0);
}

TEST(SnapshotMotion, TheLeastSquaresIntervalIsExactForUniformMotion) {
  const SnapshotMotion a = motionOf({{0, 0, 0, 1, 2, 0}, {5, 1, -1, -3, 0, 0.5f}});
  const double dt = 0.25;
  const SnapshotMotion b = motionOf({{0.25f, 0.5f, 0, 1, 2, 0}, {4.25f, 1, -0.875f, -3, 0, 0.5f}});
  EXPECT_NEAR(leastSquaresInterval(a, b), dt, 1e-7);

  // On a circle turned by `turn` an interval, the chord 2 r sin(turn/2) is met by the
  // mean velocity r w cos(turn/2): the estimate is 2 tan(turn/2) / w, a tenth of a turn 3 % long.
  const double w = 2.0, turn = 0.1 * 2 * M_PI, step = turn / w;
  EXPECT_NEAR(leastSquaresInterval(circle(50, 3, w, 1.0), circle(50, 3, w, 1.0 + step)),
              2 * std::tan(turn / 2) / w, 1e-6);

  const SnapshotMotion still = motionOf({{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}});
  const SnapshotMotion moved = motionOf({{1, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0}});
  EXPECT_TRUE(std::isnan(leastSquaresInterval(still, moved))) << "no velocity, no interval";
}

TEST(SnapshotMotion, HermiteIsExactForUniformMotionAndKeepsOrbitsRound) {
  const SnapshotMotion a = motionOf({{-1, 0.5f, 2, 4, -2, 1}});
  const SnapshotMotion b = motionOf({{0, 0, 2.25f, 4, -2, 1}});
  std::vector<float> at;
  for (const double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    ASSERT_EQ(interpolatePositions(a, b, 0.25, u, &at), 1);
    EXPECT_FLOAT_EQ(at[0], static_cast<float>(-1 + u)) << u;
    EXPECT_FLOAT_EQ(at[1], static_cast<float>(0.5 - 0.5 * u)) << u;
    EXPECT_FLOAT_EQ(at[2], static_cast<float>(2 + 0.25 * u)) << u;
  }

  // Half way round an eighth of a turn: linear cuts the corner by 1 - cos(pi/8), 8 % of
  // the radius; Hermite stays within 0.1 % of it.
  const double w = 1.0, eighth = 0.25 * M_PI / w;
  const SnapshotMotion from = circle(8, 2, w, 0), to = circle(8, 2, w, eighth);
  interpolatePositions(from, to, eighth, 0.5, &at);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(std::hypot(at[3 * i], at[3 * i + 1]), 2.0, 0.002) << "Hermite, particle " << i;
  interpolatePositions(from, to, NAN, 0.5, &at);
  EXPECT_NEAR(std::hypot(at[0], at[1]), 2.0 * std::cos(M_PI / 8), 1e-5) << "linear";
}

TEST(SnapshotMotion, RowsWithoutVelocityGoLinearAndRowsOfOneSnapshotStayPut) {
  // Row 0 moves with no velocity in either snapshot: linear, not the ease of a Hermite
  // curve with flat tangents. Row 1 is in the first snapshot only, row 2 in neither.
  const SnapshotMotion a = motionOf({{0, 0, 0, 0, 0, 0}, {7, 8, 9, 1, 1, 1}});
  const SnapshotMotion b = motionOf({{4, 0, 0, 0, 0, 0}});
  std::vector<float> at;
  ASSERT_EQ(interpolatePositions(a, b, 1.0, 0.25, &at), 2);
  EXPECT_FLOAT_EQ(at[0], 1.0f);
  EXPECT_EQ(std::vector<float>(at.begin() + 3, at.end()), (std::vector<float>{7, 8, 9}));
  ASSERT_EQ(interpolatePositions(b, a, 1.0, 0.75, &at), 2) << "and the other way round";
  EXPECT_FLOAT_EQ(at[0], 1.0f);
  EXPECT_EQ(std::vector<float>(at.begin() + 3, at.end()), (std::vector<float>{7, 8, 9}));
}

}  // namespace
