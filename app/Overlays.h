// The help overlay (key H) and the energy plot (key E), built as data from the viewer
// state by pure functions and drawn over the scene at the end of the frame.
#pragma once

#include "app/Commands.h"
#include "app/Hud.h"
#include "render/Panel.h"

#include <string>
#include <vector>

class Shader;

// Shapes first, then text over them, all in the fixed start-up text space.
struct Overlay {
  std::vector<PanelQuad> quads;
  std::vector<HudLine> lines;
  float textScale = kHudScale;
};

// Every key of the command table and what it does, on a dark translucent panel, in larger text than
// the HUD.
Overlay helpOverlay();

// (E(i) - E(0)) / |E(0)| of the total energy (column 3) for i = 0 .. iterationCount.
// NaN where the file supplied no row, where a value is not finite, and everywhere
// when E(0) is missing, zero or not finite.
std::vector<float> energyChanges();

struct PlotPoint {
  float x, y;
};
// The rectangle the curve is drawn in.
struct PlotArea {
  float x0, y0, x1, y1;
};
// The curve as polylines in the area: a gap (NaN) ends one and the next valid value
// starts another. Index i lies at x0 + (x1 - x0) * i / (n - 1); the value v at the
// middle height plus v / range of half the height. With more values than twice the
// area's width in units, each unit column holds the least and the largest value of its
// indices, and a column without a valid value is a gap.
std::vector<std::vector<PlotPoint>> plotRuns(const std::vector<float>& changes,
                                             const PlotArea& area, float range);
// The largest |change| among the valid values; 0 when there is none.
float largestChange(const std::vector<float>& changes);

// The panel at the top right: the curve, a marker at currentIteration and the largest
// |change| as a percentage. Reads energyRows only: no file.
Overlay energyPlotOverlay();

// Draws the overlays that are switched on, over the scene.
void drawOverlays(Shader& textShader);
// Draws one overlay over the scene: its shapes, then its text.
void drawOverlay(Shader& textShader, const Overlay& overlay);
