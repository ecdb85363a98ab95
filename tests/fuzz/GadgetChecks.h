// What every GADGET-layout read must give, whatever the file: a message naming the file
// and no particles, or a value whose parts agree with each other and with the stride.
#pragma once

#include <string>

#include "FuzzRunFolder.h"
#include "data/SnapshotData.h"

// Ends the run through fuzzFailure at the first broken rule, so returning means the read passed. A
// failed read is judged only by its message and its lack of particles; a successful one by its
// array lengths, then its counts, type order and fields.
inline void checkGadgetRead(const std::string& path, bool read, const SnapshotData& s,
                            const std::string& error, long long maxParticles) {
  if (!read) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (error.rfind(path + ": ", 0) != 0) fuzzFailure("a message not naming the file", error);
    if (s.rows() != 0 || !s.positions.empty()) fuzzFailure("a failed read left particles", "");
    return;
  }
  const std::size_t rows = static_cast<std::size_t>(s.rows());
  if (s.positions.size() != 3 * rows || s.velocities.size() != 3 * rows ||
      s.masses.size() != rows || s.ids.size() != rows)
    fuzzFailure("parts of different lengths", std::to_string(rows));
  long long counted = 0;
  for (int t = 0; t < kParticleTypes; ++t) {
    // The stride is tested first because it divides. The division rounds up: a total of 10 under a
    // stride of 4 gives 13 / 4 = 3.
    if (s.stride < 1 || s.typeCounts[t] != (s.typeTotals[t] + s.stride - 1) / s.stride)
      fuzzFailure("a type count that is not its total under the stride", std::to_string(t));
    counted += s.typeCounts[t];
  }
  if (counted != s.rows()) fuzzFailure("type counts that do not add up", "");
  // Rounding up can add one row for each type, hence the slack; a maxParticles of 0 skips this
  // check.
  if (maxParticles > 0 && s.rows() > maxParticles + kParticleTypes)
    fuzzFailure("more particles than --max-particles allows", std::to_string(s.rows()));
  for (std::size_t i = 1; i < rows; ++i)
    if (s.types[i] < s.types[i - 1]) fuzzFailure("types out of order", std::to_string(i));
  // A field without values passes, whatever the row count.
  for (const ParticleField& f : s.fields)
    if (!f.values.empty() && f.values.size() != rows * static_cast<std::size_t>(f.components))
      fuzzFailure("a field of the wrong length", f.name);
}
