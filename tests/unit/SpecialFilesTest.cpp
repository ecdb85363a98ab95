// Every reader of the run's files handed a FIFO, a device or a folder in place of a data
// file: it must come back at once and treat the name as a file it cannot open, never
// wait for a writer that does not come (or read a device without end).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Folders.h"
#include "app/ViewFile.h"
#include "data/EnergyDiagnostics.h"
#include "data/RunFolder.h"
#include "data/RunFollower.h"
#include "data/Snapshot.h"
#include "data/SnapshotCache.h"
#include "support/TempFolder.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    root_ = folder_.path();
    ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(root_ + "/folder");
    std::filesystem::create_symlink("/dev/zero", root_ + "/zero");
  }

  // Runs `read` on each special file in a thread of its own; a reader that does not come
  // back is left behind (the FIFO opened for writing lets a stuck open go, and process exit
  // ends a read of a device without end), so that the test fails rather than hangs.
  void expectEachComesBack(const char* reader, const std::function<bool(const char*)>& read) {
    for (const char* name : {"fifo", "folder", "zero"}) {
      const std::string path = root_ + "/" + name;
      EXPECT_EQ(comesBack(read, path), Verdict::unreadable) << reader << " on " << name;
    }
  }

  enum class Verdict { unreadable, readable, neverCameBack };

  Verdict comesBack(const std::function<bool(const char*)>& read, const std::string& path) {
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> done = result->get_future();
    std::thread([read, path, result] { result->set_value(read(path.c_str())); }).detach();
    if (done.wait_for(kPatience) == std::future_status::ready)
      return done.get() ? Verdict::unreadable : Verdict::readable;
    const int writer = open((root_ + "/fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    return Verdict::neverCameBack;
  }

  TempFolder folder_{"special"};
  std::string root_;
};

TEST_F(SpecialFiles, AreUnreadableToEveryReaderAndNoneBlocks) {
  expectEachComesBack("openDataFile", [](const char* path) {
    const int fd = openDataFile(path);
    if (fd >= 0) close(fd);
    return fd < 0;
  });
  expectEachComesBack("countRows", [](const char* path) { return countRows(path) == -1; });
  expectEachComesBack("readSnapshot", [](const char* path) {
    std::vector<float> positions(3 * 4);
    const SnapshotRead read = readSnapshot(path, 4, positions.data());
    return read.rows == 0 && read.message == std::string("Unable to open ") + path + " \n";
  });
  expectEachComesBack("readKeptSnapshot", [](const char* path) {
    const KeptSnapshot kept = readKeptSnapshot(path, 4);
    return kept.rows == 0 && kept.message == std::string("Unable to open ") + path + " \n";
  });
  expectEachComesBack("readEnergyRows", [](const char* path) {
    std::vector<EnergyRow> table(3);
    const EnergyRead read = readEnergyRows(path, "shown.csv", 2, table.data());
    return read.storedRows == 0 && read.message == "Unable to open shown.csv \n";
  });
  expectEachComesBack("readNewEnergyRows", [](const char* path) {
    std::vector<EnergyRow> table(3);
    return readNewEnergyRows(path, 2, table.data(), 0) == 0;
  });
  expectEachComesBack("checkSnapshotFile", [](const char* path) {
    SnapshotProgress progress;
    return checkSnapshotFile(path, 3, 4, 1 << 20, progress) == SnapshotCheck::missing;
  });
}

// A view file (--view) that is a FIFO waited for a writer for ever, and /dev/zero was read
// until memory ran out.
TEST_F(SpecialFiles, AViewFileThatIsNoRegularFileIsRefusedAtOnce) {
  expectEachComesBack("readViewFile", [](const char* path) {
    ViewSettings view;
    std::string error;
    const bool read = readViewFile(path, &view, &error);
    const std::string name = path;
    const std::string reason = name.size() > 6 && name.substr(name.size() - 6) == "folder"
                                   ? ": cannot be read (Is a directory)"
                                   : ": not a regular file";
    return !read && error == name + reason;
  });
}

// The command-line run folder whose initial conditions are a FIFO or a device.
TEST_F(SpecialFiles, AsInitialConditionsTheRunFolderIsRefusedAtOnce) {
  for (const char* name : {"fifo", "zero"}) {
    const std::string folder = root_ + "/" + name + "-run";
    std::filesystem::create_directory(folder);
    std::filesystem::rename(root_ + "/" + name, folder + "/initial_conditions.csv");
    std::string problem;
    const Verdict verdict = comesBack(
        [&problem, folder](const char*) {
          problem = runFolderProblem(folder);
          return true;
        },
        folder);
    ASSERT_EQ(verdict, Verdict::unreadable) << "runFolderProblem never came back from " << name;
    EXPECT_EQ(problem, folder + "/initial_conditions.csv: not a regular file") << name;
  }
}

}  // namespace
