// The look for the next snapshot of a run that is still being written: one existence
// check, then a count of the file's complete rows that goes on where the last look
// stopped, so no byte is read twice and no look reads more than its budget.
#pragma once

#include <sys/types.h>

#include <cstddef>

// How far the rows of one snapshot file have been counted.
struct SnapshotProgress {
  int iteration = 0;  // iteration file counted so far; 0: none
  dev_t device = 0;   // that file, so that another one renamed over it starts afresh
  ino_t inode = 0;
  long long offset = 0;  // bytes counted
  long long rows = 0;    // line feeds in them: the rows known to be complete
};

enum class SnapshotCheck {
  missing,     // no such file yet
  incomplete,  // read to its end, fewer complete rows than particles so far
  counting,    // the budget ran out before the end: count on at the next look
  complete,    // at least `particles` complete rows
};

// Looks at iteration file `iteration` and counts at most budgetBytes more of its rows.
// A row is complete once its line feed is written.
SnapshotCheck checkSnapshotFile(int iteration, int particles, std::size_t budgetBytes,
                                SnapshotProgress& progress);
