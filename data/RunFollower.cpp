// Counting the complete rows of an iteration file that may still be growing, a bounded
// piece at a time.
#include "data/RunFollower.h"

#include "data/RunFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kCountBlock = 1 << 20;  // bytes per read() while counting, as at start-up

}  // namespace

SnapshotCheck checkSnapshotFile(int iteration, int particles, std::size_t budgetBytes,
                                SnapshotProgress& progress) {
  const DataPath path = iterationPath(iteration);
  struct stat st;
  const int fd = openDataFile(path.text, &st);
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
  while (progress.rows < particles) {
    if (left == 0) {
      result = SnapshotCheck::counting;
      break;
    }
    const ssize_t got = pread(fd, block.data(), std::min(left, block.size()), progress.offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    progress.offset += got;
    progress.rows +=
        static_cast<long long>(countLineFeedsIn(block.data(), static_cast<std::size_t>(got)));
    left -= static_cast<std::size_t>(got);
  }
  close(fd);
  if (progress.rows >= particles) result = SnapshotCheck::complete;
  return result;
}
