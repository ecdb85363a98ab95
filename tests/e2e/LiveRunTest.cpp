// The real simulation, run live, followed by the real viewer started with --follow:
// the run folder grows while the viewer plays it, and the viewer keeps up.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

using namespace e2e;

namespace {

// The follow notice's colour (0.3, 0.8, 1) at any coverage: tighter than "bluish", so
// that the simulation's blue-white stars behind the notice do not pass for its text.
bool isFollowBlue(const std::uint8_t* p) {
  const double r = p[0], g = p[1], b = p[2];
  return b > 80 && r < 0.45 * b && g > 0.65 * b && g < 0.95 * b;
}

// "Following the run" alone ends left of this, in window pixels; with "- waiting for
// iteration n" after it the notice reaches far beyond.
constexpr int kShortNoticeEnd = 120;

// The rightmost pixel of the follow notice at the top left, or -1.
int followNoticeEnd(const Image& image) {
  int end = -1;
  for (int y = 10; y < 25 && y < image.height; ++y)
    for (int x = 0; x < 400 && x < image.width; ++x)
      if (isFollowBlue(image.at(x, y))) end = std::max(end, x);
  return end;
}

// The pixels of the notice line at the top left, '#' where the follow colour is.
std::string noticeMask(const Image& image) {
  std::string mask;
  for (int y = 10; y < 25 && y < image.height; ++y)
    for (int x = 0; x < 400 && x < image.width; ++x)
      mask.push_back(isFollowBlue(image.at(x, y)) ? '#' : '.');
  return mask;
}

// The highest n for which run/iteration_1.csv .. iteration_n.csv are all there.
int lastIterationWritten(const WorkDir& dir) {
  int n = 0;
  while (access(dir.file("run/iteration_" + std::to_string(n + 1) + ".csv").c_str(), F_OK) == 0)
    ++n;
  return n;
}

// astrolume-sim started in a working folder, stopped when the test ends.
class LiveSim {
 public:
  LiveSim(const WorkDir& dir, int particles, int snapshots) {
    const std::string binary = std::string(ASTROLUME_BINARY_DIR) + "/astrolume-sim";
    const std::string count = std::to_string(particles), total = std::to_string(snapshots);
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(binary.c_str(), binary.c_str(), "--live", "--scene", "plummer", "--particles",
            count.c_str(), "--snapshots", total.c_str(), "--steps", "3", "--threads", "1",
            "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~LiveSim() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a stopped process takes its SIGTERM only once it runs again
    waitpid(pid_, nullptr, 0);
  }
  // The test sets the pace: the run grows only between resume() and pause(), so the
  // viewer is sure to catch up with it however fast either of them runs.
  void pause() const { kill(pid_, SIGSTOP); }
  void resume() const { kill(pid_, SIGCONT); }
  LiveSim(const LiveSim&) = delete;
  LiveSim& operator=(const LiveSim&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace

TEST(LiveRunOnScreen, ViewerFollowsTheSimulationAsItWritesTheRun) {
  WorkDir dir;
  XServer x;
  ASSERT_TRUE(x.ok());
  // More snapshots than the rounds below can let it write: the run is still growing.
  LiveSim sim(dir, 2000, 600);
  ASSERT_TRUE(eventually(
      [&] { return access(dir.file("run/initial_conditions.csv").c_str(), F_OK) == 0; }, 30.0));
  Launch launch;
  launch.arguments = {"--follow"};
  launch.workingFolder = dir.path();
  launch.displayName = x.name();
  Viewer viewer(launch);
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  ASSERT_TRUE(waitUntilDrawing(x.display(), window)) << viewer.output();
  focus(x.display(), window);
  pressAndRelease(x.display(), window, XK_space);  // held until the viewer has seen it

  // At the end of what is there, the notice names the iteration it waits for. Three
  // times: hold the simulation, wait until the viewer shows it waiting for a new number,
  // then let the run grow by at least one snapshot.
  std::string lastMask;
  for (int round = 0; round < 3; ++round) {
    sim.pause();
    const int written = lastIterationWritten(dir);
    std::string mask;
    EXPECT_TRUE(eventually(
        [&] {
          const Image image = screenshot(x.display(), window);
          if (followNoticeEnd(image) <= kShortNoticeEnd) return false;
          mask = noticeMask(image);
          return mask != lastMask;
        },
        180.0))
        << "round " << round << ": no notice waiting for the iteration after " << written;
    lastMask = mask;
    sim.resume();
    EXPECT_TRUE(eventually([&] { return lastIterationWritten(dir) > written; }, 180.0))
        << "round " << round << ": the run did not grow past " << written;
  }
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.output().find("Unable"), std::string::npos) << viewer.output();
  EXPECT_EQ(viewer.output().find("ERROR"), std::string::npos) << viewer.output();
}
