// The run's files brought into the viewer state: the paths of the folder in use, the
// start-up counts and their console lines, the energy table, and the snapshot shown with
// its census. The readers of data/ take arguments and return values; these calls hand them
// the state and print what they report.
#pragma once

#include <string>

#include "data/RunFolder.h"
#include "data/SnapshotCache.h"

// The folder in use: runFolder from the command line, else dataFolder (paths cut at 127
// characters, as its buffer holds).
RunFiles runFiles();
DataPath initialConditionsPath();
DataPath iterationPath(int iteration);
DataPath energyPath();
DataPath snapshotPath(int iteration);
// How the run's files are written: null for the strict format of run/ without arguments.
const TableLayout* layoutInUse();

// A shader or font file: "<assetFolder>/<relative>", or relative itself when no asset
// folder was found for a command-line run.
std::string assetPath(const char* relative);

// Fills the computed initial values of the viewer state: the counts with the scan of the
// run folder and its console output, a fresh energy table, then seedComputedState() and
// an empty glyph cache. Runs once, at the start of main.
void initViewerState();

// Particles in the run: rows of the initial-conditions file (countRows). Prints the count.
// When that file cannot be opened, prints the two missing-folder lines, waits for
// Enter and ends the process with status 0.
int countParticles();

// Iteration files 1..N that exist without a gap. Prints the count.
int countIterations();

// Fills energyRows from the energy file and sets energyRowCount; prints what is wrong.
void loadEnergyDiagnostics();

// Reads the energy file again for a run still being written and stores the rows the
// table lacks, from energyRowCount up to index iterationCount. Nothing is printed.
void reloadEnergyRows();

// The snapshot of currentIteration, kept from the last frame while its file is unchanged:
// prints its open or row error and sets snapshotRowCount.
KeptSnapshot loadShownSnapshot();

// Starts reading, in the background, the snapshot the next frames will likely show: the
// one after currentIteration, or the one before it after a step back. Its messages are
// printed when it is shown.
void prefetchNextSnapshot();

// Adds the census of the first `rows` positions to innerCount and outerCount, at the
// radii innerDistance and outerDistance.
void addCensus(const float* positions, int rows);
// The same for a snapshot shown, counted again only when its positions (read count),
// rows, the radii or the centre changed since the last call.
void addCensus(const KeptSnapshot& shown);

// Both of the above, as one frame takes them.
KeptSnapshot loadKeptSnapshot();

// Reads the snapshot of currentIteration afresh into positions (particleCount slots),
// adds its census, prints its open or row error, sets snapshotRowCount and returns the
// rows read.
int loadSnapshotInto(float* positions);

// A new block of particleCount positions filled by loadSnapshotInto; the caller frees
// it with std::free. Null, with snapshotRowCount 0, when memory ran out.
float* loadSnapshot();
