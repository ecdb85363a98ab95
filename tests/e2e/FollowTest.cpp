// Following a run on the real viewer: snapshots written into run/ after start-up are
// played once key L (or --follow) is on, and the follow notice replaces the end of
// the data while it lasts.
#include "support/E2e.h"
#include "support/FileOpens.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// Shown iteration n puts a bright cluster at x = -1.2 + 0.3 (n - 1), left to right
// across the window, so the picture tells which snapshot is on screen.
float clusterX(int n) { return -1.2f + 0.3f * static_cast<float>(n - 1); }
// The start-up camera (distance 3, 45-degree field of view, 800 x 600) maps x at
// depth 3 to 400 + x * 400 * 2.4142134 / 4 pixels; 2.4142134 is 1 / tan(22.5 degrees).
double clusterPixelX(int n) { return 400.0 + clusterX(n) * 400.0 * 2.4142134 / 4.0; }

constexpr int kParked = 40;  // far away and first: the sparkle walks these indices
constexpr int kCluster = 5;
constexpr int kParticles = kParked + kCluster;

// The rows of the snapshot shown as iteration n: the cluster first, then the parked
// particles, so that a file cut short still holds the cluster.
std::string snapshotOf(int n) {
  std::vector<std::vector<float>> positions(kCluster, {clusterX(n), 0.0f, 0.0f});
  positions.insert(positions.end(), kParked, {0.0f, 5000.0f, 0.0f});
  return snapshotRows(positions);
}

// A run of `iterations` iteration files; file 1 is never shown, iteration 1 being
// the initial conditions.
void writeMovingRun(const WorkDir& dir, int iterations) {
  dir.write("run/initial_conditions.csv", snapshotOf(1));
  std::string energy;
  for (int k = 0; k <= iterations; ++k) {
    if (k > 0) dir.write("run/iteration_" + std::to_string(k) + ".csv", snapshotOf(k));
    energy += std::to_string(k) + ",0,0\n";
  }
  dir.write("run/energy_diagnostics.csv", energy);
}

// Puts iteration file n into run/ whole, as a live simulation does: written under
// another name, then renamed.
void renameIn(const WorkDir& dir, int n) {
  const std::string name = "run/iteration_" + std::to_string(n) + ".csv";
  dir.write(name + ".tmp", snapshotOf(n));
  ASSERT_EQ(std::rename(dir.file(name + ".tmp").c_str(), dir.file(name).c_str()), 0);
}

bool isFollowBlue(const std::uint8_t* p) {
  return p[2] > 100 && p[2] > p[0] + 60 && p[1] > p[0] + 30;
}

// The notices' line at the top left of an 800 x 600 window.
constexpr int kNoticeX1 = 400, kNoticeY0 = 10, kNoticeY1 = 25;

class FollowOnScreen : public OnScreen {
 protected:
  void start(int iterations, const std::vector<std::string>& args = {}) {
    writeMovingRun(dir_, iterations);
    OnScreen::start(args);
  }
  void TearDown() override {
    const bool ran = viewer_ && window_;
    OnScreen::TearDown();
    if (ran) {
      // A snapshot taken before it was there or whole shows as an open or row error.
      EXPECT_EQ(viewer_->output().find("Unable"), std::string::npos) << viewer_->output();
      EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
    }
  }
  // Held until the viewer has seen the press and the release, at any frame rate.
  void tap(unsigned long keysym) const { pressAndRelease(x_.display(), window_, keysym); }
  // Waits until follow mode has opened the file (once a look) in a few looks from now,
  // however slowly frames come. Not asserted: a viewer that took the file early looks at
  // it no more, and the picture after the wait shows what it took.
  void looksAt(const std::string& relative) const {
    FileOpens opens(dir_.file(relative));
    EXPECT_TRUE(opens.ok());
    eventually([&] { return opens.count() >= 3; });
  }
  // Centre of the lit pixels of the band through the window's middle; -1 if none.
  double clusterAt() const {
    const Image image = screenshot(x_.display(), window_);
    double sum = 0;
    int n = 0;
    for (int y = 250; y < 350 && y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (isLit(image.at(x, y))) {
          sum += x;
          ++n;
        }
    return n > 0 ? sum / n : -1.0;
  }
  // Some frame soon shows the cluster of iteration n.
  bool showsIteration(int n, double timeoutSeconds = 30.0) const {
    return eventually([&] { return std::abs(clusterAt() - clusterPixelX(n)) < 12.0; },
                      timeoutSeconds);
  }
  int noticePixels(bool (*test)(const std::uint8_t*)) const {
    return screenshot(x_.display(), window_).count(0, kNoticeY0, kNoticeX1, kNoticeY1, test);
  }
  bool followNoticeSoon(bool shown) const {
    return eventually([&] {
      return (noticePixels(isFollowBlue) > 30) == shown && (noticePixels(isReddish) > 30) != shown;
    });
  }
};

}  // namespace

TEST_F(FollowOnScreen, SnapshotsWrittenAfterStartUpArePlayedWithL) {
  start(3);
  ASSERT_TRUE(showsIteration(1)) << "paused on the first snapshot, at x " << clusterAt();
  tap(XK_l);
  ASSERT_TRUE(followNoticeSoon(true)) << "the follow notice, in place of the end of the data";
  tap(XK_space);
  ASSERT_TRUE(showsIteration(3)) << "the run as found at start-up, at x " << clusterAt();

  renameIn(dir_, 4);
  EXPECT_TRUE(showsIteration(4)) << "a snapshot written after start-up, at x " << clusterAt();
  renameIn(dir_, 5);
  renameIn(dir_, 6);
  EXPECT_TRUE(showsIteration(6)) << "the run went on growing, at x " << clusterAt();

  // Written in place and left half done for a while: the cluster's rows are there,
  // the rest are not. It is shown only once it is whole; taken early, it would
  // print a row error on every frame.
  const std::string whole = snapshotOf(7);
  const std::size_t cut = whole.size() / 3;
  dir_.write("run/iteration_7.csv", whole.substr(0, cut));
  looksAt("run/iteration_7.csv");  // the writer's pace: several of the viewer's looks go by
  EXPECT_TRUE(showsIteration(6, 0.0)) << "still on 6, at x " << clusterAt();
  dir_.write("run/iteration_7.csv", whole);
  EXPECT_TRUE(showsIteration(7)) << "the finished file, at x " << clusterAt();
}

TEST_F(FollowOnScreen, FollowOptionStartsFollowingAndLSwitchesItOffAndOn) {
  start(1, {"--follow"});
  ASSERT_TRUE(followNoticeSoon(true)) << "--follow, no key pressed";
  tap(XK_l);
  EXPECT_TRUE(followNoticeSoon(false)) << "L: the end of the data again";
  renameIn(dir_, 2);
  renameIn(dir_, 3);
  tap(XK_space);
  tap(XK_l);
  EXPECT_TRUE(showsIteration(3)) << "L again: the snapshots written meanwhile, at x "
                                 << clusterAt();
  EXPECT_TRUE(followNoticeSoon(true));
}

// A run named on the command line may be written with a header: a file is whole only once
// it holds a row for every particle besides its header and '#' lines. Counted by its lines
// alone, the file below would be played one row early.
TEST_F(FollowOnScreen, AFileWithAHeaderIsPlayedOnlyOnceItHoldsEveryRow) {
  start(2, {"--follow", "run"});
  ASSERT_TRUE(showsIteration(1));
  tap(XK_space);
  ASSERT_TRUE(showsIteration(2)) << "at the last snapshot, at x " << clusterAt();

  const std::string whole = "# written by a script\nx,y,z,vx,vy,vz,m\n" + snapshotOf(3);
  const std::size_t lastRow = whole.rfind('\n', whole.size() - 2) + 1;
  dir_.write("run/iteration_3.csv", whole.substr(0, lastRow));
  looksAt("run/iteration_3.csv");  // the writer's pace: several of the viewer's looks go by
  EXPECT_TRUE(showsIteration(2, 0.0)) << "still on 2, at x " << clusterAt();
  dir_.write("run/iteration_3.csv", whole);
  EXPECT_TRUE(showsIteration(3)) << "the finished file, at x " << clusterAt();
  EXPECT_EQ(viewer_->output().find(" rows"), std::string::npos)
      << "a short snapshot was played: " << viewer_->output();
}
