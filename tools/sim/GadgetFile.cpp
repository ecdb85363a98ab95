// The simulation's GADGET-layout writer on libhdf5's C API: a /Header with the attributes
// readers expect, then PartType1's Coordinates, Velocities, Masses and ParticleIDs.
#include "tools/sim/GadgetFile.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Narrows the particles to single precision in memory, then creates the file, its two groups, the
// header attributes and the datasets as one chain that stops at the first failing call. Every HDF5
// identifier goes through one owner object, which closes them when the writer returns, whether it
// succeeded or not. The helpers only report success or failure; the error text is set in one place
// at the end.
constexpr int kTypes = 6;
constexpr int kDarkMatter = 1;
constexpr int kGzipLevel = 4;  // deflate level that codes commonly write

// Closes every identifier made while one file is written, in reverse order.
class Ids {
 public:
  ~Ids() {
    // Children are closed before their parents: the file is kept first and so closed last. Close
    // results are dropped here.
    for (auto it = ids_.rbegin(); it != ids_.rend(); ++it) it->second(it->first);
  }
  // The identifier, kept for closing; -1 marks the failure the caller then reports.
  hid_t keep(hid_t id, herr_t (*close)(hid_t)) {
    // A negative identifier is never stored, so no close function is called on a failed create.
    if (id >= 0) ids_.push_back({id, close});
    return id;
  }

 private:
  std::vector<std::pair<hid_t, herr_t (*)(hid_t)>> ids_;
};

// A count of 1 makes a scalar attribute, a larger one a one-dimensional array. A failed dataspace
// makes the create call fail too, so one check at the end covers both.
bool attribute(Ids& ids, hid_t group, const char* name, hid_t fileType, hid_t memType,
               hsize_t count, const void* values) {
  const hid_t space =
      ids.keep(count == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr), H5Sclose);
  const hid_t a =
      ids.keep(H5Acreate2(group, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return space >= 0 && a >= 0 && H5Awrite(a, memType, values) >= 0;
}

bool dataset(Ids& ids, hid_t group, const char* name, hid_t fileType, hid_t memType,
             std::size_t rows, int columns, const void* values, int chunkRows) {
  const hsize_t dims[2] = {rows, static_cast<hsize_t>(columns)};
  // With one column the dataset is a plain list of rows, and the second entry of dims and chunk is
  // ignored.
  const int rank = columns == 1 ? 1 : 2;
  const hid_t space = ids.keep(H5Screate_simple(rank, dims, nullptr), H5Sclose);
  const hid_t plist = ids.keep(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (chunkRows > 0 && rows > 0) {
    // HDF5 refuses a chunk larger than a fixed-size dataset, hence the minimum: 100 rows with
    // chunkRows 4096 give chunks of 100. Zero rows skip this block, since a chunk dimension must
    // be positive.
    const hsize_t chunk[2] = {std::min<hsize_t>(rows, static_cast<hsize_t>(chunkRows)),
                              static_cast<hsize_t>(columns)};
    // Filters run in the order they are set, so bytes are shuffled before deflate sees them.
    if (H5Pset_chunk(plist, rank, chunk) < 0 || H5Pset_shuffle(plist) < 0 ||
        H5Pset_deflate(plist, kGzipLevel) < 0)
      return false;
  }
  const hid_t d =
      ids.keep(H5Dcreate2(group, name, fileType, space, H5P_DEFAULT, plist, H5P_DEFAULT), H5Dclose);
  return space >= 0 && d >= 0 && H5Dwrite(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0;
}

}  // namespace

std::string gadgetFileName(int index) {
  // Three digits are a minimum: 7 gives snapshot_007.hdf5 and 1000 gives snapshot_1000.hdf5. Any
  // int fits in the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "snapshot_%03d.hdf5", index);
  return name;
}

bool writeGadgetFile(const std::string& path, const Particles& p, double time, std::string& error,
                     int gzipChunkRows) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the message below says what failed
  const std::size_t n = p.size();
  std::vector<float> positions(3 * n), velocities(3 * n), masses(n);
  std::vector<std::uint64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double position[3] = {p.x[i], p.y[i], p.z[i]};
    const double velocity[3] = {p.vx[i], p.vy[i], p.vz[i]};
    for (int c = 0; c < 3; ++c) {
      // Components are interleaved by row: y of particle 2 lands at index 3 * 2 + 1 = 7.
      positions[3 * i + c] = static_cast<float>(position[c]);
      velocities[3 * i + c] = static_cast<float>(velocity[c]);
    }
    masses[i] = static_cast<float>(p.m[i]);
    // IDs follow the particle's index and start at 1.
    ids[i] = i + 1;
  }
  std::uint32_t counts[kTypes] = {};
  counts[kDarkMatter] = static_cast<std::uint32_t>(n);
  const std::uint32_t highWord[kTypes] = {};
  // A zero mass entry for a type that has particles tells GADGET readers to take the masses from
  // the Masses dataset.
  const double massTable[kTypes] = {};
  const int files = 1, doubles = 0;
  const double box = 0.0;  // no periodic box

  Ids ids_;
  // Truncation discards an existing file at this path, so a failure further on does not bring the
  // old contents back.
  const hid_t file =
      ids_.keep(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
  const hid_t header =
      file < 0
          ? -1
          : ids_.keep(H5Gcreate2(file, "Header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
  const hid_t group =
      file < 0 ? -1
               : ids_.keep(H5Gcreate2(file, "PartType1", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                           H5Gclose);
  // The flush comes last so that errors in writing out buffered data still count, as those at
  // closing go unseen.
  const bool ok =
      header >= 0 && group >= 0 &&
      attribute(ids_, header, "NumPart_ThisFile", H5T_STD_U32LE, H5T_NATIVE_UINT32, kTypes,
                counts) &&
      attribute(ids_, header, "NumPart_Total", H5T_STD_U32LE, H5T_NATIVE_UINT32, kTypes, counts) &&
      attribute(ids_, header, "NumPart_Total_HighWord", H5T_STD_U32LE, H5T_NATIVE_UINT32, kTypes,
                highWord) &&
      attribute(ids_, header, "MassTable", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, kTypes, massTable) &&
      attribute(ids_, header, "Time", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 1, &time) &&
      attribute(ids_, header, "BoxSize", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 1, &box) &&
      attribute(ids_, header, "NumFilesPerSnapshot", H5T_STD_I32LE, H5T_NATIVE_INT, 1, &files) &&
      attribute(ids_, header, "Flag_DoublePrecision", H5T_STD_I32LE, H5T_NATIVE_INT, 1, &doubles) &&
      dataset(ids_, group, "Coordinates", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, n, 3, positions.data(),
              gzipChunkRows) &&
      dataset(ids_, group, "Velocities", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, n, 3, velocities.data(),
              gzipChunkRows) &&
      dataset(ids_, group, "Masses", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, n, 1, masses.data(),
              gzipChunkRows) &&
      dataset(ids_, group, "ParticleIDs", H5T_STD_U64LE, H5T_NATIVE_UINT64, n, 1, ids.data(),
              gzipChunkRows) &&
      H5Fflush(file, H5F_SCOPE_LOCAL) >= 0;
  if (!ok) error = "cannot write '" + path + "' (HDF5)";
  return ok;
}
