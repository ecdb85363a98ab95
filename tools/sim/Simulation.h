// One whole run: initial conditions, integration, files, progress and summary.
#pragma once

#include "tools/sim/Options.h"

// Runs the simulation the options describe and writes its run folder (live: file by
// file as the run goes). Prints a
// progress bar on standard error (unless quiet), a summary on standard output and
// any failure as "astrolume-sim: <reason>" on standard error. Returns the exit
// status: 0 on success, 1 on a failure to write, 130 when stopped by requestStop.
int runSimulation(const Options& options);
