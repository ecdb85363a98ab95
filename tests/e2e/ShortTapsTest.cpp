// Taps shorter than a frame on the real viewer: a snapshot large enough to make every
// frame slow, and key presses let go long before the next poll, each of which must
// still act exactly once.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// Enough rows that parsing and drawing take far longer than a tap, even in a Release
// build on an idle machine.
constexpr int kSlowParticles = 200000;
// Playback must not reach the end while the test plays: the end-of-data notice would
// hide the slow-motion one.
constexpr int kSlowIterations = 2000;
constexpr double kTapSeconds = 0.01;

// Window rows of the HUD pieces in an 800 x 600 window (text space y counts upwards).
struct Area {
  int x0, y0, x1, y1;
};
const Area kCountLines = {0, 534, 60, 557};      // "Iterations:" and "Particles:", paused only
const Area kIterationLine = {0, 585, 100, 600};  // the last line of the block
const Area kNotice = {0, 8, 120, 22};            // "Slowmotion" below the frame rate

bool isViolet(const std::uint8_t* p) { return p[0] > 60 && p[2] > 60 && p[1] < p[2] / 3; }

// Every particle beyond the far plane, so that only the HUD shows; the iteration files
// are links to the same rows, so that every frame stays as slow as the first.
void writeSlowRun(const WorkDir& dir) {
  std::string rows;
  rows.reserve(kSlowParticles * 18);
  for (int i = 0; i < kSlowParticles; ++i) rows += "0,5000,0,0,0,0,1\n";
  dir.write("run/initial_conditions.csv", rows);
  for (int k = 1; k <= kSlowIterations; ++k)
    std::filesystem::create_symlink("initial_conditions.csv",
                                    dir.file("run/iteration_" + std::to_string(k) + ".csv"));
  std::string energy;
  for (int k = 0; k <= kSlowIterations; ++k) energy += "0,0,0\n";
  dir.write("run/energy_diagnostics.csv", energy);
}

// What the HUD shows of the three toggles.
struct Shown {
  bool block, counts, slowMotion;
  bool operator==(const Shown& o) const {
    return block == o.block && counts == o.counts && slowMotion == o.slowMotion;
  }
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "{block " << s.block << ", counts " << s.counts << ", slow motion " << s.slowMotion
             << "}";
}

Shown shownIn(const Image& image) {
  auto any = [&](const Area& a, bool (*test)(const std::uint8_t*)) {
    return image.count(a.x0, a.y0, a.x1, a.y1, test) > 0;
  };
  return {any(kIterationLine, isLit), any(kCountLines, isLit), any(kNotice, isViolet)};
}

TEST(ShortTaps, EveryTapOfSpaceSAndDActsOnceAtASlowFrameRate) {
  WorkDir dir;
  writeSlowRun(dir);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = drawingWindow(x.display(), viewer.pid(), 60.0);
  ASSERT_NE(window, 0u) << viewer.output();

  bool playing = false, slow = false, block = true;
  auto expected = [&] { return Shown{block, block && !playing, slow}; };
  Shown seen = shownIn(screenshot(x.display(), window));
  ASSERT_EQ(expected(), seen) << "start-up: paused, normal speed, HUD shown";

  // Each tap is let go long before the next poll. Each expected picture combines all
  // three toggles, and no two steps in a row change the same one, while the one that
  // changed last stays visible: a tap that was lost, or that acted twice (the picture of
  // its first action is then gone by the time the next key's action shows), leaves the
  // expected picture unseen. F, last, is only the witness of the step before it.
  struct Step {
    unsigned long key;
    bool* toggle;
    const char* name;
  };
  bool rings = false;
  const Step round[] = {{XK_space, &playing, "Space"},
                        {XK_s, &slow, "S"},
                        {XK_d, &block, "D"},
                        {XK_s, &slow, "S"},
                        {XK_d, &block, "D"}};
  std::vector<Step> steps;
  for (int r = 0; r < 4; ++r) steps.insert(steps.end(), std::begin(round), std::end(round));
  steps.push_back({XK_f, &rings, "F"});
  int taps = 0;
  for (const Step& step : steps) {
    tapKey(x.display(), step.key, kTapSeconds, 0.0);
    ++taps;
    *step.toggle = !*step.toggle;
    bool ringsSeen = false;
    const bool shown = eventually(
        [&] {
          const Image image = screenshot(x.display(), window);
          seen = shownIn(image);
          ringsSeen = image.count(0, 100, 800, 500, isGreenish) > 0;
          return seen == expected() && ringsSeen == rings;
        },
        60.0);
    ASSERT_TRUE(shown) << "tap " << taps << " (" << step.name << "): expected " << expected()
                       << (rings ? " with" : " without") << " rings, the window shows " << seen
                       << (ringsSeen ? " with" : " without") << " rings";
  }
  EXPECT_EQ(closeWithEscape(x.display(), viewer, 60.0), 0);
}

}  // namespace
