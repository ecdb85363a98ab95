// The help and energy-plot overlays as data: the help against the README's key table,
// the plot's points and gaps from energy files with missing and unusable rows, and the
// screenshot file names.
#include "app/Keyboard.h"
#include "app/Overlays.h"
#include "app/RunData.h"
#include "app/Screenshot.h"
#include "app/ViewerState.h"
#include "data/EnergyDiagnostics.h"
#include "render/Gl.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first cells of the README's key table, in order.
std::vector<std::string> readmeKeys() {
  // If the file can't be opened, the first getline fails and the list stays empty, which the
  // caller's size check reports.
  std::ifstream readme(std::string(ASTROLUME_SOURCE_DIR) + "/README.md");
  std::vector<std::string> keys;
  std::string line;
  bool inKeys = false;
  while (std::getline(readme, line)) {
    // Each second-level heading switches the flag on or off, so tables of other sections are
    // skipped. A third-level heading doesn't match and leaves the section open.
    if (line.rfind("## ", 0) == 0) inKeys = line == "## Keys";
    // A separator row written as |--- has no space after its bar, so it is passed over here as
    // well.
    if (!inKeys || line.rfind("| ", 0) != 0) continue;
    // For "| Space | Play |" the search finds " |" at 7, and the five characters from 2 on are
    // "Space". Starting the search at 2 skips the opening bar.
    const std::string key = line.substr(2, line.find(" |", 2) - 2);
    if (key != "Key") keys.push_back(key);  // the header row
  }
  return keys;
}

TEST(Help, ListsEveryKeyOfTheReadmeTableInItsOrder) {
  std::vector<std::string> helpKeys;
  for (const HelpRow& row : helpRows()) helpKeys.push_back(row.key);
  const std::vector<std::string> readme = readmeKeys();
  ASSERT_GT(readme.size(), 10u) << "the README's key table was not found";
  // Comparing whole vectors catches a missing key, an extra one and a changed order alike.
  EXPECT_EQ(helpKeys, readme);
}

TEST(Help, RowsLieOnItsPanelInsideTheTextSpaceInLargerTextThanTheHud) {
  const Overlay help = helpOverlay();
  EXPECT_GT(help.textScale, kHudScale);
  ASSERT_EQ(help.quads.size(), 1u);
  const PanelQuad& panel = help.quads[0];
  EXPECT_LT(panel.opacity, 1.0f) << "translucent";
  EXPECT_GT(panel.opacity, 0.5f) << "dark enough to read on";
  // Corner 0 is the lower left and corner 2 the upper right, with y growing upwards, so these four
  // values bound the panel.
  const float x0 = panel.corners[0].x, y0 = panel.corners[0].y;
  const float x1 = panel.corners[2].x, y1 = panel.corners[2].y;
  EXPECT_GE(x0, 0.0f);
  EXPECT_GE(y0, 0.0f);
  EXPECT_LE(x1, 800.0f);
  EXPECT_LE(y1, 575.0f) << "the notices at 580 and 570 stay readable";
  ASSERT_EQ(help.lines.size(), 1 + 2 * helpRows().size()) << "a title, then key and action";
  float lastY = 1e9f;
  for (size_t i = 1; i < help.lines.size(); i += 2) {
    const HudLine& key = help.lines[i];
    const HudLine& action = help.lines[i + 1];
    EXPECT_EQ(key.y, action.y) << key.text;
    EXPECT_LT(key.x, action.x) << key.text;
    EXPECT_LT(key.y, lastY) << "one row under the other: " << key.text;
    // A line's descenders reach about 3 units below its baseline at this scale.
    EXPECT_GT(key.y - 4.0f, y0) << key.text;
    EXPECT_LT(key.y + 12.0f, y1) << key.text;
    lastY = key.y;
  }
}

TEST(OverlayKeys, HEAndF12ActOncePerPressOnTheRelease) {
  struct Case {
    const char* name;
    int key;
    // Points at the global that the key changes, so one loop body can check all three keys. It is
    // read again after each frame.
    int* flag;
    int afterTwoPresses;  // F12 only asks; the frame that takes the picture clears it
  } cases[] = {{"H", GLFW_KEY_H, &showHelp, 0},
               {"E", GLFW_KEY_E, &showEnergyPlot, 0},
               {"F12", GLFW_KEY_F12, &screenshotPending, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    KeyStates down{};
    down[c.key] = GLFW_PRESS;
    for (int i = 0; i < 5; ++i) applyKeyStates(down);
    EXPECT_EQ(*c.flag, 0) << "nothing while held";
    applyKeyStates({});
    EXPECT_EQ(*c.flag, 1) << "on the release";
    applyKeyStates({});
    EXPECT_EQ(*c.flag, 1) << "once";
    applyKeyStates(down);
    applyKeyStates({});
    // H and E are toggles, so the second press returns them to 0. F12 sets its flag to 1 again,
    // which leaves it at 1.
    EXPECT_EQ(*c.flag, c.afterTwoPresses);
  }
  // These tests have no fixture that resets the state, so the flags are put back for whichever
  // test runs next.
  resetViewerState();
}

class EnergyPlot : public TempRunFolder {
 protected:
  // The energy file as start-up loads it, for a run of `iterations` iterations.
  void load(int iterations, const std::string& content) {
    iterationCount = iterations;
    // The table is a malloc block owned through the global pointer, so the one from an earlier
    // load is freed before being replaced. Freeing null is allowed.
    std::free(energyRows);
    // Iterations are numbered from 0 up to and including the count, so the table needs one row
    // more.
    energyRows = static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow) * (iterations + 1)));
    // With 7 in each row beforehand, a row that the file doesn't supply would show up as a
    // plausible number if the plot read it, instead of the gap the tests expect.
    for (int i = 0; i <= iterations; ++i) energyRows[i] = EnergyRow(7.0f, 7.0f, 7.0f);  // garbage
    write("energy_diagnostics.csv", content);
    captureStdout([] { loadEnergyDiagnostics(); });
  }
};

// Equal, NaN included.
void expectChanges(const std::vector<float>& expected, const std::vector<float>& got) {
  // Stops the helper before the loop can index past the end of the shorter vector.
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // NaN never compares equal, not even to itself, so gaps need a check of their own.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "a gap at " << i << ", not " << got[i];
    } else {
      EXPECT_NEAR(expected[i], got[i], 1e-6) << "at " << i;
    }
  }
}

const float kGap = NAN;

TEST_F(EnergyPlot, ChangesAreRelativeToTheFirstTotalAndMissingRowsAreGaps) {
  struct Case {
    const char* name;
    int iterations;
    std::string file;
    // One entry per row, (E(i) - E(0)) / |E(0)|. From -2 to -1.96 is 0.04 / 2 = 0.02; the absolute
    // value keeps a rise positive when the total is negative. A row with only two values counts as
    // a total of 0, so from -2 it gives 1. A first total of zero or infinity makes each entry a
    // gap.
    std::vector<float> changes;
  } cases[] = {
      {"a whole file, negative total",
       3,
       "1,-3,-2\n1,-3,-2.02\n1,-3,-1.96\n1,-3,-2\n",
       {0.0f, -0.01f, 0.02f, 0.0f}},
      {"a short file: the rows it lacks", 4, "0,0,4\n0,0,5\n", {0.0f, 0.25f, kGap, kGap, kGap}},
      {"a row of nan ends nothing but is a gap",
       3,
       "0,0,-2\n0,0,nan\n0,0,-1\n0,0,-3\n",
       {0.0f, kGap, 0.5f, -0.5f}},
      {"a row with only two values", 2, "0,0,-2\n5,6\n0,0,-2.5\n", {0.0f, 1.0f, -0.25f}},
      {"E(0) zero: nothing is relative to it", 2, "0,0,0\n0,0,1\n0,0,2\n", {kGap, kGap, kGap}},
      {"E(0) inf", 1, "0,0,inf\n0,0,1\n", {kGap, kGap}},
      {"no file row at all", 2, "header\n", {kGap, kGap, kGap}},
      {"no iteration", 0, "0,0,-1\n", {0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.iterations, c.file);
    expectChanges(c.changes, energyChanges());
  }
  std::free(energyRows);
  // Cleared after the free so that a later load doesn't free the same block again.
  energyRows = nullptr;  // no table (its allocation failed)
  energyRowCount = 0;
  iterationCount = 2;
  // The length still follows iterationCount: two iterations give three entries, all of them gaps.
  expectChanges({kGap, kGap, kGap}, energyChanges());
}

TEST_F(EnergyPlot, PointsRunBetweenGapsAcrossTheArea) {
  const PlotArea area = {100, 0, 200, 40};  // middle height 20
  // Nine values over x 100 to 200 lie 12.5 apart, so index 5 is at 162.5. Heights are 20 + 20 *
  // value at a limit of 1, so 0.5 is at 30 and -1 on the bottom edge. Gaps keep their place along
  // x.
  const std::vector<float> changes = {0.0f, 0.5f, -1.0f, kGap, kGap, 1.0f, 0.25f, kGap, -0.5f};
  const auto runs = plotRuns(changes, area, 1.0f);
  ASSERT_EQ(runs.size(), 3u);
  struct Expected {
    size_t run, point;
    float x, y;
  } points[] = {{0, 0, 100.0f, 20.0f}, {0, 1, 112.5f, 30.0f}, {0, 2, 125.0f, 0.0f},
                {1, 0, 162.5f, 40.0f}, {1, 1, 175.0f, 25.0f}, {2, 0, 200.0f, 10.0f}};
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[1].size(), 2u);
  EXPECT_EQ(runs[2].size(), 1u) << "a lone value between gaps is a point of its own";
  for (const Expected& p : points) {
    ASSERT_LT(p.point, runs[p.run].size());
    EXPECT_FLOAT_EQ(p.x, runs[p.run][p.point].x) << p.run << "." << p.point;
    EXPECT_FLOAT_EQ(p.y, runs[p.run][p.point].y) << p.run << "." << p.point;
  }
  EXPECT_FLOAT_EQ(largestChange(changes), 1.0f) << "the gaps do not count";
  EXPECT_FLOAT_EQ(largestChange({kGap, kGap}), 0.0f);
  // Gaps alone give no runs at all, rather than runs without points.
  EXPECT_TRUE(plotRuns({kGap, kGap, kGap}, area, 0.0f).empty());

  const auto flat = plotRuns({0.0f, 0.0f}, area, 0.0f);  // perfectly conserved
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_FLOAT_EQ(flat[0][1].y, 20.0f) << "on the zero line, not a division by zero";
}

TEST_F(EnergyPlot, ManyRowsKeepEachColumnsExtremesAndItsGaps) {
  const PlotArea area = {0, 0, 100, 100};
  // With 10000 values on 100 units, each column stands for 100 of them, too many to draw one by
  // one.
  std::vector<float> changes(10000, 0.0f);
  changes[4321] = 0.8f;                                    // one spike in column 43
  changes[4322] = -0.4f;                                   // and a dip next to it
  for (size_t i = 7000; i < 7200; ++i) changes[i] = kGap;  // columns 70 and 71 empty
  const auto runs = plotRuns(changes, area, 1.0f);
  ASSERT_EQ(runs.size(), 2u) << "the empty columns split the curve";
  // Column c supplies points 2c and 2c + 1, least value first, so column 43 is at 86 and 87. Their
  // x is the column's centre, 43.5, and their heights are 50 + 50 * value: 30 for -0.4 and 90 for
  // 0.8. The second run covers columns 72 to 99.
  EXPECT_EQ(runs[0].size(), 2u * 70) << "the least and the largest value of each column";
  EXPECT_EQ(runs[1].size(), 2u * 28);
  EXPECT_FLOAT_EQ(runs[0][86].y, 30.0f) << "column 43's least value";
  EXPECT_FLOAT_EQ(runs[0][87].y, 90.0f) << "and its largest: the spike is not lost";
  EXPECT_FLOAT_EQ(runs[0][86].x, 43.5f);
  EXPECT_FLOAT_EQ(runs[1][0].x, 72.5f);
}

TEST_F(EnergyPlot, PanelShowsTheLargestChangeAsAPercentageAndMarksTheIteration) {
  // The largest change is at iteration 2: from -2 to -1.99 is 0.01 / 2, or 0.5 %. The fall at
  // iteration 4 is only 0.1 %.
  load(4, "0,0,-2\n0,0,-2.001\n0,0,-1.99\n0,0,-2\n0,0,-2.002\n");
  auto hasLine = [](const Overlay& overlay, const std::string& text) {
    for (const HudLine& line : overlay.lines)
      if (line.text == text) return true;
    return false;
  };
  // The marker: the one quad of its colour that spans the curve's height.
  auto markerX = [](const Overlay& overlay) {
    for (const PanelQuad& q : overlay.quads)
      if (q.colour == glm::vec3(1.0f, 0.85f, 0.2f) && q.corners[2].y - q.corners[0].y > 50.0f)
        return 0.5f * (q.corners[0].x + q.corners[2].x);
    // Lies outside the panel, so the check that the first marker is above 0 fails when no marker
    // was drawn.
    return -1.0f;
  };
  currentIteration = 1;
  const Overlay first = energyPlotOverlay();
  EXPECT_TRUE(hasLine(first, "max |dE|/|E0|: 0.5 %"));
  EXPECT_TRUE(hasLine(first, "Total energy change"));
  currentIteration = 2;
  const Overlay atLowest = energyPlotOverlay();
  const float second = markerX(atLowest);
  // Iteration 2 holds the largest value (+0.5 %): the marker's dot sits on the curve's
  // highest point.
  glm::vec2 dot(-1.0f), highest(0.0f, -1e9f);
  for (const PanelQuad& q : atLowest.quads) {
    const glm::vec2 centre = 0.25f * (q.corners[0] + q.corners[1] + q.corners[2] + q.corners[3]);
    // The dot shares the marker's colour, so height tells them apart: under 10 for the dot, over
    // 50 for the line.
    if (q.colour == glm::vec3(1.0f, 0.85f, 0.2f) && q.corners[2].y - q.corners[0].y < 10.0f)
      dot = centre;
    if (q.colour == glm::vec3(0.3f, 0.9f, 1.0f))
      for (const glm::vec2& corner : q.corners)
        if (corner.y > highest.y) highest = corner;
  }
  EXPECT_NEAR(dot.x, second, 0.01) << "the dot on the marker";
  // The highest point is taken from a corner of a curve quad, which lies slightly off the curve's
  // centre line, hence the wider tolerance.
  EXPECT_NEAR(dot.x, highest.x, 1.0) << "at the iteration's point of the curve";
  EXPECT_NEAR(dot.y, highest.y, 1.0);
  currentIteration = 4;
  const Overlay last = energyPlotOverlay();
  ASSERT_GT(markerX(first), 0.0f);
  EXPECT_GT(markerX(last), markerX(first) + 100.0f) << "the marker follows the iteration";
  // From iteration 1 to 4 is three steps and from 1 to 2 is one, so an even scale makes the first
  // distance three times the second.
  EXPECT_NEAR(markerX(last) - markerX(first), 3 * (second - markerX(first)), 0.01)
      << "evenly: iterations 1, 2 and 4 of 0 .. 4";
  for (const Overlay* overlay : {&first, &last}) {
    for (const PanelQuad& q : overlay->quads) {
      for (const glm::vec2& corner : q.corners) {
        EXPECT_GE(corner.x, 500.0f) << "top right";
        EXPECT_GE(corner.y, 400.0f) << "top right";
        EXPECT_LE(corner.x, 800.0f);
        EXPECT_LE(corner.y, 600.0f);
      }
    }
  }

  load(2, "0,0,0\n0,0,1\n0,0,1\n");
  // With E(0) at zero there is no relative change to give, so the label says so instead of showing
  // 0 %.
  EXPECT_TRUE(hasLine(energyPlotOverlay(), "max |dE|/|E0|: n/a"));
}

TEST(ScreenshotName, DateAndTimeThenANumberWhenTheNameIsTaken) {
  // Zeroed first, as only some fields are set. tm_year counts from 1900 and tm_mon from 0, so this
  // is 2 January 2026, 03:04:05.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  struct Case {
    int attempt;
    // The first attempt has no suffix, and numbering starts at 2. Date and time fields are padded
    // with zeros to a fixed width.
    const char* name;
  } cases[] = {{1, "astrolume-20260102-030405.png"},
               {2, "astrolume-20260102-030405-2.png"},
               {17, "astrolume-20260102-030405-17.png"}};
  for (const Case& c : cases) EXPECT_EQ(screenshotName(t, c.attempt), c.name);
}

}  // namespace
