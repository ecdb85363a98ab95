// The snapshot pair of the interval shown, kept while playback stays in it.
#include "app/Interpolation.h"

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/SnapshotMotion.h"

#include <cmath>
#include <cstdio>

namespace {

struct Pair {
  int first = 0;  // the interval's first snapshot; 0: none read
  int particles = 0;
  SnapshotMotion a, b;
  double dt = NAN;  // NaN: linear
};
Pair pair;
std::vector<float> frame;

const Pair& pairShown() {
  if (pair.first != currentIteration || pair.particles != particleCount) {
    pair.first = currentIteration;
    pair.particles = particleCount;
    pair.a = readSnapshotMotion(snapshotPath(currentIteration).text, particleCount);
    pair.b = readSnapshotMotion(snapshotPath(currentIteration + 1).text, particleCount);
    pair.dt = leastSquaresInterval(pair.a, pair.b);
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
  *rows = interpolatePositions(p.a, p.b, p.dt, u, &frame);
  return frame;
}

std::string interpolationNoticeText() {
  if (interpolation != 1 || currentIteration >= iterationCount) return "";
  const Pair& p = pairShown();
  char text[128];
  if (std::isfinite(p.dt) && p.dt != 0.0) {
    std::snprintf(text, sizeof text,
                  "Interpolating %d frames a snapshot: cubic Hermite, dt %g from the velocities",
                  interpolationFrames, p.dt);
  } else {
    std::snprintf(text, sizeof text, "Interpolating %d frames a snapshot: linear, no velocities",
                  interpolationFrames);
  }
  return text;
}

void forgetInterpolationPair() { pair = Pair(); }
