// The look for the next snapshot of a run that is still being written: one existence
// check, then a count of the file's complete rows that goes on where the last look
// stopped, so no byte is read twice and no look reads more than its budget.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "data/RunFolder.h"
#include "data/TableRows.h"

// How far the rows of one snapshot file have been counted.
struct SnapshotProgress {
  int iteration = 0;  // iteration file counted so far; 0: none
  dev_t device = 0;   // that file, so that another one renamed over it starts afresh
  ino_t inode = 0;
  long long offset = 0;          // bytes counted
  LineTally lines;               // their line feeds, as the particle count takes them
  long long sizeAtLastEnd = -1;  // offset when the last look read to the file's end
  // Files as people write them: their header and '#' lines are no rows.
  long long skippedLines = 0;  // such lines in the bytes counted
  bool preambleRead = false;   // the lines before the first row have been counted
  bool lineStart = true;       // only blanks since the last line feed counted
  BlankLines blanks;           // blank lines at the end so far, waiting for text
};

// Rows of the bytes counted so far that end in a line feed (blank lines after the last
// row are no rows, as in the particle count; nor are skipped header and '#' lines).
long long completeRows(const SnapshotProgress& progress);

enum class SnapshotCheck {
  missing,     // no such file yet
  incomplete,  // read to its end, fewer complete rows than particles so far
  counting,    // the budget ran out before the end: count on at the next look
  complete,    // at least `particles` complete rows, or all but a last one the writer left
};

// Looks at iteration file `iteration`, found at path, and counts at most budgetBytes more
// of its rows. With skipLines (a run named on the command line) the header and '#' lines
// are not counted, as countTableRows counts the particles.
// A row is complete once its line feed is written. A last row without one counts, as
// it does in the particle count, once the file has kept its size from one look to the
// next: the writer has stopped.
SnapshotCheck checkSnapshotFile(const char* path, int iteration, int particles,
                                std::size_t budgetBytes, SnapshotProgress& progress,
                                bool skipLines = false);
