// Command-line options of astrolume-sim.
#pragma once

#include "tools/sim/InitialConditions.h"

#include <cstdint>
#include <string>

struct Options {
  int particles = 3000;      // bodies in the scene
  int snapshots = 300;       // iteration files written after the initial conditions
  int stepsPerSnapshot = 5;  // leapfrog steps between two files
  double dt = 0.008;         // step length, Hénon time units
  double softening = 0.02;   // Plummer softening length, Hénon length units
  Scene scene = Scene::collision;
  std::uint64_t seed = 1;
  std::string output = "run";  // folder written (replaced with --force)
  int threads = 0;             // 0: one per hardware thread
  bool force = false;          // replace an existing run folder
  bool quiet = false;          // no progress bar
  bool live = false;           // publish each snapshot as it is made, not the run at the end
  bool hdf5 = false;           // --format hdf5: snapshot_<NNN>.hdf5 files, GADGET layout
};

enum class ParseOutcome { run, help, error };

// Reads argv into options; on error, error holds a one-line reason.
ParseOutcome parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text, the defaults filled in.
std::string usageText();
