// The options of what the particles show, set on the viewer state at start-up.
#include "app/ViewOptions.h"

#include "app/CommandLine.h"
#include "app/ViewerState.h"

// Copies the options given onto the viewer's globals; an unmatched colour or centre, a negative
// magma or logScale, and neighbours of 0 or less leave theirs as they were.
void applyViewOptions(const CommandLine& line) {
  if (line.colour == "speed") colourSource = kSpeedColours;
  if (line.colour == "mass") colourSource = kMassColours;
  if (line.colour == "distance") colourSource = kDistanceColours;
  // Matches at the start only; "field:temp" leaves "temp" as the field.
  if (line.colour.rfind("field:", 0) == 0) {
    colourSource = kFieldColours;
    colourField = line.colour.substr(6);
  }
  if (line.magma >= 0) colourMapMagma = line.magma;
  if (line.logScale >= 0) colourScale = line.logScale;
  if (line.density) densityPicture = 1;
  if (line.neighbours > 0) neighbourCount = line.neighbours;
  if (line.centre == "densest" || line.centre == "com") {
    centreMethod = line.centre == "com" ? 2 : 1;
    centreOn = 1;
  }
}
