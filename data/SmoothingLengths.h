// Smoothing lengths of a snapshot's particles: the distance from each particle to its
// k-th nearest neighbour, found with a k-d tree on all cores, exactly as a search of every
// pair finds it.
#pragma once

#include <vector>

// The distance from each of the `count` particles (x, y, z records) to its k-th nearest
// other particle, as SPH codes take a kernel's support radius. A particle with fewer than
// k others (or a position that is not finite) gets the distance to the farthest one it
// has, 0 when it has none. `threads` 0 runs on the worker pool (every core the process may
// use); another count on threads of its own.
std::vector<float> smoothingLengths(const float* positions, int count, int neighbours,
                                    int threads = 0);

// The same by comparing every pair, for checks on a few particles: the k-th nearest
// distance of particle `index` alone.
float bruteForceSmoothingLength(const float* positions, int count, int neighbours, int index);
