// The kept GADGET snapshot: its value, the path and identity it was read from, and
// whether that read may stand for the file while the identity holds.
#include "data/hdf5/GadgetCache.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>

namespace {

struct Kept {
  bool reusable = false;
  std::string path;
  long long stride = 0;  // the options' stride and types the value was read with
  std::array<bool, kParticleTypes> types{};
  std::vector<std::string> fields;  // and the named quantities
  FileIdentity identity;            // the first file's, just before the read
  SnapshotData value;
  std::uint64_t readCount = 0;
};
Kept kept;

KeptSnapshot view(std::string message) {
  const long long rows = kept.value.rows();
  return {kept.value.positions.data(), rows > INT_MAX ? INT_MAX : static_cast<int>(rows),
          kept.readCount, std::move(message)};
}

}  // namespace

KeptSnapshot readKeptGadgetSnapshot(const std::string& path, const GadgetReadOptions& options) {
  struct stat st;
  const bool present = stat(path.c_str(), &st) == 0;
  const FileIdentity identity = present ? fileIdentityOf(st) : FileIdentity();
  if (present && kept.reusable && kept.identity == identity && kept.path == path &&
      kept.stride == options.stride && kept.types == options.types && kept.fields == options.fields)
    return view("");
  const std::int64_t readNs = wallClockNs();
  std::string error;
  const bool read = readGadgetSnapshot(path, options, &kept.value, &error);
  ++kept.readCount;
  kept.path = path;
  kept.stride = options.stride;
  kept.types = options.types;
  kept.fields = options.fields;
  kept.identity = identity;
  kept.reusable = read && present && readIsSettled(identity, readNs);
  return view(read ? "" : error + "\n");
}

const SnapshotData& keptGadgetSnapshot() { return kept.value; }

void forgetKeptGadgetSnapshot() {
  const std::uint64_t reads = kept.readCount;
  kept = Kept();
  kept.readCount = reads;
}
