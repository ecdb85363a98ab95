// Keys Z and Backspace on the real viewer: Z brings a cloud far from unit scale onto
// the screen, Backspace brings back the start-up picture after flights in either mode.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace e2e;

namespace {

struct Area {
  int x0, y0, x1, y1;
};

// The window without the HUD: the frame rate and notices at the top, the block at the
// bottom left of an 800 x 600 window.
bool inHud(int x, int y) { return y < 25 || (x < 330 && y >= 520); }

// Groups of 8-connected lit pixels outside the HUD: about one per star on screen
// while stars seldom overlap.
int starsOnScreen(const Image& image) {
  std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<int> stack;
  int groups = 0;
  for (int start = 0; start < image.width * image.height; ++start) {
    const int sx = start % image.width, sy = start / image.width;
    if (seen[start] || inHud(sx, sy) || !isLit(image.at(sx, sy))) continue;
    ++groups;
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int px = p % image.width, py = p / image.width;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = px + dx, y = py + dy;
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
          const int q = y * image.width + x;
          if (seen[q] || inHud(x, y) || !isLit(image.at(x, y))) continue;
          seen[q] = 1;
          stack.push_back(q);
        }
    }
  }
  return groups;
}

// Quarters of the window that hold lit pixels outside the HUD.
int litQuarters(const Image& image) {
  int quarters = 0;
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      bool lit = false;
      for (int y = qy * image.height / 2; y < (qy + 1) * image.height / 2 && !lit; ++y)
        for (int x = qx * image.width / 2; x < (qx + 1) * image.width / 2 && !lit; ++x)
          lit = !inHud(x, y) && isLit(image.at(x, y));
      quarters += lit ? 1 : 0;
    }
  return quarters;
}

// Three iteration files, so that the run is not at its end while paused and the red
// end-of-data notice stays away.
void writeStill(const WorkDir& dir, const std::string& rows) {
  dir.write("run/initial_conditions.csv", rows);
  for (int k = 1; k <= 3; ++k) dir.write("run/iteration_" + std::to_string(k) + ".csv", rows);
  dir.write("run/energy_diagnostics.csv", "0,0,0\n0,0,0\n0,0,0\n0,0,0\n");
}

class ViewKeys : public ::testing::Test {
 protected:
  // Starts the viewer on a run of these rows, after closing the one before, if any.
  void start(const std::string& rows) {
    finish();
    writeStill(dir_, rows);
    ASSERT_TRUE(x_.ok());
    viewer_ = std::make_unique<Viewer>(dir_, x_.name());
    window_ = drawingWindow(x_.display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
  }
  void finish() {
    if (viewer_ && window_) {
      EXPECT_EQ(closeWithEscape(x_.display(), *viewer_), 0);
      EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
    }
    viewer_.reset();
    window_ = 0;
  }
  void TearDown() override { finish(); }
  Image shot() const { return screenshot(x_.display(), window_); }
  void tap(unsigned long keysym) const { tapKey(x_.display(), keysym, 0.05, 0.0); }

  WorkDir dir_;
  XServer x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
};

constexpr int kCloudStars = 3000;

// A ball of stars of the given radius about the origin, evenly filled.
std::string ball(float radius) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::vector<float>> positions;
  while (positions.size() < kCloudStars) {
    const float x = unit(rng), y = unit(rng), z = unit(rng);
    if (x * x + y * y + z * z <= 1.0f) positions.push_back({radius * x, radius * y, radius * z});
  }
  return snapshotRows(positions);
}

TEST_F(ViewKeys, ZBringsACloudOfAnyScaleOntoTheScreen) {
  for (const float radius : {100.0f, 1e-3f}) {
    SCOPED_TRACE(testing::Message() << "cloud radius " << radius);
    start(ball(radius));
    const Image before = shot();
    // From inside the large cloud only the stars ahead show; the small one is a dot.
    EXPECT_LT(starsOnScreen(before), kCloudStars / 5);

    tap(XK_z);
    int stars = 0, quarters = 0;
    const bool fitted = eventually([&] {
      const Image image = shot();
      stars = starsOnScreen(image);
      quarters = litQuarters(image);
      return stars > kCloudStars * 2 / 3 && quarters == 4;
    });
    EXPECT_TRUE(fitted) << stars << " stars on screen, in " << quarters << " quarters";
  }
}

// A group of particles at one point, so that it shows as one bright spot.
struct Cluster {
  float x, y, z;
  int count;
};

std::string clusterRows(const std::vector<Cluster>& clusters) {
  std::vector<std::vector<float>> positions;
  for (const Cluster& c : clusters)
    for (int i = 0; i < c.count; ++i) positions.push_back({c.x, c.y, c.z});
  return snapshotRows(positions);
}

// First in the file and beyond the far plane, they take the indices that the
// half-second sparkle walks through first, which keeps its growing pulse off the
// visible clusters for the length of the test.
const Cluster kParked = {0.0f, 5000.0f, 0.0f, 40};
const std::vector<Cluster> kVisible = {
    {0.0f, 0.0f, 0.0f, 5}, {0.5f, 0.0f, 0.0f, 5}, {0.0f, 0.4f, 0.0f, 5}, {-0.6f, -0.3f, 0.5f, 5}};

// Every visible cluster within a pixel and a half of where the start-up view puts it,
// and nothing lit elsewhere outside the HUD.
bool showsStartUpPicture(const Image& image) {
  int inAreas = 0;
  for (const Cluster& c : kVisible) {
    const PixelPoint at = startUpPixel(c.x, c.y, c.z);
    const Area a = {int(at.x) - 10, int(at.y) - 10, int(at.x) + 11, int(at.y) + 11};
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = a.y0; y < a.y1; ++y)
      for (int x = a.x0; x < a.x1; ++x)
        if (isLit(image.at(x, y))) {
          sx += x;
          sy += y;
          ++n;
        }
    if (n == 0 || std::abs(sx / n - at.x) > 1.5 || std::abs(sy / n - at.y) > 1.5) return false;
    inAreas += n;
  }
  int lit = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) lit += !inHud(x, y) && isLit(image.at(x, y)) ? 1 : 0;
  return lit == inAreas;
}

TEST_F(ViewKeys, BackspaceRestoresTheStartUpPictureAfterFlightsAndFits) {
  std::vector<Cluster> scene = {kParked};
  scene.insert(scene.end(), kVisible.begin(), kVisible.end());
  start(clusterRows(scene));
  Display* d = x_.display();
  ASSERT_TRUE(eventually([&] { return showsStartUpPicture(shot()); })) << "the start-up picture";

  auto changesPicture = [&](const char* what, auto move) {
    move();
    EXPECT_TRUE(eventually([&] { return !showsStartUpPicture(shot()); }))
        << what << " moves the view";
  };
  auto backspaceRestores = [&](const char* after) {
    tap(XK_BackSpace);
    EXPECT_TRUE(eventually([&] { return showsStartUpPicture(shot()); }))
        << "Backspace after " << after << " restores the start-up picture";
  };
  auto holdUntilChanged = [&](unsigned long key) {
    keyDown(d, key);
    eventually([&] { return !showsStartUpPicture(shot()); });
    keyUp(d, key);
  };

  // Free-fly: turn away with the mouse and fly off.
  tap(XK_m);
  changesPicture("turning in free-fly mode", [&] {
    for (int i = 0; i < 60; ++i) movePointerBy(d, 2, -1);
  });
  changesPicture("flying", [&] { holdUntilChanged(XK_Up); });
  backspaceRestores("a free-fly flight");
  // The mouse still steers from the restored direction.
  changesPicture("turning again", [&] {
    for (int i = 0; i < 30; ++i) movePointerBy(d, -2, 0);
  });
  backspaceRestores("turning again");

  // Orbit mode: round and in.
  tap(XK_m);
  changesPicture("orbiting", [&] {
    holdUntilChanged(XK_Right);
    holdUntilChanged(XK_Up);
  });
  backspaceRestores("an orbit");

  // A fitted view has its own unit; Backspace puts the start-up one back.
  changesPicture("Z", [&] { tap(XK_z); });
  backspaceRestores("Z");
}

}  // namespace
