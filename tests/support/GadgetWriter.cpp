// The tests' GADGET-layout writer: a /Header with the attributes codes write, then one
// group per type present in each piece.
#include "GadgetWriter.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Writes HDF5 snapshots whose values can be computed again from snapshot, type and index, so a
// test can compare what it reads with the gadgetTest functions. writeGadgetSnapshot splits the
// counts over the pieces; in each piece it writes the header first, then a group per type through
// dataset and idDataset, whose rows are numbered on from the particles in earlier pieces. A
// failing create or write prints its label and aborts the process, so callers get no error to
// handle. Helpers close the ids they open.
void check(herr_t status, const char* what) {
  if (status < 0) {
    std::fprintf(stderr, "GadgetWriter: %s failed\n", what);
    std::abort();
  }
}

// Only the sign is passed on: hid_t can be wider than herr_t, and narrowing an id could change its
// sign.
hid_t checked(hid_t id, const char* what) {
  check(id < 0 ? -1 : 0, what);
  return id;
}

void attribute(hid_t group, const char* name, hid_t fileType, hid_t memType, hsize_t count,
               const void* values) {
  // A single value becomes a scalar attribute, not an array of length one, so Time and BoxSize
  // differ in shape as well as in count.
  const hid_t space = count == 1 ? checked(H5Screate(H5S_SCALAR), "scalar space")
                                 : checked(H5Screate_simple(1, &count, nullptr), "space");
  const hid_t a = checked(H5Acreate2(group, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), name);
  check(H5Awrite(a, memType, values), name);
  H5Aclose(a);
  H5Sclose(space);
}

// A dataset of rows x columns values produced by value(row, column).
void dataset(hid_t group, const char* name, hid_t fileType, long long rows, int columns, bool gzip,
             const std::function<double(long long, int)>& value) {
  const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(columns)};
  // One column gives a plain one-dimensional dataset; dims[1] and chunk[1] are then ignored.
  const int rank = columns == 1 ? 1 : 2;
  const hid_t space = checked(H5Screate_simple(rank, dims, nullptr), "space");
  const hid_t plist = checked(H5Pcreate(H5P_DATASET_CREATE), "plist");
  // Filters need a chunked layout, and a chunk must be above zero in size and no larger than a
  // fixed-size dataset. So 250 rows make one chunk of 250, 2500 rows take three chunks of 1000,
  // and an empty dataset stays unfiltered.
  if (gzip && rows > 0) {
    const hsize_t chunk[2] = {static_cast<hsize_t>(rows < 1000 ? rows : 1000),
                              static_cast<hsize_t>(columns)};
    check(H5Pset_chunk(plist, rank, chunk), "chunk");
    check(H5Pset_shuffle(plist), "shuffle");
    check(H5Pset_deflate(plist, 4), "deflate");
  }
  const hid_t d =
      checked(H5Dcreate2(group, name, fileType, space, H5P_DEFAULT, plist, H5P_DEFAULT), name);
  // The buffer is double whatever is stored, row after row: with three columns, row 2, column 1
  // sits at 7. H5Dwrite converts to fileType, precision and byte order included.
  std::vector<double> values(static_cast<std::size_t>(rows) * columns);
  for (long long r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      values[static_cast<std::size_t>(r) * columns + c] = value(r, c);
  if (rows > 0)
    check(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), name);
  H5Dclose(d);
  H5Pclose(plist);
  H5Sclose(space);
}

// Kept apart from dataset because IDs go through a uint64 buffer: a double holds integers exactly
// only up to 2^53, and shape.id may return larger ones.
void idDataset(hid_t group, const GadgetFileShape& shape, long long first, long long rows,
               int type) {
  const bool wide = shape.wideIds, gzip = shape.gzip;
  const hsize_t dims[1] = {static_cast<hsize_t>(rows)};
  const hid_t space = checked(H5Screate_simple(1, dims, nullptr), "space");
  const hid_t plist = checked(H5Pcreate(H5P_DATASET_CREATE), "plist");
  if (gzip && rows > 0) {
    const hsize_t chunk[1] = {static_cast<hsize_t>(rows < 1000 ? rows : 1000)};
    check(H5Pset_chunk(plist, 1, chunk), "chunk");
    check(H5Pset_deflate(plist, 4), "deflate");
  }
  const hid_t stored = shape.bigEndian ? (wide ? H5T_STD_U64BE : H5T_STD_U32BE)
                                       : (wide ? H5T_STD_U64LE : H5T_STD_U32LE);
  const hid_t d =
      checked(H5Dcreate2(group, "ParticleIDs", stored, space, H5P_DEFAULT, plist, H5P_DEFAULT),
              "ParticleIDs");
  std::vector<std::uint64_t> ids(static_cast<std::size_t>(rows));
  for (long long r = 0; r < rows; ++r) {
    const std::uint64_t id = shape.id ? shape.id(type, first + r) : gadgetTestId(type, first + r);
    // Narrow IDs are cut to their low 32 bits here, since HDF5's own conversion would clamp a too
    // large value to the maximum. gadgetTestId(1, 2) is 17179869191 and becomes 7; the type's
    // share lies above bit 32, so index 2 gets 7 in every type.
    ids[static_cast<std::size_t>(r)] = wide ? id : (id & 0xffffffffULL);
  }
  if (rows > 0)
    check(H5Dwrite(d, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, ids.data()), "ids");
  H5Dclose(d);
  H5Pclose(plist);
  H5Sclose(space);
}

// thisFile holds this piece's counts, while the totals come from shape and are the same in each
// piece. The header stays little-endian even when shape.bigEndian is set.
void header(hid_t file, const GadgetFileShape& shape, const std::array<long long, 6>& thisFile) {
  const hid_t h =
      checked(H5Gcreate2(file, "Header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "Header");
  std::uint32_t here[6], low[6], high[6];
  std::uint64_t wide[6];
  for (int t = 0; t < 6; ++t) {
    here[t] = static_cast<std::uint32_t>(thisFile[t]);
    // A total is split into two 32-bit words: 4294967301 particles give low 5 and high 1. With
    // wideTotals the whole number goes into NumPart_Total, and the high word is still written
    // beside it.
    low[t] = static_cast<std::uint32_t>(shape.counts[t] & 0xffffffffLL);
    high[t] = static_cast<std::uint32_t>(shape.counts[t] >> 32);
    wide[t] = static_cast<std::uint64_t>(shape.counts[t]);
  }
  attribute(h, "NumPart_ThisFile", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, here);
  if (shape.wideTotals)
    attribute(h, "NumPart_Total", H5T_STD_U64LE, H5T_NATIVE_UINT64, 6, wide);
  else
    attribute(h, "NumPart_Total", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, low);
  attribute(h, "NumPart_Total_HighWord", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, high);
  attribute(h, "MassTable", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 6, shape.massTable.data());
  const double time = gadgetTestTime(shape.snapshot);
  attribute(h, "Time", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 1, &time);
  if (shape.redshift) {
    const double z = gadgetTestRedshift(shape.snapshot);
    attribute(h, "Redshift", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 1, &z);
  }
  const double box[3] = {100.0, 100.0, 100.0};  // SWIFT's three-value BoxSize, to be ignored
  attribute(h, "BoxSize", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 3, box);
  const int files = shape.files;
  attribute(h, "NumFilesPerSnapshot", H5T_STD_I32LE, H5T_NATIVE_INT, 1, &files);
  const int doubles = shape.doubles ? 1 : 0;
  attribute(h, "Flag_DoublePrecision", H5T_STD_I32LE, H5T_NATIVE_INT, 1, &doubles);
  H5Gclose(h);
}

}  // namespace

// The snapshot shifts x alone, by 0.01 each: type 1, index 10, snapshot 2 has x = 0.1 + 0.01 +
// 0.02 = 0.13.
std::array<double, 3> gadgetTestPosition(int snapshot, int type, long long index) {
  const double i = static_cast<double>(index);
  return {0.1 * type + 0.001 * i + 0.01 * snapshot, std::sin(0.37 * i + type),
          0.5 * std::cos(0.11 * i)};
}
// The y component repeats every seven particles, from 0 down to -1.5; index 9 gives -0.5.
std::array<double, 3> gadgetTestVelocity(int type, long long index) {
  return {1.0 + type, -0.25 * static_cast<double>(index % 7), 0.125};
}
// Stored in single precision, like the density, so a reader gets the nearest float and not this
// exact double.
double gadgetTestMass(int type, long long index) {
  return 0.5 + type + 0.001 * static_cast<double>(index);
}
std::uint64_t gadgetTestId(int type, long long index) {
  return (static_cast<std::uint64_t>(type + 1) << 33) + static_cast<std::uint64_t>(index) * 3 + 1;
}
double gadgetTestDensity(long long index) { return 10.0 + static_cast<double>(index); }
double gadgetTestTime(int snapshot) { return 0.25 + 0.125 * snapshot; }
// Takes Time as the scale factor, z = 1 / a - 1: snapshot 0 has time 0.25 and redshift 3, snapshot
// 6 has time 1 and redshift 0.
double gadgetTestRedshift(int snapshot) { return 1.0 / gadgetTestTime(snapshot) - 1.0; }

std::string writeGadgetSnapshot(const std::string& base, const GadgetFileShape& shape) {
  // Turns off HDF5's own printing of its error stack; check still reports a failure.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  std::string first;
  std::array<long long, 6> done{};  // particles of each type in earlier pieces
  for (int k = 0; k < shape.files; ++k) {
    const std::string path =
        shape.files > 1 ? base + "." + std::to_string(k) + shape.extension : base + shape.extension;
    if (k == 0) first = path;
    std::array<long long, 6> here{};
    for (int t = 0; t < 6; ++t) {
      // Pieces share each type's particles out unevenly, the last taking what is left.
      const long long shares = static_cast<long long>(shape.files) * (shape.files + 1) / 2;
      // Piece k gets k + 1 shares, rounded down. 100 particles in 3 pieces have 6 shares and split
      // into 16, 33 and 51; the last piece takes the remainder, so the sum is always the full
      // count.
      here[t] =
          k + 1 == shape.files ? shape.counts[t] - done[t] : shape.counts[t] * (k + 1) / shares;
    }
    const hid_t file =
        checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "file");
    header(file, shape, here);
    const hid_t real = shape.doubles ? (shape.bigEndian ? H5T_IEEE_F64BE : H5T_IEEE_F64LE)
                                     : (shape.bigEndian ? H5T_IEEE_F32BE : H5T_IEEE_F32LE);
    const hid_t single = shape.bigEndian ? H5T_IEEE_F32BE : H5T_IEEE_F32LE;
    for (int t = 0; t < 6; ++t) {
      // A type with no particles in this piece gets no group, though the header still lists its
      // count as 0.
      if (here[t] == 0) continue;
      // The index of this piece's first particle within the whole snapshot. The value functions
      // add it to the row, so values do not depend on how the snapshot is cut into pieces.
      const long long from = done[t];
      const std::string name = "PartType" + std::to_string(t);
      const hid_t g =
          checked(H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "group");
      dataset(g, "Coordinates", real, here[t], 3, shape.gzip, [&](long long r, int c) {
        // Called once per component, so three times per particle: a shape.position or
        // shape.velocity must return the same answer each time.
        const auto p = shape.position ? shape.position(t, from + r)
                                      : gadgetTestPosition(shape.snapshot, t, from + r);
        return p[static_cast<std::size_t>(c)];
      });
      bool velocities = true;
      for (int v : shape.typesWithoutVelocities) velocities = velocities && v != t;
      if (velocities)
        dataset(g, "Velocities", real, here[t], 3, shape.gzip, [&](long long r, int c) {
          const auto v =
              shape.velocity ? shape.velocity(t, from + r) : gadgetTestVelocity(t, from + r);
          return v[static_cast<std::size_t>(c)];
        });
      // A non-zero MassTable entry stands for the mass of the whole type, so the dataset is left
      // out.
      if (shape.massTable[t] == 0.0)
        dataset(g, "Masses", single, here[t], 1, shape.gzip,
                [&](long long r, int) { return gadgetTestMass(t, from + r); });
      idDataset(g, shape, from, here[t], t);
      if (t == 0) {
        dataset(g, "Density", single, here[t], 1, shape.gzip,
                [&](long long r, int) { return gadgetTestDensity(from + r); });
        dataset(g, "SmoothingLength", single, here[t], 1, shape.gzip,
                [&](long long, int) { return shape.smoothingLength; });
      }
      // f.value must be set, since there is no default for it. A name already used in the group,
      // such as Density for type 0, makes the create fail and aborts.
      for (const GadgetTestField& f : shape.fields)
        if (std::find(f.types.begin(), f.types.end(), t) != f.types.end())
          dataset(g, f.name.c_str(), single, here[t], f.components, shape.gzip,
                  [&](long long r, int c) { return f.value(t, from + r, c); });
      H5Gclose(g);
      // Moved on only after all datasets of the type are written; the next piece starts from here.
      done[t] += here[t];
    }
    H5Fclose(file);
  }
  return first;
}

// The dataset sits in the root group and holds 270, 271, 272 and 273.
void writeOtherHdf5(const std::string& path) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file =
      checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "file");
  dataset(file, "temperature", H5T_IEEE_F32LE, 4, 1, false,
          [](long long r, int) { return 270.0 + r; });
  H5Fclose(file);
}

// The counts are written as given, without being checked against each other, so a test can claim
// totals beyond 2^32 with no particles: total 5 with high word 1 means 4294967301.
void writeGadgetHeaderOnly(const std::string& path, const std::array<std::uint32_t, 6>& total,
                           const std::array<std::uint32_t, 6>& highWord,
                           const std::array<std::uint32_t, 6>& thisFile) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file =
      checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "file");
  const hid_t h =
      checked(H5Gcreate2(file, "Header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "Header");
  attribute(h, "NumPart_ThisFile", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, thisFile.data());
  attribute(h, "NumPart_Total", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, total.data());
  attribute(h, "NumPart_Total_HighWord", H5T_STD_U32LE, H5T_NATIVE_UINT32, 6, highWord.data());
  H5Gclose(h);
  H5Fclose(file);
}
