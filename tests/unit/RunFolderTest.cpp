// The run-folder scan on real files: line counting, iteration counting, paths.
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/RunFolder.h"
#include "data/scan/Kernels.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

using RunFolder = TempRunFolder;

TEST_F(RunFolder, CountsRowsOfTheInitialConditions) {
  struct Case {
    const char* name;
    std::string content;
    int rows;
  } cases[] = {
      {"empty file", "", 0},
      {"one row with line feed", "1,2,3,4,5,6,7\n", 1},
      {"last row without line feed", "1,2,3\n4,5,6", 2},
      {"one row without line feed", "1,2,3", 1},
      {"CRLF counts once a line", "1\r\n2\r\n3\r\n", 3},
      {"CRLF, last row without line feed", "1\r\n2\r\n3", 3},
      {"a header and empty lines inside count", "x,y,z\n\n1,2,3\n\n4,5,6\n", 5},
      {"empty lines at the end do not", "1,2,3\n4,5,6\n\n\n", 2},
      {"nor lines of white space at the end", "1,2,3\n4,5,6\n  \t\r\n \n\f\v", 2},
      {"white space after the last row's values", "1,2,3\n4,5,6  \r\n", 2},
      {"nothing but white space", "\n \n\r\n", 0},
      {"lone carriage returns end no line", "1\r2\r3\r", 1},
  };
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.content);
    int count = -1;
    const std::string out = captureStdout([&] { count = countParticles(); });
    EXPECT_EQ(count, c.rows) << c.name;
    EXPECT_EQ(out, "Particles: " + std::to_string(c.rows) + "\n") << c.name;
    EXPECT_EQ(countLineFeeds((root_ + "/initial_conditions.csv").c_str()),
              std::count(c.content.begin(), c.content.end(), '\n'))
        << c.name << ": the line-feed count itself is unchanged";
  }
}

TEST_F(RunFolder, RowCountSeesTrailingBlankLinesAcrossReadBlocks) {
  // The blank tail starts in one read block and fills the next ones, or the last row
  // ends exactly at a block edge with nothing after it.
  const std::string rows(1000, 'x');
  struct Case {
    const char* name;
    std::string content;
    long long rows;
  } cases[] = {
      {"blank lines over two blocks", rows + "\n" + rows + "\n" + std::string((1 << 20) + 3, '\n'),
       2},
      {"spaces over two blocks", rows + "\n" + std::string((3 << 19) + 5, ' ') + "\n", 1},
      {"row ending at a block edge", std::string((1 << 20) - 1, 'x') + "\n" + "y", 2},
      {"text again after a blank block", rows + std::string(1 << 20, '\n') + "z", 1 + (1 << 20)},
  };
  for (const Case& c : cases) {
    write("big.csv", c.content);
    EXPECT_EQ(countRows((root_ + "/big.csv").c_str()), c.rows) << c.name;
  }
  EXPECT_EQ(countRows((root_ + "/missing.csv").c_str()), -1);
}

TEST_F(RunFolder, CountsLineFeedsAcrossReadBlocks) {
  // Larger than one read block, with line feeds on both sides of the block edge.
  std::string content(3 * (1 << 20) + 17, 'x');
  int expected = 0;
  for (size_t i = 0; i < content.size(); i += 997) {
    content[i] = '\n';
    ++expected;
  }
  write("big.csv", content);
  EXPECT_EQ(countLineFeeds((root_ + "/big.csv").c_str()), expected);
  // Nothing but line feeds: the per-byte-lane sums must be folded before they overflow.
  const std::string dense(100000 + 5, '\n');
  write("dense.csv", dense);
  EXPECT_EQ(countLineFeeds((root_ + "/dense.csv").c_str()), static_cast<long long>(dense.size()));
}

// The line-feed count of every kernel this build has, the ones countLineFeeds does not
// pick on this processor included, on blocks that reach each one's wide loop, its lane fold and
// its tail, at every alignment.
TEST(LineFeedCounters, EachCountsEveryLineFeedOfABlock) {
  std::mt19937 random(7);
  auto randomBytes = [&](size_t size, int newlinePercent) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
      c = static_cast<int>(random() % 100) < newlinePercent
              ? '\n'
              : static_cast<char>('0' + random() % 64);
    return bytes;
  };
  std::string rows;
  while (rows.size() < 200) rows += "1.5,-2,3e-1,0,0,0,1\n";
  const struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"rows, every length to 200", rows},
      // Only line feeds: every byte lane gains one a step, so a fold that comes
      // later than every 255 steps loses 256 of them.
      {"only line feeds, 255 steps of 16", std::string(255 * 16, '\n')},
      {"only line feeds, 256 steps of 16", std::string(256 * 16 + 15, '\n')},
      {"only line feeds, 256 steps of 32", std::string(256 * 32 + 31, '\n')},
      {"only line feeds, 200 kB", std::string(200000, '\n')},
      {"half line feeds, 100 kB", randomBytes(100000, 50)},
      {"few line feeds, 1 MB", randomBytes(1 << 20, 1)},
  };
  for (std::size_t k = 0; k < scan::kernelCount(); ++k) {
    const scan::Kernel& kernel = scan::kernelAt(k);
    if (!scan::runsHere(kernel)) continue;  // the row scanner's tests report it
    for (const Case& c : cases) {
      const bool everyLength = c.block.size() <= 200;
      for (size_t start = 0; start < 4; ++start) {
        for (size_t size = everyLength ? 0 : c.block.size() - start; size + start <= c.block.size();
             ++size) {
          const char* data = c.block.data() + start;
          const auto expected = static_cast<std::size_t>(std::count(data, data + size, '\n'));
          ASSERT_EQ(kernel.countLineFeeds(data, size), expected)
              << kernel.name << ", " << c.name << ": " << size << " bytes from " << start;
        }
      }
    }
  }
}

TEST_F(RunFolder, LineCountOfWhatCannotBeReadIsNegative) {
  fs::create_directory(root_ + "/folder.csv");
  EXPECT_EQ(countLineFeeds((root_ + "/folder.csv").c_str()), -1);
  EXPECT_EQ(countLineFeeds((root_ + "/missing.csv").c_str()), -1);
}

TEST_F(RunFolder, FilesWithoutASizeAreCountedByReading) {
  // /proc files report size 0 but have lines.
  std::ifstream status("/proc/self/status");
  long long lines = 0;
  for (std::string line; std::getline(status, line);) ++lines;
  ASSERT_GT(lines, 5);
  EXPECT_EQ(countLineFeeds("/proc/self/status"), lines);
}

TEST_F(RunFolder, CountsIterationsUpToTheFirstGap) {
  struct Case {
    const char* name;
    std::vector<int> present;
    int count;
  } cases[] = {
      {"none", {}, 0},
      {"only 2", {2}, 0},
      {"1 2 4", {1, 2, 4}, 2},
      {"1 to 12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    for (int n : c.present) write("iteration_" + std::to_string(n) + ".csv", "");
    int count = -1;
    const std::string out = captureStdout([&] { count = countIterations(); });
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(out, "Iterations: " + std::to_string(c.count) + "\n") << c.name;
  }
}

TEST_F(RunFolder, AFolderNamedLikeAnIterationFileCountsAsPresent) {
  // Existence is all that is tested; the loader reports it when it is shown.
  fs::create_directory(root_ + "/iteration_1.csv");
  EXPECT_EQ(countIterations(), 1);
}

TEST_F(RunFolder, PathsJoinTheFolderAndTheFileNameAndCutAt127Characters) {
  std::snprintf(dataFolder, sizeof dataFolder, "run");
  EXPECT_STREQ(snapshotPath(1).text, "run/initial_conditions.csv");
  EXPECT_STREQ(snapshotPath(2).text, "run/iteration_2.csv");
  EXPECT_STREQ(iterationPath(1).text, "run/iteration_1.csv");
  EXPECT_STREQ(energyPath().text, "run/energy_diagnostics.csv");

  std::string longFolder(120, 'a');
  std::snprintf(dataFolder, sizeof dataFolder, "%s", longFolder.c_str());
  const DataPath cut = energyPath();
  EXPECT_EQ(std::strlen(cut.text), 127u);
  EXPECT_EQ(std::string(cut.text), (longFolder + "/energy_diagnostics.csv").substr(0, 127));
}

TEST_F(RunFolder, ComputedStateHasItsInitialValues) {
  write("initial_conditions.csv", "1,2,3\n4,5,6\n");
  write("iteration_1.csv", "");
  captureStdout([] { initViewerState(); });
  EXPECT_EQ(savedWindowWidth, 800u);
  EXPECT_EQ(savedWindowHeight, 600u);
  EXPECT_EQ(particleCount, 2);
  EXPECT_EQ(iterationCount, 1);
  EXPECT_NE(energyRows, nullptr);
  EXPECT_EQ(lastX, 400.0f);
  EXPECT_EQ(lastY, 300.0f);
  EXPECT_EQ(cameraPos, glm::vec3(0.0f, 0.0f, 3.0f));
  EXPECT_TRUE(glyphMap.empty());
}
