// The real viewer playing broken or changing files: it never crashes, keeps drawing,
// says what is wrong in its own words, and ends with status 0 on Escape.
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

using namespace e2e;

namespace {

constexpr int kParticles = 10;

struct BadInput {
  const char* name;
  // Makes the broken part of a run whose initial conditions and iteration 1 are sound;
  // the run has iteration files 1 and 2, and the viewer stops on the last, 2.
  std::function<void(const WorkDir&)> setUp;
  const char* expected;  // a message the output must hold, or "" for none
  const char* absent;    // a message the output must not hold, or ""
  // Runs beside the viewer while it plays, until `stop` is set.
  std::function<void(const WorkDir&, const std::atomic<bool>& stop)> meanwhile;
  // Positions that frames of the bad snapshot must show, each at some time.
  std::vector<std::vector<float>> drawnAt = {};
};

// Where the start-up camera shows the point (x, y, z) in the 800 x 600 window.
void projected(const std::vector<float>& p, int* x, int* y) {
  const double t = std::tan(0.39269909), depth = 3.0 - p[2];
  *x = static_cast<int>(400.0 * (1.0 + p[0] / (depth * t * 4.0 / 3.0)));
  *y = static_cast<int>(300.0 * (1.0 - p[1] / (depth * t)));
}

bool endOfDataNotice(const Image& shot) { return shot.count(0, 0, 320, 25, isReddish) > 80; }

std::string rows(const char* row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row;
  return text;
}

void writeSoundRun(const WorkDir& dir) { writeRun(dir, kParticles, 2); }

void setIteration2(const WorkDir& dir, const std::string& content) {
  dir.write("run/iteration_2.csv", content);
}

void replaceWithFifo(const WorkDir& dir, const std::string& relative) {
  dir.remove(relative);
  ASSERT_EQ(mkfifo(dir.file(relative).c_str(), 0644), 0) << relative;
}

std::string randomBytes(size_t size) {
  std::mt19937 random(12345);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

std::vector<BadInput> badInputs() {
  return {
      {"RandomBytes", [](const WorkDir& d) { setIteration2(d, randomBytes(20000)); },
       "ERROR - run/iteration_2.csv: row ", "", nullptr},
      {"NulBytes", [](const WorkDir& d) { setIteration2(d, std::string(5000, '\0')); },
       "ERROR - run/iteration_2.csv: row 1 - Press W to resume \n", "", nullptr},
      {"HeaderLine",
       [](const WorkDir& d) {
         setIteration2(d, "x,y,z,vx,vy,vz,m\n" + rows("1,2,3,4,5,6,7\n", kParticles));
       },
       "ERROR - run/iteration_2.csv: row 1 - Press W to resume \n", "", nullptr},
      {"RowsOfOneValue", [](const WorkDir& d) { setIteration2(d, rows("0.5\n", kParticles)); }, "",
       "ERROR - run/iteration_2.csv", nullptr},
      {"RowsOfThreeValues",
       [](const WorkDir& d) { setIteration2(d, rows("0.5,0.5,0\n", kParticles)); }, "",
       "ERROR - run/iteration_2.csv", nullptr},
      {"RowsOfNineValues",
       [](const WorkDir& d) { setIteration2(d, rows("1,2,3,4,5,6,7,8,9\n", kParticles)); },
       "ERROR - run/iteration_2.csv: row 2 - Press W to resume \n", "", nullptr},
      {"NanAndInf",
       [](const WorkDir& d) { setIteration2(d, rows("nan,inf,-inf,nan,0,0,1\n", kParticles)); }, "",
       "ERROR - run/iteration_2.csv", nullptr},
      {"HugeExponent",
       [](const WorkDir& d) { setIteration2(d, rows("1e39,-1e39,1e-50,0,0,0,1\n", kParticles)); },
       "", "ERROR - run/iteration_2.csv", nullptr},
      {"OneFourMegabyteLine",
       [](const WorkDir& d) { setIteration2(d, std::string(4 << 20, '7') + "\n"); },
       "ERROR - run/iteration_2.csv: row 2 - Press W to resume \n", "", nullptr},
      {"EmptyFile", [](const WorkDir& d) { setIteration2(d, ""); },
       "ERROR - run/iteration_2.csv: row 1 - Press W to resume \n", "", nullptr},
      {"FolderInPlaceOfAFile",
       [](const WorkDir& d) {
         d.remove("run/iteration_2.csv");
         d.makeDir("run/iteration_2.csv");
       },
       "Unable to open run/iteration_2.csv \n", "", nullptr},
      // Such files must never block the viewer: each is a file it cannot open.
      {"FifoInPlaceOfAFile", [](const WorkDir& d) { replaceWithFifo(d, "run/iteration_2.csv"); },
       "Unable to open run/iteration_2.csv \n", "", nullptr},
      {"DeviceInPlaceOfAFile",
       [](const WorkDir& d) {
         d.remove("run/iteration_2.csv");
         ASSERT_EQ(symlink("/dev/zero", d.file("run/iteration_2.csv").c_str()), 0);
       },
       "Unable to open run/iteration_2.csv \n", "", nullptr},
      {"FifoInPlaceOfTheEnergyFile",
       [](const WorkDir& d) { replaceWithFifo(d, "run/energy_diagnostics.csv"); },
       "Unable to open run/energy_diagnostics.csv \n", "", nullptr},
      {"FileDeletedAfterStartUp", [](const WorkDir&) {}, "Unable to open run/iteration_2.csv \n",
       "", [](const WorkDir& d, const std::atomic<bool>&) { d.remove("run/iteration_2.csv"); }},
      {"EmptyEnergyFile", [](const WorkDir& d) { d.write("run/energy_diagnostics.csv", ""); },
       "ERROR - run/energy_diagnostics.csv: row 1\n", "", nullptr},
      {"MissingEnergyFile", [](const WorkDir& d) { d.remove("run/energy_diagnostics.csv"); },
       "Unable to open run/energy_diagnostics.csv \n", "", nullptr},
      {"WriterTruncatesAndRewritesWhilePlaying",
       [](const WorkDir&) {},
       "",
       "",
       [](const WorkDir& d, const std::atomic<bool>& stop) {
         // A simulation that keeps rewriting the snapshot in small pieces, with the
         // particles now on one side, now on the other: a viewer that kept its first
         // read of the file would show only one side.
         const std::string path = d.file("run/iteration_2.csv");
         const std::string sides[2] = {rows("0.25,-0.5,1.5,0,0,0,1\n", kParticles),
                                       rows("-0.25,-0.5,1.5,0,0,0,1\n", kParticles)};
         for (int round = 0; !stop; ++round) {
           const std::string& content = sides[round % 2];
           const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
           for (size_t at = 0; fd >= 0 && at < content.size(); at += 7) {
             const ssize_t ignored =
                 write(fd, content.data() + at, std::min<size_t>(7, content.size() - at));
             (void)ignored;
             std::this_thread::sleep_for(std::chrono::microseconds(200));
           }
           if (fd >= 0) close(fd);
         }
       },
       {{0.25f, -0.5f, 1.5f}, {-0.25f, -0.5f, 1.5f}}},
  };
}

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputRun : public ::testing::TestWithParam<BadInput> {};

}  // namespace

TEST_P(BadInputRun, KeepsPlayingAndEndsCleanly) {
  const BadInput& c = GetParam();
  WorkDir dir;
  writeSoundRun(dir);
  c.setUp(dir);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  ASSERT_TRUE(waitUntilDrawing(x.display(), window)) << viewer.output() << viewer.errorOutput();
  focus(x.display(), window);
  auto shot = [&] { return screenshot(x.display(), window); };
  auto spotLit = [&](const std::vector<float>& at) {
    int x0 = 0, y0 = 0;
    projected(at, &x0, &y0);
    return shot().count(x0 - 6, y0 - 6, x0 + 7, y0 + 7, isLit) > 0;
  };
  for (const auto& at : c.drawnAt)
    ASSERT_FALSE(spotLit(at)) << "nothing there before the snapshot is played";

  std::atomic<bool> stop{false};
  std::thread side;
  if (c.meanwhile) side = std::thread([&] { c.meanwhile(dir, stop); });
  // Iteration 2, the bad one, is the last: the end-of-data notice says it was reached.
  EXPECT_TRUE(tapKey(x.display(), window, XK_space, [&] { return endOfDataNotice(shot()); }))
      << "playback never reached the bad snapshot\n"
      << viewer.output() << viewer.errorOutput();
  if (*c.expected) {
    EXPECT_TRUE(
        eventually([&] { return viewer.output().find(c.expected) != std::string::npos; }, 20))
        << viewer.output().substr(0, 600);
  }
  for (const auto& at : c.drawnAt)
    EXPECT_TRUE(eventually([&] { return spotLit(at); }, 20))
        << "the rewritten positions are drawn: " << at[0];
  // Frames still come and playback still runs: R takes it back to the start, and it
  // plays through the bad snapshot to the end again.
  keyDown(x.display(), XK_r);
  EXPECT_TRUE(eventually([&] { return !endOfDataNotice(shot()); }, 20))
      << "R is seen: frames go on";
  keyUp(x.display(), XK_r);
  EXPECT_TRUE(eventually([&] { return endOfDataNotice(shot()); }, 20))
      << "and playback reaches the end again";
  EXPECT_TRUE(viewer.running()) << viewer.errorOutput();
  stop = true;
  if (side.joinable()) side.join();

  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0) << viewer.errorOutput();
  const std::string out = viewer.output();
  EXPECT_EQ(out.rfind("Particles: 10\nIterations: 2\n", 0), 0u) << out.substr(0, 200);
  if (*c.expected) {
    EXPECT_NE(out.find(c.expected), std::string::npos) << out.substr(0, 600);
  }
  if (*c.absent) {
    EXPECT_EQ(out.find(c.absent), std::string::npos) << out.substr(0, 600);
  }
  const std::string errors = viewer.errorOutput();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputRun, ::testing::ValuesIn(badInputs()),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           return info.param.name;
                         });
