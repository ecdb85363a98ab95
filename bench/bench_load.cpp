// Snapshot load (read + scan + census) at 10k, 100k and 1M rows, beside a plain fscanf
// loop over the same file and the raw read + memchr line scan that bounds it; the three
// in alternating rounds for their ratios, on files written whole and row by row, and on
// each number format that simulation codes write; and each kernel against the widest.
#include "ReadFloor.h"
#include "Rounds.h"
#include "SnapshotFiles.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/Snapshot.h"
#include "data/SnapshotCache.h"
#include "data/WorkerPool.h"
#include "data/scan/Kernels.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

struct BenchFile {
  std::string path;
  long bytes;
};

std::string runName(int rows, std::size_t pieceBytes, RowFormat format) {
  return std::to_string(rows) + "_" + std::to_string(pieceBytes) + "_" +
         std::to_string(static_cast<int>(format));
}

// The run folder of a given size and format, its file written in pieces of pieceBytes:
// <folder>/<rows>_<pieceBytes>_<format>/initial_conditions.csv.
const BenchFile& snapshotFile(int rows, std::size_t pieceBytes = kWholeSnapshotWrites,
                              RowFormat format = RowFormat::E6) {
  static std::map<std::string, BenchFile> files;
  const std::string name = runName(rows, pieceBytes, format);
  auto found = files.find(name);
  if (found != files.end()) return found->second;
  const std::string folder = benchFolder() + "/" + name;
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/initial_conditions.csv";
  return files[name] = BenchFile{path, writeSnapshotFile(path, rows, pieceBytes, format)};
}

void report(benchmark::State& state, int rows, long bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}

// Processor time of the whole process so far, ms: over a wall time, the cores kept busy.
double processCpuMs() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Points the viewer's state at the run of that file.
void useRun(int rows, std::size_t pieceBytes, RowFormat format = RowFormat::E6) {
  std::snprintf(dataFolder, sizeof dataFolder, "%s/%s", benchFolder().c_str(),
                runName(rows, pieceBytes, format).c_str());
  particleCount = rows;
  currentIteration = 1;
}

// The viewer's loader, as the frame loop calls it.
void loadRows(float* positions) {
  innerCount = 0;
  outerCount = 0;
  benchmark::DoNotOptimize(loadSnapshotInto(positions));
  benchmark::DoNotOptimize(innerCount + outerCount);
}

// One fscanf call a row into the positions, then the same census.
void fscanfRows(const BenchFile& file, int rows, float* positions) {
  FILE* in = std::fopen(file.path.c_str(), "r");
  float discard[4];
  int rowsRead = 0;
  while (rowsRead < rows) {
    float* p = &positions[3 * static_cast<size_t>(rowsRead)];
    if (std::fscanf(in, "%f,%f,%f,%f,%f,%f,%f\n", &p[0], &p[1], &p[2], &discard[0], &discard[1],
                    &discard[2], &discard[3]) < 1)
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

void BM_LoadSnapshot(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  useRun(rows, kWholeSnapshotWrites);
  std::vector<float> positions(3 * static_cast<size_t>(rows));
  for (auto _ : state) loadRows(positions.data());
  if (snapshotRowCount != rows) state.SkipWithError("the loader did not read every row");
  report(state, rows, file.bytes);
}

void BM_FscanfLoop(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  std::vector<float> positions(3 * static_cast<size_t>(rows));
  for (auto _ : state) fscanfRows(file, rows, positions.data());
  report(state, rows, file.bytes);
}

void BM_ReadMemchr(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const BenchFile& file = snapshotFile(rows);
  WholeFileBuffer buffer(file.bytes);
  for (auto _ : state) readMemchr(file.path, buffer);
  report(state, rows, file.bytes);
}

// The three back to back in each round, in turn order: fscanf_over_load and
// load_over_memchr are the median ratios of the rounds.
void loadVsBaselines(benchmark::State& state, int rows, std::size_t pieceBytes, RowFormat format) {
  const BenchFile& file = snapshotFile(rows, pieceBytes, format);
  useRun(rows, pieceBytes, format);
  std::vector<float> positions(3 * static_cast<size_t>(rows));
  WholeFileBuffer buffer(file.bytes);
  Rounds rounds;
  rounds.ratio("fscanf_over_load", {"fscanf"}, {"load"});
  rounds.ratio("load_over_memchr", {"load"}, {"memchr"});
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0: rounds.time("load", [&] { loadRows(positions.data()); }); break;
        case 1: rounds.time("fscanf", [&] { fscanfRows(file, rows, positions.data()); }); break;
        default: rounds.time("memchr", [&] { readMemchr(file.path, buffer); }); break;
      }
    }
    rounds.endRound();
    turn = (turn + 1) % 3;
  }
  if (snapshotRowCount != rows) state.SkipWithError("the loader did not read every row");
  rounds.report(state);
}

// Arguments: rows, and the size in KB of the writes that made the "%.6e" file.
void BM_LoadVsBaselines(benchmark::State& state) {
  loadVsBaselines(state, static_cast<int>(state.range(0)),
                  static_cast<std::size_t>(state.range(1)) * 1024, RowFormat::E6);
}

// Argument: the index of the number format in kRowFormats; 1M rows written whole.
void BM_FormatVsBaselines(benchmark::State& state) {
  const RowFormatInfo& info = kRowFormats[state.range(0)];
  state.SetLabel(info.name);
  loadVsBaselines(state, 1000000, kWholeSnapshotWrites, info.format);
}

// What the machine gives a burst of work on every core at this moment, in cores: the same
// fixed arithmetic, a few milliseconds of it, run once on this thread and then once on
// each thread of the pool at once. On a machine of its own it is the processor count; a
// virtual machine whose host is busy gives a short burst far fewer, and the parallel load
// can go no faster than the cores it is given.
double burstCores() {
  auto work = [] {
    double x = 1.0;
    for (int i = 0; i < 2000000; ++i) x = x * 1.0000001 + 1e-9;
    benchmark::DoNotOptimize(x);
  };
  const auto one = std::chrono::steady_clock::now();
  work();
  const auto all = std::chrono::steady_clock::now();
  const int threads = workerCount();
  runPieces(threads, [&](int) { work(); });
  const auto end = std::chrono::steady_clock::now();
  return threads * std::chrono::duration<double>(all - one).count() /
         std::chrono::duration<double>(end - all).count();
}

// The load on every processor this process may run on against the one-thread read +
// memchr of the same 1M-row file, the two in turns within each round, without fscanf's
// second a round, so that a figure under taskset (-c 8-11 for four cores) takes many
// rounds in the time one of BM_FormatVsBaselines takes. load_cpu_ms is the processor
// time of the process during a load: over load_ms, the cores it kept busy; burst_cores is
// the median of burstCores, taken once a round. Argument: the index of the number format
// in kRowFormats.
void BM_ParallelLoadVsMemchr(benchmark::State& state) {
  const RowFormatInfo& info = kRowFormats[state.range(0)];
  state.SetLabel(info.name);
  constexpr int kRows = 1000000;
  const BenchFile& file = snapshotFile(kRows, kWholeSnapshotWrites, info.format);
  useRun(kRows, kWholeSnapshotWrites, info.format);
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  WholeFileBuffer buffer(file.bytes);
  Rounds rounds;
  rounds.ratio("load_over_memchr", {"load"}, {"memchr"});
  std::vector<double> cpuMs, cores;
  int turn = 0;
  for (auto _ : state) {
    cores.push_back(burstCores());
    for (int k = 0; k < 2; ++k) {
      if ((turn + k) % 2 == 0) {
        const double before = processCpuMs();
        rounds.time("load", [&] { loadRows(positions.data()); });
        cpuMs.push_back(processCpuMs() - before);
      } else {
        rounds.time("memchr", [&] { readMemchr(file.path, buffer); });
      }
    }
    rounds.endRound();
    turn ^= 1;
  }
  if (snapshotRowCount != kRows) state.SkipWithError("the loader did not read every row");
  rounds.report(state);
  state.counters["load_cpu_ms"] = median(cpuMs);
  state.counters["burst_cores"] = median(cores);
}

// Every kernel that runs here against the widest, loading the same 1M-row file in turns
// within each round: <kernel>_over_<widest> is the median ratio of their loads. Argument:
// the index of the number format in kRowFormats.
void BM_KernelsVsWidest(benchmark::State& state) {
  const RowFormatInfo& info = kRowFormats[state.range(0)];
  state.SetLabel(info.name);
  constexpr int kRows = 1000000;
  snapshotFile(kRows, kWholeSnapshotWrites, info.format);
  useRun(kRows, kWholeSnapshotWrites, info.format);
  std::vector<const scan::Kernel*> kernels;
  for (std::size_t k = 0; k < scan::kernelCount(); ++k)
    if (scan::runsHere(scan::kernelAt(k))) kernels.push_back(&scan::kernelAt(k));
  const std::string widest = kernels.back()->name;
  Rounds rounds;
  for (const scan::Kernel* kernel : kernels)
    if (kernel->name != widest)
      rounds.ratio(kernel->name + ("_over_" + widest), {kernel->name}, {widest});
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kernels.size(); ++i) {
      const scan::Kernel* kernel = kernels[(turn + i) % kernels.size()];
      scan::useKernel(kernel);
      rounds.time(kernel->name, [&] { loadRows(positions.data()); });
      if (snapshotRowCount != kRows) state.SkipWithError("the loader did not read every row");
    }
    rounds.endRound();
    ++turn;
  }
  scan::useKernel(nullptr);
  rounds.report(state);
}

// A played run of four 1M-row snapshots, one new snapshot a frame, as the frame loop
// reads them (the kept snapshot, with or without the next one read in the background
// while the frame draws; the first of the four is never read ahead)
// against the plain load of the same files. The draw is a stand-in of drawMs that keeps no
// core busy, as a GPU's draw does; 0 takes it out. The two go in turns, in either order;
// playing_cpu_ms and load_cpu_ms are the process's processor time of each. Arguments:
// prefetch 0 or 1, drawMs.
void BM_PlaybackVsLoad(benchmark::State& state) {
  const bool prefetch = state.range(0) != 0;
  const auto draw = std::chrono::milliseconds(state.range(1));
  constexpr int kRows = 1000000, kSnapshots = 4;
  static std::vector<std::string> paths;
  if (paths.empty()) {
    const std::string folder = benchFolder() + "/playback";
    mkdir(folder.c_str(), 0700);
    for (int i = 0; i < kSnapshots; ++i) {
      paths.push_back(folder + "/iteration_" + std::to_string(i + 2) + ".csv");
      writeSnapshotFile(paths.back(), kRows, kWholeSnapshotWrites, RowFormat::E6);
      // Old time stamps, and over a second since the last change: settled reads.
      const struct timespec old[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
      utimensat(AT_FDCWD, paths.back().c_str(), old, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  std::vector<float> positions(3 * static_cast<size_t>(kRows));
  forgetKeptSnapshot();
  Rounds rounds;
  rounds.ratio("playing_over_load", {"playing"}, {"load"});
  int taken = 0;
  std::vector<double> cpuMs[2];  // of the playing and of the loads, a round each
  const auto timed = [&](const char* name, int which, auto&& work) {
    const double before = processCpuMs();
    rounds.time(name, work);
    cpuMs[which].push_back(processCpuMs() - before);
  };
  const auto playing = [&] {
    for (int i = 0; i < kSnapshots; ++i) {
      const KeptSnapshot shown = readKeptSnapshot(paths[i].c_str(), kRows);
      taken += shown.prefetched;
      benchmark::DoNotOptimize(shown.positions[0]);
      if (prefetch && i + 1 < kSnapshots) prefetchSnapshot(paths[i + 1].c_str(), kRows);
      std::this_thread::sleep_for(draw);
    }
  };
  const auto loads = [&] {
    for (int i = 0; i < kSnapshots; ++i) {
      benchmark::DoNotOptimize(readSnapshot(paths[i].c_str(), kRows, positions.data()).rows);
      std::this_thread::sleep_for(draw);
    }
  };
  bool playingFirst = true;  // the two in turn order, so that neither always runs second
  for (auto _ : state) {
    if (playingFirst) timed("playing", 0, playing);
    timed("load", 1, loads);
    if (!playingFirst) timed("playing", 0, playing);
    rounds.endRound();
    playingFirst = !playingFirst;
  }
  forgetKeptSnapshot();
  if (prefetch && taken == 0) state.SkipWithError("no snapshot was taken from a prefetch");
  rounds.report(state);
  state.counters["taken_per_round"] = static_cast<double>(taken) / state.iterations();
  state.counters["playing_cpu_ms"] = median(cpuMs[0]);
  state.counters["load_cpu_ms"] = median(cpuMs[1]);
  const double playingMs = state.counters["playing_ms"];
  state.counters["snapshots_per_s"] = playingMs > 0 ? 1000.0 * kSnapshots / playingMs : 0;
}

}  // namespace

BENCHMARK(BM_LoadSnapshot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfLoop)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemchr)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVsBaselines)
    ->ArgNames({"rows", "written_kb"})
    ->Args({1000000, kWholeSnapshotWrites / 1024})
    ->Args({1000000, kLineBufferedWrites / 1024})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatVsBaselines)
    ->ArgName("format")
    ->DenseRange(0, static_cast<int>(std::size(kRowFormats)) - 1)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParallelLoadVsMemchr)
    ->ArgName("format")
    ->DenseRange(0, static_cast<int>(std::size(kRowFormats)) - 1)
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_KernelsVsWidest)
    ->ArgName("format")
    ->DenseRange(0, static_cast<int>(std::size(kRowFormats)) - 1)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// 41 rounds: a round's ratio moves by up to 10 % on a busy host, and the median of 15 by 5 %.
BENCHMARK(BM_PlaybackVsLoad)
    ->ArgNames({"prefetch", "draw_ms"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ASTROLUME_KERNEL=NAME runs the batch read with that kernel of the table in place of the
// widest, as it does in the viewer (BM_KernelsVsWidest picks its own in turn).
int main(int argc, char** argv) {
  if (const char* problem = scan::kernelSettingProblem()) {
    std::fprintf(stderr, "bench_load: %s\n", problem);
    return 2;
  }
  std::printf("kernel: %s\n", scan::activeKernel().name);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
