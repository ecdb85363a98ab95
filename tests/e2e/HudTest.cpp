// The HUD on the real viewer's window: the block at the bottom left, the notices at
// the top left, key D hiding the block but not the notices.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace e2e;

namespace {

// Window pixels (top row first) of the two HUD areas in an 800 x 600 window.
struct Area {
  int x0, y0, x1, y1;
};
const Area kBlock = {0, 600 - 75, 320, 600};       // lines at text y 5..65
const Area kTop = {0, 0, 320, 25};                 // frame rate at 590, notices at 580
const Area kArrows = {0, 600 - 45, 19, 600 - 20};  // the "==>" keys at text y 25 and 35
// Right of the text, above and below the particles in the centre.
const Area kRightTop = {320, 0, 800, 100};
const Area kRightBottom = {320, 500, 800, 600};

bool isGrey(const std::uint8_t* p) {
  const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
  return hi > 40 && hi - lo < 25;
}
bool isViolet(const std::uint8_t* p) { return p[0] > 60 && p[2] > 60 && p[1] < p[2] / 3; }

int count(const Image& image, const Area& a, bool (*test)(const std::uint8_t*)) {
  return image.count(a.x0, a.y0, a.x1, a.y1, test);
}

// A run whose particles all sit at the origin, so that they land in the window's
// centre and nowhere near the text.
void writeCentredRun(const WorkDir& dir, int iterations) {
  const std::string rows = "0,0,0,0,0,0,1\n0,0,0,0,0,0,1\n";
  dir.write("run/initial_conditions.csv", rows);
  std::string energy = "0,0,0\n";
  for (int k = 1; k <= iterations; ++k) {
    dir.write("run/iteration_" + std::to_string(k) + ".csv", rows);
    energy += std::to_string(k) + ".5,-" + std::to_string(k) + ",0.25\n";
  }
  dir.write("run/energy_diagnostics.csv", energy);
}

class HudOnScreen : public ::testing::Test {
 protected:
  void start(int iterations) {
    writeCentredRun(dir_, iterations);
    ASSERT_TRUE(x_.ok());
    viewer_ = std::make_unique<Viewer>(dir_, x_.name());
    window_ = findWindow(x_.display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
    ASSERT_TRUE(waitUntilDrawing(x_.display(), window_)) << viewer_->output();
    focus(x_.display(), window_);
  }
  void TearDown() override {
    if (viewer_ && window_) {
      sendCloseRequest(x_.display(), window_);
      EXPECT_EQ(viewer_->waitExit(), 0);
      EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
    }
  }
  Image shot() {
    Image image = screenshot(x_.display(), window_);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    return image;
  }

  WorkDir dir_;
  XServer x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
};

TEST_F(HudOnScreen, BlockSitsBottomLeftNoticeTopLeftAndKeyDHidesOnlyTheBlock) {
  start(1);  // one iteration: the end of the data is reached after the first frame
  // The notice comes with the second frame, a measured frame rate with the third.
  ASSERT_TRUE(eventually([&] {
    const Image image = shot();
    return count(image, kTop, isReddish) > 80 && count(image, kBlock, isGrey) > 150;
  })) << "no end-of-data notice";
  const Image before = shot();
  ASSERT_EQ(before.width, 800);
  EXPECT_GT(count(before, kBlock, isGrey), 150) << "status lines at the bottom left";
  EXPECT_GT(count(before, kArrows, isGreenish), 5) << "green key of the inner census";
  EXPECT_GT(count(before, kArrows, isReddish), 5) << "red key of the outer census";
  EXPECT_GT(count(before, kTop, isReddish), 80) << "end-of-data notice";
  EXPECT_GT(count(before, kTop, isGrey), 10) << "frame rate";
  EXPECT_EQ(count(before, kRightTop, isLit) + count(before, kRightBottom, isLit), 0)
      << "no text away from the left edge";

  ASSERT_TRUE(tapKey(x_.display(), window_, XK_d, [&] { return count(shot(), kBlock, isLit) == 0; }))
      << "D hides the block";
  const Image hidden = shot();
  EXPECT_EQ(count(hidden, kBlock, isLit), 0) << "block gone";
  EXPECT_EQ(count(hidden, kTop, isGrey), 0) << "frame rate is part of the block";
  EXPECT_GT(count(hidden, kTop, isReddish), 80) << "the notice stays";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_d, [&] { return count(shot(), kBlock, isGrey) > 150; }))
      << "D again brings the block back";
}

TEST_F(HudOnScreen, SlowMotionNoticeIsVioletAndGoesWithSlowMotion) {
  start(50);  // paused on snapshot 1: far from the end of the data
  EXPECT_EQ(count(shot(), kTop, isViolet), 0);
  EXPECT_EQ(count(shot(), kTop, isReddish), 0) << "no end-of-data notice while paused";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_s, [&] { return count(shot(), kTop, isViolet) > 40; }))
      << "Slowmotion";
  EXPECT_EQ(count(shot(), kTop, isReddish), 0) << "paused: still far from the end";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_s, [&] { return count(shot(), kTop, isViolet) == 0; }))
      << "S again ends the notice";
}

}  // namespace
