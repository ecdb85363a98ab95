// Option parsing with getopt_long: "--name value" or "--name=value" (or a unique
// prefix of the name), every number checked in full.
#include "tools/sim/Options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the command line into an Options value and builds the help text. parseOptions walks the
// arguments with getopt_long, and each value passes a check or a parser that writes its field only
// on success; the first bad one ends the parse with a message. Checks that involve two options
// wait until the loop is over, since options may come in either order. Fields set before an error
// or --help keep their new values, so the caller should use the options only when the outcome is
// run.
constexpr long long kMaxParticles = 1000000;  // beyond this a direct-sum run never ends
constexpr long long kMaxSnapshots = 1000000;
constexpr long long kMaxSteps = 1000000;
// The low bound for threads is 0, not 1, because 0 asks for one per core.
constexpr long long kMaxThreads = 1024;

// Empty text is refused first because strtoll would return 0 for it with end at the terminator,
// which passes wherever 0 is in range. The test of end rejects "12x", errno catches values too
// large for long long, and "-5" parses but falls below low. On failure value is left as it was.
bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

// The first character must be a digit because strtoull accepts a minus sign and wraps: "-1" would
// become 18446744073709551615. One more than that maximum sets errno and is refused.
bool parseSeed(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

// strtod also reads "inf" and "nan", which isfinite turns away; "1e999" overflows and sets errno.
// Zero is refused along with negative numbers.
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

// %g drops trailing zeros, so the default step reads 0.008 where std::to_string would give
// 0.008000.
std::string formatReal(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

}  // namespace

// A repeated option overwrites the earlier one, so the last wins. --help returns at once and
// leaves later arguments unread, but an error before it is reported first.
ParseOutcome parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // The first four codes must stay consecutive and in the order of the integers table below, which
  // is indexed by code. The values must also keep clear of '?' and ':', which getopt_long returns
  // for errors. Giving kHelp the value 'h' lets -h and --help share one case.
  enum : int {
    kParticles = 1,
    kSnapshots,
    kSteps,
    kThreads,
    kDt,
    kSoftening,
    kScene,
    kSeed,
    kOutput,
    kForce,
    kQuiet,
    kLive,
    kFormat,
    kHelp = 'h'
  };
  // With a null flag pointer getopt_long returns the last member as its code. The all-zero row
  // marks the end of the table and must stay last.
  static const option longOptions[] = {
      {"particles", required_argument, nullptr, kParticles},
      {"snapshots", required_argument, nullptr, kSnapshots},
      {"steps", required_argument, nullptr, kSteps},
      {"threads", required_argument, nullptr, kThreads},
      {"dt", required_argument, nullptr, kDt},
      {"softening", required_argument, nullptr, kSoftening},
      {"scene", required_argument, nullptr, kScene},
      {"seed", required_argument, nullptr, kSeed},
      {"output", required_argument, nullptr, kOutput},
      {"force", no_argument, nullptr, kForce},
      {"quiet", no_argument, nullptr, kQuiet},
      {"live", no_argument, nullptr, kLive},
      {"format", required_argument, nullptr, kFormat},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  // Whole-number options: field and range.
  struct IntegerOption {
    // Points into the caller's Options, so storing through it sets the option itself.
    int* field;
    long long low, high;
  };
  // Row code - kParticles belongs to that code: kSteps is 3, so it picks row 2, stepsPerSnapshot.
  const IntegerOption integers[] = {
      {&options.particles, 1, kMaxParticles},
      {&options.snapshots, 0, kMaxSnapshots},
      {&options.stepsPerSnapshot, 1, kMaxSteps},
      {&options.threads, 0, kMaxThreads},
  };
  // getopt_long keeps its place in globals: start afresh, report nothing itself, and
  // stop at the first operand so that it is named as the unknown option it is.
  optind = 0;
  opterr = 0;
  // getopt_long wants char* const*, but with the leading '+' it does not reorder the arguments, so
  // the caller's array stays as it was.
  char** args = const_cast<char**>(argv);
  for (;;) {
    int index = -1;
    // The ':' after '+' makes a missing value come back as ':' instead of '?', so the two errors
    // get different messages.
    const int code = getopt_long(argc, args, "+:h", longOptions, &index);
    if (code == -1) break;
    const std::string used = argv[optind - 1];
    // The index stays -1 for the short -h, hence the guard. For "--dt 0.01" used holds "0.01" by
    // now, so messages about a bad value need this name, which is complete even if only a prefix
    // was typed.
    const std::string name = "--" + std::string(index >= 0 ? longOptions[index].name : "");
    if (code == '?') {
      // A known long option given a value it does not take is named by optopt.
      const std::size_t equals = used.find('=');
      // "--quiet=1" sets optopt to kQuiet and gives "--quiet takes no value"; "--foo=1" leaves
      // optopt at 0 and is reported as unknown.
      if (optopt != 0 && used.rfind("--", 0) == 0 && equals != std::string::npos)
        error = used.substr(0, equals) + " takes no value";
      else
        error = "unknown option " + quoted(used);
      return ParseOutcome::error;
    }
    if (code == ':') {
      error = used + " needs a value";
      return ParseOutcome::error;
    }
    // optarg is null for options without a value, and a std::string must not be built from a null
    // pointer.
    const std::string value = optarg ? optarg : "";
    bool ok = true;
    std::string expected;
    switch (code) {
      case kHelp: return ParseOutcome::help;
      // continue goes on with the outer loop, past the check of ok, as a flag has no value to
      // judge.
      case kForce: options.force = true; continue;
      case kQuiet: options.quiet = true; continue;
      case kLive: options.live = true; continue;
      case kParticles:
      case kSnapshots:
      case kSteps:
      case kThreads: {
        const IntegerOption& integer = integers[code - kParticles];
        expected = "a whole number from " + std::to_string(integer.low) + " to " +
                   std::to_string(integer.high);
        long long v = 0;
        ok = parseInteger(value, integer.low, integer.high, v);
        // The cast loses nothing, as the highest limit is 1000000.
        if (ok) *integer.field = static_cast<int>(v);
        break;
      }
      case kDt:
      case kSoftening:
        expected = "a positive number";
        ok = parsePositiveReal(value, code == kDt ? options.dt : options.softening);
        break;
      case kSeed:
        expected = "a whole number from 0 to 18446744073709551615";
        ok = parseSeed(value, options.seed);
        break;
      case kFormat:
        expected = "csv or hdf5";
        ok = value == "csv" || value == "hdf5";
        // Assigned both ways, so a later --format csv undoes an earlier hdf5.
        if (ok) options.hdf5 = value == "hdf5";
        break;
      case kScene:
        expected = "plummer or collision";
        ok = value == "plummer" || value == "collision";
        if (ok) options.scene = value == "plummer" ? Scene::plummer : Scene::collision;
        break;
      default:  // kOutput
        expected = "a folder name";
        // Only an empty name is refused here; RunWriter decides whether the path can be used.
        ok = !value.empty();
        if (ok) options.output = value;
        break;
    }
    if (!ok) {
      error = name + " needs " + expected + ", not " + quoted(value);
      return ParseOutcome::error;
    }
  }
  // Parsing stopped at an operand, or "--" ended the options with something still behind it.
  if (optind < argc) {
    error = "unknown option " + quoted(argv[optind]);
    return ParseOutcome::error;
  }
  // Collision is the default scene, so --particles 1 fails here even when no --scene is given.
  if (options.scene == Scene::collision && options.particles < 2) {
    error = "--scene collision needs at least 2 particles";
    return ParseOutcome::error;
  }
  return ParseOutcome::run;
}

std::string usageText() {
  // A default-constructed Options supplies the numbers, so the help follows any change of the
  // defaults.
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
         "  --live           put each snapshot and its energy row into DIR as soon as it\n"
         "                   is made, for a viewer that follows the run (key L)\n"
         "  --format F       csv (the default) or hdf5: snapshot_000.hdf5 (the initial\n"
         "                   conditions), snapshot_001.hdf5 ... in the GADGET layout,\n"
         "                   the particles as PartType1, energy_diagnostics.csv beside\n"
         "                   them with row n for the viewer's iteration n\n"
         "  --help           this text\n";
}
