// Every key command on the real viewer: XTest key and pointer events held across
// frames, the effect read back from screenshots and the window's geometry, and the
// pictures compared with where the camera model puts the particles.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// A group of particles at one point, so that it shows as one bright spot.
struct Cluster {
  float x, y, z;
  int count;
};

// Particles far beyond the far plane. Placed early in the file, they take the
// indices that the half-second sparkle walks through first, which keeps its
// growing pulse off the visible clusters for the length of a test (40 are enough);
// many of them also keep the per-frame highlight, which sweeps every index, mostly
// off screen, where a test counts pixels.
Cluster parked(int count = 40) { return {0.0f, 5000.0f, 0.0f, count}; }
constexpr int kClusterSize = 5;

// Playback scenes: 0.0008 a snapshot is about a fifth of a pixel, and the last
// snapshot is still inside the window.
constexpr int kPlayedIterations = 1800;
constexpr float kDrift = 0.0008f;

// The run: the clusters in file order; iteration k moves every particle by k * drift in x.
void writeScene(const WorkDir& dir, const std::vector<Cluster>& clusters, int iterations,
                float drift = 0.0f) {
  std::string energy;
  for (int k = 0; k <= iterations; ++k) {
    std::vector<std::vector<float>> positions;
    for (const Cluster& c : clusters)
      for (int i = 0; i < c.count; ++i) positions.push_back({c.x + drift * k, c.y, c.z});
    dir.write(k == 0 ? "run/initial_conditions.csv" : "run/iteration_" + std::to_string(k) + ".csv",
              snapshotRows(positions));
    energy += "0,0,0\n";
  }
  dir.write("run/energy_diagnostics.csv", energy);
}

struct Point {
  double x, y;
};

// Where the start-up orbit camera (distance `distance`, angle 0, 45-degree field of
// view) shows the scene point (x, y, z) in a window of the given size, in pixels.
Point projected(float x, float y, float z, int width, int height, float distance = 3.0f) {
  const double t = std::tan(0.39269909);
  const double depth = distance - z;
  const double ndcX = x / (depth * t * width / height);
  const double ndcY = y / (depth * t);
  return {width / 2.0 * (1.0 + ndcX), height / 2.0 * (1.0 - ndcY)};
}

struct Area {
  int x0, y0, x1, y1;
};

// Centroid and size of the pixels in an area that pass a test.
Spot spotIn(const Image& image, const Area& a, bool (*test)(const std::uint8_t*) = isLit) {
  return spotOf(image, a.x0, a.y0, a.x1, a.y1, test);
}

// The square of side 2 * half around a point.
Area around(const Point& p, int half) {
  return {static_cast<int>(p.x) - half, static_cast<int>(p.y) - half,
          static_cast<int>(p.x) + half + 1, static_cast<int>(p.y) + half + 1};
}

// Away from the HUD lines at the top and at the bottom left of an 800 x 600 window.
const Area kScene = {0, 30, 800, 520};

// Mean colour of the lit pixels in an area.
struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour meanColour(const Image& image, const Area& a) {
  Colour c;
  int n = 0;
  for (int y = std::max(0, a.y0); y < std::min(image.height, a.y1); ++y)
    for (int x = std::max(0, a.x0); x < std::min(image.width, a.x1); ++x)
      if (isLit(image.at(x, y))) {
        c.r += image.at(x, y)[0];
        c.g += image.at(x, y)[1];
        c.b += image.at(x, y)[2];
        ++n;
      }
  if (n > 0) c = {c.r / n, c.g / n, c.b / n};
  return c;
}

// The colour scaled to a channel sum of 255: its hue and saturation, not its brightness,
// which drawing over earlier frames raises.
Colour chroma(const Colour& c) {
  const double sum = std::max(1.0, c.r + c.g + c.b);
  return {255 * c.r / sum, 255 * c.g / sum, 255 * c.b / sum};
}

// The largest difference of one channel, 0 to 255.
double colourDistance(const Colour& a, const Colour& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Pixels of an area bright enough to have a clear hue, and of the hue of `like`.
int pixelsOfHue(const Image& image, const Area& a, const Colour& like) {
  const Colour hue = chroma(like);
  int n = 0;
  for (int y = std::max(0, a.y0); y < std::min(image.height, a.y1); ++y)
    for (int x = std::max(0, a.x0); x < std::min(image.width, a.x1); ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (std::max({p[0], p[1], p[2]}) < 60) continue;
      if (colourDistance(chroma({double(p[0]), double(p[1]), double(p[2])}), hue) < 10.0) ++n;
    }
  return n;
}

class KeysOnScreen : public ::testing::Test {
 protected:
  void start(const std::vector<Cluster>& clusters, int iterations, float drift = 0.0f,
             int screenWidth = 1024, int screenHeight = 768) {
    writeScene(dir_, clusters, iterations, drift);
    x_ = std::make_unique<XServer>(screenWidth, screenHeight);
    ASSERT_TRUE(x_->ok());
    viewer_ = std::make_unique<Viewer>(dir_, x_->name());
    window_ = findWindow(display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
    ASSERT_TRUE(waitUntilDrawing(display(), window_)) << viewer_->output();
    focus(display(), window_);
  }
  void TearDown() override {
    if (viewer_ && window_) {
      EXPECT_EQ(closeWithEscape(display(), *viewer_), 0) << "Escape ends the run with status 0";
      EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
    }
  }
  Display* display() const { return x_->display(); }
  Image shot() const { return screenshot(display(), window_); }
  // Holds a key for the given time, so that the viewer reads it over many frames.
  void hold(unsigned long keysym, double seconds) const {
    keyDown(display(), keysym);
    sleepSeconds(seconds);
    keyUp(display(), keysym);
    sleepSeconds(0.2);
  }
  // A press and release that the viewer's polling sees both of, at any frame rate.
  void tap(unsigned long keysym) const { pressAndRelease(display(), window_, keysym); }
  // Left Alt and Enter held together for at least `seconds` and until the window is
  // `width` wide; false when it never is.
  bool altEnter(double seconds, double width) const {
    keyDown(display(), XK_Alt_L);
    keyDown(display(), XK_Return);
    const auto start = std::chrono::steady_clock::now();
    const bool switched = eventually([&] { return this->width() == width; }, 20.0);
    const std::chrono::duration<double> held = std::chrono::steady_clock::now() - start;
    if (held.count() < seconds) sleepSeconds(seconds - held.count());
    keyUp(display(), XK_Return);
    keyUp(display(), XK_Alt_L);
    waitTwoNewPictures(display(), window_);  // the release seen: the next press is a new one
    return switched;
  }
  // Waits until the paused picture stops moving: the same x over a second.
  bool stopsMoving(const std::function<double()>& x) const {
    return eventually(
        [&] {
          const double before = x();
          sleepSeconds(1.0);
          return std::abs(x() - before) < 1.0;
        },
        20.0);
  }
  bool endOfDataNotice() const { return spotIn(shot(), {0, 0, 320, 25}, isReddish).pixels > 80; }
  // Waits until a measurement comes within `tolerance` of `expected`, for at most
  // ten seconds, and returns the last value measured: frames may come slowly.
  double settled(const std::function<double()>& measure, double expected, double tolerance) const {
    double last = measure();
    eventually([&] {
      last = measure();
      return std::abs(last - expected) < tolerance;
    });
    return last;
  }
  // The colour of an area as most frames show it: the channel-wise median of three.
  Colour steadyColour(const Area& a) const {
    Colour c[3];
    for (Colour& each : c) {
      each = meanColour(shot(), a);
      sleepSeconds(0.05);
    }
    auto median = [](double x, double y, double z) {
      return std::max(std::min(x, y), std::min(std::max(x, y), z));
    };
    return {median(c[0].r, c[1].r, c[2].r), median(c[0].g, c[1].g, c[2].g),
            median(c[0].b, c[1].b, c[2].b)};
  }
  // Some frame soon shows the area's colour within (or, with `away`, beyond) `limit` of
  // `reference`.
  bool colourSoon(const Area& a, const Colour& reference, double limit, bool away = false) const {
    return eventually([&] { return (colourDistance(steadyColour(a), reference) > limit) == away; });
  }
  double width() const { return size().x; }
  double height() const { return size().y; }
  Point size() const {
    int width = 0, height = 0;
    windowSize(display(), window_, &width, &height);
    return {double(width), double(height)};
  }

  WorkDir dir_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
};

const Cluster kAtOrigin = {0.0f, 0.0f, 0.0f, kClusterSize};

TEST_F(KeysOnScreen, SpaceSlowMotionAndResetDrivePlayback) {
  start({parked(), kAtOrigin}, kPlayedIterations, kDrift);
  auto x = [&] { return spotIn(shot(), kScene).x; };
  const Spot first = spotIn(shot(), kScene);
  ASSERT_GT(first.pixels, 0);
  EXPECT_NEAR(400.0, first.x, 2.0);
  sleepSeconds(0.5);
  EXPECT_NEAR(first.x, x(), 1.5) << "paused at start";

  EXPECT_TRUE(tapKey(display(), window_, XK_space, [&] { return x() > first.x + 8; }))
      << "SPACE plays: the cluster moves right";

  // R held while playing keeps the first snapshot on screen.
  auto backToStart = [&] {
    keyDown(display(), XK_r);
    const bool shown = eventually([&] { return std::abs(x() - first.x) < 1.5; });
    keyUp(display(), XK_r);
    return shown;
  };
  ASSERT_TRUE(backToStart()) << "R shows snapshot 1";
  // Pressed again once playback has moved on from it: back on snapshot 1 as soon as a
  // frame reads the key, and kept there while the key stays down.
  ASSERT_TRUE(eventually([&] { return x() > first.x + 1.5; })) << "playback moves on after R";
  keyDown(display(), XK_r);
  EXPECT_TRUE(eventually([&] { return std::abs(x() - first.x) < 1.5; }));
  sleepSeconds(0.3);
  EXPECT_NEAR(first.x, x(), 1.5) << "and keeps it while held";
  keyUp(display(), XK_r);
  EXPECT_TRUE(eventually([&] { return x() > first.x + 5; })) << "playback resumes from snapshot 1";

  // Alternating spells at full speed and in slow motion: slow motion shows a quarter
  // of the snapshots. Alternating keeps a change in the frame rate from deciding, and
  // each spell starts again from snapshot 1, so that no frame rate runs out of data.
  // A full-speed spell lasts until the cluster has moved 12 px (0.6 s at least): at a
  // slow frame rate 0.6 s shows too few snapshots to tell a quarter from a half. The slow
  // spell after it lasts as long.
  double normal = 0, slow = 0, spellSeconds = 0.6;
  for (int spell = 0; spell < 4; ++spell) {
    ASSERT_TRUE(backToStart()) << "spell " << spell;
    const double from = x();
    const auto begin = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    sleepSeconds(0.6);
    // Both spells take screenshots as they go, which costs the viewer frames alike.
    if (spell % 2 == 0) {
      eventually([&] { return x() - from >= 12; });
      spellSeconds = elapsed();
      normal += x() - from;
    } else {
      eventually([&] {
        x();
        return elapsed() >= spellSeconds;
      });
      slow += x() - from;
    }
    ASSERT_FALSE(endOfDataNotice()) << "spell " << spell << " reached the end of the data";
    tap(XK_s);
  }
  EXPECT_GT(slow, 0.5) << "slow motion still plays";
  EXPECT_LT(slow, 0.6 * normal) << "S slows playback down";

  tap(XK_space);
  ASSERT_TRUE(stopsMoving(x)) << "SPACE again pauses";
  const double paused = x();
  sleepSeconds(0.5);
  EXPECT_NEAR(paused, x(), 1.5) << "and the picture stays";
}

TEST_F(KeysOnScreen, ArrowsMoveTheOrbitCameraAroundTheOrigin) {
  // The origin, one cluster on the x axis and one above and in front of the origin.
  const Cluster onX = {0.5f, 0.0f, 0.0f, kClusterSize};
  const Cluster front = {0.0f, 0.3f, 0.5f, kClusterSize};
  start({parked(), kAtOrigin, onX, front}, 1);
  const Area centre = around({400, 300}, 12);
  const Area xAxis = {430, 285, 800, 316};
  const Area upper = {0, 30, 800, 270};
  auto spot = [&](const Area& a) { return spotIn(shot(), a); };
  // Holds an arrow key until the picture shows its effect, at whatever frame rate.
  auto holdUntil = [&](unsigned long key, auto shown) {
    keyDown(display(), key);
    const bool seen = eventually(shown);
    keyUp(display(), key);
    sleepSeconds(0.2);
    return seen;
  };
  auto expectOriginCentred = [&](const char* after) {
    const Spot origin = spot(centre);
    EXPECT_NEAR(400.0, origin.x, 1.5) << "still looking at the origin after " << after;
    EXPECT_NEAR(300.0, origin.y, 1.5) << "camera still in the plane y = 0 after " << after;
  };

  const Point xAt = projected(0.5f, 0.0f, 0.0f, 800, 600);
  EXPECT_NEAR(xAt.x, spot(xAxis).x, 2.0);
  EXPECT_NEAR(projected(0.0f, 0.3f, 0.5f, 800, 600).y, spot(upper).y, 2.0);
  expectOriginCentred("start-up");

  EXPECT_TRUE(holdUntil(XK_Up, [&] { return spot(xAxis).x > xAt.x + 15; }))
      << "UP moves the camera in";
  expectOriginCentred("UP");
  // The radius that the x-axis cluster shows must put the front cluster where it is.
  const Image image = shot();
  const Spot nearer = spotIn(image, xAxis);
  const double radius = 0.5 * 300.0 / (std::tan(0.39269909) * (nearer.x - 400.0));
  EXPECT_NEAR(projected(0.0f, 0.3f, 0.5f, 800, 600, float(radius)).y, spotIn(image, upper).y, 3.0);

  EXPECT_TRUE(holdUntil(XK_Down, [&] { return spot(xAxis).x < xAt.x - 10; }))
      << "DOWN moves it out, past the start";
  expectOriginCentred("DOWN");

  EXPECT_TRUE(holdUntil(XK_Right, [&] { return spot(upper).x < 390.0; }))
      << "RIGHT turns the camera towards +x: the front cluster goes left";
  expectOriginCentred("RIGHT");

  EXPECT_TRUE(holdUntil(XK_Left, [&] { return spot(upper).x > 410.0; }))
      << "LEFT turns it back and past the start";
  expectOriginCentred("LEFT");
}

// Where the free-fly camera at (0, 0, 3), turned to yaw and pitch (degrees), shows
// the origin in an 800 x 600 window.
Point originSeenFreeFly(double yawDegrees, double pitchDegrees) {
  const double yawR = yawDegrees * M_PI / 180.0, pitchR = pitchDegrees * M_PI / 180.0;
  const double f[3] = {std::cos(yawR) * std::cos(pitchR), std::sin(pitchR),
                       std::sin(yawR) * std::cos(pitchR)};
  const double sideLength = std::hypot(f[0], f[2]);
  const double s[3] = {-f[2] / sideLength, 0.0, f[0] / sideLength};  // normalize(f x up)
  const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                       s[0] * f[1] - s[1] * f[0]};
  const double d[3] = {0.0, 0.0, -3.0};  // origin - eye
  auto dot = [&](const double* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
  const double t = std::tan(0.39269909), depth = dot(f);
  return {400.0 + 400.0 * dot(s) / (depth * t * 4.0 / 3.0), 300.0 - 300.0 * dot(u) / (depth * t)};
}

TEST_F(KeysOnScreen, MouseTurnsTheFreeFlyViewAfterM) {
  // On a screen larger than the window the pointer starts outside it, so the first
  // cursor event is the move into the window's centre, and it only seeds.
  start({parked(), kAtOrigin}, 1, 0.0f, 2048, 1536);
  auto seenNear = [&](const Point& expected) {
    return eventually([&] {
      const Spot seen = spotIn(shot(), kScene);
      return std::abs(seen.x - expected.x) < 3.0 && std::abs(seen.y - expected.y) < 3.0;
    });
  };
  auto movePointer = [&](int steps, int dx, int dy) {
    for (int i = 0; i < steps; ++i)
      movePointerBy(display(), dx, dy);  // small steps: no acceleration
  };

  // 200 units right: yaw -80 degrees. The orbit view ignores the mouse ...
  movePointer(100, 2, 0);
  sleepSeconds(0.3);
  EXPECT_NEAR(400.0, spotIn(shot(), kScene).x, 1.5) << "orbit mode keeps looking at the origin";

  // ... and M turns the view at once to the direction the mouse made.
  tap(XK_m);
  EXPECT_TRUE(seenNear(originSeenFreeFly(-80.0, 0.0))) << "origin 10 degrees left of the view";

  movePointer(200, -2, 0);  // yaw -100
  EXPECT_TRUE(seenNear(originSeenFreeFly(-100.0, 0.0))) << "origin 10 degrees right of the view";

  movePointer(50, 0, -2);  // 100 units up: pitch +5
  EXPECT_TRUE(seenNear(originSeenFreeFly(-100.0, 5.0))) << "looking up, the origin drops";

  // M again: back to the orbit view of the origin from where the camera is.
  tap(XK_m);
  EXPECT_TRUE(seenNear({400.0, 300.0}));
}

TEST_F(KeysOnScreen, DigitKeysChangeTheStars) {
  start({parked(3000), kAtOrigin}, 1);
  const Area centre = around({400, 300}, 60);
  // Lit pixels once the picture has changed from `before`, or after 10 s when it never
  // does. The key stays down until then: the viewer reads it once a frame, and a loaded
  // machine can take longer over a frame than a short press lasts.
  auto litAfter = [&](unsigned long key, int before) {
    keyDown(display(), key);
    eventually([&] { return spotIn(shot(), centre).pixels != before; });
    keyUp(display(), key);
    sleepSeconds(0.1);
    return spotIn(shot(), centre).pixels;
  };
  const int points = spotIn(shot(), centre).pixels;
  const int small = litAfter(XK_2, points);
  const int medium = litAfter(XK_3, small);
  const int large = litAfter(XK_4, medium);
  EXPECT_GT(points, 0);
  EXPECT_LT(small, medium) << "key 3 draws larger stars than key 2";
  EXPECT_LT(medium, large) << "key 4 larger still";
  EXPECT_LT(points, large);
  const int again = litAfter(XK_1, large);
  EXPECT_NEAR(points, again, 2) << "key 1 restores the single points";
}

TEST_F(KeysOnScreen, PageKeysMarkTheFirstParticles) {
  const Cluster first = {-0.5f, 0.0f, 0.0f, 1};
  start({first, parked(300), kAtOrigin}, 1);
  const Area marked = around(projected(-0.5f, 0.0f, 0.0f, 800, 600), 12);
  const Area other = around({400, 300}, 12);
  // The first particle is the sparkle star until the sparkle's half-second clock,
  // which counts real time from start-up, first steps: past that, and one frame more.
  sleepSeconds(0.6);
  waitTwoNewPictures(display(), window_);
  const Colour plain = steadyColour(marked);
  const Colour otherPlain = steadyColour(other);
  ASSERT_GT(spotIn(shot(), marked).pixels, 0);

  tap(XK_Page_Up);
  EXPECT_TRUE(colourSoon(marked, plain, 30.0, true)) << "PAGE UP marks the first particle";
  EXPECT_LT(colourDistance(otherPlain, steadyColour(other)), 8.0) << "and only that one";
  tap(XK_Page_Down);
  EXPECT_TRUE(colourSoon(marked, plain, 8.0)) << "PAGE DOWN unmarks it";
}

// Distance from the window centre of the ring's rightmost pixels on the middle rows.
double ringRadius(const Image& image, bool (*colour)(const std::uint8_t*)) {
  for (int x = image.width - 1; x > image.width / 2; --x)
    for (int y = image.height / 2 - 3; y <= image.height / 2 + 3; ++y)
      if (colour(image.at(x, y))) return x - image.width / 2.0;
  return 0.0;
}

TEST_F(KeysOnScreen, FShowsTheRingsAndTheKeypadResizesThem) {
  start({parked()}, 1);
  const double pixelsPerUnit = projected(1.0f, 0.0f, 0.0f, 800, 600).x - 400.0;
  auto expectRing = [&](bool (*colour)(const std::uint8_t*), double radius, const char* what) {
    const double expected = radius * pixelsPerUnit;
    EXPECT_NEAR(expected, settled([&] { return ringRadius(shot(), colour); }, expected, 4.0), 4.0)
        << what;
  };
  EXPECT_EQ(0, spotIn(shot(), kScene, isGreenish).pixels);
  tap(XK_f);
  expectRing(isGreenish, 1.0, "inner ring at 1");
  EXPECT_EQ(0, spotIn(shot(), kScene, isReddish).pixels) << "the outer ring at 5 is off screen";

  tap(XK_KP_4);
  expectRing(isGreenish, 1.5, "keypad 4: 1 to 1.5");
  tap(XK_KP_1);
  tap(XK_KP_1);
  expectRing(isGreenish, 0.95, "keypad 1: 1.5, 1, 0.95");

  // Keypad 2 from 5: 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1; keypad 5 then back to 1.5.
  for (int i = 0; i < 7; ++i) tap(XK_KP_2);
  expectRing(isReddish, 1.5, "outer ring at 1.5");
  tap(XK_KP_2);
  expectRing(isReddish, 1.0, "outer ring at 1");
  tap(XK_KP_5);
  expectRing(isReddish, 1.5, "keypad 5: 1 to 1.5");

  EXPECT_TRUE(tapKey(display(), window_, XK_f, [&] {
    const Image hidden = shot();
    return spotIn(hidden, kScene, isGreenish).pixels + spotIn(hidden, kScene, isReddish).pixels ==
           0;
  })) << "F again hides both rings";
}

TEST_F(KeysOnScreen, ColourModeAndTrailsOfPMode) {
  // Away from the origin, where colouring by distance differs from the star colours.
  const Cluster away = {0.0f, 0.0f, 1.6f, kClusterSize};
  start({parked(300), away}, kPlayedIterations, kDrift / 2);  // nearer: slower in the scene
  const Area centre = around({400, 300}, 15);
  const Area hudBlock = {0, 520, 330, 600};
  const Colour stars = steadyColour(centre);
  tap(XK_c);
  EXPECT_TRUE(colourSoon(centre, stars, 30.0, true)) << "C changes the colours";
  const Colour byDistance = steadyColour(centre);
  tap(XK_c);
  EXPECT_TRUE(colourSoon(centre, stars, 8.0)) << "C again: star colours";

  const int single = spotIn(shot(), kScene).pixels;
  tap(XK_space);
  tap(XK_p);
  EXPECT_TRUE(eventually([&] { return spotIn(shot(), kScene).pixels > single * 3; }))
      << "P mode: the moving cluster leaves a trail";
  const Image trailImage = shot();
  const int trail = spotIn(trailImage, kScene).pixels;
  // The trail also keeps every white imprint of the per-frame highlight: compare
  // pixel by pixel how many have either hue.
  const int distanceHued = pixelsOfHue(trailImage, kScene, byDistance);
  EXPECT_GT(distanceHued, single / 2) << "P mode colours by distance";
  EXPECT_GT(distanceHued, pixelsOfHue(trailImage, kScene, stars));
  EXPECT_EQ(0, spotIn(trailImage, hudBlock).pixels) << "P mode hides the HUD block";
  EXPECT_TRUE(eventually([&] { return spotIn(shot(), kScene).pixels > trail + single; }))
      << "the trail keeps growing";

  EXPECT_TRUE(tapKey(display(), window_, XK_p, [&] {
    return spotIn(shot(), kScene).pixels < single * 2;
  })) << "ending P mode clears the trail";
  EXPECT_TRUE(colourSoon(kScene, stars, 8.0)) << "and the colour mode";
  EXPECT_TRUE(eventually([&] { return spotIn(shot(), hudBlock).pixels > 0; }))
      << "the HUD block is back";
}

TEST_F(KeysOnScreen, AltEnterSwitchesFullScreenOncePerPress) {
  const Cluster onX = {0.5f, 0.0f, 0.0f, kClusterSize};
  start({parked(), kAtOrigin, onX}, 1, 0.0f, 1152, 864);
  EXPECT_EQ(800, size().x);
  EXPECT_EQ(600, size().y);

  // Held over many frames, the combination still switches only once.
  EXPECT_TRUE(altEnter(0.8, 1152)) << "full screen on the X screen's size";
  EXPECT_EQ(864, height());
  const Point xAt = projected(0.5f, 0.0f, 0.0f, 1152, 864);
  EXPECT_NEAR(xAt.x,
              settled(
                  [&] {
                    return spotIn(shot(), {620, 417, 1152, 448}).x;
                  },
                  xAt.x, 2.0),
              2.0)
      << "the picture follows the size";
  EXPECT_NEAR(576.0, spotIn(shot(), around({576, 432}, 12)).x, 1.5);
  sleepSeconds(0.5);
  EXPECT_EQ(1152, width()) << "and stays: one switch for one press";

  EXPECT_TRUE(altEnter(0.8, 800)) << "back to the windowed size";
  EXPECT_EQ(600, height());

  // Enter alone, or Alt pressed after Enter, does nothing.
  hold(XK_Return, 0.3);
  keyDown(display(), XK_Return);
  sleepSeconds(0.2);
  hold(XK_Alt_L, 0.3);
  keyUp(display(), XK_Return);
  sleepSeconds(0.3);
  EXPECT_EQ(800, size().x);

  // The size saved on entry is the one the window has then: once the picture shows
  // that the viewer has the new size.
  resizeWindow(display(), window_, 640, 480);
  EXPECT_TRUE(eventually([&] {
    const Spot origin = spotIn(shot(), around({320, 240}, 12));
    return origin.pixels > 0 && std::abs(origin.x - 320.0) < 1.5 &&
           std::abs(origin.y - 240.0) < 1.5;
  })) << "the viewer draws at 640 x 480";
  EXPECT_TRUE(altEnter(0.0, 1152));
  EXPECT_TRUE(altEnter(0.0, 640));
  EXPECT_EQ(480, height());
}

TEST_F(KeysOnScreen, ResizingKeepsThePictureRight) {
  const Cluster onX = {0.5f, 0.0f, 0.0f, kClusterSize};
  start({parked(), kAtOrigin, onX}, 1);
  for (const Point s : {Point{600, 600}, Point{1000, 400}, Point{800, 600}}) {
    const int w = int(s.x), h = int(s.y);
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    resizeWindow(display(), window_, w, h);
    ASSERT_EQ(w, settled([&] { return width(); }, w, 0.5));
    const Point xAt = projected(0.5f, 0.0f, 0.0f, w, h);
    const Area xAxis = {w / 2 + 30, h / 2 - 15, w, h / 2 + 16};
    Spot origin, onXAxis;
    eventually([&] {
      const Image image = shot();
      origin = spotIn(image, around({w / 2.0, h / 2.0}, 12));
      onXAxis = spotIn(image, xAxis);
      return std::abs(origin.x - w / 2.0) < 1.5 && std::abs(origin.y - h / 2.0) < 1.5 &&
             std::abs(onXAxis.x - xAt.x) < 2.0;
    });
    EXPECT_NEAR(w / 2.0, origin.x, 1.5) << "viewport follows the window";
    EXPECT_NEAR(h / 2.0, origin.y, 1.5);
    EXPECT_NEAR(xAt.x, onXAxis.x, 2.0) << "projection follows the aspect ratio";
  }
}

}  // namespace
