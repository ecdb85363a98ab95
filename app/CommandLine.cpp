// Command-line parsing with glibc's getopt_long, and the texts of --help and --version.
#include "app/CommandLine.h"

#include "app/Commands.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#ifndef ASTROLUME_VERSION
// A build that defines the macro itself keeps its own value; without one, --version prints
// "astrolume unknown".
#define ASTROLUME_VERSION "unknown"
#endif

namespace {

// Values getopt_long returns for the long-only options; past every character.
enum LongOnly {
  // The codes count up from here, so none can equal 'h', 'V', ':' or '?', which the same switch in
  // parseCommandLine tells apart. Their order is free; they only have to stay distinct.
  kRecord = 256,
  kMovie,
  kForce,
  kFollow,
  kVsync,
  kFit,
  kView,
  kOrbit,
  kZoom,
  kInterpolate,
  kSize,
  kNoHud,
  kFps,
  kTypes,
  kMaxParticles,
  kColour,
  kColourMap,
  kScale,
  kDensity,
  kNeighbours,
  kCentre,
  kColumns
};

// Largest frame side --size takes, pixels: what GL implementations render to off-screen.
constexpr long kLargestSide = 16384;
// This limit and the one below serve both the check and the error text, so the two cannot drift
// apart. Both fit an int, which the casts in readPictureOption rely on.
constexpr long kLargestInterpolation = 1000;  // frames a snapshot interval
constexpr long kLargestFps = 1000;

// With a null flag pointer getopt_long returns the last member of the row, so each row needs a
// case in parseCommandLine. It also takes unambiguous short forms, so "--rec DIR" works as
// --record, while an exact "--colour" wins over "--colour-map". The row of zeros ends the table
// and must stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"record", required_argument, nullptr, kRecord},
    {"movie", required_argument, nullptr, kMovie},
    {"force", no_argument, nullptr, kForce},
    {"follow", no_argument, nullptr, kFollow},
    {"vsync", no_argument, nullptr, kVsync},
    {"fit", no_argument, nullptr, kFit},
    {"view", required_argument, nullptr, kView},
    {"orbit", required_argument, nullptr, kOrbit},
    {"zoom", required_argument, nullptr, kZoom},
    {"interpolate", required_argument, nullptr, kInterpolate},
    {"size", required_argument, nullptr, kSize},
    {"no-hud", no_argument, nullptr, kNoHud},
    {"fps", required_argument, nullptr, kFps},
    {"types", required_argument, nullptr, kTypes},
    {"max-particles", required_argument, nullptr, kMaxParticles},
    {"colour", required_argument, nullptr, kColour},
    {"colour-map", required_argument, nullptr, kColourMap},
    {"scale", required_argument, nullptr, kScale},
    {"density", no_argument, nullptr, kDensity},
    {"neighbours", required_argument, nullptr, kNeighbours},
    {"centre", required_argument, nullptr, kCentre},
    {"columns", required_argument, nullptr, kColumns},
    {nullptr, 0, nullptr, 0},
};

// The option as the user typed it, up to any "=value".
std::string typed(const char* arg) {
  const std::string text = arg;
  // Without a '=' find gives npos and substr keeps the whole text; "--force=1" becomes "--force".
  return text.substr(0, text.find('='));
}

// The keys of the command table, one a line, their help in the options' column.
std::string keyLines() {
  // Two blanks and 19 columns put the help at column 21, in line with the option texts of
  // usageText. "Space" gets 14 blanks; a label of 19 characters or more, such as "Page Up / Page
  // Down", still gets one, so it never runs into its help.
  constexpr size_t kLabelWidth = 19;
  std::string lines;
  for (const HelpRow& row : helpRows()) {
    const std::string key = row.key;
    lines += "  " + key +
             std::string(key.size() < kLabelWidth ? kLabelWidth - key.size() : 1, ' ') +
             row.action + "\n";
  }
  return lines;
}

// "--types 1,4": particle types 0 to 5, comma-separated; false for anything else.
bool parseTypes(const std::string& text, std::array<bool, 6>* types) {
  // The default has all six types on, so the list has to start from none. A second --types
  // therefore replaces the first. On false the array may be half filled; the caller then drops the
  // whole line.
  types->fill(false);
  // The empty test must come first, as back() is undefined on an empty string. The comma test is
  // needed because the loop below would accept "1,": it steps from the digit at 0 straight past
  // the end.
  if (text.empty() || text.back() == ',') return false;
  // Digits sit at even places and commas at odd ones. "1,4" reads '1' at 0, checks the comma at 1
  // and reads '4' at 2; "14" fails because place 1 is no comma. A type named twice is simply set
  // twice.
  for (std::size_t at = 0; at < text.size(); at += 2) {
    if (text[at] < '0' || text[at] > '5') return false;
    (*types)[static_cast<std::size_t>(text[at] - '0')] = true;
    if (at + 1 < text.size() && text[at + 1] != ',') return false;
  }
  return true;
}

// "--max-particles N": a whole number of at least 1.
bool parseCount(const char* text, long long* count) {
  // strtoll reports overflow through errno and does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // The first-character test refuses signs, leading blanks and an empty text, which strtoll alone
  // would not report. "12k" fails because reading stops at the 'k'. The result is stored only
  // after every test has passed.
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value < 1) return false;
  *count = value;
  return true;
}

// Starts from a fresh CommandLine, so nothing read from earlier options survives in a refused
// line; only the action and the message are set.
CommandLine usageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::usageError;
  line.error = "astrolume: " + std::move(message);
  return line;
}

// A whole decimal integer from 1 to `largest`, and where it ends; false for anything else.
bool positiveInteger(const char* text, long largest, long* value, const char** end) {
  if (*text < '0' || *text > '9') return false;  // strtol would take a sign or blanks
  // Cleared for the same reason as in parseCount: afterwards a nonzero errno means the number did
  // not fit a long.
  errno = 0;
  char* stop = nullptr;
  *value = std::strtol(text, &stop, 10);
  *end = stop;
  // By now *value and *end are written even if the result is false, so callers may use them only
  // after true. What follows the number is left to the caller: frameSize expects an 'x' there.
  return errno == 0 && *value >= 1 && *value <= largest;
}

// The order of the two tests matters: when the text does not start with a digit, end is still null
// and must not be read.
bool wholeInteger(const char* text, long largest, long* value) {
  const char* end = nullptr;
  return positiveInteger(text, largest, value, &end) && *end == '\0';
}

// A finite real number and nothing after it.
bool finiteNumber(const char* text, float* value) {
  // strtod also needs errno cleared, since "1e999" is reported through it. Signs are welcome here,
  // so "-90" is a valid turn for --orbit.
  errno = 0;
  char* end = nullptr;
  const double read = std::strtod(text, &end);
  // end == text means no number was found, as with an empty value. strtod accepts "inf" and "nan"
  // as words, which is why the finite test is needed. *value is untouched when this line refuses.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(read)) return false;
  *value = static_cast<float>(read);
  // A second check after narrowing: 1e39 is finite as a double but beyond the range of a float.
  return std::isfinite(*value);
}

// "WxH" of two whole sizes.
bool frameSize(const char* text, int* width, int* height) {
  long w = 0, h = 0;
  const char* end = nullptr;
  // For "1920x1080" the width reads as 1920 and end points at the 'x', so the height is read from
  // the character after it.
  if (!positiveInteger(text, kLargestSide, &w, &end) || (*end != 'x' && *end != 'X')) return false;
  // "1920x" leaves an empty height and is refused. Both sides are stored only once both are good,
  // so a bad size never changes one of them alone.
  if (!wholeInteger(end + 1, kLargestSide, &h)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// The options of the recorded picture; an error line, or "" when the value is good.
std::string readPictureOption(int option, const char* value, CommandLine& line) {
  long whole = 0;
  switch (option) {
    case kView:
      // "--view=" gives an empty value, which viewFile could not tell from an option that was
      // never given.
      if (value[0] == '\0') return "option '--view' needs a value";
      line.viewFile = value;
      return "";
    case kOrbit:
      if (finiteNumber(value, &line.orbitDegrees)) return "";
      return std::string("--orbit takes degrees, not '") + value + "'";
    case kZoom:
      // finiteNumber has to run first, as the comparison looks at the factor it has just stored. A
      // value such as 1e-60 turns into 0 as a float and is refused here too.
      if (finiteNumber(value, &line.zoomFactor) && line.zoomFactor > 0.0f) return "";
      return std::string("--zoom takes a factor above 0, not '") + value + "'";
    case kInterpolate:
      if (!wholeInteger(value, kLargestInterpolation, &whole))
        return std::string("--interpolate takes frames a snapshot, 1 to ") +
               std::to_string(kLargestInterpolation) + ", not '" + value + "'";
      line.interpolate = static_cast<int>(whole);
      return "";
    case kSize:
      if (frameSize(value, &line.width, &line.height)) return "";
      return std::string("--size takes WIDTHxHEIGHT in pixels, 1 to ") +
             std::to_string(kLargestSide) + " each, not '" + value + "'";
    // The caller sends only the options of its own case group, so what is left is --fps. A new
    // picture option needs a case above this one, or it would be read as a frame rate.
    default:  // kFps
      if (!wholeInteger(value, kLargestFps, &whole))
        return std::string("--fps takes frames a second, 1 to ") + std::to_string(kLargestFps) +
               ", not '" + value + "'";
      line.fps = static_cast<int>(whole);
      return "";
  }
}

// The options of what the particles show; an empty string when the value is taken,
// else what is wrong with it.
std::string readViewOption(int option, const std::string& value, CommandLine* line) {
  switch (option) {
    case kColour:
      // rfind from place 0 matches only at the start of the value. The prefix is 6 characters
      // long, so a size of 6 means that no name follows. "field:Density" passes; whether the run
      // has such a dataset is not looked at here.
      if (value != "speed" && value != "mass" && value != "distance" &&
          (value.rfind("field:", 0) != 0 || value.size() == 6))
        return "--colour takes speed, mass, distance or field:NAME, not '" + value + "'";
      line->colour = value;
      return "";
    case kColourMap:
      if (value != "viridis" && value != "magma")
        return "--colour-map takes viridis or magma, not '" + value + "'";
      // Both given values differ from the default -1, so later code can tell "--colour-map
      // viridis" from no option at all. --scale below works the same way.
      line->magma = value == "magma" ? 1 : 0;
      return "";
    case kScale:
      if (value != "log" && value != "linear")
        return "--scale takes log or linear, not '" + value + "'";
      line->logScale = value == "log" ? 1 : 0;
      return "";
    case kNeighbours: {
      long k = 0;
      if (!wholeInteger(value.c_str(), 4096, &k))
        return "--neighbours takes a whole number from 1 to 4096, not '" + value + "'";
      line->neighbours = static_cast<int>(k);
      return "";
    }
    // Only --centre is left of the options that parseCommandLine sends here; another view option
    // would need its own case.
    default:
      if (value != "densest" && value != "com" && value != "origin")
        return "--centre takes densest, com or origin, not '" + value + "'";
      line->centre = value;
      return "";
  }
}

// What the options ask that cannot go together; "" when nothing.
std::string pictureOptionConflict(const CommandLine& line, bool fpsGiven) {
  // Either kind of output counts as a recording. Without --size both sides are 0, which is even,
  // so a movie at the window's size passes the last test below.
  const bool recording = !line.recordDir.empty() || !line.moviePath.empty();
  // frameSize refuses 0, so a width above 0 means that --size was given.
  if (line.width > 0 && !recording) return "--size needs --record or --movie";
  // The rate itself cannot show this, since "--fps 25" equals the default; hence the separate
  // flag.
  if (fpsGiven && !recording) return "--fps needs --record or --movie";
  // H.264 in 4:2:0 keeps colour for blocks of 2 x 2 pixels.
  if (!line.moviePath.empty() && (line.width % 2 != 0 || line.height % 2 != 0))
    return "--size with --movie needs an even width and height, not " + std::to_string(line.width) +
           "x" + std::to_string(line.height);
  return "";
}

}  // namespace

// Options are read one by one first, then the run folder, then the combinations. The checks across
// options wait until the end so that their order on the command line does not matter. The first
// problem found ends the parsing.
CommandLine parseCommandLine(int argc, char* argv[]) {
  CommandLine line;
  bool fpsGiven = false;
  optind = 0;  // glibc: 0 starts a fresh scan, so the parser can be called again
  opterr = 0;  // the messages are ours
  for (;;) {
    // Leading ':' makes a missing value come back as ':' rather than '?'.
    const int c = getopt_long(argc, argv, ":hV", kOptions, nullptr);
    // No options are left. By default glibc has moved the other arguments behind them, so argv
    // from optind on holds the operands.
    if (c == -1) break;
    // The argument just consumed, for messages. When a value is missing at the end of the line,
    // this is the option itself.
    const char* arg = argv[optind - 1];
    switch (c) {
      // Help and version return at once: "--help --size 0" shows the help, while "--size 0 --help"
      // is already refused at the size.
      case 'h': line.action = CommandLine::Action::help; return line;
      case 'V': line.action = CommandLine::Action::version; return line;
      case kRecord:
      case kMovie:
        // "--record --force" would otherwise make a folder named "--force".
        if (optarg[0] == '-' || optarg[0] == '\0')
          return usageError(std::string("option '--") + (c == kRecord ? "record" : "movie") +
                            "' needs a value");
        (c == kRecord ? line.recordDir : line.moviePath) = optarg;
        break;
      case kForce: line.force = true; break;
      case kFollow: line.follow = true; break;
      case kVsync: line.vsync = true; break;
      case kFit: line.fit = true; break;
      case kNoHud: line.noHud = true; break;
      // The flag is set before the value is checked, which does no harm: a bad rate ends the
      // parsing anyway.
      case kFps: fpsGiven = true; [[fallthrough]];
      case kView:
      case kOrbit:
      case kZoom:
      case kInterpolate:
      case kSize: {
        const std::string problem = readPictureOption(c, optarg, line);
        if (!problem.empty()) return usageError(problem);
        break;
      }
      case kTypes:
        if (!parseTypes(optarg, &line.types))
          return usageError("--types needs particle types 0 to 5 with commas, as 1,4, not '" +
                            std::string(optarg) + "'");
        // Needed because "--types 0,1,2,3,4,5" leaves the same array as the default.
        line.typesGiven = true;
        break;
      case kMaxParticles:
        // parseCount refuses 0, so a count above 0 later means that the option was given.
        if (!parseCount(optarg, &line.maxParticles))
          return usageError("--max-particles needs a whole number of at least 1, not '" +
                            std::string(optarg) + "'");
        break;
      case kDensity: line.density = true; break;
      case kColour:
      case kColourMap:
      case kScale:
      case kNeighbours:
      case kCentre: {
        const std::string problem = readViewOption(c, optarg, &line);
        if (!problem.empty()) return usageError(problem);
        break;
      }
      case kColumns:
        // As with --record, a following option would otherwise be swallowed as the value. The text
        // is kept as typed; its columns are not checked here.
        if (optarg[0] == '-' || optarg[0] == '\0')
          return usageError("option '--columns' needs a value");
        line.columns = optarg;
        break;
      case ':': return usageError("option '" + typed(arg) + "' needs a value");
      // Every no_argument row of kOptions has to appear in the first test below. One left out
      // would reach the cast to char with a code of 256 or more and print a wrong letter.
      default:
        // optopt: a known option given a value it takes none of (long options only), an
        // unknown letter (optind may still point into its cluster), or 0 for an unknown
        // long option.
        if (optopt == 'h' || optopt == 'V' || optopt == kForce || optopt == kFollow ||
            optopt == kVsync || optopt == kFit || optopt == kNoHud || optopt == kDensity)
          return usageError("option '" + typed(arg) + "' takes no value");
        if (optopt != 0)
          return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        // Ambiguous short forms end here too: "--fo" fits both --force and --follow, and glibc
        // reports it with optopt 0.
        return usageError("unknown option '" + typed(arg) + "'");
    }
  }
  // Moving optind on lets the next test find a second operand. An empty argument counts as no
  // folder in the checks below.
  if (optind < argc) line.runFolder = argv[optind++];
  if (optind < argc)
    return usageError(std::string("a second RUN_FOLDER '") + argv[optind] +
                      "': one run is shown at a time");
  // These options need a run named on the command line, not the default run/ folder. The others,
  // such as --follow or --fit, work without one.
  if (line.runFolder.empty()) {
    if (!line.recordDir.empty()) return usageError("--record needs a RUN_FOLDER");
    if (!line.moviePath.empty()) return usageError("--movie needs a RUN_FOLDER");
    if (line.force) return usageError("--force needs a RUN_FOLDER");
    if (line.typesGiven) return usageError("--types needs a RUN_FOLDER");
    if (line.maxParticles > 0) return usageError("--max-particles needs a RUN_FOLDER");
    if (!line.columns.empty()) return usageError("--columns needs a RUN_FOLDER");
  }
  const std::string conflict = pictureOptionConflict(line, fpsGiven);
  if (!conflict.empty()) return usageError(conflict);
  return line;
}

const std::string& usageText() {
  // Built on the first call and kept, so the returned reference stays valid. The keys come from
  // the command table, but the option texts are written by hand and must be kept in step with
  // kOptions and the defaults.
  static const std::string text =
      "Usage: astrolume [OPTIONS] RUN_FOLDER\n"
      "       astrolume\n"
      "Plays back an N-body run: the CSV snapshots initial_conditions.csv, iteration_1.csv,\n"
      "iteration_2.csv, ... (rows x,y,z,vx,vy,vz,m) and energy_diagnostics.csv of RUN_FOLDER.\n"
      "RUN_FOLDER may also be a folder of HDF5 snapshots in the GADGET layout,\n"
      "<name>_<NNN>.hdf5 or .h5 (or <name>_<NNN>.<k>.hdf5 in pieces), or one such file.\n"
      "Values are parted by commas or by spaces or tabs; header and '#' lines are skipped.\n"
      "Without arguments it plays run/ of the working folder, with shaders/ and fonts/ from\n"
      "there as well, and waits for Enter when run/ is missing.\n"
      "\n"
      "Options:\n"
      "  -h, --help         show this text and exit\n"
      "  -V, --version      show the version and exit\n"
      "      --record DIR   play every snapshot once, one frame each, write the frames as\n"
      "                     DIR/frame_000001.png, frame_000002.png, ... and exit; DIR is\n"
      "                     made if missing\n"
      "      --movie FILE   the same frames, encoded by ffmpeg as an H.264 MP4 FILE\n"
      "      --force        replace the frames already in DIR, or an existing FILE\n"
      "      --follow       follow the run while it is written, as key L does\n"
      "      --vsync        one frame a display refresh (swap interval 1); without it\n"
      "                     frames run as fast as the machine draws them\n"
      "      --fit          start with the view fitted to the first snapshot, as key Z does\n"
      "      --view FILE    start from a view saved with key K (astrolume-view.txt)\n"
      "      --orbit DEG    turn the camera by DEG degrees about the screen's vertical axis,\n"
      "                     evenly over a recording, or over each pass of playback\n"
      "      --zoom FACTOR  bring the camera FACTOR times nearer (below 1: farther) in the\n"
      "                     same way\n"
      "      --interpolate N  N frames a snapshot interval, the positions between two\n"
      "                     snapshots cubic Hermite from positions and velocities; on at\n"
      "                     start, key I toggles it\n"
      "      --size WxH     record frames of W x H pixels, drawn off-screen (even for --movie)\n"
      "      --no-hud       record the stars alone (no HUD, notices or overlays); without a\n"
      "                     recording, start with the HUD hidden, as key D does\n"
      "      --fps N        frames a second of the movie (default 25)\n"
      "      --types LIST   of an HDF5 run, the particle types drawn, as 1,4 (0 gas,\n"
      "                     1 dark matter, 2 and 3 boundary, 4 stars, 5 black holes)\n"
      "      --max-particles N\n"
      "                     of an HDF5 run, about N particles in all: every k-th of each\n"
      "                     type, read from the files without the rest\n"
      "      --colour WHAT  colour the particles by speed, mass, distance (from the\n"
      "                     centre) or field:NAME (a dataset of an HDF5 run, such as\n"
      "                     field:Density), as key V does\n"
      "      --colour-map MAP  viridis (the default) or magma\n"
      "      --scale SCALE  log or linear colours (log is the default for mass and density)\n"
      "      --density      the surface-density picture, as key G shows it\n"
      "      --neighbours K smoothing lengths reach the K-th nearest neighbour (32)\n"
      "      --centre HOW   centre on the densest point, com (the centre of mass) or the\n"
      "                     origin; key O switches between it and the origin\n"
      "      --columns MAP  the columns of x, y, z (and vx, vy, vz, m) by number from 1 or\n"
      "                     by header name, e.g. x=2,y=3,z=4,m=8 when column 1 is an ID\n"
      "\n"
      "Keys:\n" +
      keyLines() +
      "\n"
      "Exit status: 0 after a normal run, 1 when RUN_FOLDER, the view FILE, the frames or\n"
      "the movie fail, 2 for a wrong command line, 255 when no window or OpenGL can be set up.\n";
  return text;
}

// The macro must expand to a quoted string for this to compile.
std::string versionText() { return std::string("astrolume ") + ASTROLUME_VERSION + "\n"; }
