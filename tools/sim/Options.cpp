// Option parsing: "--name value" or "--name=value", every number checked in full.
#include "tools/sim/Options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long long kMaxParticles = 1000000;  // beyond this a direct-sum run never ends
constexpr long long kMaxSnapshots = 1000000;
constexpr long long kMaxSteps = 1000000;
constexpr long long kMaxThreads = 1024;

bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool parseSeed(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

bool parsePositiveReal(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0) return false;
  value = v;
  return true;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string formatReal(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

}  // namespace

ParseOutcome parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool hasValue = false;
    const std::size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") return ParseOutcome::help;
    if (name == "--force" || name == "--quiet") {
      if (hasValue) {
        error = name + " takes no value";
        return ParseOutcome::error;
      }
      (name == "--force" ? options.force : options.quiet) = true;
      continue;
    }
    // Whole-number options: name, field, range.
    struct IntegerOption {
      const char* name;
      int* field;
      long long low, high;
    };
    const IntegerOption integers[] = {
        {"--particles", &options.particles, 1, kMaxParticles},
        {"--snapshots", &options.snapshots, 0, kMaxSnapshots},
        {"--steps", &options.stepsPerSnapshot, 1, kMaxSteps},
        {"--threads", &options.threads, 0, kMaxThreads},
    };
    const IntegerOption* integer = nullptr;
    for (const IntegerOption& o : integers)
      if (name == o.name) integer = &o;
    static const char* const others[] = {"--dt", "--softening", "--scene", "--seed", "--output"};
    bool known = integer != nullptr;
    for (const char* o : others) known = known || name == o;
    if (!known) {
      error = "unknown option " + quoted(argv[i]);
      return ParseOutcome::error;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return ParseOutcome::error;
      }
      value = argv[++i];
    }
    bool ok = true;
    std::string expected;
    if (integer) {
      expected = "a whole number from " + std::to_string(integer->low) + " to " +
                 std::to_string(integer->high);
      long long v = 0;
      ok = parseInteger(value, integer->low, integer->high, v);
      if (ok) *integer->field = static_cast<int>(v);
    } else if (name == "--dt" || name == "--softening") {
      expected = "a positive number";
      ok = parsePositiveReal(value, name == "--dt" ? options.dt : options.softening);
    } else if (name == "--seed") {
      expected = "a whole number from 0 to 18446744073709551615";
      ok = parseSeed(value, options.seed);
    } else if (name == "--scene") {
      expected = "plummer or collision";
      ok = value == "plummer" || value == "collision";
      if (ok) options.scene = value == "plummer" ? Scene::plummer : Scene::collision;
    } else {  // --output
      expected = "a folder name";
      ok = !value.empty();
      if (ok) options.output = value;
    }
    if (!ok) {
      error = name + " needs " + expected + ", not " + quoted(value);
      return ParseOutcome::error;
    }
  }
  if (options.scene == Scene::collision && options.particles < 2) {
    error = "--scene collision needs at least 2 particles";
    return ParseOutcome::error;
  }
  return ParseOutcome::run;
}

std::string usageText() {
  const Options d;
  return "Usage: astrolume-sim [options]\n"
         "Runs a direct-summation N-body simulation (G = 1, Henon units: total mass 1,\n"
         "virial radius 1) with a kick-drift-kick leapfrog and writes a run folder for\n"
         "the Astrolume viewer: initial_conditions.csv, iteration_1.csv ... and\n"
         "energy_diagnostics.csv (kinetic, potential, total per snapshot).\n"
         "\n"
         "  --particles N    bodies in the scene (default " +
         std::to_string(d.particles) +
         ")\n"
         "  --snapshots K    iteration files after the initial conditions (default " +
         std::to_string(d.snapshots) +
         ")\n"
         "  --steps S        leapfrog steps between two files (default " +
         std::to_string(d.stepsPerSnapshot) +
         ")\n"
         "  --dt T           step length (default " +
         formatReal(d.dt) +
         ")\n"
         "  --softening E    Plummer softening length (default " +
         formatReal(d.softening) +
         ")\n"
         "  --scene NAME     plummer: one cluster in equilibrium; collision: two clusters\n"
         "                   that fall together and merge (default collision)\n"
         "  --seed S         random seed; the same seed gives the same files (default " +
         std::to_string(d.seed) +
         ")\n"
         "  --output DIR     run folder to write (default " +
         d.output +
         ")\n"
         "  --force          replace DIR if it holds an earlier run\n"
         "  --threads T      worker threads, 0 for one per core (default 0); the files\n"
         "                   do not depend on it\n"
         "  --quiet          no progress bar on standard error\n"
         "  --help           this text\n";
}
