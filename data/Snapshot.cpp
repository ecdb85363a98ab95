// Snapshot loader: reads one particle file block by block into positions, and says in
// words what went wrong with it.
#include "data/Snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/FileBuffer.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"
#include "data/TableRows.h"
#include "data/WorkerPool.h"
#include "data/scan/Decimal.h"

namespace {

constexpr int kSnapshotColumns = 7;  // x, y, z, then four values the viewer ignores
constexpr int kPositionColumns = 3;

// Read size: a block and the rows parsed from it stay in the L2 cache, and the read
// buffer stays far below the file's size.
constexpr std::size_t kDefaultBlockBytes = 256 * 1024;
constexpr long kRefillMarginBytes = 256;  // text kept ahead of a row for the batch read
constexpr long kCutMarginBytes = 2;       // a scan ending this close to the read end may be cut
constexpr int kBlockRows = 1024;          // rows a batch read takes at most at a time

std::size_t blockBytes = kDefaultBlockBytes;  // changed by tests to cross many block ends

// A snapshot file read block by block. The text [at, dataEnd) is read and unscanned;
// *dataEnd is a NUL sentinel.
struct SnapshotStream {
  int fd;
  ReadBuffer* buffer;  // where the blocks are read
  long long offset;    // file offset of the next read; -1: read() from the file's own place
  const char* at;
  char* dataEnd;
  bool atEof;  // read() reported the end (or an error): no more text will come
};

// Moves the unscanned text so that it ends on a page boundary and reads the next block
// right after it, in the stream's buffer: read() into page-aligned memory costs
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
  const std::size_t from = tail > 0 ? static_cast<std::size_t>(s->at - s->buffer->data) : 0;
  char* const buffer = reserveReadBuffer(s->buffer, needed + readBytes, from + tail);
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
    got = s->offset < 0 ? read(s->fd, buffer + readAt, readBytes)
                        : pread(s->fd, buffer + readAt, readBytes, s->offset);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    s->atEof = true;
    got = 0;
  }
  if (s->offset >= 0) s->offset += got;
  s->dataEnd = buffer + readAt + got;
  *s->dataEnd = '\0';
}

// The read buffer of this thread's snapshot reads: a read in the background and the
// frame's own never share one.
ReadBuffer& snapshotBuffer() {
  thread_local ReadBuffer buffer;
  return buffer;
}

// Starts block reads of an open snapshot file: at its own place (offset -1), or from
// `offset` on with positioned reads, which leave the file's place alone.
void startSnapshotStream(int fd, ReadBuffer* buffer, long long offset, SnapshotStream* s) {
  s->fd = fd;
  s->buffer = buffer;
  s->offset = offset;
  static char empty[1] = {'\0'};
  s->at = s->dataEnd = empty;
  s->atEof = false;
}

// The file offset of a byte of a positioned stream's text.
long long offsetOf(const SnapshotStream& s, const char* p) { return s.offset - (s.dataEnd - p); }

// Moves a positioned stream past white space, reading on as needed: the place where
// fscanf would begin the next row's first value, wherever the last row ended.
void skipSpace(SnapshotStream* s) {
  for (;;) {
    while (s->at < s->dataEnd && scan::isSpace(static_cast<unsigned char>(*s->at))) ++s->at;
    if (s->at < s->dataEnd || s->atEof) return;
    readMore(s);
  }
}

// What reading a stretch of rows gave.
struct RowRun {
  int rows = 0;         // rows read
  bool ended = false;   // stopped at a row that converts nothing: the file's last row read
  long long stop = -1;  // file offset of the next row's first value (positioned streams)
};

// Reads rows of seven values from s, at most maxRows, three values a row into the space
// that room(row, count) gives for rows [row, row + count) of this run; a positioned
// stream stops before the first row whose first value lies at or past the file offset
// stopAt (-1: none). Rows are parsed straight into place: a slot past the rows read may
// have been written (the caller zeroes those), and a row read again after more text
// came is written again in full.
template <class Room>
RowRun readRows(SnapshotStream* s, int maxRows, long long stopAt, Room&& room) {
  RowRun run;
  while (run.rows < maxRows) {
    // The batch read wants some text ahead; fetch it before it runs short.
    if (!s->atEof && s->dataEnd - s->at < kRefillMarginBytes) {
      readMore(s);
      continue;
    }
    const char* plainEnd = s->dataEnd;
    if (stopAt >= 0) {
      skipSpace(s);
      if (!s->atEof && s->dataEnd - s->at < kRefillMarginBytes) continue;
      const long long left = stopAt - offsetOf(*s, s->at);
      if (left <= 0) break;
      // The batch read takes no row past the stop: the next stretch's first.
      if (left < s->dataEnd - s->at) plainEnd = s->at + left;
    }
    // The common rows in one go, then the next row (if any is left) the general way.
    const int wanted = std::min(kBlockRows, maxRows - run.rows);
    float* const slots = room(run.rows, wanted);
    const int plain = scanPlainRows(&s->at, plainEnd, kSnapshotColumns, wanted, slots);
    if (plain > 0) {
      run.rows += plain;
      continue;
    }
    const char* rowStart = s->at;
    const int got = scanRow(&s->at, s->dataEnd, kSnapshotColumns, kPositionColumns, slots);
    // A scan that reached the end of what was read may have seen a cut row (a number,
    // a comma's continuation or a white-space run goes on in the next block): read
    // more and scan the same row again, which gives fscanf's result on the whole text.
    if (!s->atEof && s->dataEnd - s->at <= kCutMarginBytes) {
      s->at = rowStart;
      readMore(s);
      continue;
    }
    if (got < 1) {
      run.ended = true;
      break;
    }
    // A row that converts fewer than three values keeps 0 for the coordinates it lacks.
    for (int i = got; i < kPositionColumns; ++i) slots[i] = 0.0f;
    ++run.rows;
  }
  if (s->offset >= 0) run.stop = offsetOf(*s, s->at);
  return run;
}

// Room for rows straight in the caller's slots, from row `first` on.
auto slotsFrom(float* positions, int first) {
  return [positions, first](int row, int) {
    return positions + kPositionColumns * (static_cast<long>(first) + row);
  };
}

// A snapshot read on every core: the file is cut into pieces at line feeds, each piece's
// rows are read on a thread of the pool, and each piece is placed in file order as soon
// as every piece before it is: the thread that finds it next in line copies its rows to
// their final place while the others still read. The first piece's rows go there
// straight away. Where a row crosses a cut (its values go on over a line feed), the
// piece before ends past the next one's start, and the rest of the file is read on one
// thread from where it ended: the rows and the row error are always those of the
// one-thread read.
constexpr long long kDefaultPieceBytes = 1 << 20;  // the least text worth a piece of its own
constexpr int kPiecesPerWorker = 4;                // pieces a thread: a slow one holds up less

int piecesWanted = 0;  // tests: this many pieces for any regular file (0: by its size)

// Rows of a piece, three values each, parsed straight into it. Kept from load to load
// and grown only when a piece needs more, so that no load after the first takes a page
// fault on it.
struct PieceRows {
  std::unique_ptr<float[]> values;
  long capacity = 0;  // rows

  float* room(int row, int count) {
    const long needed = static_cast<long>(row) + count;
    if (needed > capacity) {
      const long grown = std::max(needed, capacity + capacity / 2);
      std::unique_ptr<float[]> more(new float[kPositionColumns * static_cast<std::size_t>(grown)]);
      if (row > 0) std::memcpy(more.get(), values.get(), sizeof(float) * kPositionColumns * row);
      values = std::move(more);
      capacity = grown;
    }
    return values.get() + kPositionColumns * static_cast<long>(row);
  }
};

struct Piece {
  long long start = 0;  // file offset of its first row's first value
  PieceRows rows;       // the rows of a piece after the first, which goes straight in place
  RowRun run;
  Census census;      // of every row of run, when the read takes one
  bool read = false;  // its rows are read (set under the join's lock)
};

// The file offset where a row may begin at a cut near `nominal`: past the first line
// feed from nominal - 1 on and the white space after it (the end of the file if none).
long long rowStartNear(int fd, long long nominal) {
  char text[4096];
  long long at = nominal - 1;
  bool lineFed = false;
  for (;;) {
    const ssize_t got = pread(fd, text, sizeof text, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return at;
    for (ssize_t i = 0; i < got; ++i, ++at) {
      if (!lineFed) {
        lineFed = text[i] == '\n';
      } else if (!scan::isSpace(static_cast<unsigned char>(text[i]))) {
        return at;
      }
    }
  }
}

// Where the pieces read so far go: the first `placed` pieces follow on from each other
// and hold `total` rows, until `closed` (every slot filled, the file's last row read,
// or a row over a cut, when the one-thread read takes over at `rest`).
struct Join {
  std::mutex lock;
  int placed = 0;
  int total = 0;
  bool closed = false;
  long long rest = -1;
};

// One read of a regular file in pieces.
struct PiecedRead {
  int fd = -1;
  long long size = 0;  // the file's size when the read began
  int count = 0;       // pieces
  int most = 0;        // slots
  float* positions = nullptr;
  std::vector<Piece>* pieces = nullptr;  // count of them, or more
  Join join;
  const CensusQuery* query = nullptr;   // the census to take of the rows placed, if any
  std::atomic<int> inner{0}, outer{0};  // the census of the rows placed so far
};

// Marks piece k read and places every piece that is now next in line; returns the
// pieces this thread is to copy, as [first, end) of the pieces, and their first rows.
struct Placing {
  int first = 0, end = 0;
  std::vector<int> firstRow;
};
Placing placeRead(PiecedRead& r, int k) {
  std::vector<Piece>& pieces = *r.pieces;
  Join& join = r.join;
  Placing mine;
  const std::lock_guard<std::mutex> hold(join.lock);
  pieces[k].read = true;
  mine.first = mine.end = join.placed;
  while (!join.closed && join.placed < r.count && pieces[join.placed].read) {
    const int j = join.placed;
    const Piece& piece = pieces[j];
    if (j > 0 && pieces[j - 1].run.stop != piece.start) {
      join.rest = pieces[j - 1].run.stop;
      join.closed = true;
      break;
    }
    mine.firstRow.push_back(join.total);
    join.total += std::min(piece.run.rows, r.most - join.total);
    join.placed = mine.end = j + 1;
    if (join.total == r.most || piece.run.ended) join.closed = true;
  }
  return mine;
}

// Whether the open file fd is worth reading in pieces; if so, sets r up for it with
// the piece list given, which it grows to the count.
bool planPieces(int fd, int particles, float* positions, const CensusQuery* query,
                std::vector<Piece>* pieces, PiecedRead* r) {
  struct stat st;
  if (particles <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const long long size = static_cast<long long>(st.st_size);
  long long count = piecesWanted;
  if (count == 0) {
    const int workers = workerCount();
    count = workers > 1 ? std::min<long long>(size / kDefaultPieceBytes, kPiecesPerWorker * workers)
                        : 0;
  }
  if (count < 2) return false;
  r->fd = fd;
  r->size = size;
  r->count = static_cast<int>(count);
  r->most = particles;
  r->positions = positions;
  r->query = query;
  r->pieces = pieces;
  if (static_cast<int>(pieces->size()) < r->count)
    pieces->resize(static_cast<std::size_t>(r->count));
  for (int k = 0; k < r->count; ++k) (*pieces)[k].read = false;
  return true;
}

// Reads piece k of r and copies to their place the pieces that are now next in line.
void readPiece(PiecedRead& r, int k) {
  std::vector<Piece>& pieces = *r.pieces;
  Piece& piece = pieces[k];
  const long long size = r.size;
  const int n = r.count;
  // Each piece finds its own ends: piece k's end is piece k + 1's start, found the same
  // way from the same place.
  piece.start = k == 0 ? 0 : rowStartNear(r.fd, k * size / n);
  const long long end = k + 1 < n ? rowStartNear(r.fd, (k + 1) * size / n) : -1;
  SnapshotStream stream;
  startSnapshotStream(r.fd, &snapshotBuffer(), piece.start, &stream);
  if (k == 0) {
    piece.run = readRows(&stream, r.most, end, slotsFrom(r.positions, 0));
  } else {
    piece.run = readRows(&stream, r.most, end,
                         [&piece](int row, int count) { return piece.rows.room(row, count); });
  }
  if (r.query != nullptr && piece.run.rows > 0)
    piece.census =
        countCensus(k == 0 ? r.positions : piece.rows.values.get(), piece.run.rows, *r.query);
  const Placing mine = placeRead(r, k);
  Census placed;
  for (int j = mine.first; j < mine.end; ++j) {
    const int firstRow = mine.firstRow[j - mine.first];
    const int taken = std::min(pieces[j].run.rows, r.most - firstRow);
    // A piece that took no rows may hold no buffer, and memcpy from null is undefined.
    if (taken <= 0) continue;
    float* const to = r.positions + 3 * static_cast<long>(firstRow);
    // The first piece is in place.
    if (j > 0)
      std::memcpy(to, pieces[j].rows.values.get(),
                  sizeof(float) * 3 * static_cast<std::size_t>(taken));
    // A piece cut short by the last slot is counted again for the rows it gives.
    if (r.query != nullptr)
      placed += taken == pieces[j].run.rows ? pieces[j].census : countCensus(to, taken, *r.query);
  }
  r.inner += placed.inner;
  r.outer += placed.outer;
}

// After every piece of r is read: the rest of the file on this thread where a row
// crossed a cut. Returns the rows read and their census, when one is taken.
int readRest(PiecedRead& r, Census* census) {
  int total = r.join.total;
  census->inner = r.inner;
  census->outer = r.outer;
  if (r.join.rest >= 0) {
    SnapshotStream stream;
    startSnapshotStream(r.fd, &snapshotBuffer(), r.join.rest, &stream);
    const int rest = readRows(&stream, r.most - total, -1, slotsFrom(r.positions, total)).rows;
    if (r.query != nullptr)
      *census += countCensus(r.positions + 3 * static_cast<long>(total), rest, *r.query);
    total += rest;
  }
  return total;
}

std::vector<Piece> framePieces;  // kept: the row lists' memory is reused from load to load
std::mutex framePiecesLock;      // reads of the frame's pieces on several threads take turns

// Reads the open regular file fd in pieces on the pool when it is worth it; false when
// it is not (then nothing was read).
bool readInPieces(int fd, int particles, float* positions, const CensusQuery* query, int* rowsRead,
                  Census* census) {
  const std::lock_guard<std::mutex> hold(framePiecesLock);
  PiecedRead r;
  if (!planPieces(fd, particles, positions, query, &framePieces, &r)) return false;
  runPieces(r.count, [&r](int k) { readPiece(r, k); });
  *rowsRead = readRest(r, census);
  return true;
}

// Slots the file did not supply hold no particle: the census skips them, the renderer
// draws only the rows read, and they are zeroed, not garbage.
void clearUnreadSlots(float* positions, int rowsRead, int particles) {
  if (rowsRead < particles) {
    std::memset(positions + 3 * static_cast<long>(rowsRead), 0,
                sizeof(float) * kPositionColumns * static_cast<std::size_t>(particles - rowsRead));
  }
}

// A snapshot read as people write files: its row error is one line, without "Press W".
SnapshotRead readTableSnapshot(int fd, const char* path, int particles, float* positions,
                               const TableLayout& layout) {
  const TableRead read = readTableFile(fd, layout, particles, positions);
  clearUnreadSlots(positions, read.rows, particles);
  std::string message;
  if (read.rows < particles) message = shortFileText(path, read, particles) + "\n";
  return {read.rows, true, message, skippedLinesText(path, read.skippedLines)};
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

SnapshotRead readSnapshot(const char* path, int particles, float* positions,
                          const TableLayout* layout, const CensusQuery* census) {
  const int fd = openDataFile(path, nullptr);
  if (fd < 0) return {0, false, snapshotOpenError(path), ""};
  return readSnapshotFile(fd, path, particles, positions, layout, census);
}

namespace {

// The read of an open file on this thread alone, which closes it; then the census, if
// one is asked for.
SnapshotRead readOnThisThread(int fd, const char* path, int particles, float* positions,
                              const TableLayout* layout, const CensusQuery* census) {
  SnapshotRead read;
  if (layout != nullptr) {
    read = readTableSnapshot(fd, path, particles, positions, *layout);
  } else {
    // Reading stops once every slot is filled: later rows would not be stored anyway.
    SnapshotStream stream;
    startSnapshotStream(fd, &snapshotBuffer(), -1, &stream);
    const int rowsRead = readRows(&stream, particles, -1, slotsFrom(positions, 0)).rows;
    close(fd);
    clearUnreadSlots(positions, rowsRead, particles);
    read = {rowsRead, true, snapshotRowsMessage(path, rowsRead, particles), ""};
  }
  if (census != nullptr) {
    read.counted = true;
    read.census = takeCensus(positions, read.rows, *census);
  }
  return read;
}

// What a read of rows found in pieces gives, once the file is closed.
SnapshotRead piecedResult(const char* path, int particles, float* positions, int rowsRead,
                          const CensusQuery* query, const Census& census) {
  clearUnreadSlots(positions, rowsRead, particles);
  return {rowsRead,
          true,
          snapshotRowsMessage(path, rowsRead, particles),
          "",
          query != nullptr,
          query != nullptr ? census : Census()};
}

}  // namespace

SnapshotRead readSnapshotFile(int fd, const char* path, int particles, float* positions,
                              const TableLayout* layout, const CensusQuery* census) {
  int rowsRead = 0;
  Census counted;
  if (layout != nullptr || !readInPieces(fd, particles, positions, census, &rowsRead, &counted))
    return readOnThisThread(fd, path, particles, positions, layout, census);
  close(fd);
  return piecedResult(path, particles, positions, rowsRead, census, counted);
}

struct BackgroundSnapshotRead::State {
  std::vector<Piece> pieces;           // its own, kept from read to read
  std::unique_ptr<PiecedRead> pieced;  // made anew for each read in pieces
  bool inPieces = false;
  int fd = -1;
  std::string path;
  int particles = 0;
  float* positions = nullptr;
  const TableLayout* layout = nullptr;
  bool counting = false;  // a census is taken, for `query`
  CensusQuery query;
  std::function<void(const SnapshotRead&)> after;  // the caller's work once it is read
  std::atomic<int> piecesLeft{0};  // the piece that brings it to 0 completes the read
  SnapshotRead result;
  std::uint64_t job = 0;  // the pool's job; 0 when none was started

  // What is left once every piece is read, on the thread of the last: the rest where a
  // row crossed a cut, and the caller's own work after the read.
  void complete() {
    const CensusQuery* census = counting ? &query : nullptr;
    if (inPieces) {
      Census counted;
      const int rowsRead = readRest(*pieced, &counted);
      close(fd);
      result = piecedResult(path.c_str(), particles, positions, rowsRead, census, counted);
    } else {
      result = readOnThisThread(fd, path.c_str(), particles, positions, layout, census);
    }
    if (after) after(result);
  }
};

BackgroundSnapshotRead::BackgroundSnapshotRead() : state_(new State) {}

BackgroundSnapshotRead::~BackgroundSnapshotRead() {
  if (running()) finish();
}

bool BackgroundSnapshotRead::start(int fd, const char* path, int particles, float* positions,
                                   const TableLayout* layout,
                                   std::function<void(const SnapshotRead&)> after,
                                   const CensusQuery* census) {
  if (running()) return false;
  State& s = *state_;
  s.counting = census != nullptr;
  if (census != nullptr) s.query = *census;
  s.fd = fd;
  s.path = path;
  s.particles = particles;
  s.positions = positions;
  s.layout = layout;
  s.after = std::move(after);
  s.pieced = std::make_unique<PiecedRead>();
  s.inPieces =
      layout == nullptr && planPieces(fd, particles, positions, s.counting ? &s.query : nullptr,
                                      &s.pieces, s.pieced.get());
  const int count = s.inPieces ? s.pieced->count : 1;
  s.piecesLeft = count;
  State* read = &s;
  s.job = startPieces(count, [read](int k) {
    if (read->inPieces) readPiece(*read->pieced, k);
    if (read->piecesLeft.fetch_sub(1) == 1) read->complete();
  });
  return s.job != 0;
}

bool BackgroundSnapshotRead::running() const { return state_->job != 0; }

bool BackgroundSnapshotRead::ready() const { return piecesEnded(state_->job); }

SnapshotRead BackgroundSnapshotRead::finish() {
  State& s = *state_;
  if (s.job == 0) return {};
  ::finishPieces(s.job);
  s.job = 0;
  return std::move(s.result);
}

void useSnapshotBlockBytes(std::size_t bytes) {
  blockBytes = bytes > 0 ? bytes : kDefaultBlockBytes;
}

void useSnapshotPieces(int pieces) { piecesWanted = pieces; }
