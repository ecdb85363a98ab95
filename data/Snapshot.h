// One snapshot file read into particle positions, with the distance census.
#pragma once

#include <cstddef>

struct stat;

// Reads the snapshot of currentIteration into positions (particleCount slots of
// x, y, z), takes the census into innerCount and outerCount, prints the open or
// row error, sets snapshotRowCount and returns the rows read.
int loadSnapshotInto(float* positions);

// The loader in its steps, for a caller that looks at the open file before reading it.
// Opens a snapshot file; when that fails (or it is a folder), prints the open error,
// sets snapshotRowCount to 0 and returns -1. `info` (may be null) gets its status.
int openSnapshotFile(const char* path, struct stat* info);
// Reads an open snapshot file into positions as loadSnapshotInto does, and closes it.
int readSnapshotFile(int fd, const char* path, float* positions);
// Sets snapshotRowCount to rows and prints the row error when the file had too few.
void reportSnapshotRows(const char* path, int rows);

// A new block of particleCount positions filled by loadSnapshotInto; the caller frees
// it with std::free.
float* loadSnapshot();

// Adds the particles of the first `rows` slots that lie strictly inside innerDistance
// to innerCount and those strictly outside outerDistance to outerCount.
void takeCensus(const float* positions, int rows);

// For tests: the size of each read from the snapshot file (0: the default), so that
// small files cross many block ends.
void useSnapshotBlockBytes(std::size_t bytes);
