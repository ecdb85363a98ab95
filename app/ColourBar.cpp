// The colour bar: the map in thin slices from the bottom of the bar to its top, and its
// labels, in the fixed start-up text space.
#include "app/ColourBar.h"

#include "app/Quantities.h"
#include "app/ViewerState.h"
#include "render/ColourMap.h"
#include "render/Text.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kBarSlices = 85;  // quads of the bar, 4 units each
constexpr float kBarLeft = 770, kBarRight = 785, kBarBottom = 100, kBarTop = 440;
constexpr float kLabelX = 712;  // values, left of the bar
constexpr float kNameY = 456;   // the quantity's name, above it
const glm::vec3 kLabelGrey(0.8f, 0.8f, 0.8f);

std::string label(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

Overlay colourBarFor(const std::string& name, const ColourRange& range, bool magma) {
  Overlay bar;
  const ColourMapName map = magma ? ColourMapName::magma : ColourMapName::viridis;
  const float step = (kBarTop - kBarBottom) / kBarSlices;
  for (int i = 0; i < kBarSlices; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / kBarSlices;
    const float y0 = kBarBottom + step * static_cast<float>(i);
    bar.quads.push_back(panelRectangle(kBarLeft, y0, kBarRight, y0 + step, colourMapAt(map, t)));
  }
  const bool log = range.scale == ColourScale::log;
  bar.lines.push_back({log ? name + ", log" : name, kLabelX, kNameY, kLabelGrey});
  bar.lines.push_back({label(rangeValueAt(range, 1.0f)), kLabelX, kBarTop - 4, kLabelGrey});
  bar.lines.push_back(
      {label(rangeValueAt(range, 0.5f)), kLabelX, 0.5f * (kBarTop + kBarBottom) - 4, kLabelGrey});
  bar.lines.push_back({label(rangeValueAt(range, 0.0f)), kLabelX, kBarBottom - 4, kLabelGrey});
  return bar;
}

Overlay colourBarOverlay() {
  if (const ColourRange* density = shownDensityRange()) {
    const ColourRange logs{std::log10(density->low), std::log10(density->high),
                           ColourScale::linear};
    return colourBarFor(std::string("log ") + kSigmaCode, logs, colourMapMagma == 1);
  }
  if (const ColourRange* range = shownColourRange())
    return colourBarFor(colourLabel(), *range, colourMapMagma == 1);
  return Overlay();
}
