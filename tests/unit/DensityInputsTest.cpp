// What the density picture and the centre are computed from: smoothing lengths against a
// search of every pair, the shrinking-spheres centre of a cluster in a background, and the
// velocities and masses read from a real snapshot file.
#include "data/DensestCentre.h"
#include "data/SmoothingLengths.h"
#include "data/Snapshot.h"
#include "data/SnapshotColumns.h"
#include "data/TableRows.h"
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

// The files a RUN_FOLDER may hold, read with the layout its initial conditions give and
// the --columns map: the same rows as the position loader reads, and vx, vy, vz and m
// from their columns.
TEST_F(SnapshotColumnsRead, FilesAsPeopleWriteThemWithTheirColumnMap) {
  struct Case {
    const char* what;
    const char* text;
    const char* columns;  // "" for none
    int rows;
    std::vector<float> velocities, masses;
  };
  const std::vector<float> v2 = {0.5f, -1.5f, 20, 1, 2, 3, 0, 0, 0};
  const std::vector<float> m2 = {7, 0.25f, 0};
  const Case cases[] = {
      {"pandas header", "x,y,z,vx,vy,vz,m\n1,2,3,0.5,-1.5,20,7\n4,5,6,1,2,3,0.25\n", "", 2, v2, m2},
      {"NumPy spaces, # header, CRLF, a # line among the rows",
       "# x y z vx vy vz m\n1 2 3 5.0e-01 -1.5 2e1 7\r\n# between\n4\t5  6 1 2 3 0.25\r\n", "", 2,
       v2, m2},
      {"comma and space", "1, 2, 3, 0.5, -1.5, 20, 7\n4, 5, 6, 1, 2, 3, 0.25\n", "", 2, v2, m2},
      {"an ID first, columns by number",
       "id,x,y,z,vx,vy,vz,m\n11,1,2,3,0.5,-1.5,20,7\n12,4,5,6,1,2,3,0.25\n",
       "x=2,y=3,z=4,vx=5,vy=6,vz=7,m=8", 2, v2, m2},
      {"columns by the header's names, in another order",
       "mass ux uy uz px py pz\n7 0.5 -1.5 20 1 2 3\n0.25 1 2 3 4 5 6\n",
       "x=px,y=py,z=pz,vx=ux,vy=uy,vz=uz,m=mass", 2, v2, m2},
      {"more than seven values: the first seven", "1,2,3,0.5,-1.5,20,7,99\n4,5,6,1,2,3,0.25,99\n",
       "", 2, v2, m2},
      {"a bad row ends the rows, as for the positions",
       "x,y,z,vx,vy,vz,m\n1,2,3,0.5,-1.5,20,7\n4,5,6,1,2\n7,8,9,1,1,1,1\n",
       "",
       1,
       {0.5f, -1.5f, 20, 0, 0, 0, 0, 0, 0},
       {7, 0, 0}},
      {"positions alone: no velocities or masses", "x y z\n1 2 3\n4 5 6\n", "", 0,
       std::vector<float>(9, 0.0f), std::vector<float>(3, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("initial_conditions.csv", c.text);
    const std::string path = root_ + "/initial_conditions.csv";
    TableLayout layout = readTableLayout(path.c_str());
    ColumnMap map;
    std::string error;
    ASSERT_TRUE(parseColumnMap(c.columns, &map, &error) || *c.columns == '\0') << error;
    ASSERT_TRUE(applyColumnMap(map, &layout, &error)) << error;
    SnapshotData read;
    EXPECT_EQ(readSnapshotColumns(path.c_str(), 3, &read, &layout), c.rows);
    EXPECT_EQ(read.velocities, c.velocities);
    EXPECT_EQ(read.masses, c.masses);
    // The positions of the same rows, as the loader reads them with this layout.
    std::vector<float> positions(9);
    const SnapshotRead loaded = readSnapshot(path.c_str(), 3, positions.data(), &layout);
    if (c.rows > 0) {
      EXPECT_EQ(loaded.rows, c.rows);
    }
  }
  SnapshotData missing;
  const TableLayout usual = readTableLayout((root_ + "/none.csv").c_str());
  EXPECT_EQ(readSnapshotColumns((root_ + "/none.csv").c_str(), 2, &missing, &usual), -1);
}

}  // namespace
