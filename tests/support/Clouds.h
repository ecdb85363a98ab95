// Particle clouds for the density, neighbour and centre tests: Plummer spheres and
// uniform boxes of equal masses, as packed float records, the same for a seed everywhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Uniform in [0, 1) from the top 53 bits of one draw: std::mt19937_64's sequence is fixed
// by the standard, the library's own distributions are not.
inline double uniformDraw(std::mt19937_64& engine) {
  return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

// x, y, z records with one mass a particle.
struct Cloud {
  std::vector<float> positions;
  std::vector<float> masses;
  int count() const { return static_cast<int>(masses.size()); }
  void append(const Cloud& other) {
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    masses.insert(masses.end(), other.masses.begin(), other.masses.end());
  }
};

// The i-th point of the van der Corput sequence in a prime base: the digits of i
// mirrored about the point, evenly spread over [0, 1) for any count.
inline double radicalInverse(std::uint64_t i, unsigned base) {
  double inverse = 0, digit = 1.0 / base;
  for (; i > 0; i /= base, digit /= base) inverse += static_cast<double>(i % base) * digit;
  return inverse;
}

// A Plummer sphere of n equal masses summing to mass, of scale radius `scale`, centred on
// centre: radii from the inverted cumulative mass, cut at 99.9 % of it, in all
// directions. The three draws of a particle come from a Halton sequence shifted by a
// seeded random offset, a quiet start: the sample's own centre then lies on `centre`
// far closer than random draws would put it, so a centre finder is judged by itself.
inline Cloud plummerCloud(int n, double mass, double scale, const float (&centre)[3],
                          std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  const double shift[3] = {uniformDraw(engine), uniformDraw(engine), uniformDraw(engine)};
  const unsigned bases[3] = {2, 3, 5};
  Cloud cloud;
  for (int i = 0; i < n; ++i) {
    double u[3];
    for (int d = 0; d < 3; ++d) u[d] = std::fmod(radicalInverse(i + 1, bases[d]) + shift[d], 1.0);
    const double f = 0.999 * (1.0 - u[0]);  // enclosed mass fraction, (0, 0.999]
    const double r = scale / std::sqrt(std::pow(f, -2.0 / 3.0) - 1.0);
    const double cosTheta = 2.0 * u[1] - 1.0;
    const double phi = 6.283185307179586 * u[2];
    const double s = std::sqrt(1.0 - cosTheta * cosTheta);
    cloud.positions.push_back(static_cast<float>(centre[0] + r * s * std::cos(phi)));
    cloud.positions.push_back(static_cast<float>(centre[1] + r * s * std::sin(phi)));
    cloud.positions.push_back(static_cast<float>(centre[2] + r * cosTheta));
    cloud.masses.push_back(static_cast<float>(mass / n));
  }
  return cloud;
}

// n particles of equal masses summing to mass, uniform in a cube of side `side` about
// the origin.
inline Cloud uniformCube(int n, double mass, double side, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  Cloud cloud;
  for (int i = 0; i < n; ++i) {
    for (int d = 0; d < 3; ++d)
      cloud.positions.push_back(static_cast<float>((uniformDraw(engine) - 0.5) * side));
    cloud.masses.push_back(static_cast<float>(mass / n));
  }
  return cloud;
}
