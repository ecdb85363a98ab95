// The GADGET-layout reader as the viewer runs it, on damaged files: the input is a file's
// raw bytes (the seeds are small snapshots of the tests' own writer), flipped, cut and
// spliced by libFuzzer. libhdf5 reads them in its child process, which the damage may
// crash or hang; this process must get a message naming the file or a sound value.
#include <string>

#include "FuzzRunFolder.h"
#include "GadgetChecks.h"
#include "data/hdf5/GadgetSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeRunFile("snap_000.hdf5", data, size);
  GadgetReadOptions options;
  options.fields = {"Density"};
  // Every other input through a stride too, which reads the datasets by hyperslab.
  const long long maxParticles = size % 2 == 0 ? 0 : 4;
  options.maxParticles = maxParticles;
  SnapshotData s;
  std::string error;
  const bool read = readGadgetSnapshot(path, options, &s, &error);
  checkGadgetRead(path, read, s, error, maxParticles);
  return 0;
}
