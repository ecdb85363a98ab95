// Force evaluation of the simulation tool: pair interactions per second of the
// direct sum, on all cores, on two and on one, at 1,000, 4,000 and 16,000 particles.
#include "tools/sim/Gravity.h"
#include "tools/sim/InitialConditions.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

// range(0): particles; range(1): threads, 0 for one per hardware thread.
void forceEvaluation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Particles p = makeScene(Scene::plummer, n, 1);
  Gravity gravity(0.02, static_cast<int>(state.range(1)));
  std::vector<double> ax, ay, az;
  for (auto _ : state) benchmark::DoNotOptimize(gravity.accelerate(p, ax, ay, az));
  state.counters["threads"] = gravity.threadCount();
  state.counters["interactions/s"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(forceEvaluation)
    ->ArgNames({"n", "threads"})
    ->ArgsProduct({{1000, 4000, 16000}, {0, 2, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
