// Playback pacing on a given clock, the rate ladder of keys ] and [, and the step keys
// . , Home End at both ends of the data, all through the key table and the frame's
// playback step as the frame loop runs them.
#include "app/FrameLoop.h"
#include "app/Hud.h"
#include "app/Keyboard.h"
#include "app/Pacing.h"
#include "app/ViewerState.h"
#include "render/Gl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Key = int;  // GLFW key code

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  // One frame of the loop's order: keys, then the playback step at the frame's start
  // time; the clock then moves on by frameSeconds.
  void frame(const KeyStates& keys = {}, double frameSeconds = 1.0 / 60) {
    applyKeyStates(keys);
    pacePlayback(now_);
    now_ += frameSeconds;
  }
  // A press held over two frames, then the frame that sees its release.
  void press(Key key) {
    KeyStates down{};
    down[key] = GLFW_PRESS;
    frame(down);
    frame(down);
    frame();
  }
  // Snapshots advanced over `seconds` of frames of the given lengths, taken in turn.
  int advancedOver(double seconds, const std::vector<double>& frameLengths) {
    const int from = currentIteration;
    const double until = now_ + seconds;
    for (size_t i = 0; now_ < until; ++i) frame({}, frameLengths[i % frameLengths.size()]);
    return currentIteration - from;
  }
  double now_ = 100.0;  // the timer does not start at 0 for pacing to work
};

TEST_F(Pacing, BracketsClimbTheLadderInStepsOfTwoAndStopAtItsEnds) {
  EXPECT_EQ(playbackRung, kEveryFrameRung) << "start-up: one snapshot a frame";
  press(GLFW_KEY_RIGHT_BRACKET);
  EXPECT_EQ(playbackRung, kEveryFrameRung) << "nothing is faster than every frame";
  std::vector<double> rates;
  for (int i = 0; i < kTimedRungs + 1; ++i) {
    press(GLFW_KEY_LEFT_BRACKET);
    rates.push_back(rungRate(playbackRung));
  }
  EXPECT_EQ(rates, (std::vector<double>{64, 32, 16, 8, 4, 2, 1, 1})) << "down to 1 a second";
  for (int i = 0; i < kTimedRungs; ++i) press(GLFW_KEY_RIGHT_BRACKET);
  EXPECT_EQ(playbackRung, kEveryFrameRung) << "and back up to every frame";

  // One step a press, on the release: a key held over many frames acts once.
  KeyStates held{};
  held[GLFW_KEY_LEFT_BRACKET] = GLFW_PRESS;
  for (int i = 0; i < 30; ++i) frame(held);
  EXPECT_EQ(playbackRung, kEveryFrameRung);
  frame();
  EXPECT_EQ(playbackRung, kEveryFrameRung - 1);
}

TEST_F(Pacing, TimedRatesFollowTheClockNotTheFrames) {
  struct Case {
    const char* name;
    int rung, slowMotion;
    std::vector<double> frames;  // seconds each, in turn
    int expected;                // snapshots in 10 s
  } cases[] = {
      {"8/s at 60 Hz", 3, 0, {1.0 / 60}, 80},
      {"8/s at 144 Hz", 3, 0, {1.0 / 144}, 80},
      {"8/s with uneven frames", 3, 0, {0.010, 0.045, 0.030}, 80},
      {"1/s", 0, 0, {1.0 / 60}, 10},
      {"64/s at 200 Hz", 6, 0, {1.0 / 200}, 640},
      {"slow motion: a quarter of 8/s", 3, 1, {1.0 / 60}, 20},
      {"slow motion: a quarter of 4/s", 2, 3, {0.020, 0.037}, 10},
      // Never more than one snapshot a frame: 64/s at 30 frames a second plays 30/s.
      {"64/s at 30 Hz", 6, 0, {1.0 / 30}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    iterationCount = 100000;
    playing = 1;
    playbackRung = c.rung;
    slowMotion = c.slowMotion;
    frame();  // the clock is set by the frame before
    EXPECT_NEAR(c.expected, advancedOver(10.0, c.frames), 1);
    EXPECT_EQ(slowMotion, c.slowMotion) << "timed slow motion leaves the phase alone";
  }
}

TEST_F(Pacing, EveryFrameIsTheOldPlaybackStepSlowMotionPhasesIncluded) {
  iterationCount = 1000;
  playing = 1;
  // Frames far apart or close together: one a frame whatever the clock says.
  EXPECT_EQ(advancedOver(1.0, {0.5, 0.001}), 3);
  frame({}, 0.0);
  const int before = currentIteration;
  slowMotion = 1;
  for (int i = 0; i < 40; ++i) frame({}, 0.3);
  EXPECT_EQ(currentIteration - before, 10) << "one in four frames";
}

TEST_F(Pacing, APauseOrAJumpFromEveryFrameStartsAFreshInterval) {
  iterationCount = 1000;
  playbackRung = 0;  // 1 a second
  EXPECT_EQ(advancedOver(30.0, {1.0 / 60}), 0) << "paused";
  playing = 1;
  frame({}, 0.5);
  EXPECT_EQ(currentIteration, 1) << "no snapshot owed for the pause";
  frame({}, 0.55);
  EXPECT_EQ(currentIteration, 1);
  frame();
  EXPECT_EQ(currentIteration, 2) << "one interval after playback resumed";

  // From every frame down to 1 a second: the first timed snapshot is an interval away.
  playbackRung = kEveryFrameRung;
  EXPECT_EQ(advancedOver(0.5, {1.0 / 60}), 30);
  playbackRung = 0;
  EXPECT_EQ(advancedOver(0.95, {1.0 / 60}), 0);
  EXPECT_EQ(advancedOver(0.1, {1.0 / 60}), 1);
}

TEST_F(Pacing, TimedPlaybackStopsAtTheEndAndKeyRStartsItAgain) {
  iterationCount = 3;
  playing = 1;
  playbackRung = 2;  // 4 a second
  frame();
  advancedOver(5.0, {1.0 / 60});
  EXPECT_EQ(currentIteration, 3) << "never past the last snapshot";
  EXPECT_EQ(endOfData, 1);
  KeyStates r{};
  r[GLFW_KEY_R] = GLFW_PRESS;
  frame(r);
  EXPECT_EQ(currentIteration, 1);
  EXPECT_EQ(endOfData, 0);
  EXPECT_EQ(advancedOver(0.2, {1.0 / 60}), 0) << "the interval counts from the reset";
  EXPECT_EQ(advancedOver(0.1, {1.0 / 60}), 1);
}

TEST_F(Pacing, StepKeysAtBothEndsOfTheData) {
  struct Case {
    const char* name;
    int iterations, from, playing;
    Key key;
    int to, endOfData, playingAfter;  // after the frame, its playback step included
  } cases[] = {
      {". from the first", 5, 1, 1, GLFW_KEY_PERIOD, 2, 0, 0},
      {". onto the last", 5, 4, 0, GLFW_KEY_PERIOD, 5, 1, 0},
      {". at the last", 5, 5, 1, GLFW_KEY_PERIOD, 5, 1, 0},
      {", from the last", 5, 5, 0, GLFW_KEY_COMMA, 4, 0, 0},
      {", at the first", 5, 1, 1, GLFW_KEY_COMMA, 1, 0, 0},
      {"Home from the last", 5, 5, 0, GLFW_KEY_HOME, 1, 0, 0},
      {"Home while playing plays on", 5, 3, 1, GLFW_KEY_HOME, 2, 0, 1},
      {"End", 5, 2, 0, GLFW_KEY_END, 5, 1, 0},
      {"End while playing", 5, 2, 1, GLFW_KEY_END, 5, 1, 1},
      {"End at the last", 5, 5, 0, GLFW_KEY_END, 5, 1, 0},
      {"one iteration: .", 1, 1, 0, GLFW_KEY_PERIOD, 1, 1, 0},
      {"one iteration: ,", 1, 1, 0, GLFW_KEY_COMMA, 1, 1, 0},
      {"no iteration: End", 0, 1, 0, GLFW_KEY_END, 1, 1, 0},
      {"no iteration: Home", 0, 1, 1, GLFW_KEY_HOME, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    iterationCount = c.iterations;
    currentIteration = c.from;
    frame();  // sets endOfData when it starts at the end, as playback would have
    playing = c.playing;
    KeyStates down{};
    down[c.key] = GLFW_PRESS;
    applyKeyStates(down);
    EXPECT_EQ(currentIteration, c.from) << "nothing before the release";
    applyKeyStates({});
    EXPECT_EQ(playing, c.playingAfter);
    // endOfData follows playback's rule: set by the frame that draws the last snapshot.
    pacePlayback(now_);
    EXPECT_EQ(currentIteration, c.to);
    EXPECT_EQ(endOfData, c.endOfData);
  }
}

TEST_F(Pacing, TheRateShowsInTheNoticeAreaWhileItIsNotEveryFrame) {
  struct Case {
    int rung, slowMotion, endOfData;
    std::vector<std::string> notices;
  } cases[] = {
      {kEveryFrameRung, 0, 0, {}},
      {kEveryFrameRung, 2, 0, {"Slowmotion"}},
      {3, 0, 0, {"Rate: 8 snapshots/s"}},
      {3, 1, 0, {"Slowmotion", "Rate: 2 snapshots/s (a quarter of 8)"}},
      {0, 4, 0, {"Slowmotion", "Rate: 0.25 snapshots/s (a quarter of 1)"}},
      {6, 0, 1, {"End of data reached - press R to reset", "Rate: 64 snapshots/s"}},
  };
  for (const Case& c : cases) {
    playbackRung = c.rung;
    slowMotion = c.slowMotion;
    endOfData = c.endOfData;
    std::vector<std::string> texts;
    for (const HudLine& line : noticeLines()) {
      texts.push_back(line.text);
      if (line.text.rfind("Rate", 0) == 0) {
        EXPECT_EQ(line.x, 5.0f);
        EXPECT_EQ(line.y, 570.0f) << "below the other notices at 580";
      }
    }
    EXPECT_EQ(texts, c.notices) << "rung " << c.rung;
  }
}

TEST_F(Pacing, KeyIPutsItsFramesBetweenSnapshotsAtEveryRate) {
  iterationCount = 100;
  press(GLFW_KEY_I);
  EXPECT_EQ(interpolation, 1);
  playing = 1;
  // One snapshot a frame: now one a fourth frame, through the steps between.
  const int from = currentIteration;
  std::vector<int> steps;
  for (int i = 0; i < 8; ++i) {
    frame();
    steps.push_back(interpolationStep);
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(currentIteration - from, 2);
  // A timed rate keeps its snapshots a second, the frames between sharing the time.
  playbackRung = 3;  // 8 a second
  frame();
  EXPECT_NEAR(advancedOver(10.0, {1.0 / 240}), 80, 1);
  // The step keys and R land on a snapshot.
  press(GLFW_KEY_PERIOD);
  EXPECT_EQ(interpolationStep, 0);
  press(GLFW_KEY_I);
  EXPECT_EQ(interpolation, 0);
  playing = 1;
  playbackRung = kEveryFrameRung;
  const int before = currentIteration;
  frame();
  EXPECT_EQ(currentIteration, before + 1) << "off again: one snapshot a frame";
}

TEST_F(Pacing, OrbitAndZoomActOverEachPassOfPlayback) {
  iterationCount = 5;
  orbitDegrees = 90.0f;
  zoomFactor = 4.0f;
  std::vector<double> turns, zooms;
  for (int k = 1; k <= 5; ++k) {
    currentIteration = k;
    applyCameraMotion();
    turns.push_back(cameraTurn * 180.0 / M_PI);
    zooms.push_back(cameraZoom);
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(turns[k], 22.5 * k, 1e-4) << k;
    EXPECT_NEAR(zooms[k], std::pow(4.0, k / 4.0), 1e-5) << k;
  }
  // Between snapshots too: a quarter of the way from 2 to 3 is 1.25 of the 4 intervals.
  interpolation = 1;
  interpolationFrames = 4;
  currentIteration = 2;
  interpolationStep = 1;
  EXPECT_NEAR(playbackProgress(), 1.25 / 4, 1e-12);
  // Back at the first snapshot, the pass starts again.
  currentIteration = 1;
  interpolationStep = 0;
  applyCameraMotion();
  EXPECT_EQ(cameraTurn, 0.0f);
  EXPECT_EQ(cameraZoom, 1.0f);
}

}  // namespace
