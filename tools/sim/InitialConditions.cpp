// Sampling of the Plummer model and the two-cluster collision.
#include "tools/sim/InitialConditions.h"

#include "tools/sim/Rng.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMassCut = 0.999;          // outermost mass fraction sampled
constexpr double kClusterSeparation = 1.6;  // collision: centre distance along x
constexpr double kImpactParameter = 0.3;    // collision: centre offset along y
constexpr double kApproachFraction = 0.6;   // collision: speed / parabolic speed

// A vector of the given length in a uniformly random direction.
void isotropic(double length, Rng& rng, double& x, double& y, double& z) {
  z = (1.0 - 2.0 * rng.uniform()) * length;
  const double planar = std::sqrt(std::fmax(length * length - z * z, 0.0));
  const double phi = 2.0 * kPi * rng.uniform();
  x = planar * std::cos(phi);
  y = planar * std::sin(phi);
}

// q = v / v_escape, distributed as q^2 (1 - q^2)^(7/2) on [0, 1]; 0.1 bounds it.
double speedRatio(Rng& rng) {
  for (;;) {
    const double q = rng.uniform();
    const double bound = 0.1 * rng.uniform();
    if (bound < q * q * std::pow(1.0 - q * q, 3.5)) return q;
  }
}

}  // namespace

Particles plummerSphere(int n, double mass, double virialRadius, Rng& rng) {
  Particles p;
  p.resize(n > 0 ? n : 0);
  const double a = 3.0 * kPi / 16.0 * virialRadius;  // Plummer scale length
  for (int i = 0; i < n; ++i) {
    // Enclosed mass fraction X = r^3 / (r^2 + a^2)^(3/2), inverted.
    const double fraction = kMassCut * rng.uniformPositive();
    const double r = a / std::sqrt(std::pow(fraction, -2.0 / 3.0) - 1.0);
    isotropic(r, rng, p.x[i], p.y[i], p.z[i]);
    const double escape = std::sqrt(2.0 * mass) * std::pow(r * r + a * a, -0.25);
    isotropic(speedRatio(rng) * escape, rng, p.vx[i], p.vy[i], p.vz[i]);
    p.m[i] = mass / n;
  }
  moveToCentreOfMassFrame(p);
  return p;
}

Particles clusterCollision(int n, Rng& rng) {
  const int first = n / 2;
  Particles p = plummerSphere(first, static_cast<double>(first) / n, 0.5, rng);
  Particles second = plummerSphere(n - first, static_cast<double>(n - first) / n, 0.5, rng);
  // Two point masses of 1/2 at this distance: parabolic relative speed sqrt(2 G M / d).
  const double closing = kApproachFraction * std::sqrt(2.0 / kClusterSeparation);
  const double position[3] = {-0.5 * kClusterSeparation, -0.5 * kImpactParameter, 0.0};
  const double velocity[3] = {0.5 * closing, 0.0, 0.0};
  const double otherPosition[3] = {-position[0], -position[1], 0.0};
  const double otherVelocity[3] = {-velocity[0], 0.0, 0.0};
  translate(p, position, velocity);
  translate(second, otherPosition, otherVelocity);
  p.append(second);
  moveToCentreOfMassFrame(p);
  return p;
}

Particles makeScene(Scene scene, int n, std::uint64_t seed) {
  Rng rng(seed);
  if (scene == Scene::collision) return clusterCollision(n, rng);
  return plummerSphere(n, 1.0, 1.0, rng);
}
