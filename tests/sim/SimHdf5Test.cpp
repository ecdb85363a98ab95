// astrolume-sim --format hdf5: the same run as its CSV one, snapshot for snapshot, read
// back through the viewer's GADGET reader, with the energy rows on the viewer's iterations.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/hdf5/GadgetSeries.h"
#include "data/hdf5/GadgetSnapshot.h"
#include "support/TempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kSim = ASTROLUME_BINARY_DIR "/astrolume-sim";

// Runs astrolume-sim in folder; its exit status.
int runSim(const fs::path& folder, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(kSim)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, kSim, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (failed != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The x, y, z of each row of a CSV snapshot, as the simulation printed them.
std::vector<float> csvPositions(const fs::path& file) {
  std::vector<float> out;
  for (const std::string& line : lines(file)) {
    float v[3];
    EXPECT_EQ(std::sscanf(line.c_str(), "%f,%f,%f", &v[0], &v[1], &v[2]), 3);
    out.insert(out.end(), v, v + 3);
  }
  return out;
}

class SimHdf5 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    root_ = folder_.path();
  }
  TempFolder folder_{"sim-hdf5"};
  fs::path root_;
};

TEST_F(SimHdf5, TheHdf5RunIsTheCsvRunSnapshotForSnapshot) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "whole");
    fs::remove_all(root_ / "csv");
    fs::remove_all(root_ / "h5");
    std::vector<std::string> common = {"--particles", "150",    "--snapshots", "4",      "--steps",
                                       "2",           "--seed", "5",           "--quiet"};
    if (live) common.push_back("--live");
    std::vector<std::string> csv = common, h5 = common;
    csv.insert(csv.end(), {"--output", "csv"});
    h5.insert(h5.end(), {"--output", "h5", "--format", "hdf5"});
    ASSERT_EQ(runSim(root_, csv), 0);
    ASSERT_EQ(runSim(root_, h5), 0);
    EXPECT_EQ(entries(root_ / "h5"),
              (std::vector<std::string>{"energy_diagnostics.csv", "snapshot_000.hdf5",
                                        "snapshot_001.hdf5", "snapshot_002.hdf5",
                                        "snapshot_003.hdf5", "snapshot_004.hdf5"}));

    GadgetSeries series;
    std::string error;
    ASSERT_TRUE(findGadgetSeries((root_ / "h5").string(), &series, &error)) << error;
    ASSERT_EQ(series.count, 5);
    for (int iteration = 1; iteration <= series.count; ++iteration) {
      SnapshotData s;
      ASSERT_TRUE(readGadgetSnapshot(gadgetSnapshotPath(series, iteration), {}, &s, &error))
          << error;
      // Iteration 1 is the initial conditions, iteration k the CSV run's file k - 1.
      const std::string csvName = iteration == 1
                                      ? "initial_conditions.csv"
                                      : "iteration_" + std::to_string(iteration - 1) + ".csv";
      EXPECT_EQ(s.positions, csvPositions(root_ / "csv" / csvName)) << iteration;
      EXPECT_EQ(s.typeCounts[1], 150);
      EXPECT_EQ(s.rows(), 150);
      EXPECT_EQ(s.ids.front(), 1u);
      EXPECT_EQ(s.ids.back(), 150u);
      EXPECT_NEAR(s.masses[0], 1.0 / 150, 1e-7);
      EXPECT_DOUBLE_EQ(s.time, 0.016 * (iteration - 1));
      EXPECT_FALSE(s.hasRedshift);
    }
    // Row n for iteration n: the CSV run's rows, the first one twice.
    std::vector<std::string> expected = lines(root_ / "csv/energy_diagnostics.csv");
    expected.insert(expected.begin(), expected.front());
    EXPECT_EQ(lines(root_ / "h5/energy_diagnostics.csv"), expected);
  }
}

TEST_F(SimHdf5, AnHdf5RunIsReplacedOnlyWithForceAndAFormatIsChecked) {
  ASSERT_EQ(runSim(root_, {"--particles", "20", "--snapshots", "3", "--format", "hdf5", "--quiet"}),
            0);
  EXPECT_EQ(runSim(root_, {"--particles", "20", "--snapshots", "1", "--format", "hdf5", "--quiet"}),
            1);
  ASSERT_EQ(runSim(root_, {"--particles", "20", "--snapshots", "1", "--format", "hdf5", "--quiet",
                           "--live", "--force"}),
            0);
  // Old snapshots past the new run's last would play on in a viewer that follows it.
  EXPECT_EQ(entries(root_ / "run"),
            (std::vector<std::string>{"energy_diagnostics.csv", "snapshot_000.hdf5",
                                      "snapshot_001.hdf5"}));
  EXPECT_EQ(runSim(root_, {"--format", "netcdf", "--quiet"}), 2);  // a wrong command line
}

}  // namespace
