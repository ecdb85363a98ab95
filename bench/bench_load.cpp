// Snapshot load (read + scan + census) at 10k, 100k and 1M rows, beside a plain fscanf
// loop over the same file and the raw read + memchr line scan that bounds it.
#include "SnapshotFiles.h"
#include "app/ViewerState.h"
#include "data/Snapshot.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct BenchFile {
  std::string path;
  long bytes;
};

// The run folder of a given size: <folder>/<rows>/initial_conditions.csv.
const BenchFile& snapshotFile(int rows) {
  static std::map<int, BenchFile> files;
  auto found = files.find(rows);
  if (found != files.end()) return found->second;
  const std::string folder = benchFolder() + "/" + std::to_string(rows);
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/initial_conditions.csv";
  return files[rows] = BenchFile{path, writeSnapshotFile(path, rows)};
}

void report(benchmark::State& state, int rows, long bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}

// The viewer's loader, as the frame loop calls it.
void BM_LoadSnapshot(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  std::snprintf(dataFolder, sizeof dataFolder, "%s/%d", benchFolder().c_str(), rows);
  particleCount = rows;
  currentIteration = 1;
  std::vector<float> positions(3 * static_cast<size_t>(rows));
  for (auto _ : state) {
    innerCount = 0;
    outerCount = 0;
    benchmark::DoNotOptimize(loadSnapshotInto(positions.data()));
    benchmark::DoNotOptimize(innerCount + outerCount);
  }
  if (snapshotRowCount != rows) state.SkipWithError("the loader did not read every row");
  report(state, rows, file.bytes);
}

// One fscanf call a row into the positions, then the same census.
void BM_FscanfLoop(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  std::vector<float> positions(3 * static_cast<size_t>(rows));
  for (auto _ : state) {
    FILE* in = std::fopen(file.path.c_str(), "r");
    float discard[4];
    int rowsRead = 0;
    while (rowsRead < rows) {
      float* p = &positions[3 * static_cast<size_t>(rowsRead)];
      if (std::fscanf(in, "%f,%f,%f,%f,%f,%f,%f\n", &p[0], &p[1], &p[2], &discard[0],
                      &discard[1], &discard[2], &discard[3]) < 1)
        break;
      ++rowsRead;
    }
    std::fclose(in);
    int inner = 0, outer = 0;
    for (int i = 0; i < rowsRead; ++i) {
      const float* p = &positions[3 * static_cast<size_t>(i)];
      const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      inner += d < innerDistance;
      outer += d > outerDistance;
    }
    benchmark::DoNotOptimize(inner + outer);
  }
  report(state, rows, file.bytes);
}

// The limit: the whole file read into a reused page-aligned buffer, line feeds found.
void BM_ReadMemchr(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  const size_t capacity = (static_cast<size_t>(file.bytes) + 2 + 4095) / 4096 * 4096;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, capacity));
  for (auto _ : state) {
    const int fd = open(file.path.c_str(), O_RDONLY);
    size_t used = 0;
    ssize_t got;
    while ((got = read(fd, buffer + used, capacity - used)) > 0) used += got;
    close(fd);
    long lines = 0;
    for (const char* at = buffer; (at = static_cast<const char*>(
                                       std::memchr(at, '\n', buffer + used - at))) != nullptr;
         ++at)
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
  std::free(buffer);
  report(state, rows, file.bytes);
}

}  // namespace

BENCHMARK(BM_LoadSnapshot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfLoop)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemchr)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
