// The real viewer on runs written the way people write them (pandas, NumPy, spreadsheets,
// other codes): header and '#' lines, blanks and tabs, ", ", CRLF, extra columns and
// --columns. The counts it prints and the stars it draws must be those of the rows; the
// messages about a short snapshot come once with a RUN_FOLDER and on every frame without.
#include "support/E2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// Three particles, well apart and off every axis, clear of the HUD.
const std::vector<std::vector<float>> kParticles = {
    {0.0f, 0.0f, 0.0f}, {0.6f, 0.35f, 0.0f}, {-0.5f, -0.3f, 0.0f}};

// One particle's seven values: position, a velocity and a mass.
std::vector<double> quantities(const std::vector<float>& p) {
  return {p[0], p[1], p[2], 0.125, -0.25, 0.5, 1.0 / 3.0};
}

// The rows as savetxt writes them by default: fmt '%.18e', delimiter ' ', newline '\n'.
std::string numpyRows(const char* delimiter = " ") {
  std::string text;
  for (const auto& p : kParticles) {
    std::string row;
    for (double v : quantities(p)) {
      char value[40];
      std::snprintf(value, sizeof value, "%.18e", v);
      row += (row.empty() ? "" : delimiter) + std::string(value);
    }
    text += row + "\n";
  }
  return text;
}

// The rows as pandas' to_csv(index=False) writes float columns: the shortest repr, commas.
// `before` and `after` add columns on either side; `separator` replaces ','.
std::string pandasRows(const std::string& separator = ",", const std::string& lineEnd = "\n",
                       const std::string& before = "", const std::string& after = "") {
  std::string text;
  for (const auto& p : kParticles) {
    std::string row = before;
    for (double v : quantities(p)) {
      char value[40];
      std::snprintf(value, sizeof value, "%.17g", v);
      // Python's repr is the shortest text that reads back: 0.6f widened is not 0.6.
      for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(value, sizeof value, "%.*g", digits, v);
        if (std::strtod(value, nullptr) == v) break;
      }
      row += (row.empty() ? "" : separator) + std::string(value);
    }
    text += row + after + lineEnd;
  }
  return text;
}

const char kPandasHeader[] = "x,y,z,vx,vy,vz,m\n";

struct WrittenRun {
  const char* name;
  std::string initialConditions;
  std::vector<std::string> options;  // before RUN_FOLDER
  int skippedLines;                  // header and '#' lines the viewer says it skipped
};

std::vector<WrittenRun> writtenRuns() {
  return {
      {"pandas_header", kPandasHeader + pandasRows(), {}, 1},
      {"numpy_default", numpyRows(), {}, 0},
      // Reading stops at the last particle's row: the footer is not read, nor counted.
      {"numpy_header_comments_footer",
       "# made by numpy\n# x y z vx vy vz m\n" + numpyRows() + "# the end\n",
       {},
       2},
      {"comments_between_rows",
       "# one\n" + numpyRows().insert(numpyRows().find('\n') + 1, "# two\n"),
       {},
       2},
      {"tabs", "x\ty\tz\tvx\tvy\tvz\tm\n" + pandasRows("\t"), {}, 1},
      {"comma_space", pandasRows(", "), {}, 0},
      {"crlf", "x,y,z,vx,vy,vz,m\r\n" + pandasRows(",", "\r\n"), {}, 1},
      {"extra_columns", "x,y,z,vx,vy,vz,m,id,type\n" + pandasRows(",", "\n", "", ",17,1"), {}, 1},
      {"columns_by_number", pandasRows(",", "\n", "42"), {"--columns", "x=2,y=3,z=4,m=8"}, 0},
      {"columns_by_name",
       "# id px py pz vx vy vz mass\n" + pandasRows(" ", "\n", "42"),
       {"--columns=x=px,y=py,z=pz"},
       1},
  };
}

// Whether the window shows a star at each particle's place.
::testing::AssertionResult starsDrawn(const Image& shot) {
  for (const auto& p : kParticles) {
    const PixelPoint at = startUpPixel(p[0], p[1], p[2]);
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    if (shot.count(x - 4, y - 4, x + 5, y + 5, isLit) == 0)
      return ::testing::AssertionFailure() << "no star at (" << p[0] << ", " << p[1] << ")";
  }
  return ::testing::AssertionSuccess();
}

size_t occurrences(const std::string& text, const std::string& message) {
  size_t count = 0;
  for (size_t at = text.find(message); at != std::string::npos;
       at = text.find(message, at + message.size()))
    ++count;
  return count;
}

}  // namespace

TEST(WrittenFiles, EachShapeShowsItsStarsAndCounts) {
  WorkDir dir;
  XServer x;
  ASSERT_TRUE(x.ok());
  for (const WrittenRun& run : writtenRuns()) {
    SCOPED_TRACE(run.name);
    const std::string folder = std::string("runs/") + run.name;
    dir.write(folder + "/initial_conditions.csv", run.initialConditions);
    std::vector<std::string> arguments = run.options;
    arguments.push_back(folder);
    Viewer viewer(Launch{"", arguments, dir.path(), x.name(), {}});
    const Window window = drawingWindow(x.display(), viewer.pid());
    ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
    EXPECT_TRUE(eventually([&] { return starsDrawn(screenshot(x.display(), window)); }))
        << starsDrawn(screenshot(x.display(), window)).message();
    const std::string skipped = folder +
                                "/initial_conditions.csv: " + std::to_string(run.skippedLines) +
                                " header line" + (run.skippedLines == 1 ? "" : "s") + " skipped\n";
    const std::string expected = "Particles: 3\nIterations: 0\nUnable to open " + folder +
                                 "/energy_diagnostics.csv \n" +
                                 (run.skippedLines > 0 ? skipped : std::string());
    EXPECT_TRUE(eventually([&] { return viewer.output() == expected; }, 5.0))
        << viewer.output().substr(0, 600);
    EXPECT_EQ(closeWithEscape(x.display(), viewer), 0) << viewer.errorOutput();
    EXPECT_EQ(viewer.output(), expected);
  }
}

TEST(WrittenFiles, AShortSnapshotIsSaidOnceWithARunFolderAndOnEveryFrameWithout) {
  WorkDir dir;
  const std::string badRow = "0.1,0.2,abc,0,0,0,1\n";
  const std::string threeRows = kPandasHeader + pandasRows() + badRow;
  dir.write("runs/short/initial_conditions.csv", threeRows);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(Launch{"", {"runs/short"}, dir.path(), x.name(), {}});
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  const std::string shortRead =
      "runs/short/initial_conditions.csv: 3 of 4 rows; row 4: value 3 is not a number: \"" +
      badRow.substr(0, badRow.size() - 1) + "\"\n";
  ASSERT_TRUE(eventually([&] { return viewer.output().find(shortRead) != std::string::npos; }))
      << viewer.output();
  // Paused on it for many frames (the walking highlight changes every picture).
  for (int i = 0; i < 40; ++i) waitTwoNewPictures(x.display(), window);
  EXPECT_TRUE(starsDrawn(screenshot(x.display(), window))) << "the rows it has are drawn";
  EXPECT_EQ(occurrences(viewer.output(), shortRead), 1u) << viewer.output().substr(0, 600);
  EXPECT_EQ(occurrences(viewer.output(), "1 header line skipped"), 1u);
  EXPECT_EQ(viewer.output().find("Press W"), std::string::npos);

  // Another row count is another cause: said once more, then quiet again.
  const std::string oneRow = pandasRows().substr(0, pandasRows().find('\n') + 1);
  dir.write("runs/short/initial_conditions.csv", kPandasHeader + oneRow + badRow);
  ASSERT_TRUE(eventually([&] {
    return viewer.output().find("1 of 4 rows; row 2") != std::string::npos;
  })) << viewer.output();
  for (int i = 0; i < 20; ++i) waitTwoNewPictures(x.display(), window);
  EXPECT_EQ(occurrences(viewer.output(), "1 of 4 rows"), 1u) << viewer.output().substr(0, 900);
  EXPECT_EQ(occurrences(viewer.output(), shortRead), 1u);
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0) << viewer.errorOutput();

  // Without arguments the same file is read as before: its header ends the reading at
  // row 1, and the row error comes on every frame.
  dir.write("run/initial_conditions.csv", threeRows);
  Viewer plain(dir, x.name());
  ASSERT_NE(drawingWindow(x.display(), plain.pid()), 0u) << plain.output();
  const std::string rowError = "ERROR - run/initial_conditions.csv: row 1 - Press W to resume \n";
  EXPECT_TRUE(eventually([&] { return occurrences(plain.output(), rowError) >= 40; }))
      << plain.output().substr(0, 300);
  EXPECT_EQ(plain.output().rfind("Particles: 5\nIterations: 0\n", 0), 0u) << plain.output();
  EXPECT_EQ(plain.output().find("skipped"), std::string::npos);
  EXPECT_EQ(closeWithEscape(x.display(), plain), 0);
}

TEST(WrittenFiles, EnergyFilesWithAHeaderAndBlanksAndABadColumnsMap) {
  WorkDir dir;
  dir.write("runs/e/initial_conditions.csv", numpyRows());
  dir.write("runs/e/iteration_1.csv", numpyRows());
  dir.write("runs/e/energy_diagnostics.csv",
            "# kinetic potential total\n0.25 -0.5 -0.25\n0.3\t-0.6\t-0.3\n");
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(Launch{"", {"runs/e"}, dir.path(), x.name(), {}});
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  const std::string expected =
      "Particles: 3\nIterations: 1\nruns/e/energy_diagnostics.csv: 1 header line skipped\n";
  EXPECT_TRUE(eventually([&] { return viewer.output() == expected; }, 5.0)) << viewer.output();
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.output(), expected);

  // A map that names a column the header lacks stops the start with one line.
  Viewer refused(Launch{"", {"--columns", "x=px", "runs/e"}, dir.path(), x.name(), {}});
  EXPECT_EQ(refused.waitExit(), 1);
  EXPECT_EQ(refused.errorOutput(),
            "astrolume: --columns: no column named 'px' in initial_conditions.csv, which has no "
            "header line\n");
  EXPECT_EQ(refused.output(), "");
}
