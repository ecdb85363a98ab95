// The distance census on positions in memory: strict single-precision compares, NaN
// counted neither way, the same counts four rows at a time as one by one, about a centre
// as of the positions moved by it, in slices on the pool as on one thread; and the
// viewer's census of a snapshot shown, counted again whenever what it counts changed.
#include "data/Census.h"

#include "app/RunData.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <array>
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

namespace {

// The census the plain way: each position moved by the centre into a float, then the
// single-precision distance, one row at a time.
Census censusOfMoved(const std::vector<float>& positions, int rows, float inner, float outer,
                     const std::array<float, 3>& centre) {
  Census census;
  for (int i = 0; i < rows; ++i) {
    const float x = positions[3 * i] - centre[0];
    const float y = positions[3 * i + 1] - centre[1];
    const float z = positions[3 * i + 2] - centre[2];
    const float d = std::sqrt(x * x + y * y + z * z);
    census.inner += d < inner;
    census.outer += d > outer;
  }
  return census;
}

// A cloud about (1, 0.5, -2) with a few NaN and infinite slots.
std::vector<float> cloud(int rows) {
  std::mt19937 rng(11);
  std::normal_distribution<float> spread(0.0f, 2.0f);
  std::vector<float> positions;
  for (int i = 0; i < rows; ++i)
    positions.insert(positions.end(),
                     {1.0f + spread(rng), 0.5f + spread(rng), -2.0f + spread(rng)});
  positions[3 * 7] = NAN;
  positions[3 * (rows / 2) + 1] = INFINITY;
  positions[3 * (rows - 1) + 2] = -NAN;
  return positions;
}

}  // namespace

// Small snapshots are counted on the calling thread, large ones in slices on the pool,
// with a tail shorter than a slice: both give the counts of the moved positions, at the
// origin and about centres off it.
TEST(Census, AboutACentreCountsThePositionsMovedByIt) {
  const std::vector<float> positions = cloud(300007);
  const std::array<float, 3> centres[] = {
      {0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, -2.0f}, {-3.25f, 0.1f, 7.0f}, {1e-7f, -0.0f, 2.5f}};
  for (const std::array<float, 3>& centre : centres) {
    for (int rows : {0, 5, 4099, 262143, 262144, 300007}) {
      const Census want = censusOfMoved(positions, rows, 1.5f, 4.0f, centre);
      const Census got = takeCensus(positions.data(), rows, 1.5f, 4.0f, centre);
      EXPECT_EQ(got.inner, want.inner)
          << rows << " rows about " << centre[0] << ", " << centre[1] << ", " << centre[2];
      EXPECT_EQ(got.outer, want.outer)
          << rows << " rows about " << centre[0] << ", " << centre[1] << ", " << centre[2];
    }
  }
}

class ShownCensus : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    positions_ = cloud(2000);
    other_ = positions_;
  }
  void TearDown() override { resetViewerState(); }
  // The frame's census of a snapshot shown: reset, then added.
  Census frameCensus(const KeptSnapshot& shown) {
    innerCount = outerCount = 0;
    addCensus(shown);
    return {innerCount, outerCount};
  }
  Census wanted(const KeptSnapshot& shown) const {
    const std::vector<float> at(shown.positions, shown.positions + 3 * shown.rows);
    return censusOfMoved(at, shown.rows, innerDistance, outerDistance,
                         {viewCentre.x, viewCentre.y, viewCentre.z});
  }
  std::vector<float> positions_, other_;
};

// Each thing the census depends on, changed alone after a frame has counted: the next
// frame counts again and shows the new counts.
TEST_F(ShownCensus, AChangeOfWhatItCountsCountsAgain) {
  const struct Case {
    const char* name;
    void (*change)(KeptSnapshot& shown, std::vector<float>& positions, std::vector<float>& other);
  } cases[] = {
      {"inner radius", [](KeptSnapshot&, auto&, auto&) { innerDistance = 2.5f; }},
      {"outer radius", [](KeptSnapshot&, auto&, auto&) { outerDistance = 3.0f; }},
      {"centre x", [](KeptSnapshot&, auto&, auto&) { viewCentre.x = 1.0f; }},
      {"centre y", [](KeptSnapshot&, auto&, auto&) { viewCentre.y = 0.5f; }},
      {"centre z", [](KeptSnapshot&, auto&, auto&) { viewCentre.z = -2.0f; }},
      {"rows", [](KeptSnapshot& shown, auto&, auto&) { shown.rows = 1000; }},
      {"a new read in place",
       [](KeptSnapshot& shown, auto& positions, auto&) {
         for (float& v : positions) v *= 0.25f;
         ++shown.readCount;
       }},
      {"positions elsewhere",
       [](KeptSnapshot& shown, auto&, auto& other) {
         for (float& v : other) v *= 3.0f;
         shown.positions = other.data();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    positions_ = cloud(2000);
    other_ = positions_;
    KeptSnapshot shown = {positions_.data(), 2000, 40, ""};
    const Census before = frameCensus(shown);
    EXPECT_EQ(before.inner, wanted(shown).inner);
    EXPECT_EQ(before.outer, wanted(shown).outer);
    c.change(shown, positions_, other_);
    const Census after = frameCensus(shown);
    const Census want = wanted(shown);
    EXPECT_EQ(after.inner, want.inner);
    EXPECT_EQ(after.outer, want.outer);
    EXPECT_TRUE(after.inner != before.inner || after.outer != before.outer)
        << "the change moves the counts, so a census not taken again would show";
  }
}

// The same snapshot (read count, rows, place), radii and centre: the census of the frame
// before stands, even where the memory changed under it, as the draw's upload does.
TEST_F(ShownCensus, AnUnchangedSnapshotIsNotCountedAgain) {
  const KeptSnapshot shown = {positions_.data(), 2000, 7, ""};
  const Census first = frameCensus(shown);
  for (float& v : positions_) v = 100.0f;  // every particle outside, were it counted
  const Census second = frameCensus(shown);
  EXPECT_EQ(second.inner, first.inner);
  EXPECT_EQ(second.outer, first.outer);
  EXPECT_GT(first.inner, 0);
  // Counted afresh the same frame would give none inside.
  innerCount = outerCount = 0;
  addCensus(shown.positions, shown.rows);
  EXPECT_EQ(innerCount, 0);
  EXPECT_EQ(outerCount, 2000);
}

// A census taken by the read, as it read the rows, stands for the frame's only while it
// was taken for the frame's radii and centre; for anything else the frame counts.
TEST_F(ShownCensus, ACensusTakenWithTheReadStandsOnlyForWhatItWasTakenFor) {
  innerDistance = 1.0f;
  outerDistance = 2.5f;
  viewCentre = glm::vec3(0.25f, 0.0f, -0.5f);
  const CensusQuery now{1.0f, 2.5f, {0.25f, 0.0f, -0.5f}};
  const Census marked{1234, 567};  // no census of these rows: it shows where it is taken
  const struct Case {
    const char* name;
    bool counted;
    CensusQuery countedFor;
    bool stands;
  } cases[] = {
      {"taken for the frame's", true, now, true},
      {"none taken", false, now, false},
      {"another inner radius", true, {0.5f, 2.5f, {0.25f, 0.0f, -0.5f}}, false},
      {"another outer radius", true, {1.0f, 3.0f, {0.25f, 0.0f, -0.5f}}, false},
      {"another centre", true, {1.0f, 2.5f, {0.25f, 1.0f, -0.5f}}, false},
  };
  std::uint64_t readCount = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptSnapshot shown = {positions_.data(), 2000, ++readCount, ""};
    shown.counted = c.counted;
    shown.countedFor = c.countedFor;
    shown.census = marked;
    const Census got = frameCensus(shown);
    const Census want = c.stands ? marked : wanted(shown);
    EXPECT_EQ(got.inner, want.inner);
    EXPECT_EQ(got.outer, want.outer);
  }
}
