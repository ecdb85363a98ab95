// Finding a series of GADGET-layout snapshots in a folder, from the folder or from one
// of its files: numeric order from the lowest number, a gap ends it, pieces count once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/hdf5/GadgetSeries.h"
#include "support/TempFolder.h"

namespace {

class GadgetSeriesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    root_ = folder_.path();
  }
  // Empty files are enough: discovery goes by the names alone.
  void touch(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos)
        std::filesystem::create_directories(root_ + "/" + name.substr(0, slash));
      std::ofstream(root_ + "/" + name) << "";
    }
  }
  GadgetSeries find(const std::string& relative) const {
    GadgetSeries series;
    std::string error;
    EXPECT_TRUE(
        findGadgetSeries(relative.empty() ? root_ : root_ + "/" + relative, &series, &error))
        << error;
    return series;
  }
  TempFolder folder_{"series"};
  std::string root_;
};

TEST_F(GadgetSeriesFolder, TheLowestNumberIsIterationOneAndAGapEndsTheSeries) {
  touch({"snap_002.hdf5", "snap_003.hdf5", "snap_004.hdf5", "snap_006.hdf5", "notes.txt",
         "snap_003.hdf5.tmp", "snap_x.hdf5"});
  for (const std::string& given :
       {std::string(), std::string("snap_006.hdf5"), std::string("snap_003.hdf5")}) {
    const GadgetSeries s = find(given);
    EXPECT_EQ(s.folder, root_) << given;
    EXPECT_EQ(s.name, "snap");
    EXPECT_EQ(s.firstNumber, 2);
    EXPECT_EQ(s.count, 3) << given;
    EXPECT_EQ(gadgetSnapshotPath(s, 1), root_ + "/snap_002.hdf5");
    EXPECT_EQ(gadgetSnapshotPath(s, 3), root_ + "/snap_004.hdf5");
    EXPECT_FALSE(gadgetSnapshotExists(s, 4));
    EXPECT_TRUE(gadgetSnapshotExists(s, 5));  // what follow mode would find past the gap
  }
}

TEST_F(GadgetSeriesFolder, APieceSplitSnapshotCountsOnceAndItsFirstPieceIsRead) {
  touch({"snapshot_000.0.hdf5", "snapshot_000.1.hdf5", "snapshot_000.2.hdf5", "snapshot_000.3.hdf5",
         "snapshot_001.0.hdf5", "snapshot_001.1.hdf5", "snapshot_001.2.hdf5", "snapshot_001.3.hdf5",
         "snapshot_002.hdf5"});
  const GadgetSeries s = find("snapshot_001.2.hdf5");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(gadgetSnapshotPath(s, 2), root_ + "/snapshot_001.0.hdf5");
  EXPECT_EQ(gadgetSnapshotPath(s, 3), root_ + "/snapshot_002.hdf5");
}

TEST_F(GadgetSeriesFolder, NamesWidthsAndExtensionsAreTheSeries) {
  // Group catalogues beside the snapshots, more of them than snapshots; .h5 names; a
  // number that outgrows the width of the first.
  touch({"fof_subhalo_tab_000.hdf5", "fof_subhalo_tab_001.hdf5", "fof_subhalo_tab_002.hdf5",
         "snap_998.h5", "snap_999.h5", "snap_1000.h5", "box_0.hdf5"});
  const GadgetSeries s = find("");
  EXPECT_EQ(s.name, "snap");
  EXPECT_EQ(s.extension, ".h5");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(gadgetSnapshotPath(s, 3), root_ + "/snap_1000.h5");
  // Given one of the catalogues, that file's own series is meant.
  const GadgetSeries fof = find("fof_subhalo_tab_001.hdf5");
  EXPECT_EQ(fof.name, "fof_subhalo_tab");
  EXPECT_EQ(fof.count, 3);
  EXPECT_EQ(find("box_0.hdf5").count, 1);
}

// GADGET-4's layout of snapshots in pieces: snapdir_<NNN>/<name>_<NNN>.<k>.hdf5.
TEST_F(GadgetSeriesFolder, SnapshotsInFoldersOfTheirOwnPlayAsTheFlatLayoutDoes) {
  std::vector<std::string> files;
  for (const int n : {0, 1, 2, 4})
    for (int k = 0; k < 3; ++k)
      files.push_back("snapdir_00" + std::to_string(n) + "/snapshot_00" + std::to_string(n) + "." +
                      std::to_string(k) + ".hdf5");
  // Group catalogues in folders of their own, and a snapshot folder not written into yet.
  files.push_back("groups_000/fof_subhalo_tab_000.0.hdf5");
  files.push_back("groups_001/fof_subhalo_tab_001.0.hdf5");
  touch(files);
  std::filesystem::create_directories(root_ + "/snapdir_003");
  for (const std::string& given :
       {std::string(), std::string("snapdir_001"), std::string("snapdir_000/"),
        std::string("snapdir_002/snapshot_002.1.hdf5"),
        std::string("snapdir_000/snapshot_000.0.hdf5")}) {
    const GadgetSeries s = find(given);
    EXPECT_EQ(s.folder, root_) << given;
    EXPECT_EQ(s.name, "snapshot") << given;
    EXPECT_TRUE(s.snapshotFolders) << given;
    EXPECT_EQ(s.firstNumber, 0) << given;
    EXPECT_EQ(s.count, 3) << given << ": the empty snapdir_003 is a gap";
    EXPECT_EQ(gadgetSnapshotPath(s, 2), root_ + "/snapdir_001/snapshot_001.0.hdf5") << given;
    EXPECT_EQ(gadgetSnapshotPath(s, 4), root_ + "/snapdir_003/snapshot_003.0.hdf5") << given;
    EXPECT_FALSE(gadgetSnapshotExists(s, 4)) << given;
  }
  // Follow mode finds the next snapshot once its first piece is there.
  const GadgetSeries s = find("");
  touch({"snapdir_003/snapshot_003.0.hdf5"});
  EXPECT_TRUE(gadgetSnapshotExists(s, 4));
  // Given a catalogue's folder, or a file in it, that series is meant.
  const GadgetSeries fof = find("groups_001/fof_subhalo_tab_001.0.hdf5");
  EXPECT_EQ(fof.folder, root_ + "/groups_001");
  EXPECT_EQ(fof.count, 1);
}

TEST_F(GadgetSeriesFolder, ARunMayMoveItsSnapshotsIntoFoldersAndAFolderNamedSoMayHoldARun) {
  // A restart that writes more files a snapshot: the first snapshots beside each other,
  // later ones in folders of their own; and the other way round.
  touch({"snap_000.hdf5", "snap_001.hdf5", "snapdir_002/snap_002.0.hdf5",
         "snapdir_002/snap_002.1.hdf5", "snapdir_003/snap_003.0.hdf5", "snap_004.hdf5"});
  GadgetSeries s = find("snap_001.hdf5");
  EXPECT_FALSE(s.snapshotFolders);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(gadgetSnapshotPath(s, 3), root_ + "/snapdir_002/snap_002.0.hdf5");
  EXPECT_EQ(gadgetSnapshotPath(s, 5), root_ + "/snap_004.hdf5");
  EXPECT_EQ(gadgetSnapshotPath(s, 6), root_ + "/snap_005.hdf5");
  s = find("snapdir_003/snap_003.0.hdf5");
  EXPECT_EQ(s.folder, root_);
  EXPECT_EQ(s.count, 5);
  // A run folder that happens to be named like a snapshot's folder, holding a series of
  // other numbers, is that series' folder.
  touch({"snapdir_007/box_000.hdf5", "snapdir_007/box_001.hdf5"});
  s = find("snapdir_007");
  EXPECT_EQ(s.folder, root_ + "/snapdir_007");
  EXPECT_EQ(s.name, "box");
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(find("snapdir_007/box_001.hdf5").folder, root_ + "/snapdir_007");
}

TEST_F(GadgetSeriesFolder, NoSeriesIsAMessage) {
  touch({"notes.txt", "snap.hdf5", "initial_conditions.csv"});
  GadgetSeries s;
  std::string error;
  EXPECT_FALSE(findGadgetSeries(root_, &s, &error));
  EXPECT_EQ(error, root_ + ": no snapshot files (<name>_<NNN>.hdf5 or .h5) in this folder");
  EXPECT_FALSE(findGadgetSeries(root_ + "/snap.hdf5", &s, &error));
  EXPECT_EQ(error, root_ + "/snap.hdf5: not named as a snapshot (<name>_<NNN>.hdf5 or .h5)");
  EXPECT_FALSE(findGadgetSeries(root_ + "/gone_000.hdf5", &s, &error));
  EXPECT_EQ(error, root_ + "/gone_000.hdf5: no such file or folder");
  EXPECT_TRUE(isGadgetFileName("a/b_01.h5"));
  EXPECT_TRUE(isGadgetFileName("b_01.3.hdf5"));
  EXPECT_FALSE(isGadgetFileName("a/initial_conditions.csv"));
  EXPECT_FALSE(isGadgetFileName("a_.hdf5"));
}

}  // namespace
