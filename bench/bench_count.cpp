// The particle count (line feeds of the initial conditions) beside a getc loop.
#include "SnapshotFiles.h"
#include "data/RunFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const std::string& countFile() {
  static const std::string path = [] {
    const std::string p = benchFolder() + "/count.csv";
    writeSnapshotFile(p, 1000000);
    return p;
  }();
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

// One byte at a time through stdio.
void BM_GetcLoop(benchmark::State& state) {
  const std::string& path = countFile();
  long long lines = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    lines = 0;
    int c;
    while ((c = std::getc(f)) != EOF) lines += c == '\n';
    std::fclose(f);
    benchmark::DoNotOptimize(lines);
  }
  report(state, lines);
}

}  // namespace

BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetcLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
