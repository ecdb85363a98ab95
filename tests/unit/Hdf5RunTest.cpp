// An HDF5 series in the viewer state: chosen from RUN, counted at start-up, read each frame
// with counts that change, shown in the HUD, sampled by --max-particles, and followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/FollowRun.h"
#include "app/Hdf5Run.h"
#include "app/Hud.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/hdf5/GadgetCache.h"
#include "support/CaptureStdout.h"
#include "support/GadgetWriter.h"
#include "support/TempFolder.h"

namespace {

class Hdf5RunState : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    forgetKeptGadgetSnapshot();
    ASSERT_TRUE(folder_.made());
    root_ = folder_.path();
  }
  void TearDown() override {
    forgetKeptGadgetSnapshot();
    resetViewerState();
  }
  // Snapshot n of a series whose stars form and whose black holes merge.
  GadgetFileShape shapeOf(int n) const {
    GadgetFileShape shape;
    shape.counts = {40, 60, 0, 0, 10 + 5 * n, 2 - n};
    shape.snapshot = n;
    shape.files = n == 1 ? 4 : 1;
    return shape;
  }
  void writeSeries(int snapshots) const {
    for (int n = 0; n < snapshots; ++n)
      writeGadgetSnapshot(root_ + "/snap_00" + std::to_string(n), shapeOf(n));
  }
  std::string start(const std::string& run) {
    std::string problem;
    EXPECT_TRUE(useHdf5Run(run, &problem));
    EXPECT_EQ(problem, "");
    return captureStdout(countHdf5Run);
  }
  std::vector<std::string> hudTexts() const {
    std::vector<std::string> texts;
    for (const HudLine& line : hdf5HudLines()) texts.push_back(line.text);
    return texts;
  }
  TempFolder folder_{"hdf5run"};
  std::string root_;
};

TEST_F(Hdf5RunState, AFolderOrOneOfItsFilesIsTheSeriesAndEachSnapshotCountsItsOwnParticles) {
  writeSeries(3);
  for (const std::string& run : {root_, root_ + "/", root_ + "/snap_001.2.hdf5"}) {
    SCOPED_TRACE(run);
    resetViewerState();
    forgetKeptGadgetSnapshot();
    EXPECT_EQ(start(run), "Particles: 112\nIterations: 3\n");
    EXPECT_EQ(hdf5Run, 1);
    EXPECT_EQ(runFolder, root_);
    EXPECT_EQ(particleCount, 112);
    EXPECT_EQ(iterationCount, 3);
    for (int n = 0; n < 3; ++n) {
      currentIteration = n + 1;
      KeptSnapshot shown;
      EXPECT_EQ(captureStdout([&] { shown = loadKeptSnapshot(); }), "");
      const int expected = 40 + 60 + 10 + 5 * n + 2 - n;
      EXPECT_EQ(shown.rows, expected);
      EXPECT_EQ(snapshotRowCount, expected);
      EXPECT_EQ(shownParticleCount(), expected);  // not particleCount: counts change
    }
  }
  // The HUD of the last snapshot: its types, its time and redshift.
  EXPECT_EQ(hudTexts(), (std::vector<std::string>{"Stars: 20", "Dark matter: 60", "Gas: 40",
                                                  "Redshift: 1", "Time: 0.5"}));
  EXPECT_EQ(particleCount, 112);  // the first snapshot's, as the start-up line says
}

TEST_F(Hdf5RunState, MaxParticlesKeepsOneStrideAndTheSameParticlesThroughTheRun) {
  writeSeries(3);
  hdf5Options.maxParticles = 112 / 4;
  start(root_);
  EXPECT_EQ(hdf5Options.stride, 4);
  std::vector<std::uint64_t> firstIds;
  for (int n = 0; n < 3; ++n) {
    currentIteration = n + 1;
    captureStdout([] { loadKeptSnapshot(); });
    const SnapshotData& s = keptGadgetSnapshot();
    EXPECT_EQ(s.stride, 4);
    EXPECT_EQ(s.typeCounts[0], 10);
    EXPECT_EQ(s.typeCounts[1], 15);
    // Gas and dark matter: the same particles in every snapshot.
    std::vector<std::uint64_t> ids(s.ids.begin(), s.ids.begin() + 25);
    if (n == 0) firstIds = ids;
    EXPECT_EQ(ids, firstIds) << n;
    const std::vector<std::string> hud = hudTexts();
    const std::string times[] = {"Time: 0.25", "Time: 0.375", "Time: 0.5"};
    EXPECT_EQ(hud.back(), times[n]);
    EXPECT_NE(std::find(hud.begin(), hud.end(), "1 in 4 shown"), hud.end());
  }
}

TEST_F(Hdf5RunState, TypesChooseWhatIsCountedAndRead) {
  writeSeries(1);
  hdf5Options.types = {false, false, false, false, true, true};
  EXPECT_EQ(start(root_ + "/snap_000.hdf5"), "Particles: 12\nIterations: 1\n");
  captureStdout([] { loadKeptSnapshot(); });
  EXPECT_EQ(snapshotRowCount, 12);
  EXPECT_EQ(hudTexts(),
            (std::vector<std::string>{"Black holes: 2", "Stars: 10", "Redshift: 3", "Time: 0.25"}));
  EXPECT_EQ(drawnTypeEnds(), (std::array<int, 5>{0, 0, 0, 0, 10}));  // black holes from row 10
}

TEST_F(Hdf5RunState, AFailedReadIsReportedOnceAndTriedAgain) {
  writeSeries(2);
  start(root_);
  const std::string second = root_ + "/snap_001.0.hdf5";
  const std::string kept = root_ + "/kept.hdf5";
  std::filesystem::copy_file(second, kept);
  ASSERT_EQ(truncate(second.c_str(), 2000), 0);
  currentIteration = 2;
  std::string printed;
  for (int frame = 0; frame < 3; ++frame) printed += captureStdout([] { loadKeptSnapshot(); });
  EXPECT_EQ(printed.rfind(second + ": cannot be opened (truncated file", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "once: " << printed;
  EXPECT_EQ(snapshotRowCount, 0);
  // Mended, it is read on the next frame.
  std::filesystem::copy_file(kept, second, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(captureStdout([] { loadKeptSnapshot(); }), "");
  EXPECT_EQ(snapshotRowCount, 40 + 60 + 15 + 1);
}

TEST_F(Hdf5RunState, FollowPlaysTheNextSnapshotOnlyOnceItKeptItsSizeAndReadsWhole) {
  writeSeries(2);
  start(root_);
  currentIteration = 2;
  toggleFollowRun();
  // The next snapshot arrives cut short (still being written), then whole.
  const std::string whole = writeGadgetSnapshot(root_ + "/whole", shapeOf(2));
  const std::string next = root_ + "/snap_002.hdf5";
  std::filesystem::copy_file(whole, next);
  ASSERT_EQ(truncate(next.c_str(), 3000), 0);
  double now = 100.0;
  const auto look = [&] {
    now += 1.0;  // past the look period each time
    followRunStep(now);
  };
  look();
  look();  // the same size twice, but it does not read whole
  EXPECT_EQ(iterationCount, 2);
  std::filesystem::copy_file(whole, next, std::filesystem::copy_options::overwrite_existing);
  look();  // a new size: looked at again later
  EXPECT_EQ(iterationCount, 2);
  look();
  EXPECT_EQ(iterationCount, 3);
  EXPECT_FALSE(gadgetSnapshotExists(hdf5Series, 4));
}

TEST_F(Hdf5RunState, ACsvFolderOrAFolderOfNeitherIsNoHdf5Run) {
  std::string problem;
  EXPECT_FALSE(useHdf5Run(root_, &problem));  // empty: the CSV run's message is kept
  std::ofstream(root_ + "/initial_conditions.csv") << "1,2,3,0,0,0,1\n";
  writeSeries(1);
  EXPECT_FALSE(useHdf5Run(root_, &problem));  // the CSV run wins where both are
  EXPECT_EQ(hdf5Run, 0);
  EXPECT_EQ(problem, "");
  writeOtherHdf5(root_ + "/other_000.h5");
  EXPECT_TRUE(useHdf5Run(root_ + "/other_000.h5", &problem));
  EXPECT_EQ(problem,
            root_ + "/other_000.h5: no /Header group: not a snapshot in the GADGET layout");
  EXPECT_EQ(hdf5Run, 0);
}

}  // namespace
