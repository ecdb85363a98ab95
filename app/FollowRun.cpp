// Following a run: the cadence of the looks, and a found snapshot joining the run
// with its energy row.
#include "app/FollowRun.h"

#include "app/Hdf5Run.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/RunFollower.h"

namespace {

// Iteration file iterationCount + 1 is complete: the run grows by it. False when the
// energy table cannot grow with it, and the file is looked at again later.
bool takeNextSnapshot() {
  if (!resizeEnergyRows(iterationCount + 1)) return false;
  ++iterationCount;
  endOfData = 0;
  followProgress = SnapshotProgress{};
  return true;
}

}  // namespace

void toggleFollowRun() {
  followRun = followRun ? 0 : 1;
  followCounting = 0;
  followProgress = SnapshotProgress{};
  followLookTime = 0.0;
}

void followRunStep(double now) {
  if (followRun == 0) return;
  if (followCounting == 0 && now - followLookTime < kFollowLookPeriod) return;
  followLookTime = now;
  // Snapshots are written before their energy rows, so rows may arrive a look later.
  if (followCounting == 0 && energyRowCount < iterationCount + 1) reloadEnergyRows();
  followCounting = 0;
  if (currentIteration < iterationCount) return;  // playback has not caught up yet

  if (hdf5Run == 1) {
    if (!hdf5NextSnapshotReady() || !takeNextSnapshot()) return;
  } else {
    const SnapshotCheck found =
        checkSnapshotFile(iterationPath(iterationCount + 1).text, iterationCount + 1, particleCount,
                          kFollowFrameBudget, followProgress, layoutInUse() != nullptr);
    followCounting = found == SnapshotCheck::counting ? 1 : 0;
    if (found != SnapshotCheck::complete || !takeNextSnapshot()) return;
  }
  reloadEnergyRows();
  // A run that has just grown may well have more: look again at once.
  followLookTime = now - kFollowLookPeriod;
}
