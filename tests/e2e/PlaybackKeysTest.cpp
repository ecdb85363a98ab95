// Pacing, stepping, the overlays and screenshots on the real viewer: real key presses,
// the snapshot read back from where a drifting cluster stands in the window, the rate
// measured on the clock, the overlays found by their colours, the PNG files decoded.
#include "support/E2e.h"
#include "support/PngFile.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// Snapshot k puts a cluster at x = kStartX + k * step on the axis the start-up camera
// looks across; 40 particles far outside the view take the first indices, where the
// sparkle and highlight start (see KeysTest).
constexpr float kStartX = -1.5f;
constexpr int kParked = 40, kClusterSize = 5;
// Window pixels a length unit along x at the origin, seen by the start-up camera.
const double kPixelsPerUnit = startUpPixel(1.0f, 0.0f, 0.0f).x - 400.0;

// The run, and an energy row per iteration whose total wobbles by up to 1 %.
void writeDriftRun(const WorkDir& dir, int iterations, float step) {
  std::string energy;
  for (int k = 0; k <= iterations; ++k) {
    std::vector<std::vector<float>> positions(kParked, {0.0f, 5000.0f, 0.0f});
    for (int i = 0; i < kClusterSize; ++i) positions.push_back({kStartX + step * k, 0.0f, 0.0f});
    dir.write(k == 0 ? "run/initial_conditions.csv" : "run/iteration_" + std::to_string(k) + ".csv",
              snapshotRows(positions));
    energy += "0.5,-1.5," + std::to_string(-1.0 - 0.01 * std::sin(0.3 * k)) + "\n";
  }
  dir.write("run/energy_diagnostics.csv", energy);
}

struct Area {
  int x0, y0, x1, y1;  // window pixels, top row 0
};
// The band the cluster moves along, clear of the HUD and of both overlays' text.
const Area kClusterBand = {0, 285, 800, 316};
// The notice area (text y 570..590) and the energy panel, top right.
const Area kNotices = {0, 0, 320, 25};
const Area kRateNotice = {0, 21, 320, 36};  // text y 570, under the notice at 580
const Area kEnergyPanel = {556, 6, 795, 134};
// The help's column of key names.
const Area kHelpKeys = {55, 40, 195, 463};

bool isYellow(const std::uint8_t* p) { return p[0] > 150 && p[1] > 120 && p[2] < p[1] / 2; }
bool isCyan(const std::uint8_t* p) { return p[2] > 150 && p[1] > 130 && p[0] < p[2] / 2; }

int count(const Image& image, const Area& a, bool (*test)(const std::uint8_t*)) {
  return image.count(a.x0, a.y0, a.x1, a.y1, test);
}

Spot spotIn(const Image& image, const Area& a) {
  return spotOf(image, a.x0, a.y0, a.x1, a.y1, isLit);
}

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class PlaybackKeys : public ::testing::Test {
 protected:
  void start(int iterations, float step) {
    step_ = step;
    writeDriftRun(dir_, iterations, step);
    ASSERT_TRUE(x_.ok());
    viewer_ = std::make_unique<Viewer>(dir_, x_.name());
    window_ = drawingWindow(display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
    ASSERT_TRUE(eventually([&] { return shown() == 1; }, 20.0)) << "starts on snapshot 1";
  }
  void TearDown() override {
    if (viewer_ && window_) {
      EXPECT_EQ(closeWithEscape(display(), *viewer_), 0);
      EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
    }
  }
  Display* display() const { return x_.display(); }
  Image shot() const { return screenshot(display(), window_); }
  // Held until the viewer has seen the press and the release, at any frame rate; acts
  // on the release.
  void tap(unsigned long keysym) const { pressAndRelease(display(), window_, keysym); }
  // The snapshot on screen, from the cluster's place: 1 for the initial conditions,
  // n for iteration_n.csv; -1 when no cluster is seen or it lies between two places.
  int shown() const {
    const Spot cluster = spotIn(shot(), kClusterBand);
    if (cluster.pixels == 0) return -1;
    const double k = ((cluster.x - 400.0) / kPixelsPerUnit - kStartX) / step_;
    if (std::abs(k - std::round(k)) > 0.3) return -1;
    const int file = static_cast<int>(std::lround(k));
    return file == 0 ? 1 : file;
  }
  bool soonShows(int iteration) const {
    return eventually([&] { return shown() == iteration; }, 15.0);
  }
  // The same snapshot in every picture for `seconds`.
  bool staysOn(int iteration, double seconds) const {
    const double until = secondsNow() + seconds;
    while (secondsNow() < until) {
      if (shown() != iteration) return false;
      sleepSeconds(0.05);
    }
    return true;
  }
  // Snapshots a second, from the pictures of about `seconds`: the snapshots between
  // the first change seen and the last, over the time between them.
  double measuredRate(double seconds) const {
    const double until = secondsNow() + seconds;
    int last = shown(), firstChange = -1, lastChange = -1;
    double firstTime = 0, lastTime = 0;
    while (secondsNow() < until) {
      const int now = shown();
      const double at = secondsNow();
      if (now < 0 || now == last) continue;
      if (firstChange < 0) {
        firstChange = now;
        firstTime = at;
      }
      lastChange = now;
      lastTime = at;
      last = now;
    }
    if (lastTime <= firstTime) return 0.0;
    return (lastChange - firstChange) / (lastTime - firstTime);
  }

  WorkDir dir_;
  XServer x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
  float step_ = 0.0f;
};

TEST_F(PlaybackKeys, BracketsSetHowFastTheSnapshotsGoByOnTheClock) {
  start(120, 0.02f);  // 4.8 pixels a snapshot
  EXPECT_EQ(count(shot(), kRateNotice, isCyan), 0) << "no rate shown at one a frame";
  // Rates a loaded machine still draws frames for: every frame, 64, 32 ... 4 a second.
  for (int i = 0; i < 5; ++i) tap(XK_bracketleft);
  EXPECT_TRUE(eventually([&] { return count(shot(), kRateNotice, isCyan) > 20; }))
      << "the rate shows in the notice area, in blue";
  tap(XK_space);
  const double four = measuredRate(4.0);
  tap(XK_bracketleft);
  tap(XK_bracketleft);
  const double one = measuredRate(4.0);
  tap(XK_bracketright);
  const double two = measuredRate(4.0);
  EXPECT_NEAR(four, 4.0, 1.0);
  EXPECT_NEAR(one, 1.0, 0.25);
  EXPECT_NEAR(two, 2.0, 0.5);
}

TEST_F(PlaybackKeys, StepKeysLandOnTheSnapshotTheyNameAndKeepTheEndNoticeRight) {
  start(20, 0.04f);  // 9.7 pixels a snapshot
  auto endNotice = [&] { return count(shot(), kNotices, isReddish) > 80; };
  EXPECT_FALSE(endNotice());

  tap(XK_End);
  EXPECT_TRUE(soonShows(20)) << "End: the last snapshot";
  EXPECT_TRUE(eventually(endNotice)) << "with the end-of-data notice";
  tap(XK_comma);
  EXPECT_TRUE(soonShows(19)) << ", one back";
  EXPECT_TRUE(eventually([&] { return !endNotice(); })) << "and the notice goes";
  tap(XK_Home);
  EXPECT_TRUE(soonShows(1)) << "Home: the first snapshot";
  tap(XK_period);
  EXPECT_TRUE(soonShows(2)) << ". one on: iteration 2";
  tap(XK_period);
  EXPECT_TRUE(soonShows(3));

  // Playing to the end, then a step back: it pauses, or playback would return to 20.
  tap(XK_space);
  EXPECT_TRUE(soonShows(20));
  tap(XK_comma);
  EXPECT_TRUE(soonShows(19));
  EXPECT_TRUE(staysOn(19, 1.0)) << ", pauses playback";
  EXPECT_FALSE(endNotice());
}

TEST_F(PlaybackKeys, HShowsTheKeysAndEDrawsTheEnergyPanel) {
  start(20, 0.04f);
  EXPECT_EQ(count(shot(), kHelpKeys, isYellow), 0);
  EXPECT_EQ(count(shot(), kEnergyPanel, isLit), 0);

  tap(XK_h);
  EXPECT_TRUE(eventually([&] { return count(shot(), kHelpKeys, isYellow) > 400; }))
      << "H: the key names, a column of yellow text";
  tap(XK_h);
  EXPECT_TRUE(eventually([&] { return count(shot(), kHelpKeys, isYellow) == 0; })) << "H hides it";

  // The marker is the panel's yellow; where it stands says which iteration it marks.
  auto markerX = [&] {
    const Image image = shot();
    int n = 0;
    double sum = 0;
    for (int y = kEnergyPanel.y0; y < kEnergyPanel.y1; ++y)
      for (int x = kEnergyPanel.x0; x < kEnergyPanel.x1; ++x)
        if (isYellow(image.at(x, y))) {
          ++n;
          sum += x;
        }
    return n > 20 ? sum / n : -1.0;
  };
  tap(XK_e);
  EXPECT_TRUE(eventually([&] { return count(shot(), kEnergyPanel, isCyan) > 100; }))
      << "E: the curve of the energy change";
  // Iteration 1 of 0 .. 20 on a curve 220 pixels wide from x 565.
  EXPECT_TRUE(eventually([&] { return std::abs(markerX() - 576.0) < 3.0; })) << markerX();
  tap(XK_End);
  EXPECT_TRUE(eventually([&] { return std::abs(markerX() - 785.0) < 3.0; }))
      << "the marker follows the iteration: " << markerX();
  tap(XK_e);
  EXPECT_TRUE(eventually([&] { return count(shot(), kEnergyPanel, isLit) == 0; })) << "E hides it";
}

TEST_F(PlaybackKeys, F12WritesThePictureOnScreenToANewPngOfTheWindowsSize) {
  start(20, 0.04f);
  namespace fs = std::filesystem;
  // The names printed so far, one "Screenshot: <name>" line each.
  auto printed = [&] {
    std::vector<std::string> names;
    const std::string& out = viewer_->output();
    for (size_t at = out.find("Screenshot: "); at != std::string::npos;
         at = out.find("Screenshot: ", at + 1)) {
      const size_t end = out.find('\n', at);
      if (end == std::string::npos) break;
      names.push_back(out.substr(at + 12, end - at - 12));
    }
    return names;
  };
  struct Case {
    int width, height;
  } sizes[] = {{800, 600}, {640, 480}};
  for (const Case& size : sizes) {
    SCOPED_TRACE(size.width);
    resizeWindow(display(), window_, size.width, size.height);
    ASSERT_TRUE(eventually([&] { return shot().width == size.width; }));
    const size_t before = printed().size();
    tap(XK_F12);
    ASSERT_TRUE(eventually([&] { return printed().size() == before + 1; })) << viewer_->output();
    const std::string name = printed().back();
    EXPECT_EQ(name.rfind("astrolume-", 0), 0u) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << "in the working folder";
    const Picture png = readPng(dir_.file(name));
    EXPECT_EQ(png.width, size.width) << name;
    EXPECT_EQ(png.height, size.height) << name;
    // The cluster of snapshot 1 stands in the file where it stands on screen.
    Image file;
    file.width = png.width;
    file.height = png.height;
    file.rgb = png.rgb;
    const Spot inFile = spotIn(file, {0, size.height / 2 - 15, size.width, size.height / 2 + 16});
    const Spot onScreen =
        spotIn(shot(), {0, size.height / 2 - 15, size.width, size.height / 2 + 16});
    ASSERT_GT(inFile.pixels, 0);
    EXPECT_NEAR(inFile.x, onScreen.x, 1.0) << "the file holds the frame on screen";
    EXPECT_NEAR(inFile.y, onScreen.y, 1.0);
  }
  const std::vector<std::string> names = printed();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]) << "a second shot never overwrites the first";
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir_.file(name))) << name;
}

}  // namespace
