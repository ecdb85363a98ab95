// The options of what the particles show, brought into the viewer state: --colour,
// --colour-map, --scale, --density, --neighbours and --centre.
#pragma once

struct CommandLine;

// Sets what the options ask, as keys V, B, G and O would set it. Prints a line for a
// field the run does not have.
void applyViewOptions(const CommandLine& line);
