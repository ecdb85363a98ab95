// The star mesh, index by index, and the single-point mesh.
#include "render/Particles.h"

#include <gtest/gtest.h>

namespace {

// Lengths along the axes in the table below. The mesh is held to them with exact float equality,
// so a vertex computed in a way that rounds to a neighbouring float fails. a3 and a10 occur only
// in the points on the axes; a1, a2 and a5 also make the diagonal ones: 1 + 5 * 6 + 3 * 20 = 91
// vertices.
const float a1 = 1e-4f, a2 = 2e-4f, a3 = 3e-4f, a5 = 5e-4f, a10 = 1e-3f;

// Written out in full, row by row, so that a slip in a pattern or an order shows.
// clang-format off
const glm::vec3 kExpected[91] = {
    {0, 0, 0},
    {0, a1, 0}, {0, -a1, 0}, {a1, 0, 0}, {-a1, 0, 0}, {0, 0, a1}, {0, 0, -a1},
    {0, a2, 0}, {0, -a2, 0}, {a2, 0, 0}, {-a2, 0, 0}, {0, 0, a2}, {0, 0, -a2},
    {0, a3, 0}, {0, -a3, 0}, {a3, 0, 0}, {-a3, 0, 0}, {0, 0, a3}, {0, 0, -a3},
    {0, -a10, 0}, {0, a10, 0}, {a10, 0, 0}, {-a10, 0, 0}, {0, 0, a10}, {0, 0, -a10},
    {0, -a5, 0}, {0, a5, 0}, {a5, 0, 0}, {-a5, 0, 0}, {0, 0, a5}, {0, 0, -a5},
    {0, -a1, -a1}, {0, a1, -a1}, {0, -a1, a1}, {0, a1, a1}, {a1, 0, -a1}, {-a1, 0, -a1},
    {a1, 0, a1}, {-a1, 0, a1}, {a1, -a1, 0}, {-a1, -a1, 0}, {a1, a1, 0}, {-a1, a1, 0},
    {-a1, -a1, -a1}, {-a1, -a1, a1}, {-a1, a1, a1}, {a1, a1, a1},
    {a1, a1, -a1}, {a1, -a1, -a1}, {-a1, a1, -a1}, {a1, -a1, a1},
    {0, -a2, -a2}, {0, a2, -a2}, {0, -a2, a2}, {0, a2, a2}, {a2, 0, -a2}, {-a2, 0, -a2},
    {a2, 0, a2}, {-a2, 0, a2}, {a2, -a2, 0}, {-a2, -a2, 0}, {a2, a2, 0}, {-a2, a2, 0},
    {-a2, -a2, -a2}, {-a2, -a2, a2}, {-a2, a2, a2}, {a2, a2, a2},
    {a2, a2, -a2}, {a2, -a2, -a2}, {-a2, a2, -a2}, {a2, -a2, a2},
    {0, -a5, -a5}, {0, a5, -a5}, {0, -a5, a5}, {0, a5, a5}, {a5, 0, -a5}, {-a5, 0, -a5},
    {a5, 0, a5}, {-a5, 0, a5}, {a5, -a5, 0}, {-a5, -a5, 0}, {a5, a5, 0}, {-a5, a5, 0},
    {-a5, -a5, -a5}, {-a5, -a5, a5}, {-a5, a5, a5}, {a5, a5, a5},
    {a5, a5, -a5}, {a5, -a5, -a5}, {-a5, a5, -a5}, {a5, -a5, a5},
};
// clang-format on

TEST(StarMesh, EveryVertexMatchesTheTable) {
  // Asserted, not just expected: a longer mesh would make the loop read past the 91 entries of the
  // table.
  ASSERT_EQ(starMesh.size(), 91u);
  for (size_t i = 0; i < starMesh.size(); ++i) {
    SCOPED_TRACE("index " + std::to_string(i));
    EXPECT_EQ(starMesh[i].x, kExpected[i].x);
    EXPECT_EQ(starMesh[i].y, kExpected[i].y);
    EXPECT_EQ(starMesh[i].z, kExpected[i].z);
  }
}

// Three 4-byte floats a vertex without padding: 91 * 12 = 1092.
TEST(StarMesh, IsPackedAsTwelveBytesAVertex) {
  EXPECT_EQ(sizeof(starMesh), 1092u);
  EXPECT_EQ(sizeof(pointMesh), 12u);
}

TEST(PointMesh, IsOneVertexAtTheParticle) {
  // Stops the test before an empty mesh is indexed.
  ASSERT_EQ(pointMesh.size(), 1u);
  EXPECT_EQ(pointMesh[0], glm::vec3(0.0f));
}

}  // namespace
