// Matching, the interval and the Hermite step between two snapshot values.
#include "data/SnapshotMotion.h"

#include "data/Snapshot.h"
#include "data/SnapshotColumns.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// A run's Time is its scale factor when it agrees with the redshift this closely.
constexpr double kScaleFactorTolerance = 1e-4;

// The velocity of particle i, or null when the snapshot has none for it.
const float* velocityOf(const SnapshotData& s, int i) {
  // The velocity array may be empty or shorter than the positions, so particle i needs its whole
  // record present: i = 2 needs at least 9 floats.
  if (s.velocities.size() < 3 * static_cast<std::size_t>(i) + 3) return nullptr;
  const float* v = &s.velocities[3 * static_cast<std::size_t>(i)];
  // One NaN or infinite component discards the whole velocity, so callers never get a partly
  // usable one.
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return nullptr;
  return v;
}

// Zero counts the same as absent here, because readCsvMotion leaves 0 for rows whose velocity was
// not read.
bool moves(const float* v) {
  return v != nullptr && (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f);
}

// One missing ID is enough to make matchParticles pair the whole snapshot by row.
bool everyParticleHasAnId(const SnapshotData& s) {
  if (s.ids.size() != static_cast<std::size_t>(particlesOf(s))) return false;
  return std::none_of(s.ids.begin(), s.ids.end(),
                      [](std::uint64_t id) { return id == kNoParticleId; });
}

// For example, Time 0.5 with redshift 1 gives 0.5 * 2 - 1 = 0 and passes. A snapshot at redshift 0
// never passes, so intervalBetween accepts the test from either of the two.
bool cosmological(const SnapshotData& s) {
  return s.hasTime && s.hasRedshift && s.redshift > 0.0 &&
         std::abs(s.time * (1.0 + s.redshift) - 1.0) < kScaleFactorTolerance;
}

}  // namespace

SnapshotData readCsvMotion(const char* path, int maxRows, const TableLayout* layout) {
  SnapshotData snapshot;
  if (maxRows <= 0) return snapshot;
  // The loader writes through a bare pointer, so there must be room for maxRows rows before the
  // call; the array is cut to the rows supplied afterwards.
  snapshot.positions.resize(3 * static_cast<std::size_t>(maxRows));
  const SnapshotRead read = readSnapshot(path, maxRows, snapshot.positions.data(), layout);
  snapshot.positions.resize(3 * static_cast<std::size_t>(read.opened ? read.rows : 0));
  // The velocities keep maxRows slots and can outnumber the positions, which is why particlesOf
  // counts positions.
  if (read.opened) readSnapshotColumns(path, maxRows, &snapshot, layout);
  snapshot.masses.clear();  // not needed here
  return snapshot;
}

int particlesOf(const SnapshotData& snapshot) {
  return static_cast<int>(snapshot.positions.size() / 3);
}

std::vector<int> matchParticles(const SnapshotData& a, const SnapshotData& b) {
  const int na = particlesOf(a), nb = particlesOf(b);
  std::vector<int> match(static_cast<std::size_t>(nb), -1);
  if (everyParticleHasAnId(a) && everyParticleHasAnId(b)) {
    std::unordered_map<std::uint64_t, int> rowOf;
    rowOf.reserve(static_cast<std::size_t>(na));
    // emplace keeps the first row of a repeated ID in a; a repeated ID in b gives several rows of
    // b the same partner.
    for (int i = 0; i < na; ++i) rowOf.emplace(a.ids[static_cast<std::size_t>(i)], i);
    for (int j = 0; j < nb; ++j) {
      const auto found = rowOf.find(b.ids[static_cast<std::size_t>(j)]);
      if (found != rowOf.end()) match[static_cast<std::size_t>(j)] = found->second;
    }
    return match;
  }
  // Rows of b beyond a's last keep -1.
  for (int j = 0; j < std::min(na, nb); ++j) match[static_cast<std::size_t>(j)] = j;
  return match;
}

Interval intervalBetween(const SnapshotData& a, const SnapshotData& b,
                         const std::vector<int>& match) {
  if (a.hasTime && b.hasTime) {
    if (cosmological(a) || cosmological(b)) return {NAN, IntervalSource::scaleFactor};
    // This may be zero or negative; interpolatePositions goes linear on zero.
    return {b.time - a.time, IntervalSource::header};
  }
  double across = 0.0, along = 0.0;  // sum of change . mean velocity, sum of |mean velocity|^2
  for (std::size_t j = 0; j < match.size(); ++j) {
    const int i = match[j];
    const float* va = i >= 0 ? velocityOf(a, i) : nullptr;
    const float* vb = velocityOf(b, static_cast<int>(j));
    if (va == nullptr || vb == nullptr) continue;
    for (int c = 0; c < 3; ++c) {
      const double mean = 0.5 * (static_cast<double>(va[c]) + vb[c]);
      const double change = static_cast<double>(b.positions[3 * j + c]) -
                            a.positions[3 * static_cast<std::size_t>(i) + c];
      across += change * mean;
      along += mean * mean;
    }
  }
  // The negated test also catches a NaN sum, and zero velocities stop here before they can divide
  // by zero.
  if (!(along > 0.0) || !std::isfinite(along) || !std::isfinite(across))
    return {NAN, IntervalSource::noVelocities};
  // For one particle moving 2 along x at mean velocity 4, across is 8 and along is 16, so dt is
  // 0.5.
  return {across / along, IntervalSource::velocities};
}

// match must come from matchParticles for this same a and b: its entries index a's arrays
// unchecked.
int interpolatePositions(const SnapshotData& a, const SnapshotData& b,
                         const std::vector<int>& match, double dt, double u,
                         std::vector<float>* out) {
  const int na = particlesOf(a), nb = particlesOf(b);
  out->clear();
  out->reserve(3 * static_cast<std::size_t>(std::max(na, nb)));
  const bool cubic = std::isfinite(dt) && dt != 0.0;
  // Hermite basis at u: p(u) = h00 p0 + h10 dt v0 + h01 p1 + h11 dt v1.
  const double u2 = u * u, u3 = u2 * u;
  // At u = 0 only h00 is nonzero and at u = 1 only h01, so the ends land on the snapshots. At u =
  // 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
  const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u;
  const double h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  std::vector<char> matched(static_cast<std::size_t>(na), 0);
  for (int j = 0; j < nb; ++j) {
    const float* p1 = &b.positions[3 * static_cast<std::size_t>(j)];
    const int i = match[static_cast<std::size_t>(j)];
    if (i < 0) {
      out->insert(out->end(), p1, p1 + 3);
      continue;
    }
    matched[static_cast<std::size_t>(i)] = 1;
    const float* p0 = &a.positions[3 * static_cast<std::size_t>(i)];
    const float* v0 = velocityOf(a, i);
    const float* v1 = velocityOf(b, j);
    // A missing velocity on one side counts as zero beside the other's.
    const bool hermite = cubic && (moves(v0) || moves(v1));
    for (int c = 0; c < 3; ++c) {
      const double x0 = p0[c], x1 = p1[c];
      // With x0 = 0, x1 = 1, t0 = 2, t1 = 0 and u = 0.5, the cubic gives 0.25 + 0.5 = 0.75 where
      // linear gives 0.5. A NaN dt makes these tangents NaN, but then hermite is false and they go
      // unused.
      const double t0 = v0 != nullptr ? dt * v0[c] : 0.0, t1 = v1 != nullptr ? dt * v1[c] : 0.0;
      out->push_back(static_cast<float>(hermite ? h00 * x0 + h10 * t0 + h01 * x1 + h11 * t1
                                                : x0 + u * (x1 - x0)));
    }
  }
  for (int i = 0; i < na; ++i)
    if (!matched[static_cast<std::size_t>(i)])
      out->insert(out->end(), &a.positions[3 * static_cast<std::size_t>(i)],
                  &a.positions[3 * static_cast<std::size_t>(i)] + 3);
  return static_cast<int>(out->size() / 3);
}
