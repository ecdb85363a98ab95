// astrolume-sim: writes an N-body run folder for the Astrolume viewer.
#include "tools/sim/Options.h"
#include "tools/sim/Simulation.h"
#include "tools/sim/Stop.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

extern "C" void onStopSignal(int) { requestStop(); }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (parseOptions(argc, argv, options, error)) {
    case ParseOutcome::help: std::fputs(usageText().c_str(), stdout); return 0;
    case ParseOutcome::error:
      std::fprintf(stderr, "astrolume-sim: %s\nTry 'astrolume-sim --help'.\n", error.c_str());
      return 2;
    case ParseOutcome::run: break;
  }
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  try {
    return runSimulation(options);
  } catch (const std::exception& e) {
    // Caught here so that unwinding removes the unfinished run folder.
    std::fprintf(stderr, "astrolume-sim: %s\n", e.what());
    return 1;
  }
}
