// One snapshot file read into particle positions.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "data/Census.h"

// What a snapshot read gives besides the positions.
struct SnapshotRead {
  int rows = 0;         // rows the file supplied; 0 when it cannot be opened
  bool opened = false;  // false when the path cannot be opened or is a folder
  std::string message;  // the open error or the row error, to print; empty when all is well
  std::string skipped = std::string();  // read as people write files: skipped lines said
  bool counted = false;  // a census was asked for, and `census` is that of the rows read
  Census census = Census();
};

struct TableLayout;

// Reads the snapshot file at path into positions (`particles` slots of x, y, z). Slots
// past the rows read are zeroed. With a layout the file is read as people write files
// (data/TableRows.h), and a row error is one line naming the file's rows and the bad row.
// With a census query, the census of the rows read comes with them: counted by the
// threads that read the rows, while the rows are in their caches.
SnapshotRead readSnapshot(const char* path, int particles, float* positions,
                          const TableLayout* layout = nullptr, const CensusQuery* census = nullptr);

// The same in its steps, for a caller that looks at the open file before reading it:
// the open (openDataFile, data/RunFolder.h), then the read of the open file, which
// closes it.
SnapshotRead readSnapshotFile(int fd, const char* path, int particles, float* positions,
                              const TableLayout* layout = nullptr,
                              const CensusQuery* census = nullptr);

// A snapshot read on the worker pool while its caller goes on (the read ahead of the
// next snapshot): started with the open file, and finished, on the caller's thread, when
// the snapshot is wanted. Its own piece buffers are kept from read to read.
class BackgroundSnapshotRead {
 public:
  BackgroundSnapshotRead();
  ~BackgroundSnapshotRead();  // finishes a read that runs
  BackgroundSnapshotRead(const BackgroundSnapshotRead&) = delete;
  BackgroundSnapshotRead& operator=(const BackgroundSnapshotRead&) = delete;

  // Starts reading the open file fd as readSnapshotFile does, into positions, which must
  // stay until finish; then after(what it gave), if given, in the background too: it runs
  // inside a job of the pool, so it must not start one (runPieces) itself. False when the
  // pool runs another job or a read runs here: then nothing started, and fd is the
  // caller's to close.
  bool start(int fd, const char* path, int particles, float* positions,
             const TableLayout* layout = nullptr,
             std::function<void(const SnapshotRead&)> after = nullptr,
             const CensusQuery* census = nullptr);
  bool running() const;  // started and not yet finished
  bool ready() const;    // finish would not wait (true when none runs)
  // Waits for the read, taking part in what is left of it, and gives what
  // readSnapshotFile would have given; the file is closed.
  SnapshotRead finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "Unable to open <path> \n": a snapshot file that cannot be opened.
std::string snapshotOpenError(const char* path);
// The row error of a file that supplied `rows` rows of `particles`; empty when it
// supplied them all.
std::string snapshotRowsMessage(const char* path, int rows, int particles);

// For tests: the size of each read from the snapshot file (0: the default), so that
// small files cross many block ends.
void useSnapshotBlockBytes(std::size_t bytes);
// For tests: cut every regular snapshot file into this many pieces read at once, however
// small (0: the default, by the file's size and the processors).
void useSnapshotPieces(int pieces);
