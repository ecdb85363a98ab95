// Kick-drift-kick leapfrog with a fixed step: second order, symplectic and time
// reversible, so the energy error stays bounded instead of drifting.
#pragma once

#include "tools/sim/Gravity.h"
#include "tools/sim/Particles.h"

#include <vector>

class Leapfrog {
 public:
  // Takes the particles and evaluates the forces on them once, on `threads` threads
  // (< 1: one per core).
  Leapfrog(Particles particles, double softening, int threads);

  // One step of length dt: half kick, drift, new forces, half kick.
  void step(double dt);

  const Particles& particles() const { return p_; }
  double kinetic() const { return kineticEnergy(p_); }
  double potential() const { return potential_; }  // at the current positions

 private:
  Particles p_;
  Gravity gravity_;
  std::vector<double> ax_, ay_, az_;
  double potential_ = 0.0;
};
