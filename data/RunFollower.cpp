// Counting the complete rows of an iteration file that may still be growing, a bounded
// piece at a time.
#include "data/RunFollower.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kCountBlock = 1 << 20;  // bytes per read() while counting, as at start-up

// The last row has text but no line feed yet.
bool lastRowOpen(const LineTally& lines) { return lines.hasText && lines.trailingLineFeeds == 0; }

}  // namespace

long long completeRows(const SnapshotProgress& progress) {
  return tallyRows(progress.lines) - (lastRowOpen(progress.lines) ? 1 : 0);
}

SnapshotCheck checkSnapshotFile(const char* path, int iteration, int particles,
                                std::size_t budgetBytes, SnapshotProgress& progress) {
  struct stat st;
  const int fd = openDataFile(path, &st);
  if (fd < 0) return SnapshotCheck::missing;
  // A different file under the name, or one cut shorter, is counted from the start.
  if (progress.iteration != iteration || progress.device != st.st_dev ||
      progress.inode != st.st_ino || st.st_size < progress.offset) {
    progress = SnapshotProgress{};
    progress.iteration = iteration;
    progress.device = st.st_dev;
    progress.inode = st.st_ino;
  }
  static std::vector<char> block(kCountBlock);
  SnapshotCheck result = SnapshotCheck::incomplete;
  std::size_t left = budgetBytes;
  bool atEnd = false;
  while (completeRows(progress) < particles) {
    if (left == 0) {
      result = SnapshotCheck::counting;
      break;
    }
    const ssize_t got = pread(fd, block.data(), std::min(left, block.size()), progress.offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      atEnd = true;
      break;
    }
    progress.offset += got;
    tallyBlock(block.data(), static_cast<std::size_t>(got), &progress.lines);
    left -= static_cast<std::size_t>(got);
  }
  close(fd);
  if (completeRows(progress) >= particles) return SnapshotCheck::complete;
  if (atEnd) {
    // A last row without a line feed: whole once the writer has left the file alone
    // from one look to the next.
    const bool lastRowDone = lastRowOpen(progress.lines) &&
                             completeRows(progress) + 1 >= particles &&
                             progress.offset == progress.sizeAtLastEnd;
    progress.sizeAtLastEnd = progress.offset;
    if (lastRowDone) return SnapshotCheck::complete;
  }
  return result;
}
