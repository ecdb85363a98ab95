// The kept snapshot: positions and row count of the last file read, with the identity
// the file had when it was read and whether that read may be reused.
#include "data/SnapshotCache.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "data/RunFolder.h"
#include "data/Snapshot.h"

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kSettleNs =
    kNsPerSecond;  // a read this long after the last change is reused

struct Kept {
  bool reusable = false;  // the positions stand for the file while its identity holds
  std::string path;       // the file they came from
  int particles = 0;      // particleCount they were read for
  FileIdentity identity;  // the file's identity just before the read
  std::vector<float> positions;
  int rows = 0;
  std::uint64_t readCount = 0;
};
Kept kept;

KeptSnapshot view(std::string message) {
  return {kept.positions.data(), kept.rows, kept.readCount, std::move(message)};
}

}  // namespace

FileIdentity fileIdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.bytes = static_cast<std::int64_t>(st.st_size);
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
  return id;
}

std::int64_t wallClockNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

bool readIsSettled(const FileIdentity& identity, std::int64_t readNs) {
  return identity.modifiedNs <= readNs - kSettleNs && identity.changedNs <= readNs - kSettleNs;
}

KeptSnapshot readKeptSnapshot(const char* path, int particles) {
  struct stat st;
  const int fd = openDataFile(path, &st);
  if (fd < 0) {
    kept.reusable = false;
    kept.rows = 0;
    return view(snapshotOpenError(path));
  }
  const FileIdentity identity = fileIdentityOf(st);
  if (kept.reusable && kept.particles == particles && kept.identity == identity &&
      kept.path == path) {
    close(fd);
    return view(snapshotRowsMessage(path, kept.rows, particles));
  }
  // The identity is taken before the read: a write during it changes the identity, and
  // the next call reads the file again.
  const std::int64_t readNs = wallClockNs();
  const std::size_t slots = particles > 0 ? static_cast<std::size_t>(particles) : 1;
  kept.positions.resize(3 * slots);
  SnapshotRead read = readSnapshotFile(fd, path, particles, kept.positions.data());
  kept.rows = read.rows;
  kept.reusable = readIsSettled(identity, readNs);
  kept.path = path;
  kept.particles = particles;
  kept.identity = identity;
  ++kept.readCount;
  return view(std::move(read.message));
}

void forgetKeptSnapshot() {
  const std::uint64_t reads = kept.readCount;  // stays monotonic: callers compare it
  kept = Kept();
  kept.readCount = reads;
}
