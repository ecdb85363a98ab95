// What the particles are, not only where: colour by a quantity with its colour bar, the
// surface-density picture and the centre that the view, the census and the rings follow
// (keys V B N G O and their options). The frame loop calls these around the particle draw.
#pragma once

#include "data/ColourRange.h"
#include "data/SnapshotCache.h"

#include <string>

// The name of a colour source as --colour names it ("speed", "mass", "distance", or the
// field's dataset); empty for the start-up colours.
const char* colourSourceName(int source);
// The colour bar's name for the current source: a field's dataset, "|name|" for the
// norm of a vector of three, "name[0]" for the first of other widths.
std::string colourLabel();
// Whether the source is on a log scale unless key B or --scale says otherwise.
bool logByDefault(int source);
// The scale in use for a source: colourScale when set, else its own.
ColourScale scaleFor(int source);

// Key V: the next colour source, back to the start-up colours after the last.
void cycleColourSource();
// Key B: the other scale for the current quantity (and the density picture); refits.
void switchColourScale();
// Key G: the density picture on or off.
void switchDensityPicture();
// Key O: between the chosen centre and the origin.
void switchCentre();

// Before the particle draw, with the snapshot shown: moves the centre and hands the
// particle draw the quantity to colour by. Does nothing (and costs nothing) while every
// one of the keys is as at start-up.
void prepareQuantities(const KeptSnapshot& shown);

// The density picture of the snapshot shown over the whole window. False, drawing
// nothing, unless the density picture is on.
bool drawDensityFrame(const KeptSnapshot& shown);

// The range the particles are coloured over, or null while nothing is coloured by a
// quantity (colour mode 0 only: C and P keep their own colours).
const ColourRange* shownColourRange();
// The surface-density range (scene units) of the density picture, or null while it is off.
const ColourRange* shownDensityRange();
