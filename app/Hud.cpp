// The HUD's lines built from the viewer state as data, and drawn with renderText.
// Strings are built anew every frame; the HUD keeps no state of its own.
#include "app/Hud.h"

#include "app/FileNotices.h"
#include "app/Hdf5Run.h"
#include "app/Interpolation.h"
#include "app/Pacing.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "data/hdf5/GadgetCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

const glm::vec3 kTextGrey(0.9f, 0.9f, 0.9f);
const glm::vec3 kInnerKey(0.0f, 1.0f, 0.0f);  // colour of the inner marker ring
const glm::vec3 kOuterKey(1.0f, 0.0f, 0.0f);  // colour of the outer marker ring
const glm::vec3 kEndOfDataRed(1.0f, 0.0f, 0.0f);
const glm::vec3 kSlowMotionViolet(0.9f, 0.0f, 1.0f);
const glm::vec3 kRateBlue(0.4f, 0.8f, 1.0f);
const glm::vec3 kFollowBlue(0.3f, 0.8f, 1.0f);
const glm::vec3 kInterpolationGreen(0.5f, 1.0f, 0.6f);
const glm::vec3 kFileNoticeYellow(1.0f, 0.85f, 0.3f);
constexpr float kNoticeLineStep = 10.0f;  // text units between two notice lines

std::string integer(int value) { return std::to_string(value); }

// "Energy: a , b , c" for the current iteration, or "Energy: n/a" when the table
// holds no row from the file at that index.
std::string energyText() {
  if (energyRows == nullptr || currentIteration < 0 || currentIteration >= energyRowCount)
    return "Energy: n/a";
  const EnergyRow& row = energyRows[currentIteration];
  return "Energy: " + sixDecimal(row.x) + " , " + sixDecimal(row.y) + " , " + sixDecimal(row.z);
}

// While a run is followed its end is only where the writer has got to, so the
// follow notice takes the end-of-data notice's place; slow motion goes below it.
std::vector<HudLine> followNoticeLines() {
  std::string text = "Following the run";
  if (currentIteration >= iterationCount)
    text += " - waiting for iteration " + integer(iterationCount + 1);
  std::vector<HudLine> lines = {{text, 5, 580, kFollowBlue}};
  if (slowMotion > 0) lines.push_back({"Slowmotion", 5, 580 - kNoticeLineStep, kSlowMotionViolet});
  return lines;
}

void drawLines(Shader& textShader, const std::vector<HudLine>& lines) {
  for (const HudLine& line : lines)
    renderText(textShader, line.text, line.x, line.y, kHudScale, line.colour);
}

// Names and HUD colours of the six types: gas, dark matter, stars and black holes clearly
// apart (the particle program colours them the same).
struct TypeLook {
  const char* name;
  glm::vec3 colour;
};
const TypeLook kTypeLooks[kParticleTypes] = {
    {"Gas", {1.0f, 0.45f, 0.3f}},        {"Dark matter", {0.45f, 0.6f, 1.0f}},
    {"Boundary 2", {0.6f, 0.6f, 0.65f}}, {"Boundary 3", {0.6f, 0.6f, 0.65f}},
    {"Stars", {1.0f, 0.92f, 0.5f}},      {"Black holes", {0.3f, 1.0f, 0.4f}},
};
constexpr float kColumnX = 640.0f;  // text units: the right-hand column of the HUD
constexpr float kLineStep = 10.0f;

std::string shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string sixDecimal(float value) {
  char text[64];  // the largest float takes 39 digits, a sign and ".000000"
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

std::string radiusText(float radius) { return sixDecimal(radius).substr(0, 4); }

int frameRate(double frameSeconds) {
  if (frameSeconds == 0.0 || std::isnan(frameSeconds)) return 0;  // no frame measured yet
  const double perSecond = 1.0 / frameSeconds;
  // Truncating a double outside the int range is undefined: clamp first.
  if (perSecond >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (perSecond <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(perSecond);
}

bool hudBlockShown() { return showInfo == 1 && modeP == 0; }

std::vector<HudLine> hudBlockLines() {
  std::vector<HudLine> lines;
  // A recorded frame's rate says nothing about the movie.
  if (recordingFrames == 0)
    lines.push_back({"FPS: " + integer(frameRate(deltaTime)), 5, 590, kTextGrey});
  if (playing == 0) {
    if (markedCount > 0) lines.push_back({"Marked: " + integer(markedCount), 5, 65, kTextGrey});
    lines.push_back({"Iterations: " + integer(iterationCount), 5, 55, kTextGrey});
    lines.push_back({"Particles:   " + integer(particleCount), 5, 45, kTextGrey});
  }
  lines.push_back({"==>", 5, 35, kInnerKey});
  lines.push_back(
      {"Distance < " + radiusText(innerDistance) + ": " + integer(innerCount), 20, 35, kTextGrey});
  lines.push_back({"==>", 5, 25, kOuterKey});
  lines.push_back(
      {"Distance > " + radiusText(outerDistance) + ": " + integer(outerCount), 20, 25, kTextGrey});
  lines.push_back({energyText(), 5, 15, kTextGrey});
  lines.push_back({"Iteration: " + integer(currentIteration), 5, 5, kTextGrey});
  for (HudLine& line : hdf5HudLines()) lines.push_back(std::move(line));
  if (centreOn == 1)
    lines.push_back(
        {centreMethod == 2 ? "Centre: centre of mass" : "Centre: densest", 5, 75, kTextGrey});
  return lines;
}

std::vector<HudLine> noticeLines() {
  std::vector<HudLine> lines;
  float rateY = 570;
  if (followRun == 1) {
    lines = followNoticeLines();
    rateY = 580 - kNoticeLineStep * static_cast<float>(lines.size());
  } else if (endOfData == 1) {
    lines.push_back({"End of data reached - press R to reset", 5, 580, kEndOfDataRed});
  } else if (slowMotion > 0) {
    lines.push_back({"Slowmotion", 5, 580, kSlowMotionViolet});
  }
  const std::string rate = rateNoticeText();
  if (!rate.empty()) lines.push_back({rate, 5, rateY, kRateBlue});
  const std::string interpolated = interpolationNoticeText();
  if (!interpolated.empty()) {
    const float y = lines.empty() ? 580 : std::min(580.0f, lines.back().y - kNoticeLineStep);
    lines.push_back({interpolated, 5, y, kInterpolationGreen});
  }
  // The messages about the run's files (with a RUN_FOLDER only), below the others.
  float fileY = rateY;
  for (const HudLine& line : lines) fileY = std::min(fileY, line.y - kNoticeLineStep);
  for (const std::string& text : fileNoticeTexts()) {
    lines.push_back({text, 5, fileY, kFileNoticeYellow});
    fileY -= kNoticeLineStep;
  }
  return lines;
}

void drawHud(Shader& textShader) { drawLines(textShader, hudBlockLines()); }

void drawNotices(Shader& textShader) { drawLines(textShader, noticeLines()); }

std::vector<HudLine> hdf5HudLines() {
  std::vector<HudLine> lines;
  if (hdf5Run == 0) return lines;
  const SnapshotData& s = keptGadgetSnapshot();
  float y = 5.0f;
  for (int t = kParticleTypes - 1; t >= 0; --t) {
    if (!hdf5Options.types[t] || s.typeTotals[t] == 0) continue;
    lines.push_back({std::string(kTypeLooks[t].name) + ": " + std::to_string(s.typeTotals[t]),
                     kColumnX, y, kTypeLooks[t].colour});
    y += kLineStep;
  }
  if (s.stride > 1) {
    lines.push_back({"1 in " + std::to_string(s.stride) + " shown", kColumnX, y, kTextGrey});
    y += kLineStep;
  }
  if (s.hasRedshift) {
    lines.push_back({"Redshift: " + shortest(s.redshift), kColumnX, y, kTextGrey});
    y += kLineStep;
  }
  if (s.hasTime) lines.push_back({"Time: " + shortest(s.time), kColumnX, y, kTextGrey});
  return lines;
}
