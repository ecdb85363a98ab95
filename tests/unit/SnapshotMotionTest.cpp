// Motion between snapshots: CSV files read with their velocities, particles matched by
// row or by ID, the time between two snapshots from the headers or estimated from the
// velocities, and the Hermite positions between them, on uniform motion, on circular
// orbits and on snapshots that lack velocities or particles.
#include "data/SnapshotMotion.h"

#include "data/Snapshot.h"
#include "data/TableRows.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A snapshot value of the given rows of x, y, z, vx, vy, vz, and IDs when given.
SnapshotData motionOf(const std::vector<std::vector<float>>& rows,
                      const std::vector<std::uint64_t>& ids = {}) {
  SnapshotData s;
  for (const auto& r : rows) {
    s.positions.insert(s.positions.end(), r.begin(), r.begin() + 3);
    s.velocities.insert(s.velocities.end(), r.begin() + 3, r.begin() + 6);
  }
  s.ids = ids;
  return s;
}

// Particles on a circle of radius r at angular speed w, at time t.
SnapshotData circle(int particles, double r, double w, double t) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < particles; ++i) {
    const double a = w * t + 2 * M_PI * i / particles;
    rows.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0,
                    static_cast<float>(-r * w * std::sin(a)),
                    static_cast<float>(r * w * std::cos(a)), 0});
  }
  return motionOf(rows);
}

double dtOf(const SnapshotData& a, const SnapshotData& b) {
  return intervalBetween(a, b, matchParticles(a, b)).dt;
}

using MotionFiles = TempRunFolder;

TEST_F(MotionFiles, ReadsThePositionsTheLoaderReadsAndTheVelocitiesOfWholeRows) {
  write("s.csv",
        "1,2,3,0.5,-0.5,0.25,1\n"
        "1e1,-2.5,+3,1,2,3,1\n"
        "4,5,6\n"            // no velocity: zero
        " 7 ,8,9,1,1,1,1\n"  // one value, as fscanf reads it
        "x,1,1,1,1,1,1\n"    // ends the rows, as in the loader
        "10,11,12,0,0,0,1\n");
  const std::string path = root_ + "/s.csv";
  std::vector<float> loaded(3 * 10);
  const int loadedRows = readSnapshot(path.c_str(), 10, loaded.data()).rows;
  const SnapshotData m = readCsvMotion(path.c_str(), 10);
  ASSERT_EQ(particlesOf(m), loadedRows);
  ASSERT_GE(loadedRows, 3);
  EXPECT_EQ(m.positions, std::vector<float>(loaded.begin(), loaded.begin() + 3 * loadedRows));
  EXPECT_EQ(std::vector<float>(m.velocities.begin(), m.velocities.begin() + 9),
            (std::vector<float>{0.5f, -0.5f, 0.25f, 1, 2, 3, 0, 0, 0}));

  EXPECT_EQ(particlesOf(readCsvMotion(path.c_str(), 1)), 1) << "at most the rows asked";
  EXPECT_EQ(particlesOf(readCsvMotion((root_ + "/missing.csv").c_str(), 10)), 0);

  // A file as people write them, read with its layout: its rows and their velocities.
  write("headed.csv", "# x y z vx vy vz m\n1 2 3 0.5 -0.5 0.25 1\n4\t5 6 1 2 3 1\n");
  const std::string headed = root_ + "/headed.csv";
  const TableLayout layout = readTableLayout(headed.c_str());
  const SnapshotData h = readCsvMotion(headed.c_str(), 10, &layout);
  EXPECT_EQ(h.positions, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  ASSERT_GE(h.velocities.size(), 6u);
  EXPECT_EQ(std::vector<float>(h.velocities.begin(), h.velocities.begin() + 6),
            (std::vector<float>{0.5f, -0.5f, 0.25f, 1, 2, 3}));
}

TEST(SnapshotMotion, TheLeastSquaresIntervalIsExactForUniformMotion) {
  const SnapshotData a = motionOf({{0, 0, 0, 1, 2, 0}, {5, 1, -1, -3, 0, 0.5f}});
  const SnapshotData b = motionOf({{0.25f, 0.5f, 0, 1, 2, 0}, {4.25f, 1, -0.875f, -3, 0, 0.5f}});
  const Interval interval = intervalBetween(a, b, matchParticles(a, b));
  EXPECT_EQ(interval.source, IntervalSource::velocities);
  EXPECT_NEAR(interval.dt, 0.25, 1e-7);

  // On a circle turned by `turn` an interval, the chord 2 r sin(turn/2) is met by the mean
  // velocity r w cos(turn/2): the estimate is 2 tan(turn/2) / w, for a tenth of a turn 3 %
  // longer than the true step.
  const double w = 2.0, turn = 0.1 * 2 * M_PI, step = turn / w;
  EXPECT_NEAR(dtOf(circle(50, 3, w, 1.0), circle(50, 3, w, 1.0 + step)), 2 * std::tan(turn / 2) / w,
              1e-6);

  const SnapshotData still = motionOf({{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}});
  const SnapshotData moved = motionOf({{1, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0}});
  const Interval none = intervalBetween(still, moved, matchParticles(still, moved));
  EXPECT_TRUE(std::isnan(none.dt)) << "no velocity, no interval";
  EXPECT_EQ(none.source, IntervalSource::noVelocities);
}

TEST(SnapshotMotion, TheHeadersTimeGivesTheIntervalUnlessItIsTheScaleFactor) {
  SnapshotData a = motionOf({{0, 0, 0, 1, 0, 0}}), b = motionOf({{5, 0, 0, 1, 0, 0}});
  a.time = 2.0;
  b.time = 2.5;
  a.hasTime = b.hasTime = true;
  a.hasRedshift = b.hasRedshift = true;  // 0 in a run that is not cosmological
  Interval interval = intervalBetween(a, b, matchParticles(a, b));
  EXPECT_EQ(interval.source, IntervalSource::header);
  EXPECT_EQ(interval.dt, 0.5) << "the Time, not the 5 the velocities would say";

  // A cosmological run: Time = 1 / (1 + Redshift).
  a.time = 0.5;
  a.redshift = 1.0;
  b.time = 0.625;
  b.redshift = 0.6;
  interval = intervalBetween(a, b, matchParticles(a, b));
  EXPECT_EQ(interval.source, IntervalSource::scaleFactor);
  EXPECT_TRUE(std::isnan(interval.dt));
  std::vector<float> at;
  interpolatePositions(a, b, matchParticles(a, b), interval.dt, 0.25, &at);
  EXPECT_FLOAT_EQ(at[0], 1.25f) << "linear";
}

TEST(SnapshotMotion, ParticlesAreMatchedByIdWhenBothHaveThemAndByRowElse) {
  // b holds the particles of a in another order, one of a's gone and a new one added.
  const SnapshotData a =
      motionOf({{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}}, {7, 8, 9});
  const SnapshotData b =
      motionOf({{24, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0}, {99, 0, 0, 0, 0, 0}}, {9, 7, 42});
  EXPECT_EQ(matchParticles(a, b), (std::vector<int>{2, 0, -1}));
  std::vector<float> at;
  ASSERT_EQ(interpolatePositions(a, b, matchParticles(a, b), NAN, 0.5, &at), 4);
  EXPECT_EQ(at[0], 22.0f) << "ID 9 half way from 20 to 24";
  EXPECT_EQ(at[3], 2.0f) << "ID 7 half way from 0 to 4";
  EXPECT_EQ(at[6], 99.0f) << "ID 42 is new: where b has it";
  EXPECT_EQ(at[9], 10.0f) << "ID 8 is gone: where a had it";

  SnapshotData noIds = b;
  noIds.ids[1] = kNoParticleId;
  EXPECT_EQ(matchParticles(a, noIds), (std::vector<int>{0, 1, 2})) << "an ID missing: by row";
  EXPECT_EQ(matchParticles(motionOf({{0, 0, 0, 0, 0, 0}}), b), (std::vector<int>{0, -1, -1}));
}

TEST(SnapshotMotion, HermiteIsExactForUniformMotionAndKeepsOrbitsRound) {
  const SnapshotData a = motionOf({{-1, 0.5f, 2, 4, -2, 1}});
  const SnapshotData b = motionOf({{0, 0, 2.25f, 4, -2, 1}});
  std::vector<float> at;
  for (const double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    ASSERT_EQ(interpolatePositions(a, b, matchParticles(a, b), 0.25, u, &at), 1);
    EXPECT_FLOAT_EQ(at[0], static_cast<float>(-1 + u)) << u;
    EXPECT_FLOAT_EQ(at[1], static_cast<float>(0.5 - 0.5 * u)) << u;
    EXPECT_FLOAT_EQ(at[2], static_cast<float>(2 + 0.25 * u)) << u;
  }

  // Half way round an eighth of a turn: linear cuts the corner by 1 - cos(pi/8), 8 % of
  // the radius; Hermite stays within 0.1 % of it.
  const double w = 1.0, eighth = 0.25 * M_PI / w;
  const SnapshotData from = circle(8, 2, w, 0), to = circle(8, 2, w, eighth);
  interpolatePositions(from, to, matchParticles(from, to), eighth, 0.5, &at);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(std::hypot(at[3 * i], at[3 * i + 1]), 2.0, 0.002) << "Hermite, particle " << i;
  interpolatePositions(from, to, matchParticles(from, to), NAN, 0.5, &at);
  EXPECT_NEAR(std::hypot(at[0], at[1]), 2.0 * std::cos(M_PI / 8), 1e-5) << "linear";
}

TEST(SnapshotMotion, ParticlesWithoutVelocityGoLinearAndRowsOfOneSnapshotStayPut) {
  // Row 0 moves with no velocity in either snapshot: linear, not the ease of a Hermite
  // curve with flat tangents. Row 1 is in the first snapshot only.
  SnapshotData a = motionOf({{0, 0, 0, 0, 0, 0}, {7, 8, 9, 1, 1, 1}});
  SnapshotData b = motionOf({{4, 0, 0, 0, 0, 0}});
  std::vector<float> at;
  ASSERT_EQ(interpolatePositions(a, b, matchParticles(a, b), 1.0, 0.25, &at), 2);
  EXPECT_FLOAT_EQ(at[0], 1.0f);
  EXPECT_EQ(std::vector<float>(at.begin() + 3, at.end()), (std::vector<float>{7, 8, 9}));
  ASSERT_EQ(interpolatePositions(b, a, matchParticles(b, a), 1.0, 0.75, &at), 2)
      << "and the other way round";
  EXPECT_FLOAT_EQ(at[0], 1.0f);
  EXPECT_EQ(std::vector<float>(at.begin() + 3, at.end()), (std::vector<float>{7, 8, 9}));

  // An HDF5 snapshot without velocities has NaN there: linear as well.
  a.velocities.assign(a.velocities.size(), NAN);
  b.velocities.assign(b.velocities.size(), NAN);
  EXPECT_TRUE(std::isnan(dtOf(a, b)));
  interpolatePositions(a, b, matchParticles(a, b), 1.0, 0.5, &at);
  EXPECT_FLOAT_EQ(at[0], 2.0f);
}

}  // namespace
