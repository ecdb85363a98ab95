// A small pool of worker threads, made on first use and kept for the life of the
// process: work that splits into numbered pieces runs on the workers and on the calling
// thread at once, or on the workers alone while the caller goes on. No GL call runs here.
#pragma once

#include <cstdint>
#include <functional>

// Threads that run pieces at once: the workers and the caller. One per processor this
// process may run on (its affinity mask, so taskset limits it), at least one.
int workerCount();

// Runs work(0) to work(pieces - 1), each once and in no fixed order, on the workers and
// the calling thread, and returns when every one has finished. Jobs run one at a time: a
// caller on another thread waits for the one that runs, taking its pieces meanwhile.
void runPieces(int pieces, const std::function<void(int)>& work);

// runPieces when no job runs; while one does (a read in the background, say), every
// piece runs on the calling thread instead of waiting for that job to end.
void runPiecesIfFree(int pieces, const std::function<void(int)>& work);

// Starts work(0) to work(pieces - 1) on the workers alone and returns at once with the
// job's number, or 0 when no job can start now (another runs); then nothing runs. There is
// a worker for it even on one processor. The job ends when its last piece does.
std::uint64_t startPieces(int pieces, std::function<void(int)> work);

// Whether the started job `job` has ended (0, no job: true).
bool piecesEnded(std::uint64_t job);

// Runs what is left of the started job `job` on the calling thread too, and returns when
// it has ended.
void finishPieces(std::uint64_t job);
