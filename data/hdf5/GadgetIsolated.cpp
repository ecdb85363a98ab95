// The GADGET-layout reads as the viewer makes them: each in a child process that runs the
// in-process reader and hands back the outcome, the message and the value as one block.
// libhdf5 1.10 overflows its own buffers on some damaged files; here that ends a child.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/ChildRun.h"
#include "data/SnapshotBlock.h"
#include "data/hdf5/GadgetSnapshot.h"

namespace {

constexpr double kLeastSeconds = 5.0;  // a small file read in a child takes milliseconds
// The slowest a read gets through a file: a stride over gzip chunks decompresses every
// chunk, on a slow, loaded machine.
constexpr double kSlowestBytesPerSecond = 10e6;

long long fileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

// Runs a read in a child: read(message) gives the outcome and writes the value itself.
// The block holds the outcome, then the message, then the value when there is one.
template <typename Value, typename Read>
bool readInChild(const std::string& path, Value* out, std::string* error, const Read& read) {
  ChildBlock block;
  std::string failure;
  const bool ran = runInChild(
      [&](int fd) {
        Value value;
        std::string message;
        const bool ok = read(&value, &message);
        BlockWriter w(fd);
        carry(w, ok);
        carry(w, message);
        if (ok) carry(w, value);
        return w.ok();
      },
      gadgetReadSeconds(path), &block, &failure);
  *out = Value();
  if (!ran) {
    *error = path + ": cannot be read: the HDF5 reader " + failure;
    return false;
  }
  BlockReader r(block.data(), block.size());
  bool ok = false;
  carry(r, ok);
  carry(r, *error);
  if (ok) carry(r, *out);
  if (!r.atEnd()) {
    *out = Value();
    *error = path + ": cannot be read: the HDF5 reader gave back a malformed result";
    return false;
  }
  return ok;
}

}  // namespace

double gadgetReadSeconds(const std::string& path) {
  long long bytes = std::max(0LL, fileBytes(path));
  const std::vector<std::string> firstTwo = gadgetSnapshotPieces(path, 2);
  if (firstTwo.size() == 2) {
    // A first piece: the others are numbered on from it, <base>.1<extension> and so on.
    const std::string& second = firstTwo[1];
    const std::size_t mark = second.rfind(".1");
    const std::string base = second.substr(0, mark + 1), extension = second.substr(mark + 2);
    for (int k = 1;; ++k) {
      const long long piece = fileBytes(base + std::to_string(k) + extension);
      if (piece < 0) break;
      bytes += piece;
    }
  }
  return kLeastSeconds + static_cast<double>(bytes) / kSlowestBytesPerSecond;
}

bool readGadgetHeader(const std::string& path, GadgetHeader* header, std::string* error) {
  return readInChild(path, header, error, [&](GadgetHeader* value, std::string* message) {
    return readGadgetHeaderInProcess(path, value, message);
  });
}

bool readGadgetSnapshot(const std::string& path, const GadgetReadOptions& options,
                        SnapshotData* out, std::string* error) {
  return readInChild(path, out, error, [&](SnapshotData* value, std::string* message) {
    return readGadgetSnapshotInProcess(path, options, value, message);
  });
}
