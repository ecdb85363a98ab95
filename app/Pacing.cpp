// The rate ladder, the timed playback step and the step keys, as pure functions of
// the viewer state and a given timer reading.
#include "app/Pacing.h"

#include "app/ViewerState.h"

#include <cstdio>

namespace {

// The frame that draws the last snapshot sets endOfData (the playback step does);
// anywhere before it, the end has not been reached.
void clearEndOfDataBeforeTheLast() {
  if (currentIteration < iterationCount) endOfData = 0;
}

// Frames a snapshot interval takes at the current setting.
int framesPerInterval() { return interpolation == 1 ? interpolationFrames : 1; }

}  // namespace

double rungRate(int rung) { return static_cast<double>(1 << rung); }

int rungUp(int rung) { return rung < kEveryFrameRung ? rung + 1 : kEveryFrameRung; }

int rungDown(int rung) { return rung > 0 ? rung - 1 : 0; }

void playbackStep() {
  if (currentIteration >= iterationCount) {
    endOfData = 1;
    return;
  }
  if (!playing) return;
  switch (slowMotion) {
    case 0: advancePlayback(); break;
    case 1:
      slowMotion = 2;
      advancePlayback();
      break;
    case 2: slowMotion = 3; break;
    case 3: slowMotion = 4; break;
    default: slowMotion = 1; break;
  }
}

void pacePlayback(double now) {
  if (playbackRung >= kEveryFrameRung) {
    playbackStep();
    paceClock = now;  // a switch to a timed rate waits one whole interval
    return;
  }
  if (currentIteration >= iterationCount) {
    endOfData = 1;
    paceClock = now;
    return;
  }
  if (!playing) {
    paceClock = now;
    return;
  }
  // While interpolating, the frames of an interval share its time.
  const double interval = (slowMotion > 0 ? kSlowMotionDivisor : 1) / rungRate(playbackRung) /
                          static_cast<double>(framesPerInterval());
  const double due = paceClock + interval;
  if (now < due) return;
  advancePlayback();
  // On time, the next snapshot is due one interval after this one was; a frame more
  // than an interval late starts the count again from now.
  paceClock = now - due < interval ? due : now;
}

void toggleInterpolation() {
  interpolation = interpolation == 1 ? 0 : 1;
  interpolationStep = 0;
}

void advancePlayback() {
  if (++interpolationStep < framesPerInterval()) return;
  interpolationStep = 0;
  ++currentIteration;
}

void stepForward() {
  interpolationStep = 0;
  playing = 0;
  if (currentIteration < iterationCount) ++currentIteration;
  clearEndOfDataBeforeTheLast();
}

void stepBack() {
  playing = 0;
  // Between two snapshots, back is the earlier one.
  if (interpolationStep > 0)
    interpolationStep = 0;
  else if (currentIteration > 1)
    --currentIteration;
  clearEndOfDataBeforeTheLast();
}

void goToFirst() {
  interpolationStep = 0;
  currentIteration = 1;
  endOfData = 0;  // as key R
}

void goToLast() {
  interpolationStep = 0;
  if (iterationCount > currentIteration) currentIteration = iterationCount;
  clearEndOfDataBeforeTheLast();
}

std::string rateNoticeText() {
  if (playbackRung >= kEveryFrameRung) return "";
  const double rate = rungRate(playbackRung);
  char text[96];
  if (slowMotion > 0) {
    std::snprintf(text, sizeof text, "Rate: %g snapshots/s (a quarter of %g)",
                  rate / kSlowMotionDivisor, rate);
  } else {
    std::snprintf(text, sizeof text, "Rate: %g snapshots/s", rate);
  }
  return text;
}
