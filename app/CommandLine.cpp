// Command-line parsing with glibc's getopt_long, and the texts of --help and --version.
#include "app/CommandLine.h"

#include "app/Commands.h"

#include <getopt.h>

#ifndef ASTROLUME_VERSION
#define ASTROLUME_VERSION "unknown"
#endif

namespace {

// Values getopt_long returns for the long-only options; past every character.
enum LongOnly { kRecord = 256, kMovie, kForce, kFollow, kVsync };

const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"record", required_argument, nullptr, kRecord},
    {"movie", required_argument, nullptr, kMovie},
    {"force", no_argument, nullptr, kForce},
    {"follow", no_argument, nullptr, kFollow},
    {"vsync", no_argument, nullptr, kVsync},
    {nullptr, 0, nullptr, 0},
};

// The option as the user typed it, up to any "=value".
std::string typed(const char* arg) {
  const std::string text = arg;
  return text.substr(0, text.find('='));
}

// The keys of the command table, one a line, their help in the options' column.
std::string keyLines() {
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

CommandLine usageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::usageError;
  line.error = "astrolume: " + std::move(message);
  return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
  CommandLine line;
  optind = 0;  // glibc: 0 starts a fresh scan, so the parser can be called again
  opterr = 0;  // the messages are ours
  for (;;) {
    // Leading ':' makes a missing value come back as ':' rather than '?'.
    const int c = getopt_long(argc, argv, ":hV", kOptions, nullptr);
    if (c == -1) break;
    const char* arg = argv[optind - 1];
    switch (c) {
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
      case ':': return usageError("option '" + typed(arg) + "' needs a value");
      default:
        // optopt: a known option given a value it takes none of (long options only), an
        // unknown letter (optind may still point into its cluster), or 0 for an unknown
        // long option.
        if (optopt == 'h' || optopt == 'V' || optopt == kForce || optopt == kFollow ||
            optopt == kVsync)
          return usageError("option '" + typed(arg) + "' takes no value");
        if (optopt != 0)
          return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        return usageError("unknown option '" + typed(arg) + "'");
    }
  }
  if (optind < argc) line.runFolder = argv[optind++];
  if (optind < argc)
    return usageError(std::string("a second RUN_FOLDER '") + argv[optind] +
                      "': one run is shown at a time");
  if (line.runFolder.empty()) {
    if (!line.recordDir.empty()) return usageError("--record needs a RUN_FOLDER");
    if (!line.moviePath.empty()) return usageError("--movie needs a RUN_FOLDER");
    if (line.force) return usageError("--force needs a RUN_FOLDER");
  }
  return line;
}

const std::string& usageText() {
  static const std::string text =
      "Usage: astrolume [OPTIONS] RUN_FOLDER\n"
      "       astrolume\n"
      "Plays back an N-body run: the CSV snapshots initial_conditions.csv, iteration_1.csv,\n"
      "iteration_2.csv, ... (rows x,y,z,vx,vy,vz,m) and energy_diagnostics.csv of RUN_FOLDER.\n"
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
      "\n"
      "Keys:\n" +
      keyLines() +
      "\n"
      "Exit status: 0 after a normal run, 1 when RUN_FOLDER, the frames or the movie fail,\n"
      "2 for a wrong command line, 255 when no window or OpenGL can be set up.\n";
  return text;
}

std::string versionText() { return std::string("astrolume ") + ASTROLUME_VERSION + "\n"; }
