// Bookkeeping on the particle arrays: sizing, joining, frames of reference.
#include "tools/sim/Particles.h"

// Keeps the seven arrays of a Particles parallel, so that index i means the same particle in each;
// size() looks at m alone. moveToCentreOfMassFrame finds the mass-weighted means and passes them
// negated to translate, which does the shifting.
void Particles::resize(std::size_t n) {
  for (std::vector<double>* a : {&x, &y, &z, &vx, &vy, &vz, &m}) a->resize(n);
}

void Particles::append(const Particles& other) {
  // Both lists must name the arrays in the same order, or coordinates would be mixed up.
  std::vector<double>* mine[] = {&x, &y, &z, &vx, &vy, &vz, &m};
  const std::vector<double>* theirs[] = {&other.x,  &other.y,  &other.z, &other.vx,
                                         &other.vy, &other.vz, &other.m};
  for (int k = 0; k < 7; ++k) mine[k]->insert(mine[k]->end(), theirs[k]->begin(), theirs[k]->end());
}

double kineticEnergy(const Particles& p) {
  double sum = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i)
    sum += p.m[i] * (p.vx[i] * p.vx[i] + p.vy[i] * p.vy[i] + p.vz[i] * p.vz[i]);
  return 0.5 * sum;
}

void moveToCentreOfMassFrame(Particles& p) {
  double mass = 0.0, c[6] = {};
  for (std::size_t i = 0; i < p.size(); ++i) {
    mass += p.m[i];
    c[0] += p.m[i] * p.x[i];
    c[1] += p.m[i] * p.y[i];
    c[2] += p.m[i] * p.z[i];
    c[3] += p.m[i] * p.vx[i];
    c[4] += p.m[i] * p.vy[i];
    c[5] += p.m[i] * p.vz[i];
  }
  // An empty or massless set has no centre, so it stays unmoved instead of dividing by zero.
  if (mass <= 0.0) return;
  // Masses 1 and 3 at x = 0 and 4 give 12 / 4, a shift of -3.
  const double position[3] = {-c[0] / mass, -c[1] / mass, -c[2] / mass};
  const double velocity[3] = {-c[3] / mass, -c[4] / mass, -c[5] / mass};
  translate(p, position, velocity);
}

void translate(Particles& p, const double position[3], const double velocity[3]) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    p.x[i] += position[0];
    p.y[i] += position[1];
    p.z[i] += position[2];
    p.vx[i] += velocity[0];
    p.vy[i] += velocity[1];
    p.vz[i] += velocity[2];
  }
}
