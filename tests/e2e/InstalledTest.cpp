// The installed viewer: `cmake --install` into a temporary prefix, then the installed
// binary started in an unrelated working folder on a run named by its path: the layout,
// the command-line texts and statuses, the window, and the messages naming real paths.
#include "app/Commands.h"
#include "support/E2e.h"
#include "support/InstalledSuite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder relative to a work dir whose absolute path has a space and runs past the 127
// characters the default run's paths are cut at.
std::string longFolderWithSpace(const WorkDir& dir) {
  std::string folder = "sims/a folder with a space";
  while (dir.file(folder).size() <= 140) folder += "/deeper-and-deeper";
  return folder;
}

// A small ring of particles around the origin, shifted by `shift` in x: it lands in the
// middle of the window, clear of the HUD at its left edge.
std::string ringRows(int particles, float shift) {
  std::vector<std::vector<float>> positions;
  for (int i = 0; i < particles; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(particles);
    positions.push_back({0.5f * std::cos(a) + shift, 0.5f * std::sin(a), 0.0f});
  }
  return snapshotRows(positions);
}

void writeRingRun(const WorkDir& dir, const std::string& folder, int particles, int iterations) {
  std::string energy = "0,0,0\n";
  dir.write(folder + "/initial_conditions.csv", ringRows(particles, 0.0f));
  for (int k = 1; k <= iterations; ++k) {
    dir.write(folder + "/iteration_" + std::to_string(k) + ".csv", ringRows(particles, 0.0f));
    energy += std::to_string(k) + ".25,-" + std::to_string(k) + ",3\n";
  }
  dir.write(folder + "/energy_diagnostics.csv", energy);
}

// The HUD block (bottom left of an 800 x 600 window) and the middle where the ring is.
struct Area {
  int x0, y0, x1, y1;
};
const Area kBlock = {0, 600 - 75, 320, 600};
const Area kMiddle = {250, 150, 550, 450};

std::vector<std::uint8_t> pixelsOf(const Image& image, const Area& a) {
  std::vector<std::uint8_t> out;
  if (image.width < a.x1 || image.height < a.y1) return out;
  for (int y = a.y0; y < a.y1; ++y)
    out.insert(out.end(), image.at(a.x0, y), image.at(a.x1 - 1, y) + 3);
  return out;
}

class Installed : public InstalledSuite {
 protected:
  // The installed viewer with arguments, started in the (unrelated) folder `elsewhere_`.
  std::unique_ptr<Viewer> start(const std::vector<std::string>& arguments,
                                const std::string& displayName) {
    return std::make_unique<Viewer>(
        Launch{prefix_->viewer(), arguments, elsewhere_.path(), displayName, {}});
  }

  WorkDir elsewhere_{false};  // an empty working folder: no run/, shaders/ or fonts/
  WorkDir data_{false};       // where the runs live
};

TEST_F(Installed, LaysOutBothProgramsTheirDataTheLicencesAndAManPageOfEveryOption) {
  const std::string p = prefix_->path();
  // clang-format off
  const char* files[] = {
      "bin/astrolume", "bin/astrolume-sim",
      "share/astrolume/shaders/circle.vs", "share/astrolume/shaders/circle.fs",
      "share/astrolume/shaders/instancing.vs", "share/astrolume/shaders/instancing.fs",
      "share/astrolume/shaders/text.vs", "share/astrolume/shaders/text.fs",
      "share/astrolume/fonts/calibri.ttf", "share/doc/astrolume/LICENSE",
      "share/doc/astrolume/LICENSE.font", "share/man/man1/astrolume.1",
  };
  // clang-format on
  for (const char* file : files) {
    struct stat info;
    ASSERT_EQ(lstat((p + "/" + file).c_str(), &info), 0) << file;
    // Copies, not links back into the source or build tree.
    EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
  }
  EXPECT_EQ(access((p + "/bin/astrolume").c_str(), X_OK), 0);
  EXPECT_EQ(readFile(p + "/share/astrolume/shaders/text.fs"),
            readFile(std::string(ASTROLUME_SOURCE_DIR) + "/shaders/text.fs"));

  Viewer help(Launch{prefix_->viewer(), {"--help"}, elsewhere_.path(), "", {}});
  ASSERT_EQ(help.waitExit(), 0);
  const std::string man = readFile(p + "/share/man/man1/astrolume.1");
  ASSERT_FALSE(man.empty());
  std::set<std::string> options;
  const std::string& usage = help.output();
  const std::regex option("--([a-z]+)");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  EXPECT_GE(options.size(), 5u) << usage;
  for (const std::string& name : options)
    EXPECT_NE(man.find("\\-\\-" + name), std::string::npos) << "man page lacks --" << name;
  // Every key of the help overlay, in --help and in the manual page the install lays out.
  for (const HelpRow& row : helpRows()) {
    EXPECT_NE(usage.find(std::string("\n  ") + row.key + " "), std::string::npos)
        << "--help lacks " << row.key;
    EXPECT_NE(man.find(std::string("\n.B ") + row.key + "\n"), std::string::npos)
        << "man page lacks " << row.key;
  }
}

// Every case runs with a display: a case that wrongly went on would open a window and
// wait, and time out instead of giving its status.
TEST_F(Installed, HelpVersionAndWrongCommandLinesGiveTheirTextsAndStatuses) {
  XServer x;
  ASSERT_TRUE(x.ok());
  data_.write("not-a-folder", "1,2,3,4,5,6,7\n");
  data_.write("no-initial/iteration_1.csv", "1,2,3,4,5,6,7\n");
  writeRingRun(data_, "run", 4, 1);
  const std::string missing = data_.file("no such run");
  const std::string file = data_.file("not-a-folder");
  const std::string empty = data_.file("no-initial");
  const std::string run = data_.file("run");

  auto usageOf = [&] {
    Viewer help(Launch{prefix_->viewer(), {"--help"}, elsewhere_.path(), x.name(), {}});
    EXPECT_EQ(help.waitExit(), 0);
    return help.output();
  };
  const std::string usage = usageOf();
  ASSERT_EQ(usage.rfind("Usage: astrolume [OPTIONS] RUN_FOLDER\n", 0), 0u) << usage;
  for (const char* word :
       {"--record DIR", "--movie FILE", "--force", "--follow", "--version", "Space", "Backspace",
        "Page Up", "Keypad 4", "Left Alt + Enter", "L ", "Escape"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errorLine;  // first line of standard error; "" for none
    bool usageFollows;
  };
  const Case cases[] = {
      {{"-h"}, 0, "", false},
      {{"--bogus", run}, 2, "astrolume: unknown option '--bogus'", true},
      {{"-q", run}, 2, "astrolume: unknown option '-q'", true},
      {{run, "--record"}, 2, "astrolume: option '--record' needs a value", true},
      {{"--movie", "--force", run}, 2, "astrolume: option '--movie' needs a value", true},
      {{"--version=2"}, 2, "astrolume: option '--version' takes no value", true},
      {{run, run},
       2,
       "astrolume: a second RUN_FOLDER '" + run + "': one run is shown at a time",
       true},
      {{"--record", data_.file("frames")}, 2, "astrolume: --record needs a RUN_FOLDER", true},
      {{missing}, 1, "astrolume: " + missing + ": no such folder", false},
      {{file}, 1, "astrolume: " + file + ": not a folder", false},
      {{empty}, 1, "astrolume: " + empty + ": no initial_conditions.csv in this folder", false},
  };
  for (const Case& c : cases) {
    Viewer viewer(Launch{prefix_->viewer(), c.arguments, elsewhere_.path(), x.name(), {}});
    const std::string name = c.arguments.front() + (c.arguments.size() > 1 ? " ..." : "");
    EXPECT_EQ(viewer.waitExit(), c.status) << name;
    const std::string error = viewer.errorOutput();
    if (c.errorLine.empty()) {
      EXPECT_EQ(viewer.output(), usage) << name;
      EXPECT_EQ(error, "") << name;
      continue;
    }
    EXPECT_EQ(viewer.output(), "") << name << ": nothing scanned, nothing printed";
    EXPECT_EQ(error, c.errorLine + "\n" + (c.usageFollows ? usage : "")) << name;
  }

  Viewer version(Launch{prefix_->viewer(), {"--version"}, elsewhere_.path(), x.name(), {}});
  EXPECT_EQ(version.waitExit(), 0);
  EXPECT_TRUE(std::regex_match(version.output(), std::regex("astrolume [0-9]+\\.[0-9]+\n")))
      << version.output();
}

// The HUD block of a viewer's window once two screenshots in a row agree on it.
std::vector<std::uint8_t> steadyBlock(Display* display, Window window) {
  std::vector<std::uint8_t> last, now;
  eventually([&] {
    now = pixelsOf(screenshot(display, window), kBlock);
    const bool steady = !now.empty() && now == last;
    last = now;
    return steady;
  });
  return now;
}

TEST_F(Installed, ShowsARunNamedByALongPathWithASpaceAsTheDefaultRunShowsIt) {
  const std::string folder = longFolderWithSpace(data_);
  ASSERT_GT(data_.file(folder).size(), 127u);
  writeRingRun(data_, folder, 24, 3);
  XServer x;
  ASSERT_TRUE(x.ok());

  std::unique_ptr<Viewer> viewer = start({data_.file(folder)}, x.name());
  const Window window = findWindow(x.display(), viewer->pid());
  ASSERT_NE(window, 0u) << viewer->output() << viewer->errorOutput();
  ASSERT_TRUE(waitUntilDrawing(x.display(), window));
  EXPECT_TRUE(eventually([&] {
    const Image shot = screenshot(x.display(), window);
    return shot.count(kMiddle.x0, kMiddle.y0, kMiddle.x1, kMiddle.y1, isLit) > 24;
  })) << "the ring of stars in the middle";
  const std::vector<std::uint8_t> shown = steadyBlock(x.display(), window);
  EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](std::uint8_t v) { return v > 40; }), 300)
      << "HUD text";
  sendCloseRequest(x.display(), window);
  EXPECT_EQ(viewer->waitExit(), 0);
  EXPECT_EQ(viewer->output(), "Particles: 24\nIterations: 3\n") << "no message about any file";
  EXPECT_EQ(viewer->errorOutput(), "");

  // The same data as the default run of a working folder, shown by the build tree's
  // viewer without arguments: the HUD block (counts, census, energy, iteration) must
  // come out pixel for pixel the same. One window at a time: X keeps no hidden pixels.
  WorkDir reference;
  writeRingRun(reference, "run", 24, 3);
  Viewer plain(reference, x.name());
  const Window plainWindow = findWindow(x.display(), plain.pid());
  ASSERT_NE(plainWindow, 0u) << plain.output();
  ASSERT_TRUE(waitUntilDrawing(x.display(), plainWindow));
  EXPECT_TRUE(eventually([&] {
    return pixelsOf(screenshot(x.display(), plainWindow), kBlock) == shown;
  })) << "HUD block differs from the default run's";
  sendCloseRequest(x.display(), plainWindow);
  EXPECT_EQ(plain.waitExit(), 0);
}

TEST_F(Installed, MessagesNameTheFilesTriedByTheirWholePaths) {
  InstalledPrefix broken;  // its own copy: this test takes files away
  ASSERT_TRUE(broken.ok()) << broken.log();
  const std::string shaders = broken.path() + "/share/astrolume/shaders/";
  const std::string font = broken.path() + "/share/astrolume/fonts/calibri.ttf";
  fs::remove(shaders + "text.fs");
  fs::remove(shaders + "circle.vs");
  fs::remove(font);
  // A bad last row: the loader names the snapshot file and its rows.
  const std::string folder = longFolderWithSpace(data_);
  data_.write(folder + "/initial_conditions.csv", "0,0,0,0,0,0,1\n0.1,0,0,0,0,0,1\nx\n");
  XServer x;
  ASSERT_TRUE(x.ok());

  Viewer viewer(Launch{broken.viewer(), {data_.file(folder)}, elsewhere_.path(), x.name(), {}});
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  const std::string snapshot = data_.file(folder) + "/initial_conditions.csv: 2 of 3 rows; row 3";
  EXPECT_TRUE(eventually([&] { return viewer.output().find(snapshot) != std::string::npos; }))
      << viewer.output();
  sendCloseRequest(x.display(), window);
  EXPECT_EQ(viewer.waitExit(), 0);
  const std::string& out = viewer.output();
  for (const std::string& expected :
       {"ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ " + shaders + "circle.vs\n",
        "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ " + shaders + "text.fs\n",
        "ERROR::FREETYPE: Failed to load font " + font + "\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin:\n"
                                                     << out.substr(0, 2000);
  EXPECT_EQ(out.find("instancing"), std::string::npos) << "the particle shaders were there";
  // The energy file is missing too, and is named in the run folder given, not in run/.
  EXPECT_NE(out.find("Unable to open " + data_.file(folder) + "/energy_diagnostics.csv \n"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_EQ(out.find("run/energy_diagnostics.csv"), std::string::npos) << out.substr(0, 2000);
}

TEST(BuildTree, TheBuiltViewerTakesShadersAndFontFromTheSourceTree) {
  WorkDir elsewhere(false), data(false);
  writeRingRun(data, "my run", 12, 2);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(Launch{"", {data.file("my run") + "/"}, elsewhere.path(), x.name(), {}});
  const Window window = findWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  ASSERT_TRUE(waitUntilDrawing(x.display(), window));
  EXPECT_TRUE(eventually([&] {
    const Image shot = screenshot(x.display(), window);
    return shot.count(0, 600 - 75, 320, 600, isLit) > 150 &&
           shot.count(kMiddle.x0, kMiddle.y0, kMiddle.x1, kMiddle.y1, isLit) > 12;
  })) << "HUD text and stars";
  sendCloseRequest(x.display(), window);
  EXPECT_EQ(viewer.waitExit(), 0);
  EXPECT_EQ(viewer.output(), "Particles: 12\nIterations: 2\n");
}

}  // namespace
