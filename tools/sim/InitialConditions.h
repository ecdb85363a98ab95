// Initial conditions: a Plummer sphere in virial equilibrium, and two of them on
// a collision course. Hénon units: G = 1, total mass 1, virial radius 1.
#pragma once

#include "tools/sim/Particles.h"

#include <cstdint>

class Rng;

enum class Scene { plummer, collision };

// Plummer sphere of n equal masses summing to mass, with the given virial radius,
// centred on the origin, its centre of mass and momentum removed. Radii from the
// inverted cumulative mass (cut at 99.9% of the mass), speeds by rejection sampling
// of q^2 (1 - q^2)^(7/2), both as Aarseth, Hénon & Wielen (1974).
Particles plummerSphere(int n, double mass, double virialRadius, Rng& rng);

// Two Plummer spheres of about n/2 particles, mass 1/2 and virial radius 1/2 each, centres 1.6
// apart along x with an impact parameter of 0.3 in y, approaching at 60% of the speed that would
// make their orbit parabolic: they fall together and merge.
Particles clusterCollision(int n, Rng& rng);

// The scene of n particles drawn from the seed.
Particles makeScene(Scene scene, int n, std::uint64_t seed);
