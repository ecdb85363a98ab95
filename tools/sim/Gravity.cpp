// The O(N^2) pair loop and its parallel driver.
#include "tools/sim/Gravity.h"

#include "tools/sim/Stop.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowsPerStopCheck = 64;  // rows between two looks at the stop flag

}  // namespace

void gravityRows(const float* x, const float* y, const float* z, const float* m, int n, float eps2,
                 int begin, int end, double* ax, double* ay, double* az, double* potential) {
  constexpr int w = kGravityLanes;
  for (int i = begin; i < end; ++i) {
    const float xi = x[i], yi = y[i], zi = z[i];
    float sx[w] = {}, sy[w] = {}, sz[w] = {}, sp[w] = {};
    for (int j = 0; j < n; j += w) {
      for (int k = 0; k < w; ++k) {
        const float dx = x[j + k] - xi;
        const float dy = y[j + k] - yi;
        const float dz = z[j + k] - zi;
        const float r2 = dx * dx + dy * dy + dz * dz + eps2;
        const float inv = 1.0f / std::sqrt(r2);
        const float mInv = m[j + k] * inv;
        const float mInv3 = mInv * inv * inv;
        sx[k] += mInv3 * dx;
        sy[k] += mInv3 * dy;
        sz[k] += mInv3 * dz;
        sp[k] += mInv;
      }
    }
    double tx = 0.0, ty = 0.0, tz = 0.0, tp = 0.0;
    for (int k = 0; k < w; ++k) {
      tx += sx[k];
      ty += sy[k];
      tz += sz[k];
      tp += sp[k];
    }
    ax[i] = tx;
    ay[i] = ty;
    az[i] = tz;
    potential[i] = tp;
  }
}

int Gravity::threadCount() const {
#if defined(_OPENMP)
  return threads_ > 0 ? threads_ : omp_get_max_threads();
#else
  return 1;
#endif
}

double Gravity::accelerate(const Particles& p, std::vector<double>& ax, std::vector<double>& ay,
                           std::vector<double>& az) {
  const int n = static_cast<int>(p.size());
  const int padded = (n + kGravityLanes - 1) / kGravityLanes * kGravityLanes;
  x_.assign(padded, 0.0f);
  y_.assign(padded, 0.0f);
  z_.assign(padded, 0.0f);
  m_.assign(padded, 0.0f);
  for (int i = 0; i < n; ++i) {
    x_[i] = static_cast<float>(p.x[i]);
    y_[i] = static_cast<float>(p.y[i]);
    z_[i] = static_cast<float>(p.z[i]);
    m_[i] = static_cast<float>(p.m[i]);
  }
  ax.resize(n);
  ay.resize(n);
  az.resize(n);
  potential_.resize(n);
  const float eps2 = static_cast<float>(softening_ * softening_);
  // Every row is summed by one thread in a fixed order, so the result does not depend
  // on the thread count. Blocks of rows go to whichever thread is free, which keeps all
  // busy on a loaded machine, and a stop request ends even a very large evaluation soon.
  const int blocks = (n + kRowsPerStopCheck - 1) / kRowsPerStopCheck;
  [[maybe_unused]] const int threads = threadCount();  // read by the pragma alone
#pragma omp parallel for schedule(dynamic) num_threads(threads)
  for (int block = 0; block < blocks; ++block) {
    if (stopRequested()) continue;
    const int row = block * kRowsPerStopCheck;
    gravityRows(x_.data(), y_.data(), z_.data(), m_.data(), padded, eps2, row,
                std::min(row + kRowsPerStopCheck, n), ax.data(), ay.data(), az.data(),
                potential_.data());
  }
  // Take out each particle's own term exactly as the loop formed it, in a fixed order.
  const float selfInverse = 1.0f / std::sqrt(eps2);
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += p.m[i] * (potential_[i] - static_cast<double>(m_[i] * selfInverse));
  return -0.5 * sum;
}
