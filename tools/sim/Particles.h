// The particle set as structure of arrays, in double precision (G = 1 units).
#pragma once

#include <cstddef>
#include <vector>

struct Particles {
  std::vector<double> x, y, z;     // positions
  std::vector<double> vx, vy, vz;  // velocities
  std::vector<double> m;           // masses

  std::size_t size() const { return m.size(); }
  void resize(std::size_t n);
  // Appends every particle of other.
  void append(const Particles& other);
};

// Kinetic energy, sum of m v^2 / 2.
double kineticEnergy(const Particles& p);

// Shifts positions and velocities so that the centre of mass rests at the origin.
void moveToCentreOfMassFrame(Particles& p);

// Adds a constant offset to every position and velocity.
void translate(Particles& p, const double position[3], const double velocity[3]);
