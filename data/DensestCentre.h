// The centre of a snapshot's densest region, found by shrinking spheres: a sphere about
// the centre of mass shrinks step by step and re-centres on the mass it still holds.
#pragma once

#include <array>

// Shrinking spheres over `count` particles (x, y, z records; masses may be null for equal
// masses): from the centre of mass of all, the radius shrinks by 2.5 % a step and the
// centre moves to the centre of mass of the particles inside, until fewer than
// max(1000, count / 100) would remain. Particles whose position or mass is not finite are
// left out. The origin when there is nothing to weigh.
std::array<float, 3> densestCentre(const float* positions, const float* masses, int count);

// The centre of mass of the finite particles; the origin when there is nothing to weigh.
std::array<float, 3> centreOfMass(const float* positions, const float* masses, int count);
