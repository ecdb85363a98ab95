// The integrator's physics: initial conditions, the force loop against a plain
// double-precision sum, and energy conservation of the leapfrog.
#include "tools/sim/Gravity.h"
#include "tools/sim/InitialConditions.h"
#include "tools/sim/Leapfrog.h"
#include "tools/sim/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Checks the generated scenes, the force sum and the time stepping against independent sums and
// known results for a Plummer sphere. The helpers recompute energy, mass and radius with plain
// double loops over the particle arrays, so they do not repeat a mistake of the code under test.
// Units have G = 1 and a total mass of 1. Scenes come from fixed seeds, which makes the tolerances
// repeatable.
constexpr double kPi = 3.14159265358979323846;

double potentialByPairs(const Particles& p, double softening) {
  double w = 0.0;
  // Starting j at i + 1 takes each pair once and skips a particle's pull on itself, which would
  // divide by zero when softening is 0. A single particle gives 0.
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      const double dx = p.x[i] - p.x[j], dy = p.y[i] - p.y[j], dz = p.z[i] - p.z[j];
      w -= p.m[i] * p.m[j] / std::sqrt(dx * dx + dy * dy + dz * dz + softening * softening);
    }
  return w;
}

double totalMass(const Particles& p) {
  double m = 0.0;
  for (double mi : p.m) m += mi;
  return m;
}

// Mass-weighted sums of position and velocity: zero in the centre-of-mass frame.
void centreOfMass(const Particles& p, double out[6]) {
  // The sums are not divided by the total mass; for a scene of unit mass they equal the means.
  std::fill(out, out + 6, 0.0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double v[6] = {p.x[i], p.y[i], p.z[i], p.vx[i], p.vy[i], p.vz[i]};
    for (int k = 0; k < 6; ++k) out[k] += p.m[i] * v[k];
  }
}

double medianRadius(const Particles& p) {
  std::vector<double> r(p.size());
  for (std::size_t i = 0; i < p.size(); ++i)
    r[i] = std::sqrt(p.x[i] * p.x[i] + p.y[i] * p.y[i] + p.z[i] * p.z[i]);
  // Puts only the middle element in place, which is cheaper than a full sort. For 4000 particles
  // that is index 2000, the upper of the two middle values. Needs at least one particle.
  std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
  return r[r.size() / 2];
}

// Largest |E(t) - E(0)| / |E(0)| over a run of the given length.
double maxEnergyError(const Particles& start, double softening, double dt, double duration) {
  Leapfrog leapfrog(start, softening, 2);
  // Taken before the first step. It is also the divisor below, so the system must not have zero
  // total energy.
  const double e0 = leapfrog.kinetic() + leapfrog.potential();
  double worst = 0.0;
  // Rounded, not truncated: 3.0 / 0.004 should be 750, but a quotient just below that would lose a
  // step.
  const int steps = static_cast<int>(std::lround(duration / dt));
  for (int s = 0; s < steps; ++s) {
    leapfrog.step(dt);
    // Measured after each step, because a leapfrog's energy error oscillates and could happen to
    // be small at the end.
    const double e = leapfrog.kinetic() + leapfrog.potential();
    worst = std::max(worst, std::fabs((e - e0) / e0));
  }
  return worst;
}

}  // namespace

TEST(InitialConditions, ScenesHaveUnitMassAndRestAtTheOrigin) {
  for (Scene scene : {Scene::plummer, Scene::collision}) {
    // The odd counts cannot be split into two equal halves, which is the awkward case for the
    // collision scene; 2 leaves one particle a side.
    for (int n : {2, 3, 1001}) {
      SCOPED_TRACE(testing::Message() << "scene " << static_cast<int>(scene) << ", n " << n);
      const Particles p = makeScene(scene, n, 42);
      ASSERT_EQ(p.size(), static_cast<std::size_t>(n));
      EXPECT_NEAR(totalMass(p), 1.0, 1e-12);
      double c[6];
      centreOfMass(p, c);
      for (double v : c) EXPECT_NEAR(v, 0.0, 1e-12);
      for (std::size_t i = 0; i < p.size(); ++i) EXPECT_DOUBLE_EQ(p.m[i], 1.0 / n);
    }
  }
}

TEST(InitialConditions, PlummerSphereIsInVirialEquilibriumAtUnitVirialRadius) {
  const Particles p = makeScene(Scene::plummer, 4000, 7);
  const double kinetic = kineticEnergy(p);
  const double potential = potentialByPairs(p, 0.0);
  // In virial equilibrium 2K = |W|. The 4 per cent margin allows for the random sample.
  EXPECT_NEAR(2.0 * kinetic / -potential, 1.0, 0.04);
  // Hénon units: E = -1/4, W = -1/2, so the virial radius M^2 / (2 |W|) is 1.
  EXPECT_NEAR(kinetic + potential, -0.25, 0.01);
  EXPECT_NEAR(1.0 / (2.0 * -potential), 1.0, 0.03);
  // Half the mass lies within a / sqrt(2^(2/3) - 1), a = 3 pi / 16.
  EXPECT_NEAR(medianRadius(p), 3.0 * kPi / 16.0 / std::sqrt(std::cbrt(4.0) - 1.0), 0.03);
  // Speeds stay below the local escape speed of the untruncated model.
  const double a = 3.0 * kPi / 16.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double r2 = p.x[i] * p.x[i] + p.y[i] * p.y[i] + p.z[i] * p.z[i];
    const double v2 = p.vx[i] * p.vx[i] + p.vy[i] * p.vy[i] + p.vz[i] * p.vz[i];
    // The square of the escape speed is 2 / sqrt(r^2 + a^2), with 5 per cent of slack. At the
    // centre, with a about 0.589, that is 3.40, so the limit is about 3.57.
    ASSERT_LT(v2, 2.0 / std::sqrt(r2 + a * a) * 1.05) << "particle " << i;
  }
}

TEST(InitialConditions, CollisionPutsTwoHalvesOnApproachingCourses) {
  const int n = 2000;
  const Particles p = makeScene(Scene::collision, n, 3);
  double left = 0.0, approach = 0.0;
  // Relies on the first cluster filling the first half of the arrays. Dividing inside the loop
  // makes both sums means.
  for (int i = 0; i < n / 2; ++i) {
    left += p.x[i] / (n / 2);
    approach += p.vx[i] / (n / 2);
  }
  EXPECT_NEAR(left, -0.8, 0.05);  // first cluster on the left, half the separation
  EXPECT_GT(approach, 0.1);       // moving right, towards the second
  EXPECT_LT(kineticEnergy(p) + potentialByPairs(p, 0.0), 0.0);  // bound: they merge
}

TEST(InitialConditions, SeedDecidesEverything) {
  const Particles a = makeScene(Scene::collision, 500, 11);
  const Particles b = makeScene(Scene::collision, 500, 11);
  const Particles c = makeScene(Scene::collision, 500, 12);
  // Exact equality is meant: the same seed must repeat the scene bit for bit.
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.vz, b.vz);
  EXPECT_NE(a.x, c.x);
}

TEST(Gravity, MatchesAPlainDoubleSumForEveryPadding) {
  // Covers a lone particle, counts on both sides of 8, and 100, which is not a multiple of 8.
  for (int n : {1, 2, 7, 8, 9, 100}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const Particles p = makeScene(Scene::plummer, n, 5);
    const double softening = 0.05;
    Gravity gravity(softening, 3);
    std::vector<double> ax, ay, az;
    const double potential = gravity.accelerate(p, ax, ay, az);
    EXPECT_NEAR(potential, potentialByPairs(p, softening), 1e-6 * (1.0 + std::fabs(potential)));
    double sum[3] = {};
    for (int i = 0; i < n; ++i) {
      double expected[3] = {};
      // Includes j == i: d is then zero, and the softening keeps r2 at 0.0025, so the term adds
      // nothing and needs no test.
      for (int j = 0; j < n; ++j) {
        const double d[3] = {p.x[j] - p.x[i], p.y[j] - p.y[i], p.z[j] - p.z[i]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + softening * softening;
        for (int k = 0; k < 3; ++k) expected[k] += p.m[j] * d[k] / (r2 * std::sqrt(r2));
      }
      const double got[3] = {ax[i], ay[i], az[i]};
      const double scale = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] +
                                     expected[2] * expected[2]);
      for (int k = 0; k < 3; ++k) {
        // The tolerance follows the length of the whole vector, so a component near zero is not
        // held to its own tiny size. The added 1e-12 covers n = 1, where the scale is 0.
        EXPECT_NEAR(got[k], expected[k], 1e-5 * scale + 1e-12) << "particle " << i;
        sum[k] += p.m[i] * got[k];
      }
    }
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-5);  // action equals reaction
  }
}

TEST(Gravity, ResultDoesNotDependOnTheThreadCount) {
  // 1003 leaves a remainder of 2 when divided by 7, so the work cannot be shared out evenly.
  const Particles p = makeScene(Scene::collision, 1003, 9);
  std::vector<double> ax1, ay1, az1, ax7, ay7, az7;
  Gravity g1(0.02, 1), g7(0.02, 7);
  ASSERT_EQ(g7.threadCount(), 7);
  // Compared exactly, not within a tolerance, so the order in which terms are added must not
  // depend on how the work is split.
  EXPECT_EQ(g1.accelerate(p, ax1, ay1, az1), g7.accelerate(p, ax7, ay7, az7));
  EXPECT_EQ(ax1, ax7);
  EXPECT_EQ(ay1, ay7);
  EXPECT_EQ(az1, az7);
}

TEST(Leapfrog, ConservesEnergyToSecondOrderInTheStep) {
  const Particles start = makeScene(Scene::plummer, 256, 21);
  const double coarse = maxEnergyError(start, 0.05, 1.0 / 128, 2.0);
  const double fine = maxEnergyError(start, 0.05, 1.0 / 256, 2.0);
  EXPECT_LT(fine, 1e-4);
  // Halving the step of a second-order scheme cuts the error about four times.
  EXPECT_GT(coarse / fine, 2.5);
  // Together the bounds single out second order: halving the step would cut the error about 2
  // times at first order and about 16 times at fourth.
  EXPECT_LT(coarse / fine, 6.0);
}

TEST(Leapfrog, CollisionRunKeepsItsEnergy) {
  const Particles start = makeScene(Scene::collision, 400, 2);
  EXPECT_LT(maxEnergyError(start, 0.02, 0.004, 3.0), 1e-3);
}

TEST(Leapfrog, ReversingTheStepRetracesTheOrbit) {
  const Particles start = makeScene(Scene::plummer, 64, 4);
  Leapfrog leapfrog(start, 0.05, 2);
  for (int s = 0; s < 100; ++s) leapfrog.step(0.01);
  // A leapfrog is symmetric in time, so a negative step undoes a positive one. What remains after
  // 100 steps each way is rounding error, hence a small tolerance rather than equality.
  for (int s = 0; s < 100; ++s) leapfrog.step(-0.01);
  for (std::size_t i = 0; i < start.size(); ++i) {
    ASSERT_NEAR(leapfrog.particles().x[i], start.x[i], 1e-4) << "particle " << i;
    ASSERT_NEAR(leapfrog.particles().vy[i], start.vy[i], 1e-4) << "particle " << i;
  }
}
