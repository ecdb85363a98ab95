// A small pool of worker threads, made on first use and kept for the life of the
// process: work that splits into numbered pieces runs on the workers and on the calling
// thread at once. The frame loop's thread is the only caller; no GL call runs here.
#pragma once

#include <functional>

// Threads that run pieces at once: the workers and the caller. One per processor this
// process may run on (its affinity mask, so taskset limits it), at least one.
int workerCount();

// Runs work(0) to work(pieces - 1), each once and in no fixed order, on the workers and
// the calling thread, and returns when every one has finished. One caller at a time.
void runPieces(int pieces, const std::function<void(int)>& work);
