// Whole frames of the viewer in a hidden window: start-up objects, then many frames
// in every display mode, with nothing accumulating on the GL side.
#include "app/FrameLoop.h"
#include "app/Keyboard.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "data/EnergyDiagnostics.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotCache.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/CaptureStdout.h"
#include "support/E2e.h"
#include "support/FileTimes.h"
#include "support/GlContext.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A working folder with the runtime files and a small run, made current for the test.
class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    window_ = glTestWindow();
    ASSERT_NE(window_, nullptr);
    writeRunFiles();
    ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    captureStdout([] { initViewerState(); });
    circle_ = std::make_unique<Shader>("shaders/circle.vs", "shaders/circle.fs");
    instancing_ = std::make_unique<Shader>("shaders/instancing.vs", "shaders/instancing.fs");
    text_ = std::make_unique<Shader>("shaders/text.vs", "shaders/text.fs");
    buildGlyphCache(*text_);
    loadEnergyDiagnostics();
  }
  void TearDown() override {
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
    ASSERT_EQ(chdir(oldCwd_), 0);
    resetViewerState();
  }
  virtual void writeRunFiles() { e2e::writeRun(dir_, 200, 5, 0.05f); }
  // Waits until every file of the run is over a second old, so that a read of it is
  // settled and a read ahead of it is taken; false if that never comes.
  bool runSettled() {
    const auto settled = [&] {
      for (int k = 0; k <= 5; ++k) {
        const std::string name =
            k == 0 ? "initial_conditions.csv" : "iteration_" + std::to_string(k) + ".csv";
        struct stat st;
        if (stat(dir_.file("run/" + name).c_str(), &st) != 0) return false;
        const std::int64_t changed =
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
        if (wallClockNowNs() - changed < kNsPerSecond + kNsPerSecond / 5) return false;
      }
      return true;
    };
    return e2e::eventually(settled);
  }
  // Output of `n` frames.
  std::string frames(int n) {
    return captureStdout([&] {
      for (int i = 0; i < n; ++i) runFrame(window_, *circle_, *instancing_, *text_);
    });
  }

  GLFWwindow* window_ = nullptr;
  e2e::WorkDir dir_;
  char oldCwd_[4096];
  std::unique_ptr<Shader> circle_, instancing_, text_;
};

}  // namespace

TEST_F(FrameLoop, ManyFramesInEveryModeLeaveTheGlObjectsAsTheyWere) {
  frames(3);
  const GlObjectCounts before = liveGlObjects();
  struct Mode {
    const char* name;
    void (*set)();
  };
  // clang-format off
  const Mode modes[] = {
      {"points", [] {}},
      {"markers", [] { showDistanceMarkers = 1; }},
      {"star mesh", [] { pointMode = 0; pointSize = 2.0f; }},
      {"trails", [] { modeP = 1; colorMode = 1; }},
      {"playing in slow motion", [] { playing = 1; slowMotion = 1; }},
  };
  // clang-format on
  for (const Mode& mode : modes) {
    mode.set();
    EXPECT_EQ(frames(100), "") << mode.name;
    EXPECT_EQ(liveGlObjects(), before) << mode.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << mode.name;
  }
}

TEST_F(FrameLoop, PlaybackRunsToTheEndAndTheCensusFollowsTheSnapshot) {
  playing = 1;
  frames(10);
  EXPECT_EQ(currentIteration, 5);
  EXPECT_EQ(endOfData, 1);
  // The spiral lies within radius 2 (+ the drift): nothing beyond 5, some inside 1.
  EXPECT_GT(innerCount, 0);
  EXPECT_LT(innerCount, 200);
  EXPECT_EQ(outerCount, 0);
  EXPECT_GT(deltaTime, 0.0);
  EXPECT_EQ(starIndex, 10);
}

// Frame by frame through settled files, forward and then back: each frame starts the
// read of the snapshot after it (before it, after a step back), and the next frame's
// load takes that read.
TEST_F(FrameLoop, EachFrameReadsAheadTheSnapshotPlaybackShowsNext) {
  ASSERT_TRUE(runSettled());
  forgetKeptSnapshot();
  const auto frameAt = [&](int iteration) {
    currentIteration = iteration;
    return captureStdout([&] { drawFrame(*circle_, *instancing_, *text_); });
  };
  // Whether the load of `iteration`, as the next frame makes it, takes a read ahead.
  const auto readAhead = [&](int iteration) {
    currentIteration = iteration;
    bool taken = false;
    EXPECT_EQ(captureStdout([&] { taken = loadShownSnapshot().prefetched; }), "");
    return taken;
  };
  EXPECT_EQ(frameAt(1), "");
  EXPECT_EQ(frameAt(2), "");
  EXPECT_TRUE(readAhead(3)) << "2 shown, playing forward";
  EXPECT_EQ(frameAt(3), "");
  EXPECT_TRUE(readAhead(4)) << "3 shown, playing forward";
  EXPECT_EQ(frameAt(4), "");
  EXPECT_FALSE(readAhead(3)) << "the step back shows what no frame read ahead";
  EXPECT_EQ(frameAt(3), "");
  EXPECT_TRUE(readAhead(2)) << "3 shown after a step back";
  EXPECT_EQ(frameAt(2), "");
  EXPECT_TRUE(readAhead(1)) << "2 shown after a step back";

  // Back to the first (R, Home) goes forward again, playing or paused; so does playing on
  // after a step back.
  struct Case {
    const char* name;
    int from, to;
    int playing;
  } cases[] = {
      {"R while playing", 5, 1, 1},
      {"R while paused", 4, 1, 0},
      {"R one after the first", 2, 1, 0},
      {"playing on after a step back", 3, 3, 1},
  };
  for (const Case& c : cases) {
    forgetKeptSnapshot();  // no read left running, so that the frame's request is taken
    playing = 0;
    if (c.from == c.to) {
      EXPECT_EQ(frameAt(c.from + 1), "");
    }
    EXPECT_EQ(frameAt(c.from), "");
    forgetKeptSnapshot();
    playing = c.playing;
    EXPECT_EQ(frameAt(c.to), "");
    EXPECT_TRUE(readAhead(c.to + 1)) << c.name;
  }
  playing = 0;
}

// A run whose snapshots differ in their spacing, not only in place: iteration k is the
// spiral drawn in to 1/k of its size, so each has smoothing lengths of its own, and its
// particles weigh 1 to 4 in a pattern of its own.
class DensityFrames : public FrameLoop {
 protected:
  void writeRunFiles() override {
    e2e::writeRun(dir_, 400, 5, 0.0f);
    for (int k = 2; k <= 5; ++k) {
      std::string rows;
      char row[160];
      for (int i = 0; i < 400; ++i) {
        const float r = (0.2f + 1.8f * static_cast<float>(i) / 399.0f) / static_cast<float>(k);
        std::snprintf(row, sizeof row, "%.7g,%.7g,0,0,0,0,%d\n", r * std::cos(0.7f * i),
                      r * std::sin(0.7f * i), 1 + (i / k) % 4);
        rows += row;
      }
      dir_.write("run/iteration_" + std::to_string(k) + ".csv", rows);
    }
  }
  // The window's pixels after the frame that shows the given snapshot.
  std::vector<std::uint8_t> frameAt(int iteration) {
    currentIteration = iteration;
    EXPECT_EQ(captureStdout([&] { drawFrame(*circle_, *instancing_, *text_); }), "");
    glFinish();
    return readPixelsRgba(0, 0, static_cast<int>(windowWidth), static_cast<int>(windowHeight));
  }
};

// In the density picture the read ahead brings the next snapshot's smoothing lengths and
// masses, and the frame that shows it draws just what its own search and read would have.
TEST_F(DensityFrames, TheNextSnapshotsLengthsComeWithTheReadAheadAndShowTheSamePicture) {
  ASSERT_TRUE(runSettled());
  densityPicture = 1;
  starsOnly = 1;  // the picture alone, no HUD
  std::vector<std::vector<std::uint8_t>> ahead, own;
  for (const bool readAhead : {true, false}) {
    usePrefetch(readAhead);
    forgetKeptSnapshot();
    auto& pictures = readAhead ? ahead : own;
    for (int k = 1; k <= 4; ++k) {
      if (readAhead && k > 1) {
        // The load of the next frame: taken from the read ahead, lengths and all.
        currentIteration = k;
        KeptSnapshot next{};
        EXPECT_EQ(captureStdout([&] { next = loadShownSnapshot(); }), "");
        EXPECT_TRUE(next.prefetched) << k;
        ASSERT_NE(next.supports, nullptr) << k;
        EXPECT_EQ(next.supportsK, neighbourCount);
        EXPECT_EQ(std::vector<float>(next.supports, next.supports + next.rows),
                  smoothingLengths(next.positions, next.rows, neighbourCount))
            << k;
      }
      pictures.push_back(frameAt(k));
    }
  }
  usePrefetch(true);
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(ahead[k - 1] == own[k - 1]) << "snapshot " << k;
  EXPECT_FALSE(own[0] == own[1]) << "snapshots 1 and 2 look alike: the test shows nothing";

  // Off again: the read ahead goes back to the positions alone.
  densityPicture = 0;
  forgetKeptSnapshot();
  frameAt(1);
  currentIteration = 2;
  KeptSnapshot next{};
  EXPECT_EQ(captureStdout([&] { next = loadShownSnapshot(); }), "");
  EXPECT_TRUE(next.prefetched);
  EXPECT_EQ(next.supports, nullptr);
}

TEST_F(FrameLoop, TrailsModeClearsOnlyItsFirstFrame) {
  // The corner pixel, far from every particle, of the frame just shown. Mesa's
  // software swap copies the back buffer out and keeps it, so it still holds that frame.
  auto shownCorner = [] { return readPixelsRgba(2, 300, 1, 1); };
  modeP = 1;
  frames(1);
  EXPECT_EQ(modePCounter, 1);
  // Paint the buffer the next frame draws into; a frame that does not clear keeps it.
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  frames(1);
  EXPECT_EQ(shownCorner()[2], 255) << "trails frames must not clear";

  modeP = 0;
  modePCounter = 0;
  glClear(GL_COLOR_BUFFER_BIT);
  frames(1);
  EXPECT_EQ(shownCorner()[2], 0) << "a normal frame clears";
}

namespace {

// Resident set size of this process, kB.
long residentKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(status);
  return kb;
}

}  // namespace

TEST_F(FrameLoop, ThousandsOfFramesKeepMemoryAndGlObjectsFlat) {
  showDistanceMarkers = 1;
  playing = 1;
  for (int style : {1, 4}) {
    pointMode = style == 1 ? 1 : 0;
    pointSize = style == 1 ? 0.3f : 2.0f;
    frames(200);
    const GlObjectCounts objects = liveGlObjects();
    [[maybe_unused]] const long before = residentKb();
    for (int round = 0; round < 5; ++round) {
      frames(200);
      currentIteration = 1;  // replay, so that every snapshot is loaded again and again
      endOfData = 0;
    }
    EXPECT_EQ(liveGlObjects(), objects) << "style " << style;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back on purpose; its leak checker covers that build.
    EXPECT_LT(residentKb() - before, 8 * 1024) << "style " << style;
#endif
  }
}

TEST_F(FrameLoop, AMinimisedWindowKeepsRunningAndRestoresItsPicture) {
  showInfo = 0;  // the scene alone: the frame rate text changes from frame to frame
  // Lit pixels and their centre; the highlighted stars move, the cloud does not.
  struct Picture {
    double lit = 0, x = 0, y = 0;
  };
  auto picture = [] {
    const std::vector<std::uint8_t> rgba = readPixelsRgba(0, 0, 800, 600);
    Picture p;
    for (int i = 0; i < 800 * 600; ++i) {
      if (rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2] < 60) continue;
      p.lit += 1;
      p.x += i % 800;
      p.y += i / 800;
    }
    if (p.lit > 0) {
      p.x /= p.lit;
      p.y /= p.lit;
    }
    return p;
  };
  // The same two frames each time: the same highlighted star, and no sparkle pulse
  // (its clock counts real time, which a loaded machine stretches between the two).
  auto twoFrames = [&] {
    starIndex = 0;
    sparkleIndex = 0;
    sparkleStepTime = glfwGetTime() + 1e6;  // no step, and a phase below 0: no pulse
    frames(2);
  };
  twoFrames();
  const Picture normal = picture();
  onFramebufferSize(window_, 0, 0);  // what a minimised window reports
  EXPECT_EQ(windowWidth, 800u);
  EXPECT_EQ(windowHeight, 600u);
  EXPECT_EQ(frames(20), "");
  onFramebufferSize(window_, 800, 600);
  twoFrames();
  const Picture restored = picture();
  EXPECT_GT(normal.lit, 100);
  EXPECT_EQ(restored.lit, normal.lit);
  EXPECT_DOUBLE_EQ(restored.x, normal.x);
  EXPECT_DOUBLE_EQ(restored.y, normal.y);
}

TEST_F(FrameLoop, TheSparkleClockRunsInTheFrameLoop) {
  // Real time drives it: frames until it has stepped twice and two frames have fallen
  // between steps, for at most 20 s. On a loaded machine a frame can take half a second,
  // so the two phases may come only after more steps.
  const double start = glfwGetTime();
  std::vector<float> phases;
  while ((sparkleIndex < 2 || phases.size() < 2) && glfwGetTime() - start < 20.0) {
    const int index = sparkleIndex;
    frames(1);
    if (sparkleIndex == index) phases.push_back(sparklePhase);
  }
  EXPECT_GE(sparkleIndex, 2) << "the half-second sparkle steps while frames run";
  EXPECT_GT(glfwGetTime() - start, 0.5) << "two steps take more than half a second";
  ASSERT_GE(phases.size(), 2u);
  const auto [low, high] = std::minmax_element(phases.begin(), phases.end());
  EXPECT_GE(*low, 0.0f);
  EXPECT_LT(*high, 3.2f) << "a phase of at most 0.5 s times 2 x 3.14";
  EXPECT_GT(*high - *low, 0.0f) << "the phase moves between the steps";
}

namespace {

constexpr int kSnapshots = 6;  // the run's iteration count
constexpr int kInnerSlots = 6, kOuterSlots = 5;

// Where the first particle of snapshot n sits: a row of spots 60 pixels apart, high
// in the window and away from the HUD. The never-drawn iteration_1.csv puts it at 2.
float markerX(int snapshot) { return 0.5f * (static_cast<float>(snapshot) - 3.5f); }
constexpr float kMarkerY = 1.2f, kMarkerZ = -3.0f;

// Window column of a scene x on the marker's plane, for the start-up camera.
double markerColumn(float x) {
  return 400.0 + 400.0 * x / ((3.0 - kMarkerZ) * std::tan(0.39269909) * 4.0 / 3.0);
}

// Snapshot n puts n particles inside the inner radius (1) and 6 - n outside the
// outer one (5); the others sit between. Energy row n is (n.5, -n.25, n.125).
class CensusRun : public FrameLoop {
 protected:
  void writeRunFiles() override {
    for (int file = 0; file <= kSnapshots; ++file) {
      const int n = file == 0 ? 1 : file;  // the initial conditions are snapshot 1
      std::vector<std::vector<float>> rows;
      rows.push_back({file == 1 ? 2.0f : markerX(n), kMarkerY, kMarkerZ});
      const std::vector<float> between = {0.0f, -0.5f, -2.0f};
      for (int i = 0; i < kInnerSlots; ++i)
        rows.push_back(i < n ? std::vector<float>{0.3f, 0.0f, 0.0f} : between);
      for (int i = 0; i < kOuterSlots; ++i)
        rows.push_back(i < kSnapshots - n ? std::vector<float>{0.0f, 0.0f, -50.0f} : between);
      dir_.write(file == 0 ? "run/initial_conditions.csv"
                           : "run/iteration_" + std::to_string(file) + ".csv",
                 e2e::snapshotRows(rows));
    }
    std::string energy;
    for (int n = 0; n <= kSnapshots; ++n) {
      const std::string k = std::to_string(n);
      energy += k + ".5,-" + k + ".25," + k + ".125\n";
    }
    dir_.write("run/energy_diagnostics.csv", energy);
  }

  // Column of the marker in the frame just drawn, from its lit pixels above the rest.
  double markerShown() {
    const std::vector<std::uint8_t> rgba = readPixelsRgba(0, 400, 800, 90);  // window rows 110..200
    double sum = 0;
    int lit = 0;
    for (int i = 0; i < 800 * 90; ++i)
      if (rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2] > 60) {
        sum += i % 800;
        ++lit;
      }
    return lit ? sum / lit : -1.0;
  }
};

struct TextLine {
  std::string text;
  float x, y;
  glm::vec3 colour;
};

const glm::vec3 kGrey(0.9f, 0.9f, 0.9f);

// What the HUD must show on a frame that draws snapshot `drawn`, one frame after
// `before` (0: the first frame), in the given playback state.
std::vector<TextLine> expectedHud(int drawn, int before, bool paused, int marked, bool ended,
                                  bool slow) {
  const std::string n = std::to_string(drawn);
  std::vector<TextLine> lines;
  if (paused && marked > 0) lines.push_back({"Marked: " + std::to_string(marked), 5, 65, kGrey});
  if (paused) {
    lines.push_back({"Iterations: 6", 5, 55, kGrey});
    lines.push_back({"Particles:   12", 5, 45, kGrey});
  }
  // The census shown is the one the frame before counted.
  const int inner = before, outer = before == 0 ? 0 : kSnapshots - before;
  lines.push_back({"==>", 5, 35, {0, 1, 0}});
  lines.push_back({"Distance < 1.00: " + std::to_string(inner), 20, 35, kGrey});
  lines.push_back({"==>", 5, 25, {1, 0, 0}});
  lines.push_back({"Distance > 5.00: " + std::to_string(outer), 20, 25, kGrey});
  lines.push_back(
      {"Energy: " + n + ".500000 , -" + n + ".250000 , " + n + ".125000", 5, 15, kGrey});
  lines.push_back({"Iteration: " + n, 5, 5, kGrey});
  if (ended) lines.push_back({"End of data reached - press R to reset", 5, 580, {1, 0, 0}});
  if (!ended && slow) lines.push_back({"Slowmotion", 5, 580, {0.9f, 0, 1}});
  return lines;
}

// Rows of the text space, bottom up, that a line at baseline y covers, descenders included.
constexpr int kBelowBaseline = 4, kAboveBaseline = 9;
// The HUD areas compared: the block's lines and the notice line (not the frame rate).
constexpr int kBlockTop = 75, kNoticeBottom = 576, kNoticeTop = 588, kHudWidth = 330;

std::vector<std::uint8_t> hudPixels() {
  std::vector<std::uint8_t> block = readPixelsRgba(0, 0, kHudWidth, kBlockTop);
  const std::vector<std::uint8_t> notice =
      readPixelsRgba(0, kNoticeBottom, kHudWidth, kNoticeTop - kNoticeBottom);
  block.insert(block.end(), notice.begin(), notice.end());
  return block;
}

// The bands of text rows whose pixels differ between two hudPixels() pictures, as a
// list of the baselines of the expected lines that they touch.
std::string differingLines(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                           const std::vector<TextLine>& lines) {
  auto rowOf = [](size_t byte) {
    const int row = static_cast<int>(byte / 4 / kHudWidth);
    return row < kBlockTop ? row : row - kBlockTop + kNoticeBottom;
  };
  std::string report;
  int lastRow = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) <= 8 || rowOf(i) == lastRow) continue;
    lastRow = rowOf(i);
    report += " row " + std::to_string(lastRow);
    for (const TextLine& l : lines)
      if (lastRow >= l.y - kBelowBaseline && lastRow < l.y + kAboveBaseline)
        report += " (\"" + l.text + "\")";
  }
  return report;
}

struct PlaybackCase {
  const char* name;
  int playing, slowMotion, marked;
  std::vector<int> drawn;  // the snapshot each frame must draw and name
};

}  // namespace

// Frame by frame: which snapshot is drawn, and the HUD text on screen for it, read back
// and compared with the expected lines drawn alone by the text renderer.
TEST_F(CensusRun, EachFrameDrawsItsSnapshotAndTheHudTextThatGoesWithIt) {
  const PlaybackCase cases[] = {
      {"playing: one snapshot a frame, then the end", 1, 0, 0, {1, 2, 3, 4, 5, 6, 6, 6}},
      {"slow motion: the first step, then one in four", 1, 1, 0, {1, 2, 2, 2, 2, 3, 3, 3, 3, 4}},
      {"paused, two marked", 0, 0, 2, {1, 1, 1}},
  };
  for (const PlaybackCase& c : cases) {
    SCOPED_TRACE(c.name);
    currentIteration = 1;
    endOfData = 0;
    innerCount = outerCount = 0;
    playing = c.playing;
    slowMotion = c.slowMotion;
    markedCount = c.marked;
    sparkleStepTime = glfwGetTime() + 1e6;  // no sparkle pulse over the HUD or the marker
    bool ended = false;
    for (size_t f = 0; f < c.drawn.size(); ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f + 1);
      const int before = f == 0 ? 0 : c.drawn[f - 1];
      ASSERT_EQ(frames(1), "");
      EXPECT_NEAR(markerShown(), markerColumn(markerX(c.drawn[f])), 1.5)
          << "the picture shows snapshot " << c.drawn[f];
      EXPECT_EQ(innerCount, c.drawn[f]) << "census of the snapshot drawn";
      EXPECT_EQ(outerCount, kSnapshots - c.drawn[f]) << "census of the snapshot drawn";

      const std::vector<std::uint8_t> shown = hudPixels();
      const std::vector<TextLine> lines =
          expectedHud(c.drawn[f], before, c.playing == 0, c.marked, ended, c.slowMotion > 0);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      for (const TextLine& l : lines) renderText(*text_, l.text, l.x, l.y, 0.2f, l.colour);
      const std::vector<std::uint8_t> wanted = hudPixels();
      EXPECT_EQ(differingLines(shown, wanted, lines), "")
          << "HUD text differs from the expected lines";
      ended = ended || c.drawn[f] == kSnapshots;
    }
  }
}

TEST_F(FrameLoop, OverlaysAndScreenshotsKeepTheGlObjectsFlatAndShotsAreTheFrameDrawn) {
  showHelp = 1;
  showEnergyPlot = 1;
  frames(3);  // the overlay's buffer and ramp are made once, at the first frame
  const GlObjectCounts before = liveGlObjects();
  EXPECT_EQ(frames(100), "");
  EXPECT_EQ(liveGlObjects(), before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Two shots in a row, most likely in one second: two files, neither over the other.
  std::vector<std::string> names;
  for (int shot = 0; shot < 2; ++shot) {
    screenshotPending = 1;
    const std::string printed = frames(1);
    EXPECT_EQ(screenshotPending, 0);
    ASSERT_EQ(printed.rfind("Screenshot: astrolume-", 0), 0u) << printed;
    ASSERT_EQ(printed.back(), '\n');
    names.push_back(printed.substr(12, printed.size() - 13));
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(liveGlObjects(), before);
  for (const std::string& name : names) {
    const Picture png = readPng(dir_.file(name));
    ASSERT_EQ(png.width, 800) << name;
    ASSERT_EQ(png.height, 600) << name;
    // The help's key column is yellow text on its dark panel, top left of the middle.
    int yellow = 0;
    for (int y = 60; y < 420; ++y)
      for (int x = 55; x < 190; ++x) {
        const std::uint8_t* p = &png.rgb[(static_cast<size_t>(y) * 800 + x) * 3];
        yellow += p[0] > 120 && p[1] > 90 && p[2] < p[1] / 2;
      }
    EXPECT_GT(yellow, 200) << name << ": the overlay is in the picture";
  }
}
