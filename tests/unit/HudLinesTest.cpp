// The HUD's lines as data: texts, positions, colours and when each line is present.
#include "app/Hud.h"
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Kept outside the unnamed namespace, beside HudLine, so that argument-dependent lookup finds it
// when gtest compares whole vectors. Positions and colours must match exactly, with no tolerance.
bool operator==(const HudLine& a, const HudLine& b) {
  return a.text == b.text && a.x == b.x && a.y == b.y && a.colour == b.colour;
}
// gtest finds this by the same lookup and prints a readable line, rather than raw bytes, when a
// comparison fails.
void PrintTo(const HudLine& line, std::ostream* out) {
  *out << '"' << line.text << "\" at (" << line.x << ", " << line.y << ") colour (" << line.colour.r
       << ", " << line.colour.g << ", " << line.colour.b << ")";
}

namespace {

const glm::vec3 kGrey(0.9f, 0.9f, 0.9f);
const glm::vec3 kGreen(0.0f, 1.0f, 0.0f);
const glm::vec3 kRed(1.0f, 0.0f, 0.0f);

std::vector<std::string> texts(const std::vector<HudLine>& lines) {
  std::vector<std::string> out;
  for (const HudLine& line : lines) out.push_back(line.text);
  return out;
}

// A table of `rows` energy rows of which the file supplied `supplied`; row k holds
// (k, -k, 0.5 k) so a wrong index shows in the text.
void giveEnergyTable(int rows, int supplied) {
  // The previous table goes first, so a loop can call this once per case without leaking. Freeing
  // a null pointer does nothing, which covers the first call.
  std::free(energyRows);
  energyRows = static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow) * rows));
  for (int k = 0; k < rows; ++k) energyRows[k] = EnergyRow(k, -k, 0.5f * k);
  // The count may be smaller than the allocation: giveEnergyTable(5, 3) fills five rows but
  // declares only rows 0 to 2 as supplied. It must not exceed `rows`.
  energyRowCount = supplied;
}

// The HUD functions read global viewer state, so it is reset on both sides of each test. Otherwise
// a value such as followRun would reach the next test in the same process.
class HudLines : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  void TearDown() override { resetViewerState(); }
};

TEST_F(HudLines, PausedBlockHasEveryLineInPlaceAndColour) {
  particleCount = 1500;
  iterationCount = 12;
  innerCount = 12;
  outerCount = 3;
  deltaTime = 0.02;
  giveEnergyTable(13, 13);
  // Order counts as well as content. The lower lines climb from y = 5 in steps of 10, and each
  // arrow shares its y with the text 15 to its right, so arrow and text stay separate entries.
  const std::vector<HudLine> expected = {
      {"FPS: 50", 5, 590, kGrey},
      {"Iterations: 12", 5, 55, kGrey},
      {"Particles:   1500", 5, 45, kGrey},
      {"==>", 5, 35, kGreen},
      {"Distance < 1.00: 12", 20, 35, kGrey},
      {"==>", 5, 25, kRed},
      {"Distance > 5.00: 3", 20, 25, kGrey},
      {"Energy: 1.000000 , -1.000000 , 0.500000", 5, 15, kGrey},
      {"Iteration: 1", 5, 5, kGrey},
  };
  EXPECT_EQ(hudBlockLines(), expected);
}

TEST_F(HudLines, MarkingAParticleWhilePausedAddsTheMarkedLine) {
  markedCount = 1;
  const std::vector<HudLine> lines = hudBlockLines();
  // Stops the test before the indexing below could read past the end of a short block.
  ASSERT_GE(lines.size(), 3u);
  // The marked line takes y = 65, one step above the iterations at 55, so no other line has to
  // move. In the vector it comes straight after the frame rate, which shifts each later index by
  // one.
  EXPECT_EQ(lines[1], (HudLine{"Marked: 1", 5, 65, kGrey}));
  EXPECT_EQ(lines[2].text, "Iterations: 0");
}

// One named viewer state: setUp changes the globals on top of a common start, and expected lists
// the block's texts in order.
struct StateCase {
  const char* name;
  std::function<void()> setUp;
  std::vector<std::string> expected;
};

TEST_F(HudLines, PlaybackLinesFollowPlayingAndMarkedCount) {
  const std::vector<StateCase> cases = {
      {"paused, nothing marked",
       [] {},
       {"FPS: 0", "Iterations: 7", "Particles:   40", "==>", "Distance < 1.00: 0", "==>",
        "Distance > 5.00: 0", "Energy: n/a", "Iteration: 1"}},
      {"paused, three marked",
       [] { markedCount = 3; },
       {"FPS: 0", "Marked: 3", "Iterations: 7", "Particles:   40", "==>", "Distance < 1.00: 0",
        "==>", "Distance > 5.00: 0", "Energy: n/a", "Iteration: 1"}},
      {"playing hides the playback lines, marked or not",
       [] {
         playing = 1;
         markedCount = 3;
         currentIteration = 4;
       },
       {"FPS: 0", "==>", "Distance < 1.00: 0", "==>", "Distance > 5.00: 0", "Energy: n/a",
        "Iteration: 4"}},
      {"end of data with playing still on",
       [] {
         playing = 1;
         endOfData = 1;
         slowMotion = 2;
         currentIteration = 7;
       },
       {"FPS: 0", "==>", "Distance < 1.00: 0", "==>", "Distance > 5.00: 0", "Energy: n/a",
        "Iteration: 7"}},
      {"a negative count is written with its sign",
       [] { innerCount = -2; },
       {"FPS: 0", "Iterations: 7", "Particles:   40", "==>", "Distance < 1.00: -2", "==>",
        "Distance > 5.00: 0", "Energy: n/a", "Iteration: 1"}},
  };
  for (const StateCase& c : cases) {
    // Each case sets only what it changes, so without this reset `playing` from one case would
    // still hide lines in the last one. The shared counts come before c.setUp() so that a case
    // could override them.
    resetViewerState();
    particleCount = 40;
    iterationCount = 7;
    c.setUp();
    EXPECT_EQ(texts(hudBlockLines()), c.expected) << c.name;
  }
}

TEST_F(HudLines, BlockIsShownOnlyWithShowInfoOutsidePMode) {
  struct Case {
    int showInfo, modeP;
    bool shown;
  };
  // All four combinations are listed, since only showInfo on with modeP off shows the block.
  for (const Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}, Case{0, 1, false}}) {
    showInfo = c.showInfo;
    modeP = c.modeP;
    EXPECT_EQ(hudBlockShown(), c.shown) << "showInfo " << c.showInfo << " modeP " << c.modeP;
  }
}

TEST_F(HudLines, NoticesIgnoreShowInfoAndPModeAndShowAtMostOne) {
  const HudLine endNotice{"End of data reached - press R to reset", 5, 580, kRed};
  const HudLine slowNotice{"Slowmotion", 5, 580, glm::vec3(0.9f, 0.0f, 1.0f)};
  struct Case {
    const char* name;
    int endOfData, slowMotion, showInfo, modeP;
    std::vector<HudLine> expected;
  };
  // The last two cases hide the block itself, through showInfo or modeP, and still expect the
  // notice. Any nonzero slowMotion phase tried here gives the same text.
  const std::vector<Case> cases = {
      {"neither", 0, 0, 1, 0, {}},
      {"end of data", 1, 0, 1, 0, {endNotice}},
      {"slow motion phase 1", 0, 1, 1, 0, {slowNotice}},
      {"slow motion phase 4", 0, 4, 1, 0, {slowNotice}},
      {"end of data wins over slow motion", 1, 3, 1, 0, {endNotice}},
      {"HUD hidden", 0, 2, 0, 0, {slowNotice}},
      {"P mode", 1, 0, 1, 1, {endNotice}},
  };
  for (const Case& c : cases) {
    endOfData = c.endOfData;
    slowMotion = c.slowMotion;
    showInfo = c.showInfo;
    modeP = c.modeP;
    EXPECT_EQ(noticeLines(), c.expected) << c.name;
  }
}

TEST_F(HudLines, FollowNoticeTakesTheEndOfDataPlaceAndNamesTheAwaitedIteration) {
  const glm::vec3 blue(0.3f, 0.8f, 1.0f);
  const HudLine slowBelow{"Slowmotion", 5, 570, glm::vec3(0.9f, 0.0f, 1.0f)};
  struct Case {
    const char* name;
    int currentIteration, endOfData, slowMotion;
    std::vector<HudLine> expected;
  };
  // At iteration 6 of 6 the awaited one is 6 + 1 = 7. Slow motion moves down from 580 to 570 here
  // because the follow notice occupies its usual place, so both can be seen together.
  const std::vector<Case> cases = {
      {"at the end", 6, 1, 0, {{"Following the run - waiting for iteration 7", 5, 580, blue}}},
      {"before the end", 3, 0, 0, {{"Following the run", 5, 580, blue}}},
      {"slow motion goes below", 3, 0, 2, {{"Following the run", 5, 580, blue}, slowBelow}},
  };
  iterationCount = 6;
  followRun = 1;
  for (const Case& c : cases) {
    currentIteration = c.currentIteration;
    endOfData = c.endOfData;
    slowMotion = c.slowMotion;
    EXPECT_EQ(noticeLines(), c.expected) << c.name;
  }
  // Only followRun really differs from the first case, which shows that the red notice is replaced
  // while following and not lost.
  followRun = 0;
  currentIteration = 6;
  endOfData = 1;
  slowMotion = 0;
  EXPECT_EQ(texts(noticeLines()),
            std::vector<std::string>{"End of data reached - press R to reset"})
      << "following off: the end of the data again";
}

// The text is cut, not rounded: 2.999 is first written as "2.999000" and becomes "2.99". A minus
// sign or a point uses up one of the four places, and 12345 loses its last digit.
TEST_F(HudLines, RadiusIsCutToFourCharacters) {
  struct Case {
    float radius;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {1.0f, "1.00"},  {0.05f, "0.05"},   {10.0f, "10.0"},  {100.0f, "100."},
      {5.0f, "5.00"},  {2.999f, "2.99"},  {1000.0f, "1000"}, {12345.0f, "1234"},
      {0.0f, "0.00"},  {-0.5f, "-0.5"},
      {1.99999994f, "2.00"},  // "%f" rounds in the sixth decimal before the cut
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(radiusText(c.radius), c.text) << c.radius;

  innerDistance = 10.0f;
  outerDistance = 100.0f;
  const std::vector<std::string> lines = texts(hudBlockLines());
  // With nothing marked, the distance texts sit at 4 and 6, each right after its arrow at 3 and 5.
  EXPECT_EQ(lines[4], "Distance < 10.0: 0");
  EXPECT_EQ(lines[6], "Distance > 100.: 0");
}

// The largest float needs 39 digits before the point, 46 characters in all, so the result must not
// be limited to a short fixed length.
TEST_F(HudLines, SixDecimalWidensTheFloat) {
  EXPECT_EQ(sixDecimal(3.0f), "3.000000");
  EXPECT_EQ(sixDecimal(-1234.5678f), "-1234.567749");  // the float's value, not the literal's
  EXPECT_EQ(sixDecimal(0.1f), "0.100000");
  EXPECT_EQ(sixDecimal(1e-7f), "0.000000");
  EXPECT_EQ(sixDecimal(3.4028235e38f), "340282346638528859811704183484516925440.000000");
}

// The rate is 1 / deltaTime with its fraction dropped: 0.016 gives 62.5 and so 62, while 2.5 gives
// 0.4 and so 0. Zero and tiny times need their own answers, because converting a double outside
// the int range is undefined in C++.
TEST_F(HudLines, FrameRateTruncatesAndGuardsTheEnds) {
  struct Case {
    double deltaTime;
    int fps;
  };
  // clang-format off
  const Case cases[] = {
      {0.0, 0},               // first frame: nothing measured yet
      {0.02, 50},  {0.016, 62}, {0.3, 3}, {1.0, 1}, {2.5, 0},
      {1e-12, INT_MAX},       // beyond the int range
      {5e-324, INT_MAX},      // 1 / the smallest double is infinite
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(frameRate(c.deltaTime), c.fps) << c.deltaTime;

  // The same values again through the global, to check that the block's first line uses deltaTime.
  deltaTime = 0.02;
  EXPECT_EQ(hudBlockLines().front().text, "FPS: 50");
  deltaTime = 0.0;
  EXPECT_EQ(hudBlockLines().front().text, "FPS: 0");
}

TEST_F(HudLines, EnergyLineShowsTheRowOfTheCurrentIterationOrNotAvailable) {
  struct Case {
    const char* name;
    int tableRows, suppliedRows, iteration;
    const char* text;
  };
  // The iteration is itself the row index, and it must be below the supplied count: with 3 of 5
  // rows supplied, index 2 is shown and index 3 is not, although its memory exists.
  const Case cases[] = {
      {"first snapshot shows the file's second row", 5, 5, 1,
       "Energy: 1.000000 , -1.000000 , 0.500000"},
      {"last index of a full table", 5, 5, 4, "Energy: 4.000000 , -4.000000 , 2.000000"},
      {"row the short file did not supply", 5, 3, 3, "Energy: n/a"},
      {"last supplied row of a short file", 5, 3, 2, "Energy: 2.000000 , -2.000000 , 1.000000"},
      {"file missing", 5, 0, 1, "Energy: n/a"},
      {"no iteration files: one row, index 1 missing", 1, 1, 1, "Energy: n/a"},
  };
  for (const Case& c : cases) {
    giveEnergyTable(c.tableRows, c.suppliedRows);
    currentIteration = c.iteration;
    EXPECT_EQ(hudBlockLines()[7].text, c.text) << c.name;
  }

  // The count of 1 would allow index 0, so only a check of the pointer itself can give "n/a" here.
  // Setting it to null also keeps a later free from releasing the table twice.
  std::free(energyRows);
  energyRows = nullptr;
  energyRowCount = 1;
  currentIteration = 0;
  EXPECT_EQ(hudBlockLines()[7].text, "Energy: n/a") << "no table";
}

TEST_F(HudLines, EnergyLineWritesNegativeAndLargeValuesInFull) {
  giveEnergyTable(3, 3);
  // Replaces the last row with values that test the format: 1.5e6 must appear without an exponent,
  // and -3.0e-7 rounds to zero but keeps its sign.
  energyRows[2] = EnergyRow(-0.25f, 1.5e6f, -3.0e-7f);
  currentIteration = 2;
  EXPECT_EQ(hudBlockLines()[7].text, "Energy: -0.250000 , 1500000.000000 , -0.000000");
}

}  // namespace
