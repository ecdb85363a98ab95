// One snapshot file read into particle positions, with the distance census.
#pragma once

#include <cstddef>

// Reads the snapshot of currentIteration into positions (particleCount slots of
// x, y, z), takes the census into innerCount and outerCount, prints the open or
// row error, sets snapshotRowCount and returns the rows read.
int loadSnapshotInto(float* positions);

// A new block of particleCount positions filled by loadSnapshotInto; the caller frees
// it with std::free.
float* loadSnapshot();

// Adds the particles of the first `rows` slots that lie strictly inside innerDistance
// to innerCount and those strictly outside outerDistance to outerCount.
void takeCensus(const float* positions, int rows);

// For tests: the size of each read from the snapshot file (0: the default), so that
// small files cross many block ends.
void useSnapshotBlockBytes(std::size_t bytes);
