// The reset of the viewer state against the state the process starts with: every variable
// of the list of initial values, changed and reset, is back to its start value, and the
// computed ones take the values start-up gives them.
#include "app/ViewerState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The state as the process started, copied before any test runs.
struct StartValues {
#define X(type, name, ...) type name;
#include "app/ViewerStateValues.def"
#undef X
};
StartValues* start = nullptr;

class RecordStartValues : public ::testing::Environment {
 public:
  void SetUp() override {
    start = new StartValues;
#define X(type, name, ...) start->name = ::name;
#include "app/ViewerStateValues.def"
#undef X
  }
  void TearDown() override { delete start; }
};
::testing::Environment* const kRecordStartValues =
    ::testing::AddGlobalTestEnvironment(new RecordStartValues);

// A value other than the one given, of every type the state holds.
int changed(int v) { return v + 3; }
unsigned int changed(unsigned int v) { return v + 3; }
float changed(float v) { return v + 0.25f; }
double changed(double v) { return v + 0.25; }
bool changed(bool v) { return !v; }
glm::vec3 changed(const glm::vec3& v) { return v + glm::vec3(1.0f); }
// The reset frees the table, so the changed one is a block of its own.
EnergyRow* changed(EnergyRow*) { return static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow))); }
GlyphMap changed(GlyphMap map) {
  map['A'] = Glyph{7, glm::ivec2(1), glm::ivec2(1), 64};
  return map;
}
SnapshotProgress changed(SnapshotProgress progress) {
  progress.iteration += 3;
  progress.offset += 3;
  return progress;
}
KeyStates changed(KeyStates keys) {
  keys[32] = keys[32] ? 0 : 1;
  return keys;
}
std::string changed(const std::string& text) { return text + "x"; }
long long changed(long long v) { return v + 3; }
GadgetSeries changed(GadgetSeries series) {
  series.count += 3;
  series.folder += "x";
  return series;
}
GadgetReadOptions changed(GadgetReadOptions options) {
  options.maxParticles += 3;
  options.types[2] = !options.types[2];
  return options;
}
TableLayout changed(TableLayout layout) {
  layout.spaced = !layout.spaced;
  layout.keep[0] += 3;
  return layout;
}

template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}
bool same(const GlyphMap& a, const GlyphMap& b) { return a.size() == b.size(); }
bool same(const GadgetSeries& a, const GadgetSeries& b) {
  return a.folder == b.folder && a.name == b.name && a.count == b.count &&
         a.firstNumber == b.firstNumber;
}
bool same(const GadgetReadOptions& a, const GadgetReadOptions& b) {
  return a.types == b.types && a.maxParticles == b.maxParticles && a.stride == b.stride;
}
bool same(const TableLayout& a, const TableLayout& b) {
  return a.spaced == b.spaced && a.fields == b.fields && a.names == b.names &&
         std::equal(a.keep, a.keep + 3, b.keep);
}
bool same(const SnapshotProgress& a, const SnapshotProgress& b) {
  return a.iteration == b.iteration && a.offset == b.offset && a.sizeAtLastEnd == b.sizeAtLastEnd;
}

TEST(ViewerState, ResetPutsEveryVariableBackToTheValueTheProcessStartsWith) {
  ASSERT_NE(start, nullptr);
  resetViewerState();  // frees a table an earlier test left
#define X(type, name, ...) \
  name = changed(name);    \
  EXPECT_FALSE(same(name, start->name)) << #name " changed";
#include "app/ViewerStateValues.def"
#undef X

  resetViewerState();

  // Those start-up computes before the first frame: the reset computes them the same way.
  EXPECT_EQ(savedWindowWidth, 800u);
  EXPECT_EQ(savedWindowHeight, 600u);
  EXPECT_EQ(lastX, 400.0f);
  EXPECT_EQ(lastY, 300.0f);
  EXPECT_EQ(cameraPos, glm::vec3(0.0f, 0.0f, 3.0f));
  const std::string computed = " savedWindowWidth savedWindowHeight lastX lastY cameraPos ";
#define X(type, name, ...)                                 \
  if (computed.find(" " #name " ") == std::string::npos) { \
    EXPECT_TRUE(same(name, start->name)) << #name;         \
  }
#include "app/ViewerStateValues.def"
#undef X
  EXPECT_STREQ(dataFolder, "run") << "never written";
}

}  // namespace
