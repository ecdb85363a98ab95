// Snapshot loader: reads one particle file block by block into positions, and says in
// words what went wrong with it.
#include "data/Snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/FileBuffer.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"

namespace {

constexpr int kSnapshotColumns = 7;  // x, y, z, then four values the viewer ignores
constexpr int kPositionColumns = 3;

// Read size: a block and the rows parsed from it stay in the L2 cache, and the read
// buffer stays far below the file's size.
constexpr std::size_t kDefaultBlockBytes = 256 * 1024;
constexpr long kRefillMarginBytes = 256;  // text kept ahead of a row for the batch read
constexpr long kCutMarginBytes = 2;       // a scan ending this close to the read end may be cut
constexpr int kBlockRows = 1024;          // rows parsed locally before the copy out

std::size_t blockBytes = kDefaultBlockBytes;  // changed by tests to cross many block ends

// A snapshot file read block by block. The text [at, dataEnd) is read and unscanned;
// *dataEnd is a NUL sentinel.
struct SnapshotStream {
  int fd;
  const char* at;
  char* dataEnd;
  bool atEof;  // read() reported the end (or an error): no more text will come
};

// Moves the unscanned text so that it ends on a page boundary and reads the next block
// right after it, in the shared file buffer: read() into page-aligned memory costs
// markedly less. The buffer holds about two blocks and grows only for a line longer
// than a block.
void readMore(SnapshotStream* s) {
  const std::size_t tail = static_cast<std::size_t>(s->dataEnd - s->at);
  const std::size_t readAt = roundUpToPage(tail);
  // A line longer than a block is read again after each read: reading as much again as
  // is held keeps that linear in the line's length.
  const std::size_t readBytes = tail > blockBytes ? tail : blockBytes;
  const std::size_t needed = readAt + readBytes + 1;  // the sentinel after a full read
  // A tail lies in the buffer already; growing it keeps everything up to the tail's end.
  const std::size_t from = tail > 0 ? static_cast<std::size_t>(s->at - fileBuffer()) : 0;
  char* const buffer = reserveFileBuffer(needed + readBytes, from + tail);
  if (buffer == nullptr) {
    s->atEof = true;  // out of memory: the text read so far is all there is
    return;
  }
  if (tail > 0) std::memmove(buffer + readAt - tail, buffer + from, tail);
  s->at = buffer + readAt - tail;
  // The file may be truncated or rewritten under us (a running simulation): take what
  // each read gives and stop at the first end or error.
  ssize_t got;
  do {
    got = read(s->fd, buffer + readAt, readBytes);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    s->atEof = true;
    got = 0;
  }
  s->dataEnd = buffer + readAt + got;
  *s->dataEnd = '\0';
}

// Starts block reads of an open snapshot file.
void startSnapshotStream(int fd, SnapshotStream* s) {
  s->fd = fd;
  static char empty[1] = {'\0'};
  s->at = s->dataEnd = empty;
  s->atEof = false;
}

}  // namespace

std::string snapshotOpenError(const char* path) {
  return std::string("Unable to open ") + path + " \n";
}

std::string snapshotRowsMessage(const char* path, int rows, int particles) {
  if (rows >= particles) return std::string();
  char row[16];
  std::snprintf(row, sizeof row, "%d", rows + 1);
  return std::string("ERROR - ") + path + ": row " + row + " - Press W to resume \n";
}

SnapshotRead readSnapshot(const char* path, int particles, float* positions) {
  const int fd = openDataFile(path, nullptr);
  if (fd < 0) return {0, false, snapshotOpenError(path)};
  return readSnapshotFile(fd, path, particles, positions);
}

SnapshotRead readSnapshotFile(int fd, const char* path, int particles, float* positions) {
  SnapshotStream stream;
  startSnapshotStream(fd, &stream);
  // Rows are parsed into a small local block and copied out whole, so the slots (which
  // may be mapped GL memory) are only ever written. Reading stops once every slot is
  // filled: later rows would not be stored anyway.
  float block[kPositionColumns * kBlockRows];
  int rowsRead = 0;
  int inBlock = 0;
  const auto flush = [&] {
    std::memcpy(positions + kPositionColumns * static_cast<long>(rowsRead), block,
                sizeof(float) * kPositionColumns * static_cast<std::size_t>(inBlock));
    rowsRead += inBlock;
    inBlock = 0;
  };
  while (rowsRead + inBlock < particles) {
    // The batch read wants some text ahead; fetch it before it runs short.
    if (!stream.atEof && stream.dataEnd - stream.at < kRefillMarginBytes) {
      readMore(&stream);
      continue;
    }
    // The common rows in one go, then the next row (if any is left) the general way.
    const int room = std::min(kBlockRows - inBlock, particles - rowsRead - inBlock);
    const int plain = scanPlainRows(&stream.at, stream.dataEnd, kSnapshotColumns, room,
                                    block + kPositionColumns * inBlock);
    if (plain > 0) {
      inBlock += plain;
      if (inBlock == kBlockRows) flush();
      continue;
    }
    const char* rowStart = stream.at;
    float* slot = block + kPositionColumns * inBlock;
    const int got = scanRow(&stream.at, stream.dataEnd, kSnapshotColumns, kPositionColumns, slot);
    // A scan that reached the end of what was read may have seen a cut row (a number,
    // a comma's continuation or a white-space run goes on in the next block): read
    // more and scan the same row again, which gives fscanf's result on the whole text.
    if (!stream.atEof && stream.dataEnd - stream.at <= kCutMarginBytes) {
      stream.at = rowStart;
      readMore(&stream);
      continue;
    }
    if (got < 1) break;
    // A row that converts fewer than three values keeps 0 for the coordinates it lacks.
    for (int i = got; i < kPositionColumns; ++i) slot[i] = 0.0f;
    if (++inBlock == kBlockRows) flush();
  }
  flush();
  close(stream.fd);
  // Slots the file did not supply hold no particle: the census skips them, the
  // renderer draws only the rows read, and they are zeroed, not garbage.
  if (rowsRead < particles) {
    std::memset(positions + 3 * static_cast<long>(rowsRead), 0,
                sizeof(float) * kPositionColumns * static_cast<std::size_t>(particles - rowsRead));
  }
  return {rowsRead, true, snapshotRowsMessage(path, rowsRead, particles)};
}

void useSnapshotBlockBytes(std::size_t bytes) {
  blockBytes = bytes > 0 ? bytes : kDefaultBlockBytes;
}
