// The GADGET-layout reader on fuzzed snapshots: the input decides, through libhdf5, every
// header attribute (present or not, its type, length and values), each type's group and
// datasets (rows, values a row, element type, gzip) and their raw bytes, then cuts the
// file at a fuzzed length. The reader must return a message naming the file or a value
// whose parts agree, and never crash, hang or read outside what it sized.
// The reader runs in this process, so that ASan sees its own faults; the input is not the
// file's bytes themselves, since libhdf5 1.10 has faults of its own on damaged metadata
// (ASan finds heap overflows in its object-header decoding within seconds). Those are
// fuzz_gadget_bytes' part, through the child process that the viewer reads in.
#include <fuzzer/FuzzedDataProvider.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FuzzRunFolder.h"
#include "GadgetChecks.h"
#include "data/hdf5/GadgetSnapshot.h"

namespace {

// An element type for an attribute or a dataset.
hid_t pickType(FuzzedDataProvider& in) {
  const hid_t types[] = {H5T_STD_U32LE,  H5T_STD_I32LE, H5T_STD_U64LE, H5T_IEEE_F64LE,
                         H5T_IEEE_F32LE, H5T_STD_U8LE,  H5T_STD_I64BE};
  return types[in.ConsumeIntegralInRange<std::size_t>(0, sizeof types / sizeof types[0] - 1)];
}

// Bytes for `elements` values of `type`, as the input gives them (zeros once it runs out).
std::vector<unsigned char> rawValues(FuzzedDataProvider& in, hid_t type, std::size_t elements) {
  std::vector<unsigned char> bytes(elements * H5Tget_size(type));
  const std::vector<unsigned char> given = in.ConsumeBytes<unsigned char>(bytes.size());
  std::copy(given.begin(), given.end(), bytes.begin());
  return bytes;
}

// A count the reader must take apart from a row count: small mostly, sometimes not.
unsigned long long count(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<unsigned long long>(0, 12)
                          : in.ConsumeIntegral<unsigned long long>();
}

void attribute(FuzzedDataProvider& in, hid_t group, const char* name, hsize_t usual) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return;  // absent
  const hid_t type = pickType(in);
  const hsize_t n =
      in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<hsize_t>(1, 8) : usual;
  const hid_t space =
      n == 1 && in.ConsumeBool() ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
  const hid_t a = H5Acreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  if (a >= 0) {
    std::vector<unsigned long long> values(n);
    for (auto& v : values) v = count(in);
    // Counts as the integers they are meant to be most of the time, raw bytes otherwise.
    if (in.ConsumeBool())
      H5Awrite(a, H5T_NATIVE_ULLONG, values.data());
    else
      H5Awrite(a, type, rawValues(in, type, n).data());
    H5Aclose(a);
  }
  H5Sclose(space);
}

void dataset(FuzzedDataProvider& in, hid_t group, const char* name) {
  if (in.ConsumeIntegralInRange<int>(0, 5) == 0) return;  // absent
  const hid_t type = pickType(in);
  const hsize_t dims[3] = {in.ConsumeIntegralInRange<hsize_t>(0, 14),
                           in.ConsumeIntegralInRange<hsize_t>(1, 4), 2};
  const int rank = in.ConsumeIntegralInRange<int>(1, 3);
  const hid_t space = H5Screate_simple(rank, dims, nullptr);
  const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
  if (in.ConsumeBool() && dims[0] > 0) {
    const hsize_t chunk[3] = {in.ConsumeIntegralInRange<hsize_t>(1, dims[0]), dims[1], dims[2]};
    H5Pset_chunk(plist, rank, chunk);
    if (in.ConsumeBool()) H5Pset_shuffle(plist);
    H5Pset_deflate(plist, 1);
  }
  const hid_t d = H5Dcreate2(group, name, type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
  if (d >= 0) {
    const std::size_t n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    if (n > 0) H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rawValues(in, type, n).data());
    H5Dclose(d);
  }
  H5Pclose(plist);
  H5Sclose(space);
}

void writeSnapshot(FuzzedDataProvider& in, const std::string& path) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (file < 0) std::abort();
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) {
    const hid_t header = H5Gcreate2(file, "Header", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (const char* name :
         {"NumPart_ThisFile", "NumPart_Total", "NumPart_Total_HighWord", "MassTable"})
      attribute(in, header, name, 6);
    for (const char* name : {"Time", "Redshift", "NumFilesPerSnapshot"})
      attribute(in, header, name, 1);
    H5Gclose(header);
  }
  for (int t = 0; t < kParticleTypes; ++t) {
    if (!in.ConsumeBool()) continue;
    const std::string name = "PartType" + std::to_string(t);
    const hid_t group = H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (const char* set : {"Coordinates", "Velocities", "Masses", "ParticleIDs", "Density"})
      dataset(in, group, set);
    H5Gclose(group);
  }
  H5Fclose(file);
}

}  // namespace

// libhdf5 sizes some of its buffers from the file's metadata: a damaged size asks malloc
// for exabytes, which the library handles when malloc says no, as it does outside ASan.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// libhdf5 keeps part of what it allocated for a damaged file's metadata when an open or a
// read of it fails, though the reader closes every identifier it was given. The viewer
// reads in a child, which ends without a leak check; this target reads in its own process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  FuzzedDataProvider in(data, size);
  const std::string path = fuzzRunFolder() + "/snap_000.hdf5";
  const int cutEighths = in.ConsumeIntegralInRange<int>(0, 15);  // 8 or more: not cut
  const long long maxParticles = in.ConsumeIntegralInRange<long long>(0, 40);
  writeSnapshot(in, path);
  if (cutEighths < 8) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 ||
        truncate(path.c_str(), info.st_size * cutEighths / 8) != 0)
      std::abort();
  }

  GadgetReadOptions options;
  options.maxParticles = maxParticles;
  options.fields = {"Density"};
  SnapshotData s;
  std::string error;
  const bool read = readGadgetSnapshotInProcess(path, options, &s, &error);
  checkGadgetRead(path, read, s, error, maxParticles);
  return 0;
}
