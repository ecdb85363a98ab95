// Whole frames of the viewer in a hidden window: start-up objects, then many frames
// in every display mode, with nothing accumulating on the GL side.
#include "app/FrameLoop.h"
#include "app/ViewerState.h"
#include "camera/Keyboard.h"
#include "data/EnergyDiagnostics.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/CaptureStdout.h"
#include "support/E2e.h"
#include "support/GlContext.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    e2e::writeRun(dir_, 200, 5, 0.05f);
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
  frames(2);
  const Picture normal = picture();
  onFramebufferSize(window_, 0, 0);  // what a minimised window reports
  EXPECT_EQ(windowWidth, 800u);
  EXPECT_EQ(windowHeight, 600u);
  EXPECT_EQ(frames(20), "");
  onFramebufferSize(window_, 800, 600);
  frames(2);
  const Picture restored = picture();
  EXPECT_GT(normal.lit, 100);
  EXPECT_NEAR(restored.lit, normal.lit, normal.lit * 0.2);
  EXPECT_NEAR(restored.x, normal.x, 20);
  EXPECT_NEAR(restored.y, normal.y, 20);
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
