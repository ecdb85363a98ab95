// Snapshot files read with their velocities, and the Hermite step between two of them.
#include "data/SnapshotMotion.h"

#include "data/FileBuffer.h"
#include "data/RowScanner.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kColumns = 7;   // x, y, z, vx, vy, vz, m
constexpr int kKept = 6;      // position and velocity
constexpr int kPosition = 3;  // values a row must give to count with a velocity of zero

bool hasVelocity(const float* v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; }

}  // namespace

SnapshotMotion readSnapshotMotion(const char* path, int maxRows) {
  SnapshotMotion motion;
  const FileText text = readFileText(path);
  if (!text.opened || maxRows <= 0) return motion;
  motion.positions.reserve(3 * static_cast<std::size_t>(maxRows));
  motion.velocities.reserve(3 * static_cast<std::size_t>(maxRows));
  const char* at = text.begin;
  float values[kKept];
  while (motion.rows < maxRows) {
    std::fill(values, values + kKept, 0.0f);
    const int got = scanRow(&at, text.end, kColumns, kKept, values);
    if (got < 1) break;
    // As the loader: a row of fewer than three values keeps 0 for the rest of its
    // position; one of fewer than six has no velocity.
    if (got < kKept) std::fill(values + kPosition, values + kKept, 0.0f);
    motion.positions.insert(motion.positions.end(), values, values + kPosition);
    motion.velocities.insert(motion.velocities.end(), values + kPosition, values + kKept);
    ++motion.rows;
  }
  return motion;
}

double leastSquaresInterval(const SnapshotMotion& a, const SnapshotMotion& b) {
  const int rows = std::min(a.rows, b.rows);
  double across = 0.0, along = 0.0;  // sum of change . mean velocity, sum of |mean velocity|^2
  for (int i = 0; i < 3 * rows; ++i) {
    const double mean = 0.5 * (static_cast<double>(a.velocities[i]) + b.velocities[i]);
    const double change = static_cast<double>(b.positions[i]) - a.positions[i];
    across += change * mean;
    along += mean * mean;
  }
  if (!(along > 0.0) || !std::isfinite(along) || !std::isfinite(across)) return NAN;
  return across / along;
}

int interpolatePositions(const SnapshotMotion& a, const SnapshotMotion& b, double dt, double u,
                         std::vector<float>* out) {
  const int both = std::min(a.rows, b.rows);
  const int rows = std::max(a.rows, b.rows);
  out->resize(3 * static_cast<std::size_t>(rows));
  const bool cubic = std::isfinite(dt) && dt != 0.0;
  // Hermite basis at u: p(u) = h00 p0 + h10 dt v0 + h01 p1 + h11 dt v1.
  const double u2 = u * u, u3 = u2 * u;
  const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u;
  const double h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  float* o = out->data();
  for (int i = 0; i < both; ++i) {
    const float* p0 = &a.positions[3 * i];
    const float* p1 = &b.positions[3 * i];
    const float* v0 = &a.velocities[3 * i];
    const float* v1 = &b.velocities[3 * i];
    const bool hermite = cubic && (hasVelocity(v0) || hasVelocity(v1));
    for (int c = 0; c < 3; ++c) {
      const double x0 = p0[c], x1 = p1[c];
      o[3 * i + c] = static_cast<float>(
          hermite ? h00 * x0 + h10 * dt * v0[c] + h01 * x1 + h11 * dt * v1[c] : x0 + u * (x1 - x0));
    }
  }
  // A row in one snapshot only stays where that snapshot has it.
  const SnapshotMotion& longer = a.rows > b.rows ? a : b;
  std::copy(longer.positions.begin() + 3 * both, longer.positions.begin() + 3 * rows, o + 3 * both);
  return rows;
}
