// Following a run: what one look costs a frame when nothing new is there, what one
// frame's budget of counting a new 1M-row snapshot costs, and the whole snapshot taken
// in a frame's budget at a time beside the plain line count of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "SnapshotFiles.h"
#include "app/FollowRun.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/RunFolder.h"
#include "data/RunFollower.h"

namespace {

constexpr int kRows = 1000000;

// A run folder whose iteration file 2 holds 1M rows; file 3 is never written.
long followFolder() {
  static long bytes = 0;
  if (bytes == 0) {
    std::snprintf(dataFolder, sizeof dataFolder, "%s", benchFolder().c_str());
    bytes = writeSnapshotFile(iterationPath(2).text, kRows);
  }
  return bytes;
}

void BM_LookForAMissingSnapshot(benchmark::State& state) {
  followFolder();
  SnapshotProgress progress;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        checkSnapshotFile(iterationPath(3).text, 3, kRows, kFollowFrameBudget, progress));
}

// The most that counting a new snapshot adds to one frame.
void BM_OneFrameOfCounting(benchmark::State& state) {
  followFolder();
  SnapshotProgress progress;
  for (auto _ : state) {
    progress = SnapshotProgress{};
    benchmark::DoNotOptimize(
        checkSnapshotFile(iterationPath(2).text, 2, kRows, kFollowFrameBudget, progress));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFollowFrameBudget);
}

void BM_WholeSnapshotInFrameBudgets(benchmark::State& state) {
  const long bytes = followFolder();
  int frames = 0;
  for (auto _ : state) {
    SnapshotProgress progress;
    frames = 0;
    while (checkSnapshotFile(iterationPath(2).text, 2, kRows, kFollowFrameBudget, progress) ==
           SnapshotCheck::counting)
      ++frames;
    ++frames;
    if (completeRows(progress) != kRows) state.SkipWithError("wrong row count");
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The viewer's start-up line count of the same file: the speed to compare with.
void BM_CountLineFeedsOfTheSameFile(benchmark::State& state) {
  const long bytes = followFolder();
  for (auto _ : state) benchmark::DoNotOptimize(countLineFeeds(iterationPath(2).text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

BENCHMARK(BM_LookForAMissingSnapshot);
BENCHMARK(BM_OneFrameOfCounting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeSnapshotInFrameBudgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLineFeedsOfTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
