// The pure steps of the frame loop: playback, the sparkle clock, the star index.
#include "app/FrameLoop.h"
#include "app/Pacing.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// currentIteration after each of `frames` playback steps.
std::vector<int> iterationsOver(int frames) {
  std::vector<int> seen;
  for (int i = 0; i < frames; ++i) {
    playbackStep();
    seen.push_back(currentIteration);
  }
  return seen;
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
};

}  // namespace

TEST_F(Playback, SlowMotionTable) {
  struct Case {
    int before, after, advance;
  } cases[] = {{0, 0, 1}, {1, 2, 1}, {2, 3, 0}, {3, 4, 0}, {4, 1, 0}};
  for (const Case& c : cases) {
    resetViewerState();
    iterationCount = 10;
    currentIteration = 3;
    playing = 1;
    slowMotion = c.before;
    playbackStep();
    EXPECT_EQ(slowMotion, c.after) << "phase " << c.before;
    EXPECT_EQ(currentIteration, 3 + c.advance) << "phase " << c.before;
    EXPECT_EQ(endOfData, 0);
  }
}

TEST_F(Playback, PlayingShowsEverySnapshotThenStopsWithoutWrapping) {
  iterationCount = 4;
  playing = 1;
  EXPECT_EQ(iterationsOver(7), (std::vector<int>{2, 3, 4, 4, 4, 4, 4}));
  EXPECT_EQ(endOfData, 1);
}

TEST_F(Playback, EndOfDataIsSetByTheFrameThatDrawsTheLastSnapshot) {
  iterationCount = 2;
  playing = 1;
  playbackStep();  // drew 1, moves to 2
  EXPECT_EQ(endOfData, 0);
  playbackStep();  // drew 2, the last
  EXPECT_EQ(endOfData, 1);
  EXPECT_EQ(currentIteration, 2);
}

TEST_F(Playback, SlowMotionAdvancesOnTheFirstStepThenEveryFourth) {
  iterationCount = 100;
  playing = 1;
  slowMotion = 1;  // as S leaves it
  EXPECT_EQ(iterationsOver(9), (std::vector<int>{2, 2, 2, 2, 3, 3, 3, 3, 4}));
}

TEST_F(Playback, PausingKeepsTheSlowMotionPhase) {
  iterationCount = 100;
  playing = 0;
  slowMotion = 3;
  EXPECT_EQ(iterationsOver(5), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(slowMotion, 3);
  playing = 1;
  EXPECT_EQ(iterationsOver(3), (std::vector<int>{1, 1, 2}));
}

TEST_F(Playback, EndOfDataFreezesThePhaseAndIgnoresPlaying) {
  for (int iterations : {0, 1}) {
    resetViewerState();
    iterationCount = iterations;
    playing = 1;
    slowMotion = 2;
    EXPECT_EQ(iterationsOver(3), (std::vector<int>{1, 1, 1})) << iterations << " iterations";
    EXPECT_EQ(endOfData, 1);
    EXPECT_EQ(slowMotion, 2);
  }
}

TEST_F(Playback, ResetWhilePlayingRunsAgainFromTheStart) {
  iterationCount = 3;
  playing = 1;
  iterationsOver(5);
  ASSERT_EQ(endOfData, 1);
  currentIteration = 1;  // what key R does
  endOfData = 0;
  EXPECT_EQ(iterationsOver(2), (std::vector<int>{2, 3}));
}

TEST_F(Playback, StarIndexTakesEveryValueUpToTheCountThenWraps) {
  particleCount = 3;
  std::vector<int> seen;
  for (int i = 0; i < 9; ++i) {
    stepStarIndex();
    seen.push_back(starIndex);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
}

TEST_F(Playback, StarIndexStaysZeroWithoutParticles) {
  stepStarIndex();
  stepStarIndex();
  EXPECT_EQ(starIndex, 0);
}

TEST_F(Playback, SparkleStepNeedsStrictlyMoreThanHalfASecond) {
  particleCount = 2;
  sparkleStepTime = 10.0;
  sparkleClock(0.5, 10.5);  // exactly 0.5 s: phase, no step
  EXPECT_EQ(sparkleIndex, 0);
  EXPECT_EQ(sparkleStepTime, 10.0);
  EXPECT_FLOAT_EQ(sparklePhase, static_cast<float>(0.5 * 2 * 3.14));

  sparkleClock(0.5000001, 10.6);
  EXPECT_EQ(sparkleIndex, 1);
  EXPECT_EQ(sparkleStepTime, 10.6);
  EXPECT_FLOAT_EQ(sparklePhase, static_cast<float>(0.5 * 2 * 3.14)) << "phase kept on a step";

  sparkleClock(0.1, 10.7);
  EXPECT_FLOAT_EQ(sparklePhase, static_cast<float>((10.7 - 10.6) * 2 * 3.14));
}

TEST_F(Playback, SparkleIndexWrapsThroughTheParticleCount) {
  particleCount = 1;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    sparkleClock(1.0, static_cast<double>(i));
    seen.push_back(sparkleIndex);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}
