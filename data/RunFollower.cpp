// Counting the complete rows of an iteration file that may still be growing, a bounded
// piece at a time.
#include "data/RunFollower.h"

#include "data/TableRows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kCountBlock = 1 << 20;  // bytes per read() while counting, as at start-up

// The last row has text but no line feed yet.
bool lastRowOpen(const LineTally& lines) { return lines.hasText && lines.trailingLineFeeds == 0; }

// Counts the header and '#' lines of a block about to be tallied, the first block (at
// offset 0) judged for its lines before the first row. False, with nothing counted, while
// those lines are not all written: the block is read again at the next look. A file that
// ends there and keeps its size from one look to the next has them all.
bool skipsCounted(const char* block, std::size_t size, std::size_t asked,
                  SnapshotProgress& progress) {
  const char* from = block;
  const char* end = block + size;
  if (!progress.preambleRead) {
    const long long bytes = static_cast<long long>(size);
    const bool settled = size < asked && progress.sizeAtLastEnd == bytes;
    const Preamble preamble = readPreamble(block, end, settled);
    // Lines before the first row longer than a block: counted as far as the block goes,
    // as the particle count does.
    if (!preamble.complete && size < asked) {
      progress.sizeAtLastEnd = bytes;
      return false;
    }
    progress.skippedLines += preamble.skippedLines + preamble.blankLines;
    progress.preambleRead = true;
    from = preamble.firstRow;
  }
  progress.skippedLines += countCommentLines(from, end, &progress.lineStart) +
                           countBlankLines(from, end, &progress.blanks);
  return true;
}

}  // namespace

long long completeRows(const SnapshotProgress& progress) {
  return tallyRows(progress.lines) - (lastRowOpen(progress.lines) ? 1 : 0) - progress.skippedLines;
}

SnapshotCheck checkSnapshotFile(const char* path, int iteration, int particles,
                                std::size_t budgetBytes, SnapshotProgress& progress,
                                bool skipLines) {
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
    // The lines before the first row are judged whole: their block is not cut by the budget.
    const std::size_t asked =
        skipLines && !progress.preambleRead ? block.size() : std::min(left, block.size());
    const ssize_t got = pread(fd, block.data(), asked, progress.offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      atEnd = true;
      break;
    }
    if (skipLines && !skipsCounted(block.data(), static_cast<std::size_t>(got), asked, progress))
      break;
    progress.offset += got;
    tallyBlock(block.data(), static_cast<std::size_t>(got), &progress.lines);
    left -= std::min(left, static_cast<std::size_t>(got));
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
