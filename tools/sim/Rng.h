// The tool's random numbers: std::mt19937_64 (its sequence is fixed by the C++
// standard) with our own mapping to reals, so a seed gives the same run everywhere.
#pragma once

#include <cstdint>
#include <random>

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1): the top 53 bits of one draw, exact in a double.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  // Uniform in (0, 1]: for logarithms and negative powers.
  double uniformPositive() { return 1.0 - uniform(); }

 private:
  std::mt19937_64 engine_;
};
