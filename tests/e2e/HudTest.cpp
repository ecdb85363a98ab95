// The HUD on the real viewer's window: the block at the bottom left, the notices at
// the top left, key D hiding the block but not the notices, and the lines' numbers
// read back off the screen as playback moves.
#include "support/E2e.h"
#include "support/FileTimes.h"
#include "support/HudReader.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    launch();
  }
  void launch(std::vector<std::string> arguments = {}) {
    ASSERT_TRUE(x_.ok());
    if (arguments.empty()) {
      viewer_ = std::make_unique<Viewer>(dir_, x_.name());
    } else {
      Launch with;
      with.arguments = std::move(arguments);
      with.workingFolder = dir_.path();
      with.displayName = x_.name();
      viewer_ = std::make_unique<Viewer>(with);
    }
    window_ = drawingWindow(x_.display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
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

  ASSERT_TRUE(tapKey(x_.display(), window_, XK_d, [&] {
    return count(shot(), kBlock, isLit) == 0;
  })) << "D hides the block";
  const Image hidden = shot();
  EXPECT_EQ(count(hidden, kBlock, isLit), 0) << "block gone";
  EXPECT_EQ(count(hidden, kTop, isGrey), 0) << "frame rate is part of the block";
  EXPECT_GT(count(hidden, kTop, isReddish), 80) << "the notice stays";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_d, [&] {
    return count(shot(), kBlock, isGrey) > 150;
  })) << "D again brings the block back";
}

TEST_F(HudOnScreen, SlowMotionNoticeIsVioletAndGoesWithSlowMotion) {
  start(50);  // paused on snapshot 1: far from the end of the data
  EXPECT_EQ(count(shot(), kTop, isViolet), 0);
  EXPECT_EQ(count(shot(), kTop, isReddish), 0) << "no end-of-data notice while paused";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_s, [&] {
    return count(shot(), kTop, isViolet) > 40;
  })) << "Slowmotion";
  EXPECT_EQ(count(shot(), kTop, isReddish), 0) << "paused: still far from the end";

  EXPECT_TRUE(tapKey(x_.display(), window_, XK_s, [&] {
    return count(shot(), kTop, isViolet) == 0;
  })) << "S again ends the notice";
}

const glm::vec3 kGreyText(0.9f, 0.9f, 0.9f);

// A long run. Its first particle moves right by 0.004 a snapshot (about a pixel) at
// height 0.8, inside the inner radius 1 from snapshot 100 to 399, so that its place
// tells the snapshot to within a few; the second stays at the origin; then particles
// far out of view, which the half-second sparkle walks through for the length of the
// test; then a row of particles across the window, still, on which the per-frame
// highlight (one index further each frame) counts frames. Energy row k is (k.5, -k, 0.25).
constexpr int kLongRun = 400;
constexpr int kParked = 200, kRow = 64;
constexpr int kRowStart = 2 + kParked;                 // index of the row's first particle
constexpr int kHighlightCycle = kRowStart + kRow + 1;  // frames until the highlight comes round
constexpr float kRowY = -0.6f;
float movingX(int snapshot) { return -0.998f + 0.004f * static_cast<float>(snapshot); }
float rowX(int i) { return -1.4f + 2.8f * static_cast<float>(i) / (kRow - 1); }
int innerOf(int snapshot) {
  int inside = 1 + (std::abs(movingX(snapshot)) < 0.6f ? 1 : 0);
  for (int i = 0; i < kRow; ++i) inside += std::abs(rowX(i)) < 0.8f ? 1 : 0;
  return inside;
}

void writeMovingRun(const WorkDir& dir) {
  std::string energy = "0.5,-0,0.25\n";
  std::vector<std::vector<float>> still;
  for (int i = 0; i < kParked; ++i) still.push_back({0.0f, 5000.0f, 0.0f});
  for (int i = 0; i < kRow; ++i) still.push_back({rowX(i), kRowY, 0.0f});
  const std::string stillRows = snapshotRows(still);
  for (int file = 0; file <= kLongRun; ++file) {
    const int snapshot = file == 0 ? 1 : file;
    dir.write(
        file == 0 ? "run/initial_conditions.csv" : "run/iteration_" + std::to_string(file) + ".csv",
        snapshotRows({{movingX(snapshot), 0.8f, 0.0f}, {0.0f, 0.0f, 0.0f}}) + stillRows);
    if (file > 0) energy += std::to_string(file) + ".5,-" + std::to_string(file) + ",0.25\n";
  }
  dir.write("run/energy_diagnostics.csv", energy);
}

// Which particle of the row the per-frame highlight enlarges in a screenshot, as an
// index of the whole run; -1 when it is elsewhere.
int highlightInRow(const Image& shot) {
  const double unitPixels = 300.0 / (3.0 * std::tan(0.39269909));
  const int row = static_cast<int>(300.0 - kRowY * unitPixels);
  int best = -1, most = 0, second = 0;
  for (int i = 0; i < kRow; ++i) {
    const int column = static_cast<int>(400.0 + rowX(i) * unitPixels);
    const int lit = shot.count(column - 4, row - 4, column + 5, row + 5, isLit);
    if (lit > most) {
      second = most;
      most = lit;
      best = i;
    } else {
      second = std::max(second, lit);
    }
  }
  return best >= 0 && most >= 2 * second + 4 ? kRowStart + best : -1;
}

}  // namespace

// The numbers of the HUD lines on the real viewer's screen, read back, as playback
// moves: the iteration, its own energy row, the census and the counts.
TEST_F(HudOnScreen, TheHudTextFollowsPlayback) {
  HudReader reader;
  ASSERT_TRUE(reader.ready());
  writeMovingRun(dir_);
  launch();
  auto iteration = [](int n) { return "Iteration: " + std::to_string(n); };
  auto energy = [](int n) {
    return "Energy: " + std::to_string(n) + ".500000 , -" + std::to_string(n) +
           ".000000 , 0.250000";
  };
  auto inner = [](int n) { return "Distance < 1.00: " + std::to_string(n); };
  auto outer = [](int n) { return "Distance > 5.00: " + std::to_string(n); };
  auto iterations = [](int n) { return "Iterations: " + std::to_string(n); };
  auto particles = [](int n) { return "Particles:   " + std::to_string(n); };
  // Reads one line's number among first..last.
  auto read = [&](const Image& shot, float x, float y, int first, int last,
                  const std::function<std::string(int)>& text) {
    return reader.readNumber(shot, x, y, kGreyText, first, last, text);
  };
  // The snapshot that the moving particle's place shows, to within a few.
  constexpr int kNowhere = -1000;
  auto snapshotShown = [&](const Image& shot) {
    const int row = static_cast<int>(300.0 - 0.8 * 300.0 / (3.0 * std::tan(0.39269909)));
    double sum = 0;
    int lit = 0;
    for (int y = row - 8; y <= row + 8; ++y)
      for (int x = 0; x < 800; ++x)
        if (isLit(shot.at(x, y))) {
          sum += x;
          ++lit;
        }
    const double unitPixels = 300.0 / (3.0 * std::tan(0.39269909));
    return lit ? static_cast<int>(
                     std::lround((sum / lit - 400.0) / unitPixels / 0.004 + 0.998 / 0.004))
               : kNowhere;
  };
  // One frame's lines agree with each other and with the picture: the iteration drawn,
  // its energy row, and the census of the snapshot (or of the one before, when playing).
  auto expectConsistent = [&](const Image& shot, const char* when) {
    SCOPED_TRACE(when);
    const int estimate = snapshotShown(shot);
    EXPECT_NE(estimate, kNowhere) << "the moving particle is on screen";
    const int first = std::max(1, estimate - 15), last = std::min(kLongRun, estimate + 15);
    const int n = read(shot, 5, 5, first, last, iteration);
    EXPECT_GT(n, 0) << "an iteration near " << estimate << " is shown";
    if (n <= 0) return -1;
    EXPECT_EQ(read(shot, 5, 15, first, last, energy), n) << "the energy row of iteration " << n;
    const int census = read(shot, 20, 35, 0, 60, inner);
    EXPECT_TRUE(census == innerOf(n) || census == innerOf(n - 1))
        << census << " inside at iteration " << n;
    EXPECT_EQ(read(shot, 20, 25, kParked - 5, kParked + 5, outer), kParked)
        << "the parked particles";
    return n;
  };

  // The first frame shows the census of no frame before it: wait for a later one.
  ASSERT_TRUE(eventually([&] { return read(shot(), 20, 35, 0, 60, inner) == innerOf(1); }))
      << "the census of snapshot 1";
  Image paused = shot();
  EXPECT_EQ(expectConsistent(paused, "paused at the start"), 1);
  EXPECT_EQ(read(paused, 5, 55, kLongRun - 10, kLongRun + 10, iterations), kLongRun);
  EXPECT_EQ(read(paused, 5, 45, 260, 280, particles), 2 + kParked + kRow);
  EXPECT_EQ(read(paused, 20, 35, 0, 60, inner), innerOf(1)) << "the census of snapshot 1";

  // Playing: a frame on the way, read whole.
  auto x = [&] { return snapshotShown(shot()); };
  ASSERT_TRUE(tapKey(x_.display(), window_, XK_space, [&] { return x() > 120; })) << "SPACE plays";
  const Image playing = shot();
  const int along = expectConsistent(playing, "playing");
  EXPECT_GT(along, 100);
  EXPECT_EQ(read(playing, 5, 55, kLongRun - 10, kLongRun + 10, iterations), -1)
      << "counts hidden while playing";

  // Paused again on the way: the counts come back, the census is the snapshot's own.
  pressAndRelease(x_.display(), window_, XK_space);
  // Paused when the place stays within a snapshot over a second (the per-frame
  // highlight, when it falls on the particle, can move its centre by half a pixel).
  ASSERT_TRUE(eventually(
      [&] {
        const int before = x();
        sleepSeconds(1.0);
        return std::abs(x() - before) <= 1;
      },
      20))
      << "SPACE pauses";
  paused = shot();
  const int stopped = expectConsistent(paused, "paused on the way");
  EXPECT_GE(stopped, along);
  EXPECT_EQ(read(paused, 20, 35, 0, 60, inner), innerOf(stopped));
  EXPECT_EQ(read(paused, 5, 55, kLongRun - 10, kLongRun + 10, iterations), kLongRun);

  // On to the end.
  ASSERT_TRUE(tapKey(
      x_.display(), window_, XK_space, [&] { return count(shot(), kTop, isReddish) > 80; }, 60))
      << "playback reaches the end";
  EXPECT_EQ(expectConsistent(shot(), "at the end"), kLongRun);

  // One snapshot a frame, one every four in slow motion: frames counted by the
  // per-frame highlight on the row, snapshots read off the iteration line, in
  // screenshots taken one after the other from snapshot 1 on (R).
  struct Sample {
    int snapshot, highlight;
    std::chrono::steady_clock::time_point at;
    Image image;
  };
  auto spell = [&] {
    keyDown(x_.display(), XK_r);
    EXPECT_TRUE(eventually([&] { return x() < 5; })) << "R shows snapshot 1";
    keyUp(x_.display(), XK_r);
    std::vector<Sample> samples;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (samples.size() < 4 && std::chrono::steady_clock::now() < deadline) {
      Image image = shot();
      const auto at = std::chrono::steady_clock::now();
      const int highlight = highlightInRow(image);
      const int estimate = snapshotShown(image);
      if (estimate > kLongRun - 60) break;  // too near the end: it may stop there
      if (highlight < 0) continue;
      const int n = read(image, 5, 5, std::max(1, estimate - 15), estimate + 15, iteration);
      // Snapshot 1 is also what every frame shows while R is still held.
      if (n > 1) samples.push_back({n, highlight, at, std::move(image)});
    }
    return samples;
  };
  // Four samples (a spell again if the run ends first); for each after the first,
  // the frames and the snapshots since the first.
  struct Step {
    int frames, played;
  };
  std::vector<Sample> samples;
  auto steps = [&] {
    for (int attempt = 0; attempt < 5 && samples.size() < 4; ++attempt) samples = spell();
    std::vector<Step> since;
    for (size_t i = 1; i < samples.size(); ++i)
      since.push_back(
          {(samples[i].highlight - samples[0].highlight + kHighlightCycle) % kHighlightCycle,
           samples[i].snapshot - samples[0].snapshot});
    return since;
  };
  const std::vector<Step> normal = steps();
  ASSERT_EQ(normal.size(), 3u) << "frames with the highlight on the row";
  for (const Step& s : normal)
    EXPECT_EQ(s.frames, s.played % kHighlightCycle)
        << s.played << " snapshots in " << s.frames << " frames";
  // The frame rate shown, read digit by digit, is about the rate at which frames come.
  {
    std::vector<int> shown;
    for (const Sample& sample : samples) {
      const std::string digits = reader.readDigits(sample.image, 5, 590, kGreyText, "FPS: ");
      EXPECT_FALSE(digits.empty()) << "a frame rate is shown";
      if (!digits.empty()) shown.push_back(std::stoi(digits));
    }
    const double seconds =
        std::chrono::duration<double>(samples.back().at - samples.front().at).count();
    const double perSecond =
        (samples.back().snapshot - samples.front().snapshot) / std::max(seconds, 1e-3);
    std::sort(shown.begin(), shown.end());
    // Loose: the screenshots themselves hold frames back.
    if (!shown.empty() && perSecond > 0) {
      EXPECT_GT(shown[shown.size() / 2], perSecond / 4) << perSecond << " frames a second";
      EXPECT_LT(shown[shown.size() / 2], perSecond * 4) << perSecond << " frames a second";
    }
  }

  pressAndRelease(x_.display(), window_, XK_s);
  samples.clear();
  const std::vector<Step> slow = steps();
  ASSERT_EQ(slow.size(), 3u) << "frames with the highlight on the row, in slow motion";
  for (const Step& s : slow) {
    // Four frames a snapshot, give or take the phase the two frames were in.
    if (s.played < kHighlightCycle / 4 - 1) {
      EXPECT_NEAR(s.frames, 4 * s.played, 3) << s.played << " snapshots in slow motion";
    }
  }
}

// A paused view's census is counted again whenever what it counts changes: the centre
// (key O), either radius (keypad 4 and 2), the file shown rewritten in place, and the next
// snapshot (.). Each step moves the numbers on screen; a census kept too long would show
// the ones before. Every particle sits away from the HUD's lines, most out of view.
TEST_F(HudOnScreen, ThePausedCensusFollowsTheCentreTheRadiiAndTheFile) {
  HudReader reader;
  ASSERT_TRUE(reader.ready());
  using Points = std::vector<std::vector<float>>;
  const Points first = {{0.3f, 0, 0}, {0, 0.6f, 0}, {0, 0, 0.8f}, {1.2f, 0, 0}, {0, 1.7f, 0},
                        {2, 0, 0},    {0, 3, 0},    {0, 0, -4},   {0, 4.7f, 0}, {6, 0, 0},
                        {0, 8, 0},    {0, 0, -9},   {10, 0, 0}};
  Points rewritten = first, second = first;
  rewritten[0] = {0, 0, 12};  // behind the camera: not drawn, but counted
  second[1] = {0, 20, 0};
  second[2] = {0, 25, 0};
  const std::string firstRows = snapshotRows(first);
  dir_.write("run/initial_conditions.csv", firstRows);
  dir_.write("run/iteration_1.csv", firstRows);
  dir_.write("run/iteration_2.csv", snapshotRows(second));
  dir_.write("run/energy_diagnostics.csv", "0,0,0\n1,1,1\n2,2,2\n");
  // A file changed within the last second is read again on every frame, and so counted
  // again: only once the files have settled does a frame keep what it read.
  const auto settled = [&] {
    for (const char* name : {"initial_conditions.csv", "iteration_1.csv", "iteration_2.csv"}) {
      struct stat st;
      if (stat(dir_.file(std::string("run/") + name).c_str(), &st) != 0) return false;
      const std::int64_t changed =
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
      if (wallClockNowNs() - changed < kNsPerSecond + kNsPerSecond / 5) return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually(settled));
  launch({"--centre", "com", "run"});

  // The counts the viewer should show, in single precision as it counts.
  struct Census {
    int inner, outer;
  };
  auto census = [](const Points& points, float r, float big, bool aboutMass) {
    float c[3] = {0, 0, 0};
    if (aboutMass) {
      for (const auto& p : points)
        for (int i = 0; i < 3; ++i) c[i] += p[i] / static_cast<float>(points.size());
    }
    Census n = {0, 0};
    for (const auto& p : points) {
      const float x = p[0] - c[0], y = p[1] - c[1], z = p[2] - c[2];
      const float d = std::sqrt(x * x + y * y + z * z);
      n.inner += d < r;
      n.outer += d > big;
    }
    return n;
  };
  auto text = [](const char* sign, const char* radius) {
    return [=](int n) {
      return std::string("Distance ") + sign + " " + radius + ": " + std::to_string(n);
    };
  };
  const int most = static_cast<int>(first.size());
  // Whether the screen shows these counts at these radii.
  auto shows = [&](Census want, const char* inner, const char* outer) {
    const Image image = shot();
    return reader.readNumber(image, 20, 35, kGreyText, 0, most, text("<", inner)) == want.inner &&
           reader.readNumber(image, 20, 25, kGreyText, 0, most, text(">", outer)) == want.outer;
  };
  struct Step {
    const char* what;
    unsigned long key;  // 0: the file is rewritten instead
    Census want;
    const char *inner, *outer;
  };
  const Step steps[] = {
      {"about the centre of mass", 0, census(first, 1.0f, 5.0f, true), "1.00", "5.00"},
      {"O: about the origin", XK_o, census(first, 1.0f, 5.0f, false), "1.00", "5.00"},
      {"keypad 4: a wider inner radius", XK_KP_4, census(first, 1.5f, 5.0f, false), "1.50", "5.00"},
      {"keypad 2: a narrower outer radius", XK_KP_2, census(first, 1.5f, 4.5f, false), "1.50",
       "4.50"},
      {"the file shown rewritten", 0, census(rewritten, 1.5f, 4.5f, false), "1.50", "4.50"},
      {". : the next snapshot", XK_period, census(second, 1.5f, 4.5f, false), "1.50", "4.50"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.what);
    if (i > 0) {
      const Census before = steps[i - 1].want;
      ASSERT_TRUE(before.inner != step.want.inner || before.outer != step.want.outer)
          << "each step moves a count";
    }
    const auto effect = [&] { return shows(step.want, step.inner, step.outer); };
    if (step.key != 0) {
      EXPECT_TRUE(tapKey(x_.display(), window_, step.key, effect))
          << step.want.inner << " inside and " << step.want.outer << " outside";
    } else {
      if (i > 0) dir_.write("run/initial_conditions.csv", snapshotRows(rewritten));
      EXPECT_TRUE(eventually(effect))
          << step.want.inner << " inside and " << step.want.outer << " outside";
    }
  }
}

// The text space stays the start-up 800 x 600 when the window changes size, so the
// HUD keeps its place at the window's edges and stretches with it.
TEST_F(HudOnScreen, TheHudStretchesWithTheWindow) {
  start(1);
  // The notice's extent: its red pixels' rightmost column and lowest row.
  struct Extent {
    int right = -1, bottom = -1;
  };
  auto notice = [&](const Image& image) {
    Extent e;
    for (int y = 0; y < image.height / 4; ++y)
      for (int x = 0; x < image.width; ++x)
        if (isReddish(image.at(x, y))) {
          e.right = std::max(e.right, x);
          e.bottom = std::max(e.bottom, y);
        }
    return e;
  };
  Extent before;
  ASSERT_TRUE(eventually([&] {
    before = notice(shot());
    return before.right > 100;
  })) << "the end-of-data notice";
  resizeWindow(x_.display(), window_, 1000, 400);
  Extent after;
  EXPECT_TRUE(eventually([&] {
    const Image image = screenshot(x_.display(), window_);
    after = notice(image);
    return image.width == 1000 && std::abs(after.right - 1.25 * before.right) < 6 &&
           std::abs(after.bottom - 2.0 / 3.0 * before.bottom) < 3;
  })) << "notice now ends at column "
      << after.right << " and row " << after.bottom << ", at 800 x 600 " << before.right << " and "
      << before.bottom;
}
