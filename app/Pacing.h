// Playback pacing and stepping: the rate ladder of keys ] and [, the timer-paced
// playback step below one snapshot a frame, and the step keys . , Home End.
#pragma once

#include "app/ViewerState.h"

#include <string>

// The rungs of the rate ladder, kTimedRungs and kEveryFrameRung, stand beside
// playbackRung in the viewer state.
constexpr int kSlowMotionDivisor = 4;  // slow motion plays a quarter of the rate

// Snapshots a second of a timed rung, slow motion not counted.
double rungRate(int rung);
// The rung one step up (key ]) or down (key [), held at the ends of the ladder.
int rungUp(int rung);
int rungDown(int rung);

// Moves currentIteration on by at most one, through the slow-motion phases; sets
// endOfData at the last snapshot; never wraps.
void playbackStep();

// The playback step of one frame, at the timer reading `now`. On the top rung it is
// playbackStep() itself, one snapshot a frame through the slow-motion phases; on a
// timed rung a snapshot is due every 1 / rate seconds (4 / rate in slow motion), at
// most one a frame. A frame that comes late drops the time owed instead of catching
// up. A recording bypasses this and calls playbackStep() once a frame.
void pacePlayback(double now);

// Key . : one snapshot on, key , : one back; both pause playback.
void stepForward();
void stepBack();
// Key Home: the first snapshot; key End: the last. Playback carries on as it was.
void goToFirst();
void goToLast();

// Key I: interpolation between snapshots on or off, from the start of an interval.
void toggleInterpolation();
// One step of playback: the next snapshot, or while interpolating the next of the
// interval's frames, the last of them followed by the next snapshot.
void advancePlayback();

// "Rate: ..." for the notice area while the rate is not one snapshot a frame, else "".
std::string rateNoticeText();
