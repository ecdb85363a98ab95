// A small pool of worker threads, made on first use and kept for the life of the
// process: work that splits into numbered pieces runs on the workers and on the calling
// thread at once. No GL call runs here.
#pragma once

#include <functional>

// Threads that run pieces at once: the workers and the caller. One per processor this
// process may run on (its affinity mask, so taskset limits it), at least one.
int workerCount();

// Runs work(0) to work(pieces - 1), each once and in no fixed order, on the workers and
// the calling thread, and returns when every one has finished. Jobs run one at a time: a
// caller on another thread waits for the one that runs.
void runPieces(int pieces, const std::function<void(int)>& work);

// runPieces when no job runs; while one does (a read in the background, say), every
// piece runs on the calling thread instead of waiting for that job to end.
void runPiecesIfFree(int pieces, const std::function<void(int)>& work);
