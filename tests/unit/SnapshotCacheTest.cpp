// The kept snapshot on real files: read once while its file stays as it was, read again
// after any change, and counted and reported on every load just as a fresh read is.
#include "data/SnapshotCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/FileBuffer.h"
#include "data/SmoothingLengths.h"
#include "data/Snapshot.h"
#include "data/SnapshotColumns.h"
#include "support/CaptureStdout.h"
#include "support/FileTimes.h"
#include "support/TempRunFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(ReadIsSettled, OnlyForAFileLeftAloneForASecondBeforeTheRead) {
  struct Case {
    const char* name;
    std::int64_t modifiedAgo, changedAgo;  // ns before the read
    bool settled;
  } cases[] = {
      {"both a second before", kNsPerSecond, kNsPerSecond, true},
      {"both long before", 100 * kNsPerSecond, 50 * kNsPerSecond, true},
      {"modified within the second", kNsPerSecond - 1, 10 * kNsPerSecond, false},
      {"status changed within the second", 10 * kNsPerSecond, kNsPerSecond - 1, false},
      {"modified at the read", 0, 0, false},
      {"time stamps after the read", -5 * kNsPerSecond, -5 * kNsPerSecond, false},
  };
  const std::int64_t readNs = 1700000000 * kNsPerSecond;
  for (const Case& c : cases) {
    FileIdentity identity;
    identity.modifiedNs = readNs - c.modifiedAgo;
    identity.changedNs = readNs - c.changedAgo;
    EXPECT_EQ(readIsSettled(identity, readNs), c.settled) << c.name;
  }
}

// What one load gives: its messages, census and rows.
struct Load {
  std::string printed;
  int rows = -1, rowCount = -1, inner = -1, outer = -1;
  std::vector<float> positions;  // of the rows read
  std::uint64_t reads = 0;       // the kept snapshot's read count
  bool prefetched = false;       // taken from a read in the background
  bool operator==(const Load& o) const {
    return printed == o.printed && rows == o.rows && rowCount == o.rowCount && inner == o.inner &&
           outer == o.outer && positions == o.positions;
  }
  bool operator!=(const Load& o) const { return !(*this == o); }
};

void PrintTo(const Load& l, std::ostream* os) {
  *os << "printed \"" << l.printed << "\", rows " << l.rows << ", snapshotRowCount " << l.rowCount
      << ", census " << l.inner << "/" << l.outer << ", first x "
      << (l.positions.empty() ? 0.0f : l.positions[0]);
}

class SnapshotKeeping : public TempRunFolder {
 protected:
  void SetUp() override {
    TempRunFolder::SetUp();
    forgetKeptSnapshot();
    particleCount = 2;
  }
  void TearDown() override {
    forgetKeptSnapshot();
    TempRunFolder::TearDown();
  }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // The kept snapshot's load.
  Load kept() {
    Load l;
    innerCount = outerCount = 0;
    snapshotRowCount = -1;
    KeptSnapshot s{};
    l.printed = captureStdout([&] { s = loadKeptSnapshot(); });
    l.rows = s.rows;
    l.positions.assign(s.positions, s.positions + 3 * static_cast<size_t>(s.rows));
    l.reads = s.readCount;
    l.prefetched = s.prefetched;
    l.rowCount = snapshotRowCount;
    l.inner = innerCount;
    l.outer = outerCount;
    return l;
  }
  // A fresh read of the same file, the loader on its own.
  Load fresh() {
    Load l;
    innerCount = outerCount = 0;
    snapshotRowCount = -1;
    std::vector<float> block(3 * static_cast<size_t>(particleCount) + 3);
    l.printed = captureStdout([&] { l.rows = loadSnapshotInto(block.data()); });
    l.positions.assign(block.begin(), block.begin() + 3 * l.rows);
    l.rowCount = snapshotRowCount;
    l.inner = innerCount;
    l.outer = outerCount;
    return l;
  }
  // Loads until the kept positions are reused, which they are once the file's last
  // change is a second older than the read; false if that never comes.
  bool settles() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const std::uint64_t before = kept().reads;
      if (kept().reads == before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string rowError(const std::string& name, int row) const {
    return "ERROR - " + path(name) + ": row " + std::to_string(row) + " - Press W to resume \n";
  }
  // Waits until the file's last status change is over a second old, so that a read of
  // it from now on is settled; false if that never comes.
  bool leftAlone(const std::string& name) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      struct stat st;
      if (stat(path(name).c_str(), &st) != 0) return false;
      const std::int64_t changed =
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
      if (wallClockNowNs() - changed > kNsPerSecond + kNsPerSecond / 20) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace

TEST_F(SnapshotKeeping, APrefetchedSnapshotIsTakenAsAFreshReadAndReportedOnlyWhenShown) {
  particleCount = 3;  // two rows a file: the row error names row 3
  write("initial_conditions.csv", "0.5,0,0,0,0,0,1\n3,0,0,0,0,0,1\n");
  write("iteration_2.csv", "7,0,0,0,0,0,1\n0.25,0.5,0,0,0,0,1\n");
  for (const char* name : {"initial_conditions.csv", "iteration_2.csv"})
    ASSERT_TRUE(setModifiedNs(path(name), wallClockNowNs() - 10 * kNsPerSecond));
  ASSERT_TRUE(leftAlone("iteration_2.csv"));
  const Load first = kept();
  EXPECT_FALSE(first.prefetched);
  // The read in the background prints nothing, however long it takes.
  EXPECT_EQ(captureStdout([&] {
              prefetchSnapshot(path("iteration_2.csv").c_str(), particleCount);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }),
            "");
  currentIteration = 2;
  const Load shown = kept();
  EXPECT_TRUE(shown.prefetched);
  EXPECT_EQ(shown.reads, first.reads + 1);
  EXPECT_EQ(shown.printed, rowError("iteration_2.csv", 3));
  EXPECT_EQ(shown, fresh());
  // Taken once: the next load keeps it as any settled read.
  const Load again = kept();
  EXPECT_FALSE(again.prefetched);
  EXPECT_EQ(again.reads, shown.reads);
  EXPECT_EQ(again, fresh());
  // Another count of particles than the read was made for: read afresh.
  prefetchSnapshot(path("initial_conditions.csv").c_str(), particleCount);
  currentIteration = 1;
  particleCount = 2;
  const Load other = kept();
  EXPECT_FALSE(other.prefetched);
  EXPECT_EQ(other, fresh());
}

TEST_F(SnapshotKeeping,
       AReadAheadForTheDensityPictureBringsTheLengthsVelocitiesAndMassesOfItsOwnRows) {
  // Two snapshots of one spiral, the second drawn in to a third of its size: their lengths
  // differ, so lengths of the wrong one would show.
  particleCount = 60;
  const struct {
    const char* name;
    float scale;
  } files[] = {{"initial_conditions.csv", 1.0f}, {"iteration_2.csv", 1.0f / 3.0f}};
  for (const auto& [name, scale] : files) {
    std::string text;
    for (int i = 0; i < 50; ++i) {  // 50 of the 60 rows: the lengths are of the rows read
      const float r = scale * (0.1f + 0.02f * static_cast<float>(i * i % 37));
      // Velocities and masses of each file's own as well.
      text += std::to_string(r * std::cos(0.9f * i)) + "," +
              std::to_string(r * std::sin(0.9f * i)) + "," + std::to_string(0.01f * i) + "," +
              std::to_string(scale * i) + ",0,0," + std::to_string(scale * (1 + i % 3)) + "\n";
    }
    write(name, text);
    ASSERT_TRUE(setModifiedNs(path(name), wallClockNowNs() - 10 * kNsPerSecond));
  }
  ASSERT_TRUE(leftAlone("iteration_2.csv"));
  ASSERT_TRUE(leftAlone("initial_conditions.csv"));
  struct Case {
    const char* name;
    const char* file;
    int neighbours;  // asked for with the read ahead; 0 none
  } cases[] = {
      {"no density picture", "iteration_2.csv", 0},
      {"eight neighbours", "iteration_2.csv", 8},
      {"the other snapshot, 32 neighbours", "initial_conditions.csv", 32},
      {"more neighbours than rows", "iteration_2.csv", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetKeptSnapshot();
    prefetchSnapshot(path(c.file).c_str(), particleCount, nullptr, c.neighbours);
    const KeptSnapshot shown = readKeptSnapshot(path(c.file).c_str(), particleCount);
    ASSERT_TRUE(shown.prefetched);
    ASSERT_EQ(shown.rows, 50);
    if (c.neighbours == 0) {
      EXPECT_EQ(shown.supports, nullptr);
      EXPECT_EQ(shown.columns, nullptr);
      continue;
    }
    SnapshotData columns;
    const int columnRows = readSnapshotColumns(path(c.file).c_str(), particleCount, &columns);
    ASSERT_NE(shown.columns, nullptr);
    EXPECT_EQ(shown.columnRows, columnRows);
    EXPECT_EQ(shown.columns->velocities, columns.velocities);
    EXPECT_EQ(shown.columns->masses, columns.masses);
    ASSERT_NE(shown.supports, nullptr);
    EXPECT_EQ(shown.supportsK, c.neighbours);
    const std::vector<float> own = smoothingLengths(shown.positions, shown.rows, c.neighbours);
    EXPECT_EQ(std::vector<float>(shown.supports, shown.supports + shown.rows), own);
    // Kept with the positions while the file stays as it is.
    const KeptSnapshot again = readKeptSnapshot(path(c.file).c_str(), particleCount);
    EXPECT_FALSE(again.prefetched);
    EXPECT_EQ(again.readCount, shown.readCount);
    ASSERT_NE(again.supports, nullptr);
    EXPECT_EQ(std::vector<float>(again.supports, again.supports + again.rows), own);
  }
  // A read of the frame's own brings none, and drops the lengths of the rows it replaces.
  forgetKeptSnapshot();
  prefetchSnapshot(path("iteration_2.csv").c_str(), particleCount, nullptr, 8);
  EXPECT_NE(readKeptSnapshot(path("iteration_2.csv").c_str(), particleCount).supports, nullptr);
  const KeptSnapshot other =
      readKeptSnapshot(path("initial_conditions.csv").c_str(), particleCount);
  EXPECT_FALSE(other.prefetched);
  EXPECT_EQ(other.supports, nullptr);
  EXPECT_EQ(other.columns, nullptr);
  EXPECT_EQ(readKeptSnapshot(path("missing.csv").c_str(), particleCount).supports, nullptr);
}

// The frame's thread reads the energy file and counts rows into the shared buffer while a
// read ahead runs: the read ahead's velocities and masses must be read into a buffer of its
// own, or one thread frees or overwrites the other's text.
TEST_F(SnapshotKeeping, AReadAheadForTheDensityPictureLeavesTheSharedBufferAlone) {
  particleCount = 4;
  write("iteration_2.csv", "1,2,3,4,5,6,7\n8,9,10,11,12,13,14\n");
  ASSERT_TRUE(setModifiedNs(path("iteration_2.csv"), wallClockNowNs() - 10 * kNsPerSecond));
  ASSERT_TRUE(leftAlone("iteration_2.csv"));
  const std::string mark = "the frame's own text";
  char* const shared = reserveFileBuffer(mark.size() + 1);
  ASSERT_NE(shared, nullptr);
  std::copy(mark.c_str(), mark.c_str() + mark.size() + 1, shared);
  forgetKeptSnapshot();
  prefetchSnapshot(path("iteration_2.csv").c_str(), particleCount, nullptr, 8);
  const KeptSnapshot shown = readKeptSnapshot(path("iteration_2.csv").c_str(), particleCount);
  ASSERT_TRUE(shown.prefetched);
  ASSERT_NE(shown.columns, nullptr);
  EXPECT_EQ(shown.columns->masses[1], 14.0f);
  EXPECT_EQ(fileBuffer(), shared);
  EXPECT_EQ(std::string(fileBuffer()), mark);
}

TEST_F(SnapshotKeeping, AFileChangedWithinTheSecondIsNeverTakenFromAPrefetch) {
  write("iteration_2.csv", "1,2,3,0,0,0,1\n4,5,6,0,0,0,1\n");
  currentIteration = 2;
  for (int i = 0; i < 3; ++i) {
    prefetchSnapshot(path("iteration_2.csv").c_str(), particleCount);
    const Load load = kept();
    EXPECT_FALSE(load.prefetched) << "load " << i;
    EXPECT_EQ(load, fresh());
  }
}

TEST_F(SnapshotKeeping, AnUnchangedFileIsReadOnceYetCountedAndReportedOnEveryLoad) {
  particleCount = 3;  // the file has two rows: the row error on every load
  write("initial_conditions.csv", "0.5,0,0,0,0,0,1\n3,0,0,0,0,0,1\n");
  ASSERT_TRUE(setModifiedNs(path("initial_conditions.csv"), wallClockNowNs() - 10 * kNsPerSecond));
  ASSERT_TRUE(settles());
  const std::uint64_t reads = kept().reads;
  struct Radii {
    float inner, outer;
    int insideInner, outsideOuter;
  } radii[] = {{1.0f, 5.0f, 1, 0}, {4.0f, 2.0f, 2, 1}, {0.1f, 0.2f, 0, 2}, {0.5f, 3.0f, 0, 0}};
  for (const Radii& r : radii) {
    SCOPED_TRACE(::testing::Message() << "radii " << r.inner << ", " << r.outer);
    innerDistance = r.inner;
    outerDistance = r.outer;
    const Load load = kept();
    EXPECT_EQ(load.reads, reads) << "the file was read again";
    EXPECT_EQ(load.printed, rowError("initial_conditions.csv", 3));
    EXPECT_EQ(load.rowCount, 2);
    EXPECT_EQ(load.inner, r.insideInner);
    EXPECT_EQ(load.outer, r.outsideOuter);
    EXPECT_EQ(load, fresh());
  }
}

TEST_F(SnapshotKeeping, AFileChangedWithinTheSecondIsReadOnEveryLoad) {
  write("initial_conditions.csv", "1,2,3,0,0,0,1\n4,5,6,0,0,0,1\n");
  const std::uint64_t first = kept().reads;
  EXPECT_EQ(kept().reads, first + 1);
  EXPECT_EQ(kept().reads, first + 2);
}

namespace {

// One change made to a settled, kept snapshot file of two rows.
struct FileChange {
  const char* name;
  std::function<void(const std::string& path, std::int64_t modified)> change;
};

void writeFile(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fputs(content.c_str(), file);
  std::fclose(file);
}

// Another two rows of the same length as the kept file's.
const char* const kOtherRows = "7,8,9,0,0,0,1\n0,1,2,0,0,0,1\n";

std::vector<FileChange> fileChanges() {
  return {
      {"RewrittenInPlaceWithTheSameSizeAndTimeStamp",
       [](const std::string& path, std::int64_t modified) {
         writeFile(path, kOtherRows);
         setModifiedNs(path, modified);
       }},
      {"Truncated",
       [](const std::string& path, std::int64_t) {
         ASSERT_EQ(truncate(path.c_str(), 14), 0);  // the first row
       }},
      {"ReplacedByRename",
       [](const std::string& path, std::int64_t modified) {
         writeFile(path + ".new", kOtherRows);
         setModifiedNs(path + ".new", modified);
         fs::rename(path + ".new", path);
       }},
      {"Deleted", [](const std::string& path, std::int64_t) { fs::remove(path); }},
      {"DeletedAndRecreated",
       [](const std::string& path, std::int64_t modified) {
         fs::remove(path);
         writeFile(path, kOtherRows);
         setModifiedNs(path, modified);
       }},
      {"ReplacedByAFolder",
       [](const std::string& path, std::int64_t) {
         fs::remove(path);
         fs::create_directory(path);
       }},
      {"AnotherParticleCount", [](const std::string&, std::int64_t) { particleCount = 1; }},
      {"AnotherIterationOfTheSameSizeAndTimeStamp",
       [](const std::string& path, std::int64_t modified) {
         const std::string other = fs::path(path).parent_path() / "iteration_2.csv";
         writeFile(other, kOtherRows);
         setModifiedNs(other, modified);
         currentIteration = 2;
       }},
  };
}

void PrintTo(const FileChange& c, std::ostream* os) { *os << c.name; }

class SnapshotFileChange : public SnapshotKeeping,
                           public ::testing::WithParamInterface<FileChange> {};

}  // namespace

// With the file read in the background too, started before the change: it may run
// before or after it, and is never what the next load shows.
TEST_P(SnapshotFileChange, IsSeenOnTheNextLoad) {
  for (const bool prefetch : {false, true}) {
    SCOPED_TRACE(prefetch ? "with a read in the background" : "read by the frame alone");
    forgetKeptSnapshot();
    particleCount = 2;
    currentIteration = 1;
    const std::string file = path("initial_conditions.csv");
    fs::remove_all(file);  // the change before may have left a folder there
    write("initial_conditions.csv", "1,2,3,0,0,0,1\n4,5,6,0,0,0,1\n");
    const std::int64_t modified = wallClockNowNs() - 10 * kNsPerSecond;
    ASSERT_TRUE(setModifiedNs(file, modified));
    ASSERT_TRUE(settles()) << "the kept snapshot is never reused";
    const Load before = kept();
    ASSERT_EQ(before.positions[0], 1.0f);

    if (prefetch) prefetchSnapshot(file.c_str(), particleCount);
    GetParam().change(file, modified);
    const Load after = kept();
    EXPECT_FALSE(after.prefetched);
    EXPECT_EQ(after, fresh());
    EXPECT_NE(after, before);
    EXPECT_EQ(kept(), fresh()) << "and on the load after";
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SnapshotFileChange, ::testing::ValuesIn(fileChanges()),
                         [](const ::testing::TestParamInfo<FileChange>& info) {
                           return info.param.name;
                         });

TEST_F(SnapshotKeeping, AReadAheadCountsItsRowsForTheRingsItWasAskedForAndNoOthers) {
  // The read ahead takes the census for the rings as they were when it was asked for; a
  // frame that shows it with other rings counts its rows again.
  particleCount = 4;
  write("initial_conditions.csv", "0.5,0,0,0,0,0,1\n3,0,0,0,0,0,1\n7,0,0,0,0,0,1\n0,0,9,0,0,0,1\n");
  write("iteration_2.csv", "0.25,0,0,0,0,0,1\n0,2,0,0,0,0,1\n0,0,4,0,0,0,1\n6,6,6,0,0,0,1\n");
  for (const char* name : {"initial_conditions.csv", "iteration_2.csv"})
    ASSERT_TRUE(setModifiedNs(path(name), wallClockNowNs() - 10 * kNsPerSecond));
  ASSERT_TRUE(leftAlone("iteration_2.csv"));
  innerDistance = 1.0f;
  outerDistance = 5.0f;
  const struct Case {
    const char* name;
    CensusQuery askedFor;
  } cases[] = {
      {"the rings shown", {1.0f, 5.0f, {0.0f, 0.0f, 0.0f}}},
      {"rings changed since", {2.5f, 8.0f, {0.0f, 0.0f, 0.0f}}},
      {"a centre moved since", {1.0f, 5.0f, {0.0f, 0.0f, 6.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetKeptSnapshot();
    currentIteration = 1;
    kept();
    prefetchSnapshot(path("iteration_2.csv").c_str(), particleCount, nullptr, 0, &c.askedFor);
    currentIteration = 2;
    const Load shown = kept();
    EXPECT_TRUE(shown.prefetched);
    EXPECT_EQ(shown, fresh());
    EXPECT_EQ(shown.inner, 1);  // 0.25 inside; 2 and 4 between the rings
    EXPECT_EQ(shown.outer, 1);  // 6, 6, 6 outside
  }
}
