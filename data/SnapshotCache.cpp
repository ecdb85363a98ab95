// The kept snapshot: positions and row count of the last file read, with the identity
// the file had when it was read and whether that read may be reused.
#include "data/SnapshotCache.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "data/FileBuffer.h"
#include "data/RunFolder.h"
#include "data/SmoothingLengths.h"
#include "data/Snapshot.h"
#include "data/SnapshotColumns.h"
#include "data/WorkerPool.h"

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
  const TableLayout* layout = nullptr;  // the layout read with; null for the strict format
  std::string tableMessage;             // with a layout: the read's row error
  std::string skipped;                  // and its skipped header lines, said
  std::vector<float> supports;          // smoothing lengths of the rows, when a read ahead
  int supportsK = 0;                    // brought them: for this many neighbours
  SnapshotData columns;                 // and the rows' velocities and masses,
  int columnRows = 0;                   // as readSnapshotColumns gave them
  bool counted = false;                 // the census taken with the read, and its query
  CensusQuery countedFor;
  Census census;
};
Kept kept;

KeptSnapshot view(std::string message, bool prefetched = false,
                  std::string skipped = std::string()) {
  const bool lengths =
      kept.supportsK > 0 && kept.supports.size() == static_cast<std::size_t>(kept.rows);
  return {kept.positions.data(),
          kept.rows,
          kept.readCount,
          std::move(message),
          prefetched,
          std::move(skipped),
          lengths ? kept.supports.data() : nullptr,
          lengths ? kept.supportsK : 0,
          lengths ? &kept.columns : nullptr,
          lengths ? kept.columnRows : 0,
          kept.counted,
          kept.countedFor,
          kept.census};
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

namespace {

// The read ahead: one snapshot file at a time read on the worker pool, into positions of
// its own, while the frame goes on; the frame that wants it finishes it. Used from the
// frame's thread alone.
class Prefetch {
 public:
  Prefetch() {
    // The pool the read uses is made first, so that it is destroyed after this: the
    // read is finished before the pool goes.
    workerCount();
  }
  ~Prefetch() { forget(); }

  void request(const char* path, int particles, const TableLayout* layout, int neighbours,
               const CensusQuery* census) {
    if (read_.running() && !read_.ready()) return;  // one read at a time
    if (asked_ && path_ == path && particles_ == particles && layout_ == layout &&
        neighbours_ == neighbours)
      return;
    forget();
    path_ = path;
    particles_ = particles;
    layout_ = layout;
    neighbours_ = neighbours;
    counting_ = census != nullptr;
    if (census != nullptr) countedFor_ = *census;
    asked_ = true;
    // The identity is taken just before the read: a change after it shows in the
    // identity the frame sees, and the read is then not taken.
    struct stat st;
    const int fd = openDataFile(path, &st);
    opened_ = fd >= 0;
    if (!opened_) return;
    identity_ = fileIdentityOf(st);
    readNs_ = wallClockNs();
    positions_.resize(3 * static_cast<std::size_t>(particles > 0 ? particles : 1));
    if (!read_.start(
            fd, path, particles, positions_.data(), layout,
            [this](const SnapshotRead& read) { addDensityInputs(read); },
            counting_ ? &countedFor_ : nullptr)) {
      // The pool is busy with another job: no read ahead this time.
      close(fd);
      asked_ = false;
    }
  }

  // Moves the read of path into *into when the file's identity is still `now` and the
  // read was settled; waits for a read of path that still runs, taking part in it.
  bool take(const char* path, int particles, const TableLayout* layout, const FileIdentity& now,
            Kept* into, std::string* message) {
    if (!asked_ || path_ != path) return false;
    asked_ = false;
    if (!opened_) return false;
    SnapshotRead read = read_.finish();
    if (particles_ != particles || layout_ != layout || !(identity_ == now) ||
        !readIsSettled(identity_, readNs_))
      return false;
    into->positions.swap(positions_);
    into->rows = read.rows;
    *message = std::move(read.message);
    into->skipped = std::move(read.skipped);
    into->supports.swap(supports_);
    into->supportsK = supportsK_;
    std::swap(into->columns, columns_);
    into->columnRows = columnRows_;
    into->counted = read.counted;
    into->countedFor = countedFor_;
    into->census = read.census;
    return true;
  }

  // Waits for a read that runs and drops what it read.
  void forget() {
    if (read_.running()) read_.finish();
    asked_ = false;
    path_.clear();
  }

 private:
  // The density picture's search and its velocities and masses, in the background after
  // the read rather than in the frame that shows the rows. This runs inside the pool's
  // job, so the search runs on threads of its own.
  void addDensityInputs(const SnapshotRead& read) {
    supportsK_ = neighbours_ > 0 ? neighbours_ : 0;
    if (supportsK_ > 0) {
      supports_ = smoothingLengths(positions_.data(), read.rows, neighbours_, workerCount());
      columnRows_ =
          readSnapshotColumns(path_.c_str(), particles_, &columns_, layout_, &columnText_);
    } else {
      supports_.clear();
      columns_ = SnapshotData();
      columnRows_ = 0;
    }
  }

  BackgroundSnapshotRead read_;
  bool asked_ = false;  // a read of path_ was started (or could not open it) and not taken
  std::string path_;    // the file asked for
  int particles_ = 0;
  const TableLayout* layout_ = nullptr;
  int neighbours_ = 0;     // smoothing lengths wanted for this many neighbours; 0 none
  bool counting_ = false;  // the census wanted with the read, and its query
  CensusQuery countedFor_;
  // The columns' file text: the shared buffer is the frame thread's, which may be reading
  // the energy file or counting rows meanwhile.
  ReadBuffer columnText_;
  // The read: whether the file opened, its identity just before the read and the clock.
  bool opened_ = false;
  FileIdentity identity_;
  std::int64_t readNs_ = 0;
  std::vector<float> positions_;
  std::vector<float> supports_;  // and what came with it for the density picture
  int supportsK_ = 0;
  SnapshotData columns_;
  int columnRows_ = 0;
};

Prefetch& prefetch() {
  static Prefetch made;
  return made;
}

}  // namespace

KeptSnapshot readKeptSnapshot(const char* path, int particles, const TableLayout* layout,
                              const CensusQuery* census) {
  struct stat st;
  const int fd = openDataFile(path, &st);
  if (fd < 0) {
    kept.reusable = false;
    kept.rows = 0;
    kept.counted = false;
    kept.supports.clear();
    kept.supportsK = 0;
    return view(snapshotOpenError(path));
  }
  const FileIdentity identity = fileIdentityOf(st);
  if (kept.reusable && kept.particles == particles && kept.identity == identity &&
      kept.path == path && kept.layout == layout) {
    close(fd);
    if (layout != nullptr) return view(kept.tableMessage, false, kept.skipped);
    return view(snapshotRowsMessage(path, kept.rows, particles));
  }
  std::string prefetchedMessage;
  if (prefetch().take(path, particles, layout, identity, &kept, &prefetchedMessage)) {
    close(fd);
    kept.reusable = true;
    kept.path = path;
    kept.particles = particles;
    kept.identity = identity;
    kept.layout = layout;
    kept.tableMessage = prefetchedMessage;
    ++kept.readCount;
    return view(std::move(prefetchedMessage), true, kept.skipped);
  }
  // The identity is taken before the read: a write during it changes the identity, and
  // the next call reads the file again.
  const std::int64_t readNs = wallClockNs();
  const std::size_t slots = particles > 0 ? static_cast<std::size_t>(particles) : 1;
  kept.positions.resize(3 * slots);
  SnapshotRead read = readSnapshotFile(fd, path, particles, kept.positions.data(), layout, census);
  kept.rows = read.rows;
  kept.counted = read.counted;
  if (census != nullptr) kept.countedFor = *census;
  kept.census = read.census;
  kept.layout = layout;
  kept.tableMessage = read.message;
  kept.skipped = read.skipped;
  kept.supports.clear();
  kept.supportsK = 0;
  kept.reusable = readIsSettled(identity, readNs);
  kept.path = path;
  kept.particles = particles;
  kept.identity = identity;
  ++kept.readCount;
  return view(std::move(read.message), false, std::move(read.skipped));
}

namespace {
bool prefetchOn = true;  // usePrefetch
}  // namespace

void prefetchSnapshot(const char* path, int particles, const TableLayout* layout, int neighbours,
                      const CensusQuery* census) {
  if (prefetchOn) prefetch().request(path, particles, layout, neighbours, census);
}

void usePrefetch(bool on) { prefetchOn = on; }

void forgetKeptSnapshot() {
  prefetch().forget();
  const std::uint64_t reads = kept.readCount;  // stays monotonic: callers compare it
  kept = Kept();
  kept.readCount = reads;
}
