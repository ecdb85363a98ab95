// The snapshot loader and its census on real files in a temporary run folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/RunFolder.h"
#include "data/SmoothingLengths.h"
#include "data/Snapshot.h"
#include "data/TableRows.h"
#include "data/WorkerPool.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

namespace fs = std::filesystem;

namespace {

class Snapshot : public TempRunFolder {
 protected:
  std::string initialPath() const { return root_ + "/initial_conditions.csv"; }

  // Loads the current snapshot into a block of particleCount slots, pre-filled with a
  // marker so that untouched slots show; returns what was printed.
  std::string load() {
    positions_.assign(3 * static_cast<size_t>(particleCount) + 3, -123.0f);
    innerCount = 0;
    outerCount = 0;
    return captureStdout([&] { rows_ = loadSnapshotInto(positions_.data()); });
  }
  std::string rowError(const std::string& path, int row) const {
    return "ERROR - " + path + ": row " + std::to_string(row) + " - Press W to resume \n";
  }

  std::vector<float> positions_;
  int rows_ = -1;
};

}  // namespace

TEST_F(Snapshot, ReadsRowsAndReportsTheFirstMissingOne) {
  struct Case {
    const char* name;
    std::string content;
    int particles;
    int rowsRead;
    std::vector<float> positions;  // of the rows read
  } cases[] = {
      {"seven values a row",
       "1,2,3,4,5,6,7\n-1.5e0,+2.5,.5,0,0,0,1\n",
       2,
       2,
       {1, 2, 3, -1.5f, 2.5f, 0.5f}},
      {"last row without a line feed", "1,2,3,4,5,6,7\n4,5,6,0,0,0,1", 2, 2, {1, 2, 3, 4, 5, 6}},
      {"CRLF rows", "1,2,3,4,5,6,7\r\n4,5,6,0,0,0,1\r\n", 2, 2, {1, 2, 3, 4, 5, 6}},
      {"rows of three values", "1,2,3\n4,5,6\n7,8,9\n", 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"rows of two values keep z at 0", "1,2\n4,5,6\n", 2, 2, {1, 2, 0, 4, 5, 6}},
      {"a row of one value", "7\n", 1, 1, {7, 0, 0}},
      {"eight values end at the next row", "1,2,3,4,5,6,7,8\n4,5,6,7,8,9,1,2\n", 2, 1, {1, 2, 3}},
      {"a header line", "x,y,z,vx,vy,vz,m\n1,2,3,4,5,6,7\n", 2, 0, {}},
      {"empty lines are skipped",
       "\n1,2,3,4,5,6,7\n\n\n4,5,6,0,0,0,1\n\n",
       5,
       2,
       {1, 2, 3, 4, 5, 6}},
      {"a short file", "1,2,3,4,5,6,7\n", 3, 1, {1, 2, 3}},
      {"an empty file", "", 2, 0, {}},
      {"a broken value ends the file", "1,2,3,4,5,6,7\nabc\n4,5,6,7,8,9,1\n", 3, 1, {1, 2, 3}},
      {"more rows than particles",
       "1,2,3,4,5,6,7\n4,5,6,0,0,0,1\n7,8,9,0,0,0,1\n",
       2,
       2,
       {1, 2, 3, 4, 5, 6}},
      {"hex, inf and nan positions", "0x1p1,inf,-0,1,2,3,4\n", 1, 1, {2, INFINITY, -0.0f}},
  };
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    particleCount = c.particles;
    const std::string out = load();
    EXPECT_EQ(rows_, c.rowsRead) << c.name;
    EXPECT_EQ(snapshotRowCount, c.rowsRead) << c.name;
    EXPECT_EQ(out, c.rowsRead < c.particles ? rowError(initialPath(), c.rowsRead + 1) : "")
        << c.name;
    ASSERT_EQ(c.positions.size(), 3u * c.rowsRead) << c.name;
    for (size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_EQ(positions_[i], c.positions[i]) << c.name << " value " << i;
    // Slots without a row hold zeros, not garbage; nothing past the block is touched.
    for (size_t i = c.positions.size(); i < 3u * c.particles; ++i)
      EXPECT_EQ(positions_[i], 0.0f) << c.name << " unread value " << i;
    EXPECT_EQ(positions_[3u * c.particles], -123.0f) << c.name;
  }
}

TEST_F(Snapshot, CensusIsStrictSinglePrecisionAndSkipsNaN) {
  write("initial_conditions.csv",
        "0.5,0,0,0,0,0,1\n"                                // inside
        "1,0,0,0,0,0,1\n"                                  // exactly on the inner radius
        "0,5,0,0,0,0,1\n"                                  // exactly on the outer radius
        "0,0,-6,0,0,0,1\n"                                 // outside
        "3,4,0,0,0,0,1\n"                                  // 5 exactly: neither
        "nan,0,0,0,0,0,1\n"                                // neither
        "inf,0,0,0,0,0,1\n"                                // outside
        "-0.706488252,-0.527822018,0.471463919,0,0,0,1\n"  // 1 in float, below 1 in double
        "0,0,0,0,0,0,1\n");                                // the origin: inside
  particleCount = 9;
  EXPECT_EQ(load(), "");
  EXPECT_EQ(innerCount, 2);
  EXPECT_EQ(outerCount, 2);

  // The radii come from the viewer state, and the census adds to what is there.
  innerDistance = 2.0f;
  outerDistance = 0.75f;
  captureStdout([&] { loadSnapshotInto(positions_.data()); });
  EXPECT_EQ(innerCount, 2 + 4);
  EXPECT_EQ(outerCount, 2 + 6);
}

TEST_F(Snapshot, CensusCoversOnlyTheRowsRead) {
  // Two rows far out, three slots the file does not supply: zeroed slots would count
  // as inside if the census read them.
  write("initial_conditions.csv", "10,0,0,0,0,0,1\n0,10,0,0,0,0,1\n");
  particleCount = 5;
  EXPECT_EQ(load(), rowError(initialPath(), 3));
  EXPECT_EQ(innerCount, 0);
  EXPECT_EQ(outerCount, 2);
  EXPECT_EQ(snapshotRowCount, 2);
}

TEST_F(Snapshot, FileOfTheCurrentIteration) {
  write("initial_conditions.csv", "1,1,1,0,0,0,1\n");
  write("iteration_1.csv", "2,2,2,0,0,0,1\n");
  write("iteration_3.csv", "3,3,3,0,0,0,1\n");
  particleCount = 1;
  currentIteration = 1;  // the initial conditions, even though iteration file 1 exists
  EXPECT_EQ(load(), "");
  EXPECT_EQ(positions_[0], 1.0f);
  currentIteration = 3;
  EXPECT_EQ(load(), "");
  EXPECT_EQ(positions_[0], 3.0f);
}

TEST_F(Snapshot, WhatCannotBeOpenedIsReportedAndNotCounted) {
  particleCount = 2;
  snapshotRowCount = 7;
  currentIteration = 2;
  EXPECT_EQ(load(), "Unable to open " + root_ + "/iteration_2.csv \n");
  EXPECT_EQ(rows_, 0);
  EXPECT_EQ(snapshotRowCount, 0);
  EXPECT_EQ(innerCount, 0);
  EXPECT_EQ(outerCount, 0);

  fs::create_directory(root_ + "/iteration_2.csv");
  EXPECT_EQ(load(), "Unable to open " + root_ + "/iteration_2.csv \n");
  EXPECT_EQ(snapshotRowCount, 0);
  EXPECT_EQ(innerCount, 0);
}

TEST_F(Snapshot, NoParticlesReadsNothingAndSaysNothing) {
  write("initial_conditions.csv", "1,2,3,4,5,6,7\n");
  particleCount = 0;
  EXPECT_EQ(load(), "");
  EXPECT_EQ(rows_, 0);
  EXPECT_EQ(innerCount, 0);
  EXPECT_EQ(positions_[0], -123.0f);
}

TEST_F(Snapshot, SeesAChangedFileOnTheNextLoad) {
  particleCount = 2;
  write("initial_conditions.csv", "1,2,3,4,5,6,7\n4,5,6,7,8,9,1\n");
  EXPECT_EQ(load(), "");
  write("initial_conditions.csv", "9,8,7,0,0,0,1\n");
  EXPECT_EQ(load(), rowError(initialPath(), 2));
  EXPECT_EQ(positions_[0], 9.0f);
  EXPECT_EQ(snapshotRowCount, 1);
}

TEST_F(Snapshot, LoadSnapshotReturnsAFilledBlock) {
  write("initial_conditions.csv", "1,2,3,4,5,6,7\n-4,-5,-6,7,8,9,1\n");
  particleCount = 2;
  float* positions = nullptr;
  EXPECT_EQ(captureStdout([&] { positions = loadSnapshot(); }), "");
  ASSERT_NE(positions, nullptr);
  const std::vector<float> got(positions, positions + 6);
  EXPECT_EQ(got, (std::vector<float>{1, 2, 3, -4, -5, -6}));
  EXPECT_EQ(snapshotRowCount, 2);
  std::free(positions);
}

TEST_F(Snapshot, LoadsALargeFile) {
  // Many rows across several read blocks, written as a simulation writes them.
  std::string content;
  const int rows = 50000;
  char row[160];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(row, sizeof row, "%.6e,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e\n", i * 1e-3, -i * 2e-3, 0.5,
                  1.0, 2.0, 3.0, 1.0 / (i + 1));
    content += row;
  }
  write("initial_conditions.csv", content);
  particleCount = rows;
  EXPECT_EQ(load(), "");
  EXPECT_EQ(snapshotRowCount, rows);
  EXPECT_EQ(positions_[3 * 49999], std::strtof("4.999900e+01", nullptr));
  EXPECT_EQ(positions_[3 * 49999 + 1], std::strtof("-9.999800e+01", nullptr));
}

TEST_F(Snapshot, SameRowsWhereverTheReadBlocksEnd) {
  // Rows whose numbers, comma continuations and white-space runs cross block ends,
  // read with blocks of a few bytes up to the default, against a plain fscanf loop.
  const std::string longSpace(4 << 20, ' ');  // one line of 4 MB
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"plain rows",
       "1.234567e-01,-2.5,3,4,5,6,7\n-0.5123457,0.25,1e3,0,0,0,1\n9.75,8,7,6,5,4,3\n"},
      {"a comma at a line end continues on the next line", "1,2,\n3,4,5,6,7\n4,5,6,7,8,9,1\n"},
      {"white-space runs between rows", "1,2,3,4,5,6,7\n \t\n\r\n   \n4,5,6,7,8,9,1\n   "},
      {"odd values", "0x1.8p1,inf,nan,1e,2,3,4\n+1.5, -2.5,  1e50,0,0,0,1\n1e+,2,3\n"},
      {"a 4 MB line", "1,2,3,4,5,6,7\n" + longSpace + "4,5," + longSpace + "6,7,8,9,1\n7,8,9"},
      {"a number of 100 000 digits",
       "1,2,3,4,5,6,7\n" + std::string(100000, '0') + "1.5,2,3,4,5,6,7\n-7,8,9,1,1,1,1\n"},
      {"a broken row ends the file", "1,2,3,4,5,6,7\n4,5,x,7\n7,8,9,0,0,0,1\n"},
  };
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    particleCount = 6;
    std::vector<float> expected;
    int expectedRows = 0;
    FILE* file = std::fopen(initialPath().c_str(), "r");
    for (; expectedRows < particleCount; ++expectedRows) {
      float v[7] = {0, 0, 0, 0, 0, 0, 0};
      if (std::fscanf(file, "%f,%f,%f,%f,%f,%f,%f\n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6]) < 1)
        break;
      expected.insert(expected.end(), v, v + 3);
    }
    std::fclose(file);
    expected.resize(3u * particleCount, 0.0f);
    for (std::size_t blockBytes : {1, 2, 3, 7, 64, 4096, 0}) {
      useSnapshotBlockBytes(blockBytes);
      load();
      EXPECT_EQ(std::memcmp(positions_.data(), expected.data(), expected.size() * sizeof(float)), 0)
          << c.name << ", blocks of " << blockBytes;
      EXPECT_EQ(rows_, expectedRows) << c.name << ", blocks of " << blockBytes;
    }
  }
  useSnapshotBlockBytes(0);
}

TEST_F(Snapshot, CountedRowsAreAllReadWhateverTheFileEndsWith) {
  // The run folder's row count sizes the snapshot: a last row without a line feed is
  // one of them, and blank lines after it are none, so no row error either way.
  const std::string rows = "1,2,3,4,5,6,7\n4,5,6,7,8,9,1\n";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"last row without a line feed", rows + "-1.5,2e-3,7,0,0,0,1"},
      {"last row of three values without a line feed", rows + "-1.5,2e-3,7"},
      {"an empty line at the end", rows + "-1.5,2e-3,7,0,0,0,1\n\n"},
      {"CRLF and blank lines at the end", rows + "-1.5,2e-3,7,0,0,0,1\r\n\r\n \t\r\n"},
  };
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    captureStdout([&] { particleCount = countParticles(); });
    ASSERT_EQ(particleCount, 3) << c.name;
    for (std::size_t blockBytes : {1, 2, 3, 7, 64, 0}) {
      useSnapshotBlockBytes(blockBytes);
      EXPECT_EQ(load(), "") << c.name << ", blocks of " << blockBytes;
      EXPECT_EQ(rows_, 3) << c.name << ", blocks of " << blockBytes;
      const std::vector<float> last(positions_.begin() + 6, positions_.begin() + 9);
      EXPECT_EQ(last, (std::vector<float>{-1.5f, 2e-3f, 7.0f}))
          << c.name << ", blocks of " << blockBytes;
    }
  }
  useSnapshotBlockBytes(0);
}

TEST_F(Snapshot, ReadInPiecesGivesTheOneThreadRowsCensusAndMessages) {
  // Files cut into pieces at every kind of place: rows that run on over a line feed,
  // blank lines and white space at a cut, lines longer than a piece, a bad row, more
  // and fewer rows than slots. Each must read as the one-thread read does, bit for bit.
  std::string plain;
  char row[200];
  for (int i = 0; i < 300; ++i) {
    const double x = (i - 150) * 0.0173, y = 1.0 / (i + 1), z = std::sin(i);
    const char* format = i % 3 == 0   ? "%.6e,%.6e,%.6e,1,2,3,4\n"
                         : i % 3 == 1 ? "%g,%g,%g,0.5,0.25,0,1\r\n"
                                      : "%.17g,%.17g,%.17g,1,1,1,1\n";
    std::snprintf(row, sizeof row, format, x, y, z);
    plain += row;
  }
  // Every fourth row goes on over a line feed after its second value, and every fifth
  // after a blank line.
  std::string runOn;
  for (std::size_t at = 0, i = 0; at < plain.size(); ++i) {
    std::size_t end = plain.find('\n', at) + 1;
    std::string line = plain.substr(at, end - at);
    if (i % 4 == 0) line.insert(line.find(',', line.find(',') + 1) + 1, i % 5 == 0 ? "\n\n" : "\n");
    runOn += line;
    at = end;
  }
  const std::string longLine(3000, ' ');
  struct Case {
    const char* name;
    std::string content;
    int particles;
  } cases[] = {
      {"plain rows", plain, 300},
      {"more rows than slots", plain, 137},
      {"fewer rows than slots", plain, 420},
      {"rows that run on over line feeds", runOn, 300},
      {"blank lines and white space between rows",
       "  \n" + plain.substr(0, 4000) + "\n\n \t\r\n  " + plain.substr(4000) + "\n \n", 300},
      {"rows of three values", "1,2,3\n4,5,6\n\n7,8,9\n" + plain + "1,2,3\n", 310},
      {"a row of eight values ends the read", plain.substr(0, 5000) + "1,2,3,4,5,6,7,8\n" + plain,
       600},
      {"a header line in the middle", plain.substr(0, 7000) + "x,y,z,vx,vy,vz,m\n" + plain, 600},
      {"odd values through the C library",
       plain.substr(0, 3000) + "0x1.8p1,inf,nan,1e,2,3,4\n+1.5, -2.5,  1e50,0,0,0,1\n" + plain,
       400},
      {"a line longer than several pieces",
       plain.substr(0, 2000) + longLine + "\n" + longLine + "1,2,3,4,5,6,7\n" + plain, 400},
      {"a last row without a line feed", plain + "9,8,7,6,5,4,3", 301},
      {"white space only", "\n \n\t\n" + longLine, 5},
      {"empty", "", 5},
  };
  innerDistance = 0.5f;
  outerDistance = 1.5f;
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    particleCount = c.particles;
    for (std::size_t blockBytes : {0, 61}) {
      useSnapshotBlockBytes(blockBytes);
      useSnapshotPieces(1);
      const std::string oneOutput = load();
      const std::vector<float> onePositions = positions_;
      const int oneRows = rows_, oneInner = innerCount, oneOuter = outerCount;
      for (int pieces : {2, 3, 7, 16, 61, 500}) {
        useSnapshotPieces(pieces);
        const std::string label = std::string(c.name) + ", " + std::to_string(pieces) +
                                  " pieces, blocks of " + std::to_string(blockBytes);
        EXPECT_EQ(load(), oneOutput) << label;
        EXPECT_EQ(rows_, oneRows) << label;
        EXPECT_EQ(std::memcmp(positions_.data(), onePositions.data(),
                              onePositions.size() * sizeof(float)),
                  0)
            << label;
        EXPECT_EQ(innerCount, oneInner) << label;
        EXPECT_EQ(outerCount, oneOuter) << label;
      }
    }
  }
  useSnapshotPieces(0);
  useSnapshotBlockBytes(0);
}

TEST_F(Snapshot, AReadInTheBackgroundGivesWhatTheFramesReadGives) {
  // Started on the pool and finished later, while the frame reads another file in
  // pieces meanwhile (which takes part in the started job first): each gives what a
  // read of its own gives, rows, positions and message, in pieces or on one worker; and
  // the started one's work after the read finds every row in place.
  std::string rows;
  char row[120];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(row, sizeof row, "%.6e,%g,%.17g,1,2,3,4\n", i * 0.013, 1.0 / (i + 1), -i * 0.5);
    rows += row;
  }
  // Rows that go on over a line feed make the pieces' rest a one-thread read.
  std::string runOn = rows;
  for (std::size_t at = runOn.find(",2,3"); at != std::string::npos;
       at = runOn.find(",2,3", at + 5))
    runOn.insert(at + 1, "\n");
  TableLayout spaced;
  spaced.spaced = true;
  spaced.fields = 3;
  struct Case {
    const char* name;
    std::string content;
    int particles;
    int pieces;  // 1: on one worker
    const TableLayout* layout;
  } cases[] = {
      {"in pieces", rows, 2000, 7, nullptr},
      {"fewer rows than slots, in pieces", rows, 2600, 5, nullptr},
      {"more rows than slots, in pieces", rows, 1500, 16, nullptr},
      {"rows over line feeds, in pieces", runOn, 2000, 9, nullptr},
      {"a bad row, in pieces", rows.substr(0, 9000) + "1,2,x\n" + rows, 2500, 6, nullptr},
      {"on one worker", rows, 2100, 1, nullptr},
      {"as people write files", "1 2 3\n4 5 6\n# note\n7 8 9\n", 4, 3, &spaced},
      {"empty", "", 3, 4, nullptr},
  };
  const std::string other = root_ + "/iteration_2.csv";
  write("iteration_2.csv", rows + rows);
  // The census comes with each read, counted by the threads that read the rows.
  const CensusQuery query{3.0f, 600.0f, {1.0f, 0.25f, -0.5f}};
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    const std::string path = initialPath();
    useSnapshotPieces(c.pieces);
    std::vector<float> alone(3 * static_cast<std::size_t>(c.particles) + 3, -7.0f);
    const SnapshotRead expected =
        readSnapshot(path.c_str(), c.particles, alone.data(), c.layout, &query);
    const Census census = takeCensus(alone.data(), expected.rows, query);
    EXPECT_TRUE(expected.counted) << c.name;
    EXPECT_EQ(expected.census.inner, census.inner) << c.name;
    EXPECT_EQ(expected.census.outer, census.outer) << c.name;
    std::vector<float> otherAlone(3 * 4000 + 3, -7.0f);
    const SnapshotRead otherExpected = readSnapshot(other.c_str(), 4000, otherAlone.data());

    std::vector<float> positions(alone.size(), -7.0f), otherPositions(otherAlone.size(), -7.0f);
    BackgroundSnapshotRead read;
    const int fd = openDataFile(path.c_str(), nullptr);
    ASSERT_GE(fd, 0) << c.name;
    // The caller's work after the read sees the whole read, on a thread of the pool.
    constexpr int kNeighbours = 4;
    std::vector<float> lengths;
    int afterRows = -1;
    ASSERT_TRUE(read.start(
        fd, path.c_str(), c.particles, positions.data(), c.layout,
        [&](const SnapshotRead& r) {
          afterRows = r.rows;
          lengths = smoothingLengths(positions.data(), r.rows, kNeighbours, workerCount());
        },
        &query))
        << c.name;
    EXPECT_TRUE(read.running()) << c.name;
    const SnapshotRead otherRead = readSnapshot(other.c_str(), 4000, otherPositions.data());
    // The frame's read in pieces waits for the started job (a one-thread read needs no pool).
    if (c.pieces > 1) {
      EXPECT_TRUE(read.ready()) << c.name << ": the frame's read ran before the started one ended";
    }
    const SnapshotRead got = read.finish();
    EXPECT_FALSE(read.running()) << c.name;
    EXPECT_EQ(got.rows, expected.rows) << c.name;
    EXPECT_EQ(got.message, expected.message) << c.name;
    EXPECT_EQ(got.skipped, expected.skipped) << c.name;
    EXPECT_TRUE(got.counted) << c.name;
    EXPECT_EQ(got.census.inner, census.inner) << c.name;
    EXPECT_EQ(got.census.outer, census.outer) << c.name;
    EXPECT_EQ(positions, alone) << c.name;
    EXPECT_EQ(afterRows, expected.rows) << c.name;
    EXPECT_EQ(lengths, smoothingLengths(alone.data(), expected.rows, kNeighbours)) << c.name;
    EXPECT_EQ(otherRead.rows, otherExpected.rows) << c.name;
    EXPECT_EQ(otherPositions, otherAlone) << c.name;
  }
  useSnapshotPieces(0);
}

TEST_F(Snapshot, AReadInTheBackgroundDoesNotStartWhileThePoolRunsAnotherJob) {
  write("initial_conditions.csv", "1,2,3,4,5,6,7\n");
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, release = false;
  const std::uint64_t busy = startPieces(1, [&](int) {
    std::unique_lock<std::mutex> hold(lock);
    started = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  ASSERT_NE(busy, 0u);
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started; });
  }
  std::vector<float> positions(6, -7.0f);
  BackgroundSnapshotRead read;
  const int fd = openDataFile(initialPath().c_str(), nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(read.start(fd, initialPath().c_str(), 2, positions.data()));
  EXPECT_FALSE(read.running());
  EXPECT_TRUE(read.ready());
  // Nothing was read, and the file is still the caller's to read.
  EXPECT_EQ(positions, std::vector<float>(6, -7.0f));
  char first = 0;
  EXPECT_EQ(pread(fd, &first, 1, 0), 1);
  EXPECT_EQ(first, '1');
  close(fd);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  finishPieces(busy);
}
