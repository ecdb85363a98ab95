// The run's files read into the viewer state, and what the readers report printed.
#include "app/RunData.h"

#include "app/FileNotices.h"
#include "app/Hdf5Run.h"

#include "app/ViewerState.h"
#include "data/Census.h"
#include "data/EnergyDiagnostics.h"
#include "data/Snapshot.h"
#include "data/TableRows.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void print(const std::string& message) {
  if (!message.empty()) std::fputs(message.c_str(), stdout);
}

// A snapshot read's messages: on every frame without arguments, once for each cause with
// a RUN_FOLDER.
void report(const std::string& message, const std::string& skipped) {
  if (runFolder.empty()) {
    print(message);
  } else {
    noteSnapshotMessages(message, skipped);
  }
}

}  // namespace

RunFiles runFiles() {
  if (!runFolder.empty()) return {runFolder, false};
  return {dataFolder, true};
}

DataPath initialConditionsPath() { return initialConditionsPath(runFiles()); }

DataPath iterationPath(int iteration) { return iterationPath(runFiles(), iteration); }

DataPath energyPath() { return energyPath(runFiles()); }

DataPath snapshotPath(int iteration) { return snapshotPath(runFiles(), iteration); }

const TableLayout* layoutInUse() { return runFolder.empty() ? nullptr : &runLayout; }

std::string assetPath(const char* relative) {
  return assetFolder.empty() ? relative : assetFolder + "/" + relative;
}

int countParticles() {
  // A run named on the command line may have header and '#' lines: they hold no particle.
  const DataPath path = initialConditionsPath();
  const long long lines = runFolder.empty() ? countRows(path.text) : countTableRows(path.text);
  // A RUN_FOLDER was checked before; a file that went since, or one without rows (a
  // writer may have just truncated it), is no run to show: one line and status 1.
  if (!runFolder.empty() && lines <= 0) {
    const std::string why = lines < 0 ? std::string("cannot be read (") + std::strerror(errno) + ")"
                                      : "no rows, so no particles to show";
    std::fprintf(stderr, "astrolume: %s: %s\n", path.text, why.c_str());
    std::exit(1);
  }
  if (lines < 0) {
    std::printf("This folder doesn't exist \n");
    std::printf("press enter to exit \n");
    std::fflush(stdout);
    std::getchar();
    std::exit(0);
  }
  const int count = particlesOfRows(lines);
  std::printf("Particles: %d\n", count);
  return count;
}

int countIterations() {
  const int count = countIterationFiles(runFiles());
  std::printf("Iterations: %d\n", count);
  return count;
}

void initViewerState() {
  if (hdf5Run == 1) {
    countHdf5Run();
  } else {
    particleCount = countParticles();
    iterationCount = countIterations();
  }
  // From no table yet: a fresh one, or none when iterationCount + 1 rows cannot be had.
  resizeEnergyRows(iterationCount);
  energyRowCount = 0;
  seedComputedState();
  glyphMap.clear();
}

void loadEnergyDiagnostics() {
  // An HDF5 series has an energy file only when one was put beside it: no message without.
  if (hdf5Run == 1 && access(energyPath().text, F_OK) != 0) {
    energyRowCount = 0;
    return;
  }
  if (!runFolder.empty()) {
    const DataPath path = energyPath();
    const EnergyRead read = readEnergyRows(path.text, path.text, iterationCount, energyRows, true);
    energyRowCount = read.storedRows;
    // A run without an energy file is common: its energy line says n/a, no notice.
    if (read.opened) {
      noteEnergyMessages(read.message, read.skipped);
    } else {
      print(read.message);
    }
    return;
  }
  // The messages name the file as the user gave its folder; the default folder's name
  // is shown uncut, though the path opened is cut as its buffer was.
  const std::string shown =
      runFolder.empty() ? std::string(dataFolder) + "/energy_diagnostics.csv" : energyPath().text;
  const EnergyRead read =
      readEnergyRows(energyPath().text, shown.c_str(), iterationCount, energyRows);
  energyRowCount = read.storedRows;
  print(read.message);
}

void reloadEnergyRows() {
  energyRowCount = readNewEnergyRows(energyPath().text, iterationCount, energyRows, energyRowCount,
                                     !runFolder.empty());
}

namespace {

// The census the HUD shows now: the rings' radii about the view's centre.
CensusQuery censusNow() {
  return {innerDistance, outerDistance, {viewCentre.x, viewCentre.y, viewCentre.z}};
}

void addCounts(const Census& census) {
  innerCount += census.inner;
  outerCount += census.outer;
}

}  // namespace

KeptSnapshot loadShownSnapshot() {
  if (hdf5Run == 1) return loadShownHdf5Snapshot();
  // The census comes with the read; a frame that moves the centre after it counts again.
  const CensusQuery census = censusNow();
  KeptSnapshot shown =
      readKeptSnapshot(snapshotPath(currentIteration).text, particleCount, layoutInUse(), &census);
  snapshotRowCount = shown.rows;
  report(shown.message, shown.skipped);
  return shown;
}

void prefetchNextSnapshot() {
  static int lastShown = 1;         // the iteration of the last call
  static bool steppedBack = false;  // the last move was one snapshot back, paused
  if (currentIteration != lastShown)
    steppedBack = playing == 0 && currentIteration == lastShown - 1;
  lastShown = currentIteration;
  // Playback goes forward, and so does it after R or Home; only a step back, while it
  // stays paused, reads the snapshot before. The first snapshot has only one after it.
  const bool back = steppedBack && playing == 0 && currentIteration > 1;
  const int next = currentIteration + (back ? -1 : 1);
  // The density picture's smoothing lengths come with it, so that no frame stops for them.
  if (next >= 1 && next <= iterationCount) {
    const CensusQuery census = censusNow();
    prefetchSnapshot(snapshotPath(next).text, particleCount, layoutInUse(),
                     densityPicture == 1 ? neighbourCount : 0, &census);
  }
}

void addCensus(const float* positions, int rows) {
  addCounts(takeCensus(positions, rows, censusNow()));
}

namespace {

// The census of the last snapshot counted and what it was counted for: a paused frame
// of an unchanged snapshot, radii and centre adds it without counting again. The read
// count changes whenever the positions do, as it does for the draw's upload.
struct KeptCensus {
  bool taken = false;
  const float* positions = nullptr;
  int rows = 0;
  std::uint64_t readCount = 0;
  CensusQuery query;
  Census census;
};
KeptCensus keptCensus;

}  // namespace

void addCensus(const KeptSnapshot& shown) {
  KeptCensus& k = keptCensus;
  const CensusQuery now = censusNow();
  if (!k.taken || k.positions != shown.positions || k.rows != shown.rows ||
      k.readCount != shown.readCount || !(k.query == now)) {
    k = {true, shown.positions, shown.rows, shown.readCount, now, {}};
    k.census = shown.counted && shown.countedFor == now
                   ? shown.census
                   : takeCensus(shown.positions, shown.rows, now);
  }
  addCounts(k.census);
}

KeptSnapshot loadKeptSnapshot() {
  KeptSnapshot shown = loadShownSnapshot();
  addCensus(shown);
  return shown;
}

int loadSnapshotInto(float* positions) {
  // The census is taken by the threads that read the rows, as they read them.
  const CensusQuery census = censusNow();
  const SnapshotRead read = readSnapshot(snapshotPath(currentIteration).text, particleCount,
                                         positions, layoutInUse(), &census);
  addCounts(read.census);
  snapshotRowCount = read.rows;
  report(read.message, read.skipped);
  return read.rows;
}

float* loadSnapshot() {
  if (hdf5Run == 1) {
    // The kept snapshot's positions, in a block of the caller's as for a CSV run.
    const KeptSnapshot shown = loadKeptSnapshot();
    const std::size_t floats = 3 * static_cast<std::size_t>(shown.rows > 0 ? shown.rows : 1);
    float* copy = static_cast<float*>(std::malloc(floats * sizeof(float)));
    if (copy != nullptr && shown.rows > 0)
      std::memcpy(copy, shown.positions, 3 * sizeof(float) * static_cast<std::size_t>(shown.rows));
    return copy;
  }
  const std::size_t slots = particleCount > 0 ? static_cast<std::size_t>(particleCount) : 1;
  float* positions = static_cast<float*>(std::malloc(slots * 3 * sizeof(float)));
  if (positions == nullptr) {
    snapshotRowCount = 0;
    return nullptr;
  }
  loadSnapshotInto(positions);
  return positions;
}
