// What the particles show, as options and keys set it: --colour, --colour-map, --scale,
// --density, --neighbours and --centre, keys V, B, N, G and O, and the colour bar's labels.
#include "app/ColourBar.h"
#include "app/CommandLine.h"
#include "app/Commands.h"
#include "app/Quantities.h"
#include "app/ViewOptions.h"
#include "app/ViewerState.h"
#include "render/ColourMap.h"
#include "support/CommandLineWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class QuantityViews : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  void TearDown() override { resetViewerState(); }
};

TEST_F(QuantityViews, OptionsSetWhatTheKeysSet) {
  struct Case {
    std::vector<std::string> words;
    int source, scale, magma, density, neighbours, centreOn, centreMethod;
  } cases[] = {
      {{"r"}, kStartUpColours, -1, 0, 0, 32, 0, 1},
      {{"--colour", "speed", "r"}, kSpeedColours, -1, 0, 0, 32, 0, 1},
      {{"--colour=mass", "--scale", "linear", "r"}, kMassColours, 0, 0, 0, 32, 0, 1},
      {{"--colour", "distance", "--colour-map", "magma", "r"},
       kDistanceColours,
       -1,
       1,
       0,
       32,
       0,
       1},
      {{"--density", "--neighbours", "8", "--scale=log", "r"}, kStartUpColours, 1, 0, 1, 8, 0, 1},
      {{"--centre", "densest", "r"}, kStartUpColours, -1, 0, 0, 32, 1, 1},
      {{"--centre", "com", "r"}, kStartUpColours, -1, 0, 0, 32, 1, 2},
      {{"--centre", "origin", "--colour-map", "viridis", "r"}, kStartUpColours, -1, 0, 0, 32, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    resetViewerState();
    const CommandLine line = parse(c.words);
    ASSERT_EQ(line.action, CommandLine::Action::view) << line.error;
    applyViewOptions(line);
    EXPECT_EQ(colourSource, c.source);
    EXPECT_EQ(colourScale, c.scale);
    EXPECT_EQ(colourMapMagma, c.magma);
    EXPECT_EQ(densityPicture, c.density);
    EXPECT_EQ(neighbourCount, c.neighbours);
    EXPECT_EQ(centreOn, c.centreOn);
    EXPECT_EQ(centreMethod, c.centreMethod);
  }
  const CommandLine field = parse({"--colour", "field:Density", "r"});
  EXPECT_EQ(field.colour, "field:Density");
}

TEST_F(QuantityViews, BadValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--colour", "temperature", "r"},
       "astrolume: --colour takes speed, mass, distance or field:NAME, not 'temperature'"},
      {{"--colour", "field:", "r"},
       "astrolume: --colour takes speed, mass, distance or field:NAME, not 'field:'"},
      {{"--colour-map", "jet", "r"}, "astrolume: --colour-map takes viridis or magma, not 'jet'"},
      {{"--scale", "sqrt", "r"}, "astrolume: --scale takes log or linear, not 'sqrt'"},
      {{"--neighbours", "0", "r"},
       "astrolume: --neighbours takes a whole number from 1 to 4096, not '0'"},
      {{"--neighbours", "12x", "r"},
       "astrolume: --neighbours takes a whole number from 1 to 4096, not '12x'"},
      {{"--centre", "middle", "r"},
       "astrolume: --centre takes densest, com or origin, not 'middle'"},
      {{"--density=yes", "r"}, "astrolume: option '--density' takes no value"},
      {{"r", "--colour"}, "astrolume: option '--colour' needs a value"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, CommandLine::Action::usageError) << c.words.front();
    EXPECT_EQ(line.error, c.error);
  }
}

TEST_F(QuantityViews, KeysCycleSwitchAndRefit) {
  // V: speed, mass, distance, then the start-up colours again; each asks for a refit.
  const int expected[] = {kSpeedColours, kMassColours, kDistanceColours, kStartUpColours};
  for (int source : expected) {
    refitRange = 0;
    KeyRequests requests;
    carryOut(Command::colourSource, KeyStates{}, requests);
    EXPECT_EQ(colourSource, source);
    EXPECT_EQ(refitRange, 1);
  }
  // B: the other scale than the one in use, which is log for mass and linear for speed.
  EXPECT_EQ(scaleFor(kMassColours), ColourScale::log);
  EXPECT_EQ(scaleFor(kSpeedColours), ColourScale::linear);
  colourSource = kMassColours;
  KeyRequests requests;
  carryOut(Command::colourScale, KeyStates{}, requests);
  EXPECT_EQ(scaleFor(kMassColours), ColourScale::linear);
  carryOut(Command::colourScale, KeyStates{}, requests);
  EXPECT_EQ(scaleFor(kMassColours), ColourScale::log);
  EXPECT_EQ(scaleFor(kSpeedColours), ColourScale::log);  // an explicit choice holds for all
  refitRange = 0;
  carryOut(Command::refitColours, KeyStates{}, requests);
  EXPECT_EQ(refitRange, 1);
  carryOut(Command::densityPicture, KeyStates{}, requests);
  EXPECT_EQ(densityPicture, 1);
  carryOut(Command::densityPicture, KeyStates{}, requests);
  EXPECT_EQ(densityPicture, 0);
  // O: the chosen method and the origin, in turn.
  centreMethod = 2;
  carryOut(Command::centre, KeyStates{}, requests);
  EXPECT_EQ(centreOn, 1);
  EXPECT_EQ(centreMethod, 2);
  carryOut(Command::centre, KeyStates{}, requests);
  EXPECT_EQ(centreOn, 0);
}

TEST_F(QuantityViews, TheColourBarReadsTheRange) {
  const Overlay linear = colourBarFor("speed", {1.0f, 10.0f, ColourScale::linear}, false);
  ASSERT_EQ(linear.lines.size(), 4u);
  EXPECT_EQ(linear.lines[0].text, "speed");
  EXPECT_EQ(linear.lines[1].text, "10");
  EXPECT_EQ(linear.lines[2].text, "5.5");
  EXPECT_EQ(linear.lines[3].text, "1");
  const Overlay log = colourBarFor("mass", {1e-3f, 10.0f, ColourScale::log}, true);
  EXPECT_EQ(log.lines[0].text, "mass, log");
  EXPECT_EQ(log.lines[1].text, "10");
  EXPECT_EQ(log.lines[2].text, "0.1");
  EXPECT_EQ(log.lines[3].text, "0.001");
  // The labels go from the bottom of the bar (y 100) to its top (y 440), left of it.
  EXPECT_GT(log.lines[1].y, log.lines[2].y);
  EXPECT_GT(log.lines[2].y, log.lines[3].y);
  EXPECT_NEAR(log.lines[3].y, 100, 10);
  EXPECT_NEAR(log.lines[1].y, 440, 10);
  for (const HudLine& l : log.lines) EXPECT_LT(l.x, 770);
  // The bar itself: the map from bottom to top within x 770 to 785, y 100 to 440.
  ASSERT_GT(log.quads.size(), 10u);
  for (const PanelQuad& q : log.quads) {
    for (const glm::vec2& c : q.corners) {
      EXPECT_GE(c.x, 770);
      EXPECT_LE(c.x, 785);
      EXPECT_GE(c.y, 100);
      EXPECT_LE(c.y, 440);
    }
  }
  const glm::vec3 bottom = log.quads.front().colour, top = log.quads.back().colour;
  EXPECT_NEAR(glm::distance(bottom, colourMapAt(ColourMapName::magma, 0.0f)), 0, 0.03f);
  EXPECT_NEAR(glm::distance(top, colourMapAt(ColourMapName::magma, 1.0f)), 0, 0.03f);
  // Nothing coloured by a quantity: no bar.
  EXPECT_TRUE(colourBarOverlay().quads.empty());
  EXPECT_TRUE(colourBarOverlay().lines.empty());
}

}  // namespace
