// The run loop: steps, snapshot files, energy rows, progress bar.
#include "tools/sim/Simulation.h"

#include "tools/sim/Leapfrog.h"
#include "tools/sim/RunWriter.h"
#include "tools/sim/Stop.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kBarWidth = 40;  // characters between the brackets

// A one-line bar on standard error, redrawn when its percentage changes.
class ProgressBar {
 public:
  ProgressBar(int total, bool enabled) : total_(total), enabled_(enabled) {}

  void show(int done) {
    if (!enabled_) return;
    const int percent = total_ > 0 ? static_cast<int>(100LL * done / total_) : 100;
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    char bar[kBarWidth + 1];
    const int filled = percent * kBarWidth / 100;
    for (int k = 0; k < kBarWidth; ++k) bar[k] = k < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r[%s] %3d%%  %d/%d snapshots  %.1f s", bar, percent, done, total_,
                 seconds);
    std::fflush(stderr);
  }

  void finish() {
    if (enabled_ && lastPercent_ >= 0) std::fputc('\n', stderr);
  }

 private:
  int total_;
  bool enabled_;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

EnergyRecord energyOf(const Leapfrog& integrator) {
  const double kinetic = integrator.kinetic();
  const double potential = integrator.potential();
  return {kinetic, potential, kinetic + potential};
}

int fail(const std::string& reason) {
  std::fprintf(stderr, "astrolume-sim: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int runSimulation(const Options& options) {
  RunWriter writer;
  std::string error;
  const bool opened = options.live ? writer.openLive(options.output, options.force, error)
                                   : writer.open(options.output, options.force, error);
  if (!opened) return fail(error);

  Leapfrog integrator(makeScene(options.scene, options.particles, options.seed), options.softening,
                      options.threads);
  std::vector<EnergyRecord> energies;
  energies.reserve(options.snapshots + 2);
  energies.push_back(energyOf(integrator));
  // The viewer shows row n for iteration n and never row 0. A CSV run's iteration 1 is
  // the initial conditions and iteration n iteration file n, so row n is snapshot n's;
  // an HDF5 series plays snapshot_000 as iteration 1, so its rows start with the
  // initial conditions' energy twice.
  if (options.hdf5) {
    writer.useHdf5(options.dt * options.stepsPerSnapshot);
    energies.push_back(energies.back());
  }
  // Live, each energy row follows its snapshot, so no reader finds a row without one.
  if (!writer.writeSnapshot(0, integrator.particles(), error) ||
      (options.live && !writer.appendEnergy(energies.front(), error)) ||
      (options.live && options.hdf5 && !writer.appendEnergy(energies.back(), error)))
    return fail(error);

  // A redrawn line only makes sense on a terminal; logs get the summary alone.
  ProgressBar progress(options.snapshots, !options.quiet && isatty(STDERR_FILENO));
  progress.show(0);
  for (int snapshot = 1; snapshot <= options.snapshots; ++snapshot) {
    for (int s = 0; s < options.stepsPerSnapshot; ++s) {
      if (stopRequested()) {
        progress.finish();
        writer.discard();
        if (options.live)
          std::fprintf(stderr, "astrolume-sim: interrupted; %s holds %d iterations\n",
                       options.output.c_str(), snapshot - 1);
        else
          std::fprintf(stderr, "astrolume-sim: interrupted; no run written\n");
        return 130;
      }
      integrator.step(options.dt);
    }
    energies.push_back(energyOf(integrator));
    if (!writer.writeSnapshot(snapshot, integrator.particles(), error) ||
        (options.live && !writer.appendEnergy(energies.back(), error))) {
      progress.finish();
      return fail(error);
    }
    progress.show(snapshot);
  }
  progress.finish();
  if (!options.live && !writer.writeEnergies(energies, error)) return fail(error);
  if (!writer.commit(error)) return fail(error);

  const double e0 = energies.front().total;
  const double drift = e0 != 0.0 ? std::fabs((energies.back().total - e0) / e0) : 0.0;
  const int extra = options.hdf5 ? 1 : 0;  // the initial conditions are a snapshot of the series
  std::printf("Wrote %s: %d particles, %d iterations, %d energy rows\n", options.output.c_str(),
              options.particles, options.snapshots + extra, options.snapshots + 1 + extra);
  std::printf("Energy: %.9g at start, %.9g at end, relative change %.3g\n", e0,
              energies.back().total, drift);
  return 0;
}
