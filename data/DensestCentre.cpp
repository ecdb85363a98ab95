// Shrinking spheres: each step keeps only the particles still inside, so the whole search
// costs a few passes over the snapshot.
#include "data/DensestCentre.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kShrink = 0.975;      // radius kept from one step to the next
constexpr int kLeastRemaining = 1000;  // particles below which the search stops

struct Weighed {
  double x, y, z, m;
};

// The finite particles with positive mass; equal masses of 1 without a mass column.
std::vector<Weighed> weighable(const float* positions, const float* masses, int count) {
  std::vector<Weighed> kept;
  kept.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * static_cast<std::size_t>(i);
    const double m = masses != nullptr ? masses[i] : 1.0;
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(m) &&
        m > 0)
      kept.push_back({p[0], p[1], p[2], m});
  }
  return kept;
}

std::array<double, 3> massCentre(const std::vector<Weighed>& particles) {
  double x = 0, y = 0, z = 0, m = 0;
  for (const Weighed& p : particles) {
    x += p.m * p.x;
    y += p.m * p.y;
    z += p.m * p.z;
    m += p.m;
  }
  if (m <= 0) return {0, 0, 0};
  return {x / m, y / m, z / m};
}

double squaredDistance(const Weighed& p, const std::array<double, 3>& c) {
  const double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
  return dx * dx + dy * dy + dz * dz;
}

std::array<float, 3> toFloat(const std::array<double, 3>& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

}  // namespace

std::array<float, 3> centreOfMass(const float* positions, const float* masses, int count) {
  return toFloat(massCentre(weighable(positions, masses, count)));
}

std::array<float, 3> densestCentre(const float* positions, const float* masses, int count) {
  std::vector<Weighed> inside = weighable(positions, masses, count);
  std::array<double, 3> centre = massCentre(inside);
  const std::size_t least = static_cast<std::size_t>(std::max(kLeastRemaining, count / 100));
  double radius2 = 0;
  for (const Weighed& p : inside) radius2 = std::max(radius2, squaredDistance(p, centre));
  std::vector<Weighed> next;
  while (inside.size() >= least && radius2 > 0) {
    radius2 *= kShrink * kShrink;
    next.clear();
    for (const Weighed& p : inside)
      if (squaredDistance(p, centre) <= radius2) next.push_back(p);
    if (next.size() < least) break;
    inside.swap(next);
    centre = massCentre(inside);
  }
  return toFloat(centre);
}
