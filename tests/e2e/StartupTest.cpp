// Start-up and shutdown of the real viewer: console output, exit status, the window.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace e2e;

namespace {

const char* kMissingFolderText = "This folder doesn't exist \npress enter to exit \n";

// The viewer waits for Enter: it must still run, have printed its two lines, and
// opened no window; a line on standard input then ends it with status 0.
void expectMissingFolderExit(const WorkDir& dir) {
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  ASSERT_TRUE(eventually([&] { return viewer.output() == kMissingFolderText; }, 10));
  sleepSeconds(0.5);
  EXPECT_TRUE(viewer.running()) << "must wait for Enter";
  EXPECT_TRUE(windowsOf(x.display(), viewer.pid()).empty());
  viewer.sendInput("\n");
  EXPECT_EQ(viewer.waitExit(), 0);
  EXPECT_EQ(viewer.output(), kMissingFolderText);
}

}  // namespace

TEST(Startup, MissingRunFolderWaitsForEnterAndExitsZero) {
  WorkDir dir;
  expectMissingFolderExit(dir);
}

TEST(Startup, FolderWithoutInitialConditionsTakesTheSameExit) {
  WorkDir dir;
  dir.write("run/iteration_1.csv", "1,2,3,4,5,6,7\n");
  dir.write("run/energy_diagnostics.csv", "1,2,3\n");
  expectMissingFolderExit(dir);
}

TEST(Startup, InitialConditionsAsAFolderTakesTheSameExit) {
  WorkDir dir;
  dir.makeDir("run/initial_conditions.csv");
  expectMissingFolderExit(dir);
}

// Neither may block the start-up: each is an initial-conditions file that can't be opened.
TEST(Startup, InitialConditionsAsAFifoOrADeviceTakeTheSameExit) {
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    WorkDir dir;
    dir.makeDir("run");
    const std::string path = dir.file("run/initial_conditions.csv");
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    expectMissingFolderExit(dir);
  }
}

// Given as RUN_FOLDER, the same files are one line on standard error and status 1.
TEST(Startup, ARunFolderWhoseInitialConditionsCannotBeOpenedSaysWhyWithStatus1) {
  WorkDir dir;
  dir.makeDir("fifo");
  ASSERT_EQ(mkfifo(dir.file("fifo/initial_conditions.csv").c_str(), 0644), 0);
  dir.makeDir("loop");
  ASSERT_EQ(symlink("initial_conditions.csv", dir.file("loop/initial_conditions.csv").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "not a regular file"},
      {"loop", "cannot be read (Too many levels of symbolic links)"},
  };
  XServer x;
  ASSERT_TRUE(x.ok());
  for (const auto& [folder, reason] : cases) {
    Viewer viewer(Launch{"", {dir.file(folder)}, dir.path(), x.name(), {}});
    EXPECT_EQ(viewer.waitExit(), 1) << folder;
    EXPECT_EQ(viewer.errorOutput(),
              "astrolume: " + dir.file(folder) + "/initial_conditions.csv: " + reason + "\n");
    EXPECT_EQ(viewer.output(), "") << folder;
  }
}

// Initial conditions with no rows (caught while a writer had just truncated them, say) were
// a silent empty viewer; given as RUN_FOLDER they are one line and status 1. Without
// arguments the viewer still opens on them, as it always did.
TEST(Startup, ARunFolderWhoseInitialConditionsHoldNoRowsSaysSoWithStatus1) {
  WorkDir dir;
  XServer x;
  ASSERT_TRUE(x.ok());
  for (const char* content : {"", "\n", " \t\r\n\n"}) {
    dir.write("empty/initial_conditions.csv", content);
    Viewer viewer(Launch{"", {dir.file("empty")}, dir.path(), x.name(), {}});
    EXPECT_EQ(viewer.waitExit(), 1) << viewer.output();
    EXPECT_EQ(viewer.errorOutput(), "astrolume: " + dir.file("empty") +
                                        "/initial_conditions.csv: no rows, so no particles to "
                                        "show\n");
    EXPECT_EQ(viewer.output(), "");
  }
  dir.write("run/initial_conditions.csv", "");
  Viewer viewer(dir, x.name());
  ASSERT_NE(drawingWindow(x.display(), viewer.pid()), 0u) << viewer.output();
  EXPECT_EQ(viewer.output().rfind("Particles: 0\nIterations: 0\n", 0), 0u) << viewer.output();
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
}

TEST(Startup, WithoutADisplayReportsTheWindowFailureWithStatus255) {
  WorkDir dir;
  dir.write("run/initial_conditions.csv", "1,0,0,0,0,0,1\n2,0,0,0,0,0,1\r\n\n3,0,0,0,0,0,1");
  dir.write("run/iteration_1.csv", "");
  dir.write("run/iteration_2.csv", "");
  dir.write("run/iteration_4.csv", "");
  Viewer viewer(dir, "");
  EXPECT_EQ(viewer.waitExit(), 255);
  // Three line feeds, the empty line among them, and the last row, which has none;
  // iteration 3 is missing, so 4 is not counted.
  EXPECT_EQ(viewer.output(), "Particles: 4\nIterations: 2\nFailed to create GLFW window");
}

TEST(Startup, OpensItsWindowAndEscapeEndsTheRunWithStatusZero) {
  WorkDir dir;
  writeRun(dir, 50, 3);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  EXPECT_EQ(windowTitle(x.display(), window), "Astrolume_2.0");
  int width, height;
  windowSize(x.display(), window, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_TRUE(windowResizable(x.display(), window));
  sleepSeconds(0.5);
  EXPECT_TRUE(viewer.running());

  ASSERT_TRUE(waitUntilDrawing(x.display(), window)) << viewer.output();
  focus(x.display(), window);
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  // A full run prints its counts and nothing else: shaders, font and data are all sound.
  EXPECT_EQ(viewer.output(), "Particles: 50\nIterations: 3\n");
}

TEST(Startup, TheCloseButtonEndsTheRunWithStatusZero) {
  WorkDir dir;
  writeRun(dir, 10, 1);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  sleepSeconds(0.3);
  sendCloseRequest(x.display(), window);
  EXPECT_EQ(viewer.waitExit(), 0);
}

TEST(Startup, MissingShadersAreReportedAndTheViewerStillRuns) {
  WorkDir dir(false);
  writeRun(dir, 10, 1);
  dir.write("fonts/.keep", "");
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  sleepSeconds(0.5);
  EXPECT_TRUE(viewer.running());
  sendCloseRequest(x.display(), window);
  EXPECT_EQ(viewer.waitExit(), 0);
  const std::string& out = viewer.output();
  size_t reads = 0;
  for (size_t at = out.find("ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ\n"); at != std::string::npos;
       at = out.find("ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ\n", at + 1))
    ++reads;
  EXPECT_EQ(reads, 3u) << out;
  EXPECT_NE(out.find("ERROR::FREETYPE: Failed to load font"), std::string::npos) << out;
}

// The kernel setting: a name the viewer can't honour ends it before any output or window,
// with one line on standard error; a kernel it has runs the viewer as without the setting.
TEST(Startup, AKernelSettingItCannotHonourIsRefusedWithStatus2) {
  WorkDir dir;
  writeRun(dir, 50, 3);
  XServer x;
  ASSERT_TRUE(x.ok());
  {
    Viewer viewer(Launch{"", {}, dir.path(), x.name(), {{"ASTROLUME_KERNEL", "avx3"}}});
    EXPECT_EQ(viewer.waitExit(), 2);
    EXPECT_EQ(viewer.output(), "");
    const std::string error = viewer.errorOutput();
    EXPECT_EQ(error.rfind("astrolume: ASTROLUME_KERNEL=avx3: no such kernel (", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(windowsOf(x.display(), viewer.pid()).empty());
  }
  Viewer viewer(Launch{"", {}, dir.path(), x.name(), {{"ASTROLUME_KERNEL", "scalar"}}});
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.output(), "Particles: 50\nIterations: 3\n");
}
