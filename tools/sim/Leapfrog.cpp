// The leapfrog step.
#include "tools/sim/Leapfrog.h"

#include <utility>

// Advances the particles by kick-drift-kick. The first evaluation happens here because each step
// opens with a half kick from the accelerations the previous evaluation left, which keeps the cost
// at one evaluation per step.
Leapfrog::Leapfrog(Particles particles, double softening, int threads)
    : p_(std::move(particles)), gravity_(softening, threads) {
  potential_ = gravity_.accelerate(p_, ax_, ay_, az_);
}

void Leapfrog::step(double dt) {
  const std::size_t n = p_.size();
  const double half = 0.5 * dt;
  for (std::size_t i = 0; i < n; ++i) {
    p_.vx[i] += half * ax_[i];
    p_.vy[i] += half * ay_[i];
    p_.vz[i] += half * az_[i];
    p_.x[i] += dt * p_.vx[i];
    p_.y[i] += dt * p_.vy[i];
    p_.z[i] += dt * p_.vz[i];
  }
  // Must follow the whole drift, as every acceleration depends on all the new positions.
  potential_ = gravity_.accelerate(p_, ax_, ay_, az_);
  for (std::size_t i = 0; i < n; ++i) {
    p_.vx[i] += half * ax_[i];
    p_.vy[i] += half * ay_[i];
    p_.vz[i] += half * az_[i];
  }
}
