// Snapshot loader: reads the particle file of the current iteration block by block
// into positions and counts the particles inside the inner and outside the outer
// census radius.
#include "data/Snapshot.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ViewerState.h"
#include "data/FileBuffer.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"

namespace {

constexpr int kSnapshotColumns = 7;  // x, y, z, then four values the viewer ignores
constexpr int kPositionColumns = 3;
// Set bits of each 4-bit compare mask (no popcount instruction on baseline x86-64).
constexpr int kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Read size: a block and the rows parsed from it stay in the L2 cache, and the read
// buffer stays far below the file's size.
constexpr std::size_t kDefaultBlockBytes = 256 * 1024;
constexpr long kRefillMarginBytes = 256;  // text kept ahead of a row for the batch read
constexpr long kCutMarginBytes = 2;       // a scan ending this close to the read end may be cut
constexpr int kCensusRows = 1024;         // rows parsed and counted locally before the copy out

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

void takeCensus(const float* positions, int rows) {
  int i = 0;
#if defined(__SSE2__)
  // Four particles at a time: the same float products, sums and correctly rounded
  // square roots as the scalar loop below, so the counts are the same.
  const __m128 inner = _mm_set1_ps(innerDistance);
  const __m128 outer = _mm_set1_ps(outerDistance);
  for (; i + 4 <= rows; i += 4) {
    const float* p = positions + 3 * i;
    const __m128 a = _mm_loadu_ps(p);                                  // x0 y0 z0 x1
    const __m128 b = _mm_loadu_ps(p + 4);                              // y1 z1 x2 y2
    const __m128 c = _mm_loadu_ps(p + 8);                              // z2 x3 y3 z3
    const __m128 t1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));   // x2 y2 z2 x3
    const __m128 t2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));   // y0 z0 y1 z1
    const __m128 t3 = _mm_shuffle_ps(t1, c, _MM_SHUFFLE(3, 2, 1, 1));  // y2 y2 y3 z3
    const __m128 t4 = _mm_shuffle_ps(t1, c, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 z3 z3
    const __m128 x = _mm_shuffle_ps(a, t1, _MM_SHUFFLE(3, 0, 3, 0));
    const __m128 y = _mm_shuffle_ps(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z = _mm_shuffle_ps(t2, t4, _MM_SHUFFLE(2, 0, 3, 1));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 d = _mm_sqrt_ps(sum);
    // Ordered compares: false for NaN, as the scalar ones.
    innerCount += kBitsSet[_mm_movemask_ps(_mm_cmplt_ps(d, inner))];
    outerCount += kBitsSet[_mm_movemask_ps(_mm_cmpgt_ps(d, outer))];
  }
#endif
  for (; i < rows; ++i) {
    const float x = positions[3 * i];
    const float y = positions[3 * i + 1];
    const float z = positions[3 * i + 2];
    const float d = std::sqrt(x * x + y * y + z * z);
    // Strict on both sides; a NaN distance fails both tests.
    if (d < innerDistance) ++innerCount;
    if (d > outerDistance) ++outerCount;
  }
}

int openSnapshotFile(const char* path, struct stat* info) {
  const int fd = openDataFile(path, info);
  if (fd < 0) {
    std::printf("Unable to open %s \n", path);
    snapshotRowCount = 0;
  }
  return fd;
}

void reportSnapshotRows(const char* path, int rows) {
  snapshotRowCount = rows;
  if (rows < particleCount) {
    std::printf("ERROR - %s: row %d - Press W to resume \n", path, rows + 1);
  }
}

int loadSnapshotInto(float* positions) {
  const DataPath path = snapshotPath(currentIteration);
  const int fd = openSnapshotFile(path.text, nullptr);
  return fd < 0 ? 0 : readSnapshotFile(fd, path.text, positions);
}

int readSnapshotFile(int fd, const char* path, float* positions) {
  SnapshotStream stream;
  startSnapshotStream(fd, &stream);
  // Rows are parsed into a small local block, counted there and copied out whole, so
  // the slots (which may be mapped GL memory) are only ever written. Reading stops once
  // every slot is filled: later rows would not be stored anyway.
  float block[kPositionColumns * kCensusRows];
  int rowsRead = 0;
  int inBlock = 0;
  const auto flush = [&] {
    takeCensus(block, inBlock);
    std::memcpy(positions + kPositionColumns * static_cast<long>(rowsRead), block,
                sizeof(float) * kPositionColumns * static_cast<std::size_t>(inBlock));
    rowsRead += inBlock;
    inBlock = 0;
  };
  while (rowsRead + inBlock < particleCount) {
    // The batch read wants some text ahead; fetch it before it runs short.
    if (!stream.atEof && stream.dataEnd - stream.at < kRefillMarginBytes) {
      readMore(&stream);
      continue;
    }
    // The common rows in one go, then the next row (if any is left) the general way.
    const int room = std::min(kCensusRows - inBlock, particleCount - rowsRead - inBlock);
    const int plain = scanPlainRows(&stream.at, stream.dataEnd, kSnapshotColumns, room,
                                    block + kPositionColumns * inBlock);
    if (plain > 0) {
      inBlock += plain;
      if (inBlock == kCensusRows) flush();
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
    if (++inBlock == kCensusRows) flush();
  }
  flush();
  close(stream.fd);
  // Slots the file did not supply hold no particle: the census skips them, the
  // renderer draws only snapshotRowCount slots, and they are zeroed, not garbage.
  if (rowsRead < particleCount) {
    std::memset(
        positions + 3 * static_cast<long>(rowsRead), 0,
        sizeof(float) * kPositionColumns * static_cast<std::size_t>(particleCount - rowsRead));
  }
  reportSnapshotRows(path, rowsRead);
  return rowsRead;
}

void useSnapshotBlockBytes(std::size_t bytes) {
  blockBytes = bytes > 0 ? bytes : kDefaultBlockBytes;
}

float* loadSnapshot() {
  const std::size_t slots = particleCount > 0 ? static_cast<std::size_t>(particleCount) : 1;
  float* positions = static_cast<float*>(std::malloc(slots * kPositionColumns * sizeof(float)));
  if (positions == nullptr) {
    snapshotRowCount = 0;
    return nullptr;
  }
  loadSnapshotInto(positions);
  return positions;
}
