// The colour bar at the right edge of the window, built as an overlay: the colour map,
// the quantity's name and the values at both ends and the middle.
#pragma once

#include "app/Overlays.h"
#include "data/ColourRange.h"

#include <string>

// The bar of what is shown: the quantity coloured by, or "log" and a capital sigma with
// the log10 surface densities in the density picture. Empty while neither is shown.
Overlay colourBarOverlay();
// The bar for a named range on a map (pure): the map from bottom (x 770 to 785, y 100) to
// top (y 440), the name above it, the values left of it; ", log" after the name on a log
// scale.
Overlay colourBarFor(const std::string& name, const ColourRange& range, bool magma);
