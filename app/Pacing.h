// Playback pacing and stepping: the rate ladder of keys ] and [, the timer-paced
// playback step below one snapshot a frame, and the step keys . , Home End.
#pragma once

#include <string>

// Rungs of the rate ladder: 0 .. kEveryFrameRung - 1 are timed rates, each twice the
// one below; the top rung is one snapshot a frame, the start-up rate.
constexpr int kTimedRungs = 7;                // 1, 2, 4 .. 64 snapshots a second
constexpr int kEveryFrameRung = kTimedRungs;  // top rung
constexpr int kSlowMotionDivisor = 4;         // slow motion plays a quarter of the rate

// Snapshots a second of a timed rung, slow motion not counted.
double rungRate(int rung);
// The rung one step up (key ]) or down (key [), held at the ends of the ladder.
int rungUp(int rung);
int rungDown(int rung);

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

// "Rate: ..." for the notice area while the rate is not one snapshot a frame, else "".
std::string rateNoticeText();
