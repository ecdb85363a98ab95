// The help and energy-plot overlays as data (shapes and text lines), and their drawing.
#include "app/Overlays.h"

#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Gl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const glm::vec3 kPanelDark(0.02f, 0.03f, 0.08f);
constexpr float kPanelOpacity = 0.8f;  // the scene stays faintly visible behind
const glm::vec3 kTitleWhite(1.0f, 1.0f, 1.0f);
const glm::vec3 kKeyYellow(1.0f, 0.85f, 0.4f);
const glm::vec3 kTextGrey(0.9f, 0.9f, 0.9f);
const glm::vec3 kAxisGrey(0.35f, 0.35f, 0.4f);
const glm::vec3 kCurveCyan(0.3f, 0.9f, 1.0f);
const glm::vec3 kMarkerYellow(1.0f, 0.85f, 0.2f);

// Help: readable at 800 x 600, so larger than the HUD's 0.2.
constexpr float kHelpScale = 0.3f;
// Below the notices, left of the energy plot.
constexpr float kHelpLeft = 40, kHelpRight = 548, kHelpTop = 560;
constexpr float kHelpKeyX = 55, kHelpActionX = 200;
// Distances measured downward from the panel's top, since y grows upward in text space.
constexpr float kHelpTitleDrop = 28, kHelpFirstRowDrop = 24, kHelpRowStep = 17,
                kHelpBottomMargin = 14, kHelpLowestEdge = 4;

// Energy plot panel, top right, and the curve's area inside it.
constexpr float kPlotLeft = 555, kPlotRight = 795, kPlotBottom = 465, kPlotTop = 595;
// 220 units wide, so plotRuns draws up to 440 values one by one and reduces longer runs to
// columns.
constexpr PlotArea kCurveArea = {565, 475, 785, 558};
constexpr float kCurveWidth = 1.2f, kMarkerWidth = 1.5f, kDotSize = 3.5f;

// Marks a missing value. NaN compares unequal even to itself, so every test for it goes through
// std::isnan.
const float kNoValue = std::numeric_limits<float>::quiet_NaN();

// A single value sits in the middle of the area, which also avoids dividing by count - 1 = 0. In
// kCurveArea, index 5 of 11 gives 565 + 220 * 5 / 10 = 675.
float indexX(const PlotArea& area, size_t index, size_t count) {
  if (count < 2) return 0.5f * (area.x0 + area.x1);
  return area.x0 + (area.x1 - area.x0) * static_cast<float>(index) / static_cast<float>(count - 1);
}

// A range of 0 is replaced by 1, so a curve without any change lies on the middle line instead of
// dividing by zero. In kCurveArea the middle is 516.5, and a value equal to the range reaches the
// top edge, 558.
float valueY(const PlotArea& area, float value, float range) {
  const float middle = 0.5f * (area.y0 + area.y1);
  return middle + 0.5f * (area.y1 - area.y0) * value / (range > 0.0f ? range : 1.0f);
}

// Adds a point to the open run, or closes the run at a gap.
void extend(std::vector<std::vector<PlotPoint>>& runs, bool& open, float value, PlotPoint point) {
  if (std::isnan(value)) {
    open = false;
    return;
  }
  // A run is created only once a valid value arrives, so gaps in a row or at either end leave no
  // empty runs.
  if (!open) runs.emplace_back();
  open = true;
  runs.back().push_back(point);
}

// Takes a fraction, not a percentage: 0.0123 becomes "1.23 %".
std::string percentText(float fraction) {
  char text[64];
  std::snprintf(text, sizeof text, "max |dE|/|E0|: %.3g %%", 100.0 * static_cast<double>(fraction));
  return text;
}

}  // namespace

Overlay helpOverlay() {
  Overlay overlay;
  overlay.textScale = kHelpScale;
  const std::vector<HelpRow>& rows = helpRows();
  const float titleY = kHelpTop - kHelpTitleDrop;
  const float firstRowY = titleY - kHelpFirstRowDrop;
  // Rows close up when there are too many for the full step above the window's bottom.
  const float room = firstRowY - kHelpBottomMargin - kHelpLowestEdge;
  // The first row is at 508, which leaves room for 490 units. Up to 29 rows keep the full step (28
  // * 17 = 476); 31 rows close up to 490 / 30, about 16.3. A single row has no gap to divide by.
  const float step = rows.size() > 1
                         ? std::min(kHelpRowStep, room / static_cast<float>(rows.size() - 1))
                         : kHelpRowStep;
  const float lastRowY = firstRowY - step * static_cast<float>(rows.size() - 1);
  overlay.quads.push_back(panelRectangle(kHelpLeft, lastRowY - kHelpBottomMargin, kHelpRight,
                                         kHelpTop, kPanelDark, kPanelOpacity));
  overlay.lines.push_back({"Keys", kHelpKeyX, titleY, kTitleWhite});
  float y = firstRowY;
  for (const HelpRow& row : rows) {
    overlay.lines.push_back({row.key, kHelpKeyX, y, kKeyYellow});
    overlay.lines.push_back({row.action, kHelpActionX, y, kTextGrey});
    y -= step;
  }
  return overlay;
}

// The result has iterationCount + 1 entries whatever the file supplied, so an index into it is a
// snapshot number and the marker can use currentIteration directly.
std::vector<float> energyChanges() {
  const int count = std::max(iterationCount, 0) + 1;
  std::vector<float> changes(static_cast<size_t>(count), kNoValue);
  // Rows past iterationCount are ignored, and without a table none count as supplied.
  const int supplied = energyRows == nullptr ? 0 : std::min(energyRowCount, count);
  if (supplied < 1) return changes;
  const double first = energyRows[0].z;
  if (!std::isfinite(first) || first == 0.0) return changes;
  for (int i = 0; i < supplied; ++i) {
    // Dividing by the magnitude keeps the sign of the change when the energy is negative: from -2
    // to -1.9 is +0.05, a rise.
    const double change = (static_cast<double>(energyRows[i].z) - first) / std::fabs(first);
    if (std::isfinite(change)) changes[static_cast<size_t>(i)] = static_cast<float>(change);
  }
  return changes;
}

float largestChange(const std::vector<float>& changes) {
  float largest = 0.0f;
  for (float change : changes)
    if (!std::isnan(change)) largest = std::max(largest, std::fabs(change));
  return largest;
}

std::vector<std::vector<PlotPoint>> plotRuns(const std::vector<float>& changes,
                                             const PlotArea& area, float range) {
  std::vector<std::vector<PlotPoint>> runs;
  bool open = false;
  const size_t count = changes.size();
  const size_t columns = static_cast<size_t>(std::max(1.0f, area.x1 - area.x0));
  // Two points a column is what the reduction below produces, so up to that count it would save
  // nothing.
  if (count <= 2 * columns) {
    for (size_t i = 0; i < count; ++i)
      extend(runs, open, changes[i], {indexX(area, i, count), valueY(area, changes[i], range)});
    return runs;
  }
  // Too many values for the width: each column's extremes, so no spike is lost.
  for (size_t column = 0; column < columns; ++column) {
    // Each column ends where the next begins, so every index falls in exactly one. With 1000
    // values in 220 columns, the first takes 0 to 3 and the second 4 to 8.
    const size_t begin = column * count / columns, end = (column + 1) * count / columns;
    float low = kNoValue, high = kNoValue;
    for (size_t i = begin; i < end; ++i) {
      if (std::isnan(changes[i])) continue;
      // The first valid value replaces the NaN start; later ones are compared with it.
      low = std::isnan(low) ? changes[i] : std::min(low, changes[i]);
      high = std::isnan(high) ? changes[i] : std::max(high, changes[i]);
    }
    const float x = area.x0 + (area.x1 - area.x0) * (static_cast<float>(column) + 0.5f) /
                                  static_cast<float>(columns);
    // Low and high are either both valid or both NaN. Valid ones share one x and form a vertical
    // stroke, joined to the next column's low; NaN closes the run.
    extend(runs, open, low, {x, valueY(area, low, range)});
    extend(runs, open, high, {x, valueY(area, high, range)});
  }
  return runs;
}

Overlay energyPlotOverlay() {
  Overlay overlay;
  const PlotArea& area = kCurveArea;
  overlay.quads.push_back(
      panelRectangle(kPlotLeft, kPlotBottom, kPlotRight, kPlotTop, kPanelDark, kPanelOpacity));
  const float middle = 0.5f * (area.y0 + area.y1);
  // The line of zero change, one unit thick, at the height valueY gives the value 0.
  overlay.quads.push_back(
      panelRectangle(area.x0, middle - 0.5f, area.x1, middle + 0.5f, kAxisGrey));
  overlay.lines.push_back({"Total energy change", area.x0, kPlotTop - 14, kTitleWhite});

  const std::vector<float> changes = energyChanges();
  const float range = largestChange(changes);
  // A range of 0 can mean a constant energy or no valid value at all; this tells them apart, so
  // that only the second shows n/a.
  const bool any =
      std::any_of(changes.begin(), changes.end(), [](float c) { return !std::isnan(c); });
  overlay.lines.push_back(
      {any ? percentText(range) : "max |dE|/|E0|: n/a", area.x0, kPlotTop - 26, kTextGrey});
  for (const std::vector<PlotPoint>& run : plotRuns(changes, area, range)) {
    // A lone value between gaps has no neighbour, so the loop below adds nothing for it. It gets a
    // segment whose two ends coincide.
    if (run.size() == 1) {
      overlay.quads.push_back(
          panelSegment({run[0].x, run[0].y}, {run[0].x, run[0].y}, kCurveWidth, kCurveCyan));
    }
    for (size_t i = 1; i < run.size(); ++i) {
      overlay.quads.push_back(panelSegment({run[i - 1].x, run[i - 1].y}, {run[i].x, run[i].y},
                                           kCurveWidth, kCurveCyan));
    }
  }

  // The sign is tested before the cast, because a negative number would turn into a huge index.
  if (currentIteration >= 0 && static_cast<size_t>(currentIteration) < changes.size()) {
    const size_t index = static_cast<size_t>(currentIteration);
    const float x = indexX(area, index, changes.size());
    overlay.quads.push_back(panelRectangle(x - 0.5f * kMarkerWidth, area.y0,
                                           x + 0.5f * kMarkerWidth, area.y1, kMarkerYellow, 0.6f));
    // At a snapshot without a value the vertical marker still shows the position, but there is no
    // height for a dot.
    if (!std::isnan(changes[index])) {
      const float y = valueY(area, changes[index], range);
      overlay.quads.push_back(
          panelRectangle(x - kDotSize, y - kDotSize, x + kDotSize, y + kDotSize, kMarkerYellow));
    }
  }
  return overlay;
}

// Depth testing is on when this returns, whatever it was before. The shapes go first because text
// drawn before its panel would be covered.
void drawOverlay(Shader& textShader, const Overlay& overlay) {
  // Over the scene: the stars drawn this frame must not hide a panel.
  glDisable(GL_DEPTH_TEST);
  drawPanelQuads(textShader, overlay.quads);
  std::vector<TextRun> runs;
  for (const HudLine& line : overlay.lines)
    runs.push_back({line.text, line.x, line.y, line.colour});
  renderTextBatch(textShader, runs, overlay.textScale);
  glEnable(GL_DEPTH_TEST);
}

void drawOverlays(Shader& textShader) {
  if (showHelp == 0 && showEnergyPlot == 0) return;
  if (showEnergyPlot == 1) drawOverlay(textShader, energyPlotOverlay());
  if (showHelp == 1) drawOverlay(textShader, helpOverlay());  // help on top
}
