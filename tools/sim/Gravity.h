// Softened Newtonian gravity (G = 1) by direct summation over all pairs, the rows
// shared out over threads with OpenMP. Particle data are copied into padded
// single-precision arrays for the pair loop; accelerations and energies come back in
// double.
#pragma once

#include "tools/sim/Particles.h"

#include <vector>

// Pair-loop width: each row accumulates this many partial sums side by side,
// which the compiler maps onto SIMD registers without reassociating any sum.
constexpr int kGravityLanes = 8;

// Accelerations of targets [begin, end) from all n sources (n a multiple of
// kGravityLanes, padding with zero mass), with eps2 the squared softening.
// Writes sums of m_j d / (d^2 + eps2)^(3/2) and of m_j / (d^2 + eps2)^(1/2), the
// latter including the particle itself.
void gravityRows(const float* x, const float* y, const float* z, const float* m, int n, float eps2,
                 int begin, int end, double* ax, double* ay, double* az, double* potential);

class Gravity {
 public:
  // threads < 1: OpenMP's default, one per core this process may use.
  Gravity(double softening, int threads) : softening_(softening), threads_(threads) {}

  // The threads an evaluation runs on.
  int threadCount() const;

  // Fills ax, ay, az (resized to p.size()) and returns the potential energy,
  // -1/2 sum over i != j of m_i m_j / (r_ij^2 + softening^2)^(1/2).
  double accelerate(const Particles& p, std::vector<double>& ax, std::vector<double>& ay,
                    std::vector<double>& az);

 private:
  double softening_;
  int threads_;
  std::vector<float> x_, y_, z_, m_;  // padded single-precision copies
  std::vector<double> potential_;     // per particle, self term included
};
