// GADGET-layout HDF5 snapshots against the CSV loader on the same 1M particles (an
// astrolume-sim Plummer sphere): the coordinates from a contiguous dataset and from
// gzip-chunked ones, all of a snapshot's datasets, and a --max-particles stride over each.
// Every figure is timed in the same rounds as the CSV load, and read as its ratio to it.
// Those are the reader's own costs, in this process. The viewer reads each snapshot in a
// child process: BM_IsolatedVsInProcess times those reads (the product's path, whose
// coordinates_isolated_over_csv is the figure to hold to 0.3, and gzip_isolated_over_csv
// beside it) against the same reads here and the CSV load, and a child that does nothing,
// with this process as it is and holding a gigabyte more (a fork copies the page tables of
// all a process holds). The value read last is held while the next is read, as the viewer
// holds the snapshot shown.
#include "Rounds.h"
#include "SnapshotFiles.h"
#include "data/ChildRun.h"
#include "data/Snapshot.h"
#include "data/hdf5/GadgetSnapshot.h"
#include "tools/sim/GadgetFile.h"
#include "tools/sim/InitialConditions.h"
#include "tools/sim/RunWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kParticles = 1000000;
constexpr int kGzipChunkRows = 65536;  // rows a chunk, as codes commonly choose
constexpr long long kStrideParticles = kParticles / 10;

struct Files {
  std::string csv, contiguous, gzip;
};

// The same particles as a CSV snapshot and as two HDF5 files, written once.
const Files& files() {
  static const Files made = [] {
    startGadgetReader();  // as the viewer does, while this process is small
    const Particles p = makeScene(Scene::plummer, kParticles, 1);
    Files f{benchFolder() + "/initial_conditions.csv", benchFolder() + "/plain_000.hdf5",
            benchFolder() + "/gzip_000.hdf5"};
    std::ofstream(f.csv, std::ios::binary) << snapshotText(p);
    std::string error;
    if (!writeGadgetFile(f.contiguous, p, 0.0, error) ||
        !writeGadgetFile(f.gzip, p, 0.0, error, kGzipChunkRows)) {
      std::fprintf(stderr, "bench_hdf5: %s\n", error.c_str());
      std::abort();
    }
    return f;
  }();
  return made;
}

GadgetReadOptions coordinatesOnly(long long maxParticles = 0) {
  GadgetReadOptions o;
  o.velocities = o.masses = o.ids = false;
  o.maxParticles = maxParticles;
  return o;
}

// Reads a snapshot in this process, the reader's own cost; false when it did not give
// the rows it should.
bool readHdf5(const std::string& path, const GadgetReadOptions& options, long long rows,
              SnapshotData* s) {
  std::string error;
  return readGadgetSnapshotInProcess(path, options, s, &error) && s->rows() == rows;
}

// The same read as the viewer makes it, in a child process.
bool readIsolated(const std::string& path, const GadgetReadOptions& options, long long rows,
                  SnapshotData* s) {
  std::string error;
  return readGadgetSnapshot(path, options, s, &error) && s->rows() == rows;
}

void BM_Hdf5VsCsv(benchmark::State& state) {
  const Files& f = files();
  std::vector<float> positions(3 * static_cast<std::size_t>(kParticles));
  SnapshotData s;
  Rounds rounds;
  rounds.ratio("hdf5_over_csv", {"hdf5"}, {"csv"});
  rounds.ratio("gzip_over_csv", {"gzip"}, {"csv"});
  rounds.ratio("all_datasets_over_csv", {"hdf5_all"}, {"csv"});
  rounds.ratio("stride_over_hdf5", {"hdf5_stride"}, {"hdf5"});
  rounds.ratio("gzip_stride_over_gzip", {"gzip_stride"}, {"gzip"});
  const long long strided = kStrideParticles;  // 1M in 100k: every 10th
  bool ok = true;
  int turn = 0;
  constexpr int kWorks = 6;
  for (auto _ : state) {
    for (int k = 0; k < kWorks; ++k) {
      switch ((turn + k) % kWorks) {
        case 0:
          rounds.time("csv", [&] {
            ok &= readSnapshot(f.csv.c_str(), kParticles, positions.data()).rows == kParticles;
          });
          break;
        case 1:
          rounds.time("hdf5",
                      [&] { ok &= readHdf5(f.contiguous, coordinatesOnly(), kParticles, &s); });
          break;
        case 2:
          rounds.time("gzip", [&] { ok &= readHdf5(f.gzip, coordinatesOnly(), kParticles, &s); });
          break;
        case 3:
          rounds.time("hdf5_all", [&] { ok &= readHdf5(f.contiguous, {}, kParticles, &s); });
          break;
        case 4:
          rounds.time("hdf5_stride", [&] {
            ok &= readHdf5(f.contiguous, coordinatesOnly(kStrideParticles), strided, &s);
          });
          break;
        default:
          rounds.time("gzip_stride", [&] {
            ok &= readHdf5(f.gzip, coordinatesOnly(kStrideParticles), strided, &s);
          });
          break;
      }
    }
    rounds.endRound();
    turn = (turn + 1) % kWorks;
  }
  if (!ok) state.SkipWithError("a reader did not give every particle");
  rounds.report(state);
}

}  // namespace

// Reads as the viewer makes them (a child each) against the same reads in this process,
// while this process holds `ballastMiB` more of touched memory.
void BM_IsolatedVsInProcess(benchmark::State& state) {
  const Files& f = files();
  std::vector<char> ballast(static_cast<std::size_t>(state.range(0)) << 20);
  for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = static_cast<char>(i);
  std::vector<float> positions(3 * static_cast<std::size_t>(kParticles));
  SnapshotData s;
  Rounds rounds;
  rounds.ratio("coordinates_isolated_over_in_process", {"coordinates_isolated"},
               {"coordinates_in_process"});
  rounds.ratio("all_isolated_over_in_process", {"all_isolated"}, {"all_in_process"});
  rounds.ratio("coordinates_isolated_over_csv", {"coordinates_isolated"}, {"csv"});
  rounds.ratio("coordinates_in_process_over_csv", {"coordinates_in_process"}, {"csv"});
  rounds.ratio("gzip_isolated_over_csv", {"gzip_isolated"}, {"csv"});
  bool ok = true;
  int turn = 0;
  constexpr int kWorks = 7;
  for (auto _ : state) {
    for (int k = 0; k < kWorks; ++k) {
      switch ((turn + k) % kWorks) {
        case 0:
          rounds.time("coordinates_in_process",
                      [&] { ok &= readHdf5(f.contiguous, coordinatesOnly(), kParticles, &s); });
          break;
        case 1:
          rounds.time("coordinates_isolated",
                      [&] { ok &= readIsolated(f.contiguous, coordinatesOnly(), kParticles, &s); });
          break;
        case 2:
          rounds.time("all_in_process", [&] { ok &= readHdf5(f.contiguous, {}, kParticles, &s); });
          break;
        case 3:
          rounds.time("all_isolated",
                      [&] { ok &= readIsolated(f.contiguous, {}, kParticles, &s); });
          break;
        case 4:
          rounds.time("csv", [&] {
            ok &= readSnapshot(f.csv.c_str(), kParticles, positions.data()).rows == kParticles;
          });
          break;
        case 5:
          rounds.time("gzip_isolated",
                      [&] { ok &= readIsolated(f.gzip, coordinatesOnly(), kParticles, &s); });
          break;
        default:
          rounds.time("empty_child", [&] {
            ChildBlock block;
            std::string failure;
            ok &= runInChild([](BlockReader&, int) { return true; }, "", 10, &block, &failure);
          });
          break;
      }
    }
    rounds.endRound();
    turn = (turn + 1) % kWorks;
  }
  if (!ok) state.SkipWithError("a reader did not give every particle");
  benchmark::DoNotOptimize(ballast.data());
  rounds.report(state);
}

BENCHMARK(BM_Hdf5VsCsv)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsolatedVsInProcess)
    ->ArgName("ballastMiB")
    ->Arg(0)
    ->Arg(1024)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
