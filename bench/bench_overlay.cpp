// Cost of the overlays of keys H and E. The energy plot is built from the table every
// frame: its build at 300, 10k and 1M iterations beside one plain pass over the same
// table (the floor). Then, in a hidden window, the drawing of each overlay beside the
// HUD's block and notices, which every frame draws anyway, in alternating rounds for
// their ratios. Run under xvfb-run.
#include "HiddenWindow.h"
#include "Rounds.h"
#include "app/Hud.h"
#include "app/Overlays.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Shader.h"
#include "render/Text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace {

namespace fs = std::filesystem;

std::unique_ptr<Shader> textShader;

// A table of n + 1 rows whose total drifts as a random walk, every row supplied.
void fillEnergyTable(int n) {
  std::free(energyRows);
  iterationCount = n;
  energyRows = static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow) * (n + 1)));
  std::mt19937 random(7u);
  std::normal_distribution<float> step(0.0f, 1e-5f);
  float total = -0.34f;
  for (int i = 0; i <= n; ++i) {
    energyRows[i] = EnergyRow(0.3f, total - 0.3f, total);
    total += step(random);
  }
  energyRowCount = n + 1;
  currentIteration = n / 2;
}

void BM_EnergyPlotBuild(benchmark::State& state) {
  fillEnergyTable(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(energyPlotOverlay());
  state.SetItemsProcessed(state.iterations() * (iterationCount + 1));
}

void BM_EnergyTablePass(benchmark::State& state) {
  fillEnergyTable(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i <= iterationCount; ++i) sum += energyRows[i].z;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (iterationCount + 1));
}

void drawnHud() {
  drawHud(*textShader);
  drawNotices(*textShader);
  glFinish();
}

// Both overlays, or one of them, drawn over what is there, to the end of the GPU work.
void drawnOverlays(int help, int plot) {
  showHelp = help;
  showEnergyPlot = plot;
  drawOverlays(*textShader);
  glFinish();
  showHelp = showEnergyPlot = 0;
}

// The help and the plot (10k iterations) each beside the HUD, in alternating rounds.
void BM_OverlaysVsHud(benchmark::State& state) {
  fillEnergyTable(10000);
  Rounds rounds;
  rounds.ratio("help_over_hud", {"help"}, {"hud"});
  rounds.ratio("plot_over_hud", {"plot"}, {"hud"});
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0: rounds.time("hud", drawnHud); break;
        case 1: rounds.time("help", [] { drawnOverlays(1, 0); }); break;
        default: rounds.time("plot", [] { drawnOverlays(0, 1); }); break;
      }
    }
    rounds.endRound();
    turn = (turn + 1) % 3;
  }
  rounds.report(state);
}

BENCHMARK(BM_EnergyPlotBuild)->Arg(300)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnergyTablePass)->Arg(300)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlaysVsHud)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GLFWwindow* window = openHiddenWindow("bench_overlay");
  if (window == nullptr) {
    std::fprintf(stderr, "bench_overlay: no GL 3.3 core context (run under xvfb-run)\n");
    return 1;
  }
  // The shaders and the font are read from the working folder, as the viewer reads them.
  const fs::path previous = fs::current_path();
  fs::current_path(fs::path(__FILE__).parent_path().parent_path());
  textShader = std::make_unique<Shader>("shaders/text.vs", "shaders/text.fs");
  buildGlyphCache(*textShader);
  fs::current_path(previous);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  textShader.reset();
  std::free(energyRows);
  energyRows = nullptr;
  glfwTerminate();
  return 0;
}
