// The options of what the particles show, brought into the viewer state: --colour,
// --colour-map, --scale, --density, --neighbours and --centre.
#pragma once

struct CommandLine;

// Sets what the options ask, as keys V, B, G and O would set it. Whether the run has
// the field of --colour field:NAME is for colourFieldProblem (app/Hdf5Run.h) to say.
void applyViewOptions(const CommandLine& line);
