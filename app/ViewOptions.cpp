// The options of what the particles show, set on the viewer state at start-up.
#include "app/ViewOptions.h"

#include "app/CommandLine.h"
#include "app/ViewerState.h"

#include <cstdio>

void applyViewOptions(const CommandLine& line) {
  if (line.colour == "speed") colourSource = kSpeedColours;
  if (line.colour == "mass") colourSource = kMassColours;
  if (line.colour == "distance") colourSource = kDistanceColours;
  // CSV runs carry no named per-particle fields.
  if (line.colour.rfind("field:", 0) == 0)
    std::printf("astrolume: the run has no per-particle field %s; star colours are shown\n",
                line.colour.substr(6).c_str());
  if (line.magma >= 0) colourMapMagma = line.magma;
  if (line.logScale >= 0) colourScale = line.logScale;
  if (line.density) densityPicture = 1;
  if (line.neighbours > 0) neighbourCount = line.neighbours;
  if (line.centre == "densest" || line.centre == "com") {
    centreMethod = line.centre == "com" ? 2 : 1;
    centreOn = 1;
  }
}
