// The snapshot pair of the interval shown, kept while playback stays in it.
#include "app/Interpolation.h"

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/SnapshotMotion.h"
#include "data/hdf5/GadgetSeries.h"
#include "data/hdf5/GadgetSnapshot.h"

#include <cmath>
#include <cstdio>

namespace {

struct Pair {
  int first = 0;  // the interval's first snapshot; 0: none read
  int particles = 0;
  SnapshotData a, b;
  std::vector<int> match;  // b's particles in a
  Interval interval = {NAN, IntervalSource::noVelocities};
};
Pair pair;
std::vector<float> frame;

// One snapshot of the pair: an HDF5 one with its IDs, velocities and header Time, a CSV
// one with the velocities of its rows. One that cannot be read has no particles.
SnapshotData pairSnapshot(int iteration) {
  if (hdf5Run == 1) {
    SnapshotData data;
    std::string error;  // the frame's own read of the snapshot reports it
    if (!readGadgetSnapshot(gadgetSnapshotPath(hdf5Series, iteration), hdf5Options, &data, &error))
      return SnapshotData();
    return data;
  }
  return readCsvMotion(snapshotPath(iteration).text, particleCount, layoutInUse());
}

const Pair& pairShown() {
  if (pair.first != currentIteration || pair.particles != particleCount) {
    pair.first = currentIteration;
    pair.particles = particleCount;
    pair.a = pairSnapshot(currentIteration);
    pair.b = pairSnapshot(currentIteration + 1);
    pair.match = matchParticles(pair.a, pair.b);
    pair.interval = intervalBetween(pair.a, pair.b, pair.match);
  }
  return pair;
}

}  // namespace

bool betweenSnapshots() {
  return interpolation == 1 && interpolationStep > 0 && currentIteration < iterationCount;
}

const std::vector<float>& interpolatedPositions(int* rows) {
  const Pair& p = pairShown();
  const double u = static_cast<double>(interpolationStep) / interpolationFrames;
  *rows = interpolatePositions(p.a, p.b, p.match, p.interval.dt, u, &frame);
  return frame;
}

std::string interpolationNoticeText() {
  if (interpolation != 1 || currentIteration >= iterationCount) return "";
  const Pair& p = pairShown();
  const double dt = p.interval.dt;
  const bool cubic = std::isfinite(dt) && dt != 0.0;
  const char* how = "linear, no velocities";
  switch (p.interval.source) {
    case IntervalSource::header:
      how = cubic ? "cubic Hermite, dt %g from the headers' Time" : "linear, the same Time";
      break;
    case IntervalSource::scaleFactor: how = "linear, Time is the scale factor"; break;
    case IntervalSource::velocities:
      how = cubic ? "cubic Hermite, dt %g from the velocities" : "linear, no velocities";
      break;
    case IntervalSource::noVelocities: break;
  }
  char text[160];
  const int head =
      std::snprintf(text, sizeof text, "Interpolating %d frames a snapshot: ", interpolationFrames);
  std::snprintf(text + head, sizeof text - static_cast<std::size_t>(head), how, dt);
  return text;
}

void forgetInterpolationPair() { pair = Pair(); }
