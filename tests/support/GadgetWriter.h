// A second writer of GADGET-layout snapshots for the tests, on libhdf5's C API: several
// particle types, pieces, float or double, gzip, MassTable, 64-bit IDs and named fields.
// Every value is a function of (snapshot, type, index), so a test knows what to expect.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A dataset written beside the usual ones into the groups of some types.
struct GadgetTestField {
  std::string name;
  std::vector<int> types;
  int components = 1;
  std::function<double(int type, long long index, int component)> value;
};

struct GadgetFileShape {
  std::array<long long, 6> counts{};  // particles of each type in the snapshot
  int snapshot = 0;                   // moves every particle a little; also the value of Time
  int files = 1;                      // pieces <base>.<k>.hdf5 when more than one
  bool doubles = false;               // coordinates and velocities as double
  bool gzip = false;                  // chunked, shuffled and deflated datasets
  bool wideIds = true;                // ParticleIDs as uint64 (else uint32)
  bool wideTotals = false;            // NumPart_Total as 6 x uint64, as GADGET-4 may
  bool bigEndian = false;             // every particle dataset stored big-endian
  std::array<double, 6> massTable{};  // a type with a non-zero entry gets no Masses
  bool redshift = true;               // write Redshift
  std::vector<int> typesWithoutVelocities;
  std::string extension = ".hdf5";
  // Where particle (type, index) of this snapshot lies; null: gadgetTestPosition.
  std::function<std::array<double, 3>(int type, long long index)> position;
  // Its velocity and its ID; null: gadgetTestVelocity and gadgetTestId.
  std::function<std::array<double, 3>(int type, long long index)> velocity;
  std::function<std::uint64_t(int type, long long index)> id;
  double smoothingLength = 0.5;         // gas's SmoothingLength, every particle's
  std::vector<GadgetTestField> fields;  // more datasets
};

// Particle `index` of `type` in `snapshot`: what the writer stores.
std::array<double, 3> gadgetTestPosition(int snapshot, int type, long long index);
std::array<double, 3> gadgetTestVelocity(int type, long long index);
double gadgetTestMass(int type, long long index);
std::uint64_t gadgetTestId(int type, long long index);  // above 2^32 with wide IDs
double gadgetTestDensity(long long index);              // gas only: PartType0/Density
double gadgetTestTime(int snapshot);
double gadgetTestRedshift(int snapshot);

// Writes <base>.hdf5 (or its pieces <base>.0.hdf5 ...) and returns the file or the first
// piece's path; aborts the test program when the library fails.
std::string writeGadgetSnapshot(const std::string& base, const GadgetFileShape& shape);

// An HDF5 file holding one dataset and no /Header: a file of some other layout.
void writeOtherHdf5(const std::string& path);

// Writes a /Header group of the given counts and nothing else; for the header's arithmetic.
void writeGadgetHeaderOnly(const std::string& path, const std::array<std::uint32_t, 6>& total,
                           const std::array<std::uint32_t, 6>& highWord,
                           const std::array<std::uint32_t, 6>& thisFile);
