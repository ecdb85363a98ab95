// One snapshot file read into particle positions.
#pragma once

#include <cstddef>
#include <string>

// What a snapshot read gives besides the positions.
struct SnapshotRead {
  int rows = 0;         // rows the file supplied; 0 when it cannot be opened
  bool opened = false;  // false when the path cannot be opened or is a folder
  std::string message;  // the open error or the row error, to print; empty when all is well
  std::string skipped = std::string();  // read as people write files: skipped lines said
};

struct TableLayout;

// Reads the snapshot file at path into positions (`particles` slots of x, y, z). Slots
// past the rows read are zeroed. With a layout the file is read as people write files
// (data/TableRows.h), and a row error is one line naming the file's rows and the bad row.
SnapshotRead readSnapshot(const char* path, int particles, float* positions,
                          const TableLayout* layout = nullptr);

// The same in its steps, for a caller that looks at the open file before reading it:
// the open (openDataFile, data/RunFolder.h), then the read of the open file, which
// closes it.
SnapshotRead readSnapshotFile(int fd, const char* path, int particles, float* positions,
                              const TableLayout* layout = nullptr);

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
