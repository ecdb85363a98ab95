// What one snapshot read gives besides the bare positions: per-particle velocities,
// masses, IDs and types, named per-particle quantities, and the header's time. One value
// for every snapshot format; a format without some of it leaves those parts empty.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/PagedArray.h"

constexpr int kParticleTypes = 6;  // 0 gas, 1 dark matter, 2 and 3 boundary, 4 stars, 5 black holes
constexpr std::uint64_t kNoParticleId = std::numeric_limits<std::uint64_t>::max();

// One per-particle quantity read by name (a dataset such as Density or SmoothingLength).
struct ParticleField {
  std::string name;
  int components = 1;         // values per particle (3 for a vector quantity)
  std::vector<float> values;  // particle-major; NaN for particles of a type without it
};

// A per-particle dataset that a snapshot holds for one of the types read, whether or not
// it was asked for: what a reader can offer beyond the fields it read.
struct FieldShape {
  std::string name;
  int components = 1;  // values per particle
};

struct SnapshotData {
  // Particles in the order read: type 0 first, then 1 .. 5; in each type, file order.
  // The arrays of a read made in a child are views of the pages it filled.
  PagedArray<float> positions;         // x, y, z per particle
  PagedArray<float> velocities;        // vx, vy, vz per particle; NaN where the file has none
  PagedArray<float> masses;            // one per particle; NaN where the file gives none
  PagedArray<std::uint64_t> ids;       // one per particle; kNoParticleId where the file has none
  PagedArray<std::uint8_t> types;      // one per particle, 0 .. 5
  std::vector<ParticleField> fields;   // only the quantities asked for
  std::vector<FieldShape> fieldsHeld;  // every per-particle numeric dataset, by name
  std::array<long long, kParticleTypes> typeCounts{};  // particles of each type read
  std::array<long long, kParticleTypes> typeTotals{};  // the snapshot's particles of each type
  long long stride = 1;  // every stride-th particle of each type was read
  double time = 0.0;     // the header's Time (a scale factor in cosmological runs)
  double redshift = 0.0;
  bool hasTime = false;
  bool hasRedshift = false;

  long long rows() const { return static_cast<long long>(types.size()); }
  // The quantity of that name, or null when it was not read.
  const ParticleField* field(const std::string& name) const {
    for (const ParticleField& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};
