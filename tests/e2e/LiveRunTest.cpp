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
#include <set>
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
    waitpid(pid_, nullptr, 0);
  }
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
  // Some snapshots a second for several seconds: the run grows while the viewer plays.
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

  // At the end of what is there, the notice names the iteration it waits for, and a
  // new number means the run has grown: count the different notices that name one.
  std::set<std::string> waiting;
  EXPECT_TRUE(eventually(
      [&] {
        const Image image = screenshot(x.display(), window);
        std::string mask;
        for (int y = 10; y < 25 && y < image.height; ++y)
          for (int xx = 0; xx < 400 && xx < image.width; ++xx)
            mask.push_back(isFollowBlue(image.at(xx, y)) ? '#' : '.');
        if (followNoticeEnd(image) > kShortNoticeEnd) waiting.insert(mask);
        return waiting.size() >= 3;
      },
      180.0))  // a busy machine slows the simulation down to a few snapshots a minute
      << waiting.size() << " different iterations waited for";
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.output().find("Unable"), std::string::npos) << viewer.output();
  EXPECT_EQ(viewer.output().find("ERROR"), std::string::npos) << viewer.output();
}
