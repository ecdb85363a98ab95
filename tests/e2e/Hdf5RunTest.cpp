// HDF5 runs on the real viewer: a series from the tests' own writer (several types, each
// snapshot in four files, beside each other or in folders of their own) and one from
// astrolume-sim --format hdf5 play and step, each type in its colour with its count in the
// HUD, the simulator's run is stepped and followed, and a snapshot still being written is
// played only once it is whole.
#include "support/E2e.h"
#include "support/FileOpens.h"
#include "support/GadgetWriter.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace e2e;

namespace {

constexpr int kOpensOfSomeLooks = 6;  // opens of a cut piece by follow mode's looks

// Where each type's cluster lies in snapshot s: gas and dark matter move right with s,
// stars and the black hole stay.
std::array<double, 3> clusterOf(int snapshot, int type) {
  const double x = -0.8 + 0.3 * snapshot;
  switch (type) {
    case 0: return {x, 0.5, 0.0};
    case 1: return {x, -0.5, 0.0};
    case 4: return {0.8, 0.5, 0.0};
    default: return {0.8, -0.5, 0.0};
  }
}

// Snapshot s of the series: 30 gas, 40 dark matter, 10 + 5 s stars, and a black hole
// that is gone (merged) from snapshot 2 on.
GadgetFileShape seriesShape(int snapshot) {
  GadgetFileShape shape;
  shape.counts = {30, 40, 0, 0, 10 + 5 * snapshot, snapshot < 2 ? 1 : 0};
  shape.snapshot = snapshot;
  shape.files = 4;
  shape.gzip = snapshot == 1;
  shape.position = [snapshot](int type, long long index) {
    std::array<double, 3> p = clusterOf(snapshot, type);
    p[2] += 1e-4 * static_cast<double>(index);  // one spot on screen
    return p;
  };
  return shape;
}

std::string writeSnapshot(const WorkDir& dir, const std::string& folder, int snapshot) {
  std::filesystem::create_directories(dir.file(folder));
  return writeGadgetSnapshot(dir.file(folder + "/snap_00" + std::to_string(snapshot)),
                             seriesShape(snapshot));
}

bool isGas(const std::uint8_t* p) { return p[0] > 90 && p[1] < 0.72 * p[0] && p[2] < 0.6 * p[0]; }
bool isDarkMatter(const std::uint8_t* p) { return p[2] > 90 && p[2] > p[0] + 30; }
bool isStar(const std::uint8_t* p) {
  return p[0] > 90 && p[0] >= p[1] && p[1] > 0.78 * p[0] && p[2] < 0.8 * p[1];
}
bool isBlackHole(const std::uint8_t* p) {
  return p[1] > 90 && p[1] > p[0] + 40 && p[1] > p[2] + 30;
}

// Pixels passing a test within 14 pixels of where the start-up camera shows a point.
int pixelsNear(const Image& image, const std::array<double, 3>& at,
               bool (*test)(const std::uint8_t*)) {
  const PixelPoint p = startUpPixel(static_cast<float>(at[0]), static_cast<float>(at[1]),
                                    static_cast<float>(at[2]), image.width, image.height);
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  return image.count(std::max(0, x - 14), std::max(0, y - 14), std::min(image.width, x + 15),
                     std::min(image.height, y + 15), test);
}

// The HUD's right-hand column: line k from the bottom (0 the lowest) of an 800 x 600 window.
int hudColumnPixels(const Image& image, int line, bool (*test)(const std::uint8_t*)) {
  const int baseline = 600 - 5 - 10 * line;
  return image.count(640, baseline - 9, 800, baseline + 2, test);
}

using Hdf5OnScreen = OnScreen;

TEST_F(Hdf5OnScreen, ASeriesInPiecesPlaysStepsAndShowsEachTypeAndItsCount) {
  for (int s = 0; s < 3; ++s) writeSnapshot(dir_, "mixed", s);
  start({"mixed"});
  EXPECT_EQ(viewer_->output().rfind("Particles: 81\nIterations: 3\n", 0), 0u) << viewer_->output();

  // Iteration 1: each type in its colour at its place, the black hole larger than the
  // whole cluster of stars.
  ASSERT_TRUE(eventually([&] {
    const Image image = shot();
    return pixelsNear(image, clusterOf(0, 0), isGas) > 0 &&
           pixelsNear(image, clusterOf(0, 1), isDarkMatter) > 0 &&
           pixelsNear(image, clusterOf(0, 4), isStar) > 0 &&
           pixelsNear(image, clusterOf(0, 5), isBlackHole) >
               pixelsNear(image, clusterOf(0, 4), isStar);
  })) << "types apart";
  const Image first = shot();
  EXPECT_EQ(pixelsNear(first, clusterOf(0, 0), isDarkMatter), 0);
  EXPECT_EQ(pixelsNear(first, clusterOf(0, 1), isGas), 0);
  EXPECT_EQ(pixelsNear(first, clusterOf(0, 5), isStar), 0);
  // The HUD's column from the bottom: black holes (green), stars, dark matter, gas.
  EXPECT_TRUE(eventually([&] {
    const Image image = shot();
    return hudColumnPixels(image, 0, isBlackHole) > 10 && hudColumnPixels(image, 1, isStar) > 10 &&
           hudColumnPixels(image, 2, isDarkMatter) > 10 && hudColumnPixels(image, 3, isGas) > 10;
  })) << "a count line per type";

  // Two steps: gas and dark matter move on, the black hole has merged away.
  EXPECT_TRUE(tap(XK_period, [&] { return pixelsNear(shot(), clusterOf(1, 0), isGas) > 0; }));
  EXPECT_TRUE(tap(XK_period, [&] {
    const Image image = shot();
    return pixelsNear(image, clusterOf(2, 1), isDarkMatter) > 0 &&
           pixelsNear(image, clusterOf(2, 5), isBlackHole) == 0 &&
           hudColumnPixels(image, 0, isBlackHole) == 0 && hudColumnPixels(image, 0, isStar) > 10;
  })) << "snapshot 3 draws what it holds";
  // Back to the start: the first picture again.
  EXPECT_TRUE(tap(XK_Home, [&] { return pixelsNear(shot(), clusterOf(0, 5), isBlackHole) > 0; }));
}

// GADGET-4's layout of snapshots in pieces: run/snapdir_<NNN>/snap_<NNN>.<k>.hdf5.
std::string writeInOwnFolder(const WorkDir& dir, const std::string& run, int snapshot) {
  const std::string own = run + "/snapdir_00" + std::to_string(snapshot);
  std::filesystem::create_directories(dir.file(own));
  return writeGadgetSnapshot(dir.file(own + "/snap_00" + std::to_string(snapshot)),
                             seriesShape(snapshot));
}

TEST_F(Hdf5OnScreen, SnapshotsInFoldersOfTheirOwnPlayStepAndFollow) {
  for (int s = 0; s < 3; ++s) writeInOwnFolder(dir_, "run", s);
  // The run folder, one snapshot's folder, or a piece in one: the run's whole series.
  for (const char* given : {"run/snapdir_001", "run/snapdir_002/snap_002.3.hdf5"}) {
    start({given});
    EXPECT_EQ(viewer_->output().rfind("Particles: 81\nIterations: 3\n", 0), 0u)
        << given << ": " << viewer_->output();
    EXPECT_TRUE(eventually([&] { return pixelsNear(shot(), clusterOf(0, 0), isGas) > 0; }))
        << given << ": iteration 1 is snapdir_000's";
    EXPECT_EQ(closeWithEscape(x_.display(), *viewer_), 0);
    viewer_.reset();
  }

  start({"--follow", "run"});
  EXPECT_EQ(viewer_->output().rfind("Particles: 81\nIterations: 3\n", 0), 0u) << viewer_->output();
  ASSERT_TRUE(eventually([&] {
    const Image image = shot();
    return pixelsNear(image, clusterOf(0, 0), isGas) > 0 &&
           pixelsNear(image, clusterOf(0, 5), isBlackHole) > 0;
  }));
  EXPECT_TRUE(tap(XK_period, [&] { return pixelsNear(shot(), clusterOf(1, 1), isDarkMatter) > 0; }))
      << "steps to snapdir_001";
  EXPECT_TRUE(tap(XK_space, [&] {
    const Image image = shot();
    return pixelsNear(image, clusterOf(2, 0), isGas) > 0 &&
           pixelsNear(image, clusterOf(2, 5), isBlackHole) == 0;
  })) << "plays on to snapdir_002";
  // The next snapshot's folder appears whole, as a writer that renames it into place
  // leaves it: follow mode plays it.
  writeInOwnFolder(dir_, "staging", 3);
  std::filesystem::rename(dir_.file("staging/snapdir_003"), dir_.file("run/snapdir_003"));
  EXPECT_TRUE(eventually([&] { return pixelsNear(shot(), clusterOf(3, 0), isGas) > 0; }))
      << "followed into snapdir_003";
  EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
}

TEST_F(Hdf5OnScreen, TypesChooseWhatIsDrawn) {
  writeSnapshot(dir_, "mixed", 0);
  start({"--types", "1,5", "mixed/snap_000.0.hdf5"});
  EXPECT_EQ(viewer_->output().rfind("Particles: 41\nIterations: 1\n", 0), 0u) << viewer_->output();
  ASSERT_TRUE(eventually([&] {
    const Image image = shot();
    return pixelsNear(image, clusterOf(0, 1), isDarkMatter) > 0 &&
           pixelsNear(image, clusterOf(0, 5), isBlackHole) > 0;
  }));
  const Image image = shot();
  EXPECT_EQ(pixelsNear(image, clusterOf(0, 0), isLit), 0) << "no gas";
  EXPECT_EQ(pixelsNear(image, clusterOf(0, 4), isLit), 0) << "no stars";
}

TEST_F(Hdf5OnScreen, FollowPlaysASnapshotOnlyOnceItIsWhole) {
  writeSnapshot(dir_, "mixed", 0);
  writeSnapshot(dir_, "mixed", 1);
  start({"--follow", "mixed"});
  ASSERT_TRUE(tap(XK_End, [&] { return pixelsNear(shot(), clusterOf(1, 0), isGas) > 0; }));
  tap(XK_space, [] { return true; });  // playing, at the last snapshot there is

  // The next snapshot arrives in its four pieces, the first cut short as a writer leaves
  // it: nothing of it is played while it stays so.
  const std::string whole = dir_.file("whole");
  writeSnapshot(dir_, "whole", 2);
  for (int k = 1; k < 4; ++k)
    std::filesystem::copy_file(whole + "/snap_002." + std::to_string(k) + ".hdf5",
                               dir_.file("mixed/snap_002." + std::to_string(k) + ".hdf5"));
  // The cut piece is made beside the run and renamed in, so that no look sees it whole.
  const std::string aside = dir_.file("cut.hdf5");
  std::filesystem::copy_file(whole + "/snap_002.0.hdf5", aside);
  const auto bytes = std::filesystem::file_size(aside);
  ASSERT_EQ(truncate(aside.c_str(), static_cast<off_t>(bytes / 2)), 0);
  FileOpens opens(aside);
  ASSERT_TRUE(opens.ok());
  const std::string cut = dir_.file("mixed/snap_002.0.hdf5");
  std::filesystem::rename(aside, cut);
  // Once the piece keeps its size, each look of follow mode reads it and finds it cut:
  // opens from a few looks mean the first reads were refused and frames went on after them.
  eventually([&] { return opens.count() >= kOpensOfSomeLooks; });
  EXPECT_EQ(pixelsNear(shot(), clusterOf(2, 0), isGas), 0) << "a cut snapshot is not played";
  EXPECT_GT(pixelsNear(shot(), clusterOf(1, 0), isGas), 0) << viewer_->output();

  std::filesystem::copy_file(whole + "/snap_002.0.hdf5", cut,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(eventually([&] { return pixelsNear(shot(), clusterOf(2, 0), isGas) > 0; }))
      << "played once whole";
  EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
}

// astrolume-sim --format hdf5 with these options writes sim/ in the working folder.
bool simulate(const WorkDir& dir, const std::string& options) {
  int status = -1;
  runCommand("cd " + dir.path() +
                 " && " ASTROLUME_BINARY_DIR "/astrolume-sim --format hdf5 --output sim --quiet " +
                 options,
             &status);
  return status == 0;
}

TEST_F(Hdf5OnScreen, TheSimulatorsHdf5RunPlaysToItsEnd) {
  ASSERT_TRUE(simulate(dir_, "--particles 300 --snapshots 3 --scene plummer"));
  start({"sim/snapshot_002.hdf5"});
  EXPECT_EQ(viewer_->output().rfind("Particles: 300\nIterations: 4\n", 0), 0u) << viewer_->output();
  ASSERT_TRUE(eventually([&] { return shot().count(300, 200, 500, 400, isDarkMatter) > 20; }))
      << "dark matter in its colour";
  EXPECT_TRUE(tap(XK_space, [&] { return shot().count(0, 0, 320, 25, isReddish) > 80; }))
      << "plays to the end-of-data notice";
}

// Mean x of the lit pixels of the window's left half, between the notices and the HUD.
double leftHalfMeanX(const Image& image) {
  const Spot s = spotOf(image, 0, 60, image.width / 2, image.height - 60, isLit);
  return s.pixels > 0 ? s.x : -1.0;
}

TEST_F(Hdf5OnScreen, TheSimulatorsHdf5RunStepsAndIsFollowedAsItIsWritten) {
  // Two clusters that fall together: the left one moves right from snapshot to snapshot.
  ASSERT_TRUE(
      simulate(dir_, "--scene collision --particles 400 --snapshots 2 --steps 60 --dt 0.01"));
  // The last snapshot is held back, to come while the viewer follows the run.
  std::filesystem::rename(dir_.file("sim/snapshot_002.hdf5"), dir_.file("held.hdf5"));
  start({"--follow", "sim"});
  EXPECT_EQ(viewer_->output().rfind("Particles: 400\nIterations: 2\n", 0), 0u) << viewer_->output();
  double first = -1, second = -1;
  ASSERT_TRUE(eventually([&] { return (first = leftHalfMeanX(shot())) > 0; }));
  EXPECT_TRUE(tap(XK_period, [&] { return (second = leftHalfMeanX(shot())) > first + 20; }))
      << "a step: the left cluster from x " << first << " to " << second;
  tap(XK_space, [] { return true; });  // playing, at the last snapshot there is
  std::filesystem::rename(dir_.file("held.hdf5"), dir_.file("sim/snapshot_002.hdf5"));
  EXPECT_TRUE(eventually([&] { return leftHalfMeanX(shot()) > second + 20; }))
      << "followed into snapshot_002: the left cluster at x " << leftHalfMeanX(shot());
  EXPECT_EQ(viewer_->output().find("ERROR"), std::string::npos) << viewer_->output();
}

TEST(Hdf5Start, AFileNotInTheLayoutIsOneLineAndStatusOne) {
  WorkDir dir;
  writeOtherHdf5(dir.file("other_000.hdf5"));
  Launch launch;
  launch.arguments = {"other_000.hdf5"};
  launch.workingFolder = dir.path();
  Viewer viewer(launch);
  EXPECT_EQ(viewer.waitExit(), 1);
  EXPECT_EQ(viewer.errorOutput(),
            "astrolume: other_000.hdf5: no /Header group: not a snapshot in the GADGET layout\n");
  EXPECT_EQ(viewer.output(), "");

  dir.write("run/initial_conditions.csv", "1,2,3,0,0,0,1\n");
  launch.arguments = {"--max-particles", "10", "run"};
  Viewer csv(launch);
  EXPECT_EQ(csv.waitExit(), 2);
  EXPECT_EQ(csv.errorOutput(),
            "astrolume: --types and --max-particles need a run of HDF5 snapshots\n");
}

}  // namespace
