// Snapshots a second of a played run in a real window: the viewer's own frame (keys,
// HUD, census, the particle draw, the swap) with one 1M-row snapshot a frame, the read
// ahead on and off in alternating rounds, the display's pacing off. With a GPU the draw
// takes about a millisecond and the figure is the load's; under Xvfb the software
// rasteriser draws on the cores that parse.
#include "HiddenWindow.h"
#include "Rounds.h"
#include "ViewerShaders.h"
#include "app/FrameLoop.h"
#include "app/RunData.h"
#include "app/Viewer.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "data/SnapshotCache.h"
#include "data/scan/Kernels.h"
#include "render/Gl.h"
#include "render/Shader.h"
#include "support/TempFolder.h"
#include "tools/sim/InitialConditions.h"
#include "tools/sim/RunWriter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultParticles = 1000000;
constexpr int kSnapshots = 8;  // a pass plays them all; only the first is never read ahead

GLFWwindow* window = nullptr;
ViewerShaders shaders;

// A run folder of kSnapshots copies of one Plummer sphere of n particles, as
// astrolume-sim writes it, each a file of its own, and an energy row for each.
void writeRun(const fs::path& folder, int n) {
  fs::create_directories(folder);
  {
    std::ofstream first(folder / "initial_conditions.csv", std::ios::binary);
    first << snapshotText(makeScene(Scene::plummer, n, 12345));
  }
  std::ofstream energy(folder / "energy_diagnostics.csv");
  for (int k = 0; k <= kSnapshots; ++k) energy << k << ",-" << k << ",0\n";
  for (int k = 1; k <= kSnapshots; ++k)
    fs::copy_file(folder / "initial_conditions.csv",
                  folder / ("iteration_" + std::to_string(k) + ".csv"),
                  fs::copy_options::overwrite_existing);
}

// One pass through the run, one snapshot a frame from the first to the last, as the
// viewer plays it; true when every frame showed every row.
bool playThrough() {
  forgetKeptSnapshot();
  currentIteration = 1;
  endOfData = 0;
  playing = 1;
  int frames = 0;
  while (endOfData == 0 && frames <= 2 * kSnapshots) {
    runFrame(window, *shaders.circle, *shaders.instancing, *shaders.text);
    if (snapshotRowCount != particleCount) return false;
    ++frames;
  }
  glFinish();
  return frames == kSnapshots;
}

// Alternating passes with the read ahead on and off: snapshots_per_s_on and _off from
// the median pass times, and off_over_on, the median of the rounds' time ratios.
void BM_SnapshotsPerSecond(benchmark::State& state) {
  Rounds rounds;
  rounds.ratio("off_over_on", {"off"}, {"on"});
  bool whole = true;
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool on = (turn + k) % 2 == 0;
      usePrefetch(on);
      rounds.time(on ? "on" : "off", [&] { whole = playThrough() && whole; });
    }
    rounds.endRound();
    turn = 1 - turn;
  }
  usePrefetch(true);
  rounds.report(state);
  for (const char* mode : {"on", "off"}) {
    const double ms = state.counters[std::string(mode) + "_ms"];
    state.counters[std::string("snapshots_per_s_") + mode] = ms > 0 ? 1000.0 * kSnapshots / ms : 0;
  }
  state.counters["particles"] = particleCount;
  if (!whole) state.SkipWithError("a frame did not show every row");
}

}  // namespace

// ASTROLUME_BENCH_PARTICLES sets the particles of each snapshot (1000000).
int main(int argc, char** argv) {
  if (const char* problem = scan::kernelSettingProblem()) {
    std::fprintf(stderr, "bench_playback: %s\n", problem);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* asked = std::getenv("ASTROLUME_BENCH_PARTICLES");
  const int particles =
      asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : kDefaultParticles;
  // The viewer's window: 2x multisampling, shown, no swap interval.
  window = openBenchWindow("bench_playback", true, 2);
  if (window == nullptr) {
    std::fprintf(stderr, "bench_playback: no GL 3.3 core window (no display? try xvfb-run -a)\n");
    return 1;
  }
  glfwSwapInterval(0);
  const TempFolder temp("bench-playback");
  if (!temp.made()) return 1;
  writeRun(fs::path(temp.path()) / "run", particles);
  // A read ahead is taken only from files last changed over a second before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  resetViewerState();
  initViewerState();  // run/ in the working folder: its counts, as the viewer prints them
  loadViewerShaders(&shaders);
  loadEnergyDiagnostics();

  benchmark::RegisterBenchmark("BM_SnapshotsPerSecond", BM_SnapshotsPerSecond)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  forgetKeptSnapshot();
  shaders = ViewerShaders();
  fs::current_path(previous);
  glfwTerminate();
  return 0;
}
