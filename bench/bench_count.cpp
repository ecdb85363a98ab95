// The particle count (rows of the initial conditions, from their line feeds) beside a
// getc loop: each on its own, and the two in alternating rounds for their ratio.
#include "Rounds.h"
#include "SnapshotFiles.h"
#include "app/RunData.h"
#include "data/RunFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// 1M rows, written in pieces of pieceBytes.
const std::string& countFile(std::size_t pieceBytes = kWholeSnapshotWrites) {
  static std::map<std::size_t, std::string> files;
  std::string& path = files[pieceBytes];
  if (path.empty()) {
    path = benchFolder() + "/count_" + std::to_string(pieceBytes) + ".csv";
    writeSnapshotFile(path, 1000000, pieceBytes);
  }
  return path;
}

long fileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  std::fseek(f, 0, SEEK_END);
  const long bytes = std::ftell(f);
  std::fclose(f);
  return bytes;
}

void report(benchmark::State& state, long long lines) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes(countFile()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
}

void BM_CountLineFeeds(benchmark::State& state) {
  const std::string& path = countFile();  // written before the timing starts
  long long lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = countLineFeeds(path.c_str()));
  if (lines != 1000000) state.SkipWithError("wrong line count");
  report(state, lines);
}

// The particle count as the viewer takes it: rows, with the blank tail walked back.
void BM_CountRows(benchmark::State& state) {
  const std::string& path = countFile();
  long long rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = countRows(path.c_str()));
  if (rows != 1000000) state.SkipWithError("wrong row count");
  report(state, rows);
}

// One byte at a time through stdio.
long long getcLineFeeds(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  long long lines = 0;
  int c;
  while ((c = std::getc(f)) != EOF) lines += c == '\n';
  std::fclose(f);
  return lines;
}

void BM_GetcLoop(benchmark::State& state) {
  const std::string& path = countFile();
  long long lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = getcLineFeeds(path));
  report(state, lines);
}

// Both, back to back in each round (in turn first): getc_over_count is the median
// ratio of the rounds. The argument is the size in KB of the writes that made the file.
void BM_CountVsGetc(benchmark::State& state) {
  const std::string& path = countFile(static_cast<std::size_t>(state.range(0)) * 1024);
  Rounds rounds;
  rounds.ratio("getc_over_count", {"getc"}, {"count"});
  long long counted = 0, stepped = 0;
  bool countFirst = true;
  for (auto _ : state) {
    const auto count = [&] { counted = countLineFeeds(path.c_str()); };
    const auto getc = [&] { stepped = getcLineFeeds(path); };
    if (countFirst) {
      rounds.time("count", count);
      rounds.time("getc", getc);
    } else {
      rounds.time("getc", getc);
      rounds.time("count", count);
    }
    rounds.endRound();
    countFirst = !countFirst;
  }
  if (counted != stepped) state.SkipWithError("the two counts differ");
  rounds.report(state);
}

}  // namespace

BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetcLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountVsGetc)
    ->ArgName("written_kb")
    ->Arg(kWholeSnapshotWrites / 1024)
    ->Arg(kLineBufferedWrites / 1024)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
