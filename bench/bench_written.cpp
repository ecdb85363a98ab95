// Files as people write them, at 1M rows: NumPy savetxt's default (%.18e, one space
// between values) read by the viewer's loader for a RUN_FOLDER, beside a plain fscanf loop
// over the same file; a comma file through that loader beside the strict one, to show
// that commas keep the fast path; and the velocities and masses of both files (colour by
// speed or mass, density) beside their positions. Each pair runs in alternating rounds
// for its ratio.
#include "Rounds.h"
#include "SnapshotFiles.h"
#include "data/Census.h"
#include "data/Snapshot.h"
#include "data/SnapshotColumns.h"
#include "data/TableRows.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;

// A savetxt-shaped file: fmt '%.18e', delimiter ' ', newline '\n', no header.
const std::string& numpyFile() {
  static const std::string path = [] {
    const std::string file = benchFolder() + "/numpy_initial_conditions.csv";
    FILE* out = std::fopen(file.c_str(), "w");
    std::mt19937 rng(12345);
    std::normal_distribution<double> position(0.0, 3.0);
    std::normal_distribution<double> velocity(0.0, 0.5);
    std::uniform_real_distribution<double> mass(0.5, 2.0);
    for (int i = 0; i < kRows; ++i)
      std::fprintf(out, "%.18e %.18e %.18e %.18e %.18e %.18e %.18e\n", position(rng), position(rng),
                   position(rng), velocity(rng), velocity(rng), velocity(rng), mass(rng));
    std::fclose(out);
    return file;
  }();
  return path;
}

// The "%.6e" comma file of the other load benchmarks.
const std::string& commaFile() {
  static const std::string path = [] {
    const std::string file = benchFolder() + "/comma_initial_conditions.csv";
    writeSnapshotFile(file, kRows);
    return file;
  }();
  return path;
}

// The viewer's load of a snapshot: the read, then the census.
void load(const std::string& path, const TableLayout* layout, std::vector<float>& positions) {
  const SnapshotRead read = readSnapshot(path.c_str(), kRows, positions.data(), layout);
  const Census census = takeCensus(positions.data(), read.rows, 1.0f, 5.0f);
  if (read.rows != kRows) std::abort();
  benchmark::DoNotOptimize(census.inner + census.outer);
}

// One fscanf call a row, the values parted by white space, then the same census.
void fscanfRows(const std::string& path, std::vector<float>& positions) {
  FILE* in = std::fopen(path.c_str(), "r");
  float discard[4];
  int rows = 0;
  while (rows < kRows) {
    float* p = &positions[3 * static_cast<size_t>(rows)];
    if (std::fscanf(in, "%f %f %f %f %f %f %f\n", &p[0], &p[1], &p[2], &discard[0], &discard[1],
                    &discard[2], &discard[3]) < 1)
      break;
    ++rows;
  }
  std::fclose(in);
  const Census census = takeCensus(positions.data(), rows, 1.0f, 5.0f);
  benchmark::DoNotOptimize(census.inner + census.outer);
}

// Two pieces of work back to back in each round, in turn order; `ratio` is the median
// of the rounds' first over second.
template <typename First, typename Second>
void alternate(benchmark::State& state, const char* ratio, const char* first, First firstWork,
               const char* second, Second secondWork) {
  Rounds rounds;
  rounds.ratio(ratio, {first}, {second});
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      if ((turn + k) % 2 == 0) {
        rounds.time(first, firstWork);
      } else {
        rounds.time(second, secondWork);
      }
    }
    rounds.endRound();
    turn ^= 1;
  }
  rounds.report(state);
}

void BM_SpacedVsFscanf(benchmark::State& state) {
  const std::string& path = numpyFile();
  const TableLayout layout = readTableLayout(path.c_str());
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  alternate(
      state, "fscanf_over_load", "fscanf", [&] { fscanfRows(path, positions); }, "load",
      [&] { load(path, &layout, positions); });
}

void BM_CommaLenientVsStrict(benchmark::State& state) {
  const std::string& path = commaFile();
  const TableLayout layout = readTableLayout(path.c_str());
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  alternate(
      state, "lenient_over_strict", "lenient", [&] { load(path, &layout, positions); }, "strict",
      [&] { load(path, nullptr, positions); });
}

// The velocities and masses of every row, as the first frame coloured by speed reads them.
void columns(const std::string& path, const TableLayout* layout, SnapshotData& data) {
  if (readSnapshotColumns(path.c_str(), kRows, &data, layout) != kRows) std::abort();
  benchmark::DoNotOptimize(data.masses.data());
}

void BM_ColumnsLenientVsStrict(benchmark::State& state) {
  const std::string& path = commaFile();
  const TableLayout layout = readTableLayout(path.c_str());
  SnapshotData data;
  alternate(
      state, "lenient_over_strict", "lenient", [&] { columns(path, &layout, data); }, "strict",
      [&] { columns(path, nullptr, data); });
}

void BM_SpacedColumnsVsLoad(benchmark::State& state) {
  const std::string& path = numpyFile();
  const TableLayout layout = readTableLayout(path.c_str());
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  SnapshotData data;
  alternate(
      state, "columns_over_load", "columns", [&] { columns(path, &layout, data); }, "load",
      [&] { load(path, &layout, positions); });
}

}  // namespace

BENCHMARK(BM_SpacedVsFscanf)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommaLenientVsStrict)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnsLenientVsStrict)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpacedColumnsVsLoad)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
