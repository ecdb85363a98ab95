// What the density picture and the centre are computed from: smoothing lengths against a
// search of every pair, the shrinking-spheres centre of a cluster in a background, and the
// velocities and masses read from a real snapshot file.
#include "data/DensestCentre.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotColumns.h"
#include "support/Clouds.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kOrigin[3] = {0, 0, 0};

TEST(SmoothingLengths, MatchASearchOfEveryPair) {
  // A dense cluster in a sparse box: neighbour distances over three decades.
  Cloud cloud = plummerCloud(3000, 1.0, 1.0, kOrigin, 7);
  cloud.append(uniformCube(1000, 1.0, 30.0, 8));
  struct Case {
    int neighbours, threads;
  };
  for (const Case c : {Case{32, 0}, Case{1, 3}, Case{8, 1}, Case{64, 5}}) {
    SCOPED_TRACE("k " + std::to_string(c.neighbours) + ", threads " + std::to_string(c.threads));
    const std::vector<float> h =
        smoothingLengths(cloud.positions.data(), cloud.count(), c.neighbours, c.threads);
    ASSERT_EQ(h.size(), cloud.masses.size());
    for (int i = 0; i < cloud.count(); ++i) {
      const float expected =
          bruteForceSmoothingLength(cloud.positions.data(), cloud.count(), c.neighbours, i);
      ASSERT_GT(expected, 0.0f);
      ASSERT_FLOAT_EQ(h[i], expected) << "particle " << i;
    }
  }
}

TEST(SmoothingLengths, FewParticlesDuplicatesAndNonFinitePositions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Two particles on one spot, one 3 away along x, one 4 away along y, two not finite.
  const std::vector<float> positions = {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, nan, 0, 0, 0, inf, 0};
  const std::vector<float> k1 = smoothingLengths(positions.data(), 6, 1);
  EXPECT_EQ(k1, (std::vector<float>{0, 0, 3, 4, 0, 0}));
  // Fewer others than k: the farthest one there is.
  const std::vector<float> k10 = smoothingLengths(positions.data(), 6, 10);
  EXPECT_EQ(k10, (std::vector<float>{4, 4, 5, 5, 0, 0}));
  EXPECT_EQ(smoothingLengths(positions.data(), 1, 32), std::vector<float>{0});
  EXPECT_TRUE(smoothingLengths(positions.data(), 0, 32).empty());
}

// An off-centre Plummer sphere inside a uniform background of the same total mass, the
// background's particles as heavy as the cluster's.
TEST(DensestCentre, FindsAnOffCentreClusterInABackground) {
  const double scale = 1.0;
  struct Case {
    float centre[3];
    std::uint64_t seed;
  };
  for (const Case& c :
       {Case{{3.0f, -2.0f, 1.5f}, 1}, Case{{-6.0f, 0.5f, 4.0f}, 2}, Case{{0.2f, 7.0f, -3.0f}, 3}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Cloud cloud = uniformCube(100000, 1.0, 40.0, 100 + c.seed);
    cloud.append(plummerCloud(100000, 1.0, scale, c.centre, c.seed));
    const std::array<float, 3> found =
        densestCentre(cloud.positions.data(), cloud.masses.data(), cloud.count());
    const float dx = found[0] - c.centre[0], dy = found[1] - c.centre[1],
                dz = found[2] - c.centre[2];
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.01 * scale)
        << found[0] << ' ' << found[1] << ' ' << found[2];
    // The centre of mass lies about halfway to the background's: no answer on its own.
    const std::array<float, 3> com =
        centreOfMass(cloud.positions.data(), cloud.masses.data(), cloud.count());
    EXPECT_GT(std::hypot(com[0] - c.centre[0], com[1] - c.centre[1], com[2] - c.centre[2]), scale);
  }
}

TEST(DensestCentre, SmallAndEmptySetsGiveTheirCentreOfMass) {
  // Fewer particles than the search keeps: it never shrinks.
  const std::vector<float> positions = {1, 0, 0, 3, 0, 0, 5, 6, 0};
  const std::vector<float> masses = {1, 1, 2};
  EXPECT_EQ(densestCentre(positions.data(), masses.data(), 3), (std::array<float, 3>{3.5f, 3, 0}));
  EXPECT_EQ(densestCentre(positions.data(), nullptr, 2), (std::array<float, 3>{2, 0, 0}));
  EXPECT_EQ(densestCentre(positions.data(), nullptr, 0), (std::array<float, 3>{0, 0, 0}));
  const std::vector<float> weightless = {0, 0, 0};
  EXPECT_EQ(densestCentre(positions.data(), weightless.data(), 3), (std::array<float, 3>{0, 0, 0}));
}

class SnapshotColumnsRead : public TempRunFolder {};

TEST_F(SnapshotColumnsRead, VelocitiesAndMassesOfEachRow) {
  write("snap.csv", "1,2,3,0.5,-1.5,2e1,7\n4,5,6,1,2,3,0.25\n7,8,9,1,2\n10,11,12,1,1,1,1\n");
  const std::string path = root_ + "/snap.csv";
  SnapshotData c;
  EXPECT_EQ(readSnapshotColumns(path.c_str(), 4, &c), 2);  // the third row lacks two values
  EXPECT_EQ(c.velocities, (std::vector<float>{0.5f, -1.5f, 20, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.masses, (std::vector<float>{7, 0.25f, 0, 0}));
  SnapshotData one;
  EXPECT_EQ(readSnapshotColumns(path.c_str(), 1, &one), 1);
  EXPECT_EQ(one.masses, std::vector<float>{7});
  SnapshotData missing;
  EXPECT_EQ(readSnapshotColumns((root_ + "/none.csv").c_str(), 2, &missing), -1);
  EXPECT_EQ(missing.masses, (std::vector<float>{0, 0}));
}

}  // namespace
