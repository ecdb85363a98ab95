// The command line: options read with getopt_long, the usage text and the version.
// Pure: nothing is printed and nothing on disk is looked at.
#pragma once

#include <array>
#include <string>

struct CommandLine {
  enum class Action { view, help, version, usageError };
  Action action = Action::view;
  std::string error;      // usageError: one line naming what is wrong, no line feed
  std::string runFolder;  // RUN_FOLDER as given; empty: run/ of the working folder
  std::string recordDir;  // --record DIR; empty: no frames are written
  std::string moviePath;  // --movie FILE; empty: no movie is made
  bool force = false;     // --force: frames in DIR and an existing FILE may be replaced
  bool follow = false;    // --follow: start following the run, as key L does
  bool vsync = false;     // --vsync: frames wait for the display's refresh (swap interval 1)

  // The picture of a recording or of playback
  bool fit = false;           // --fit: the view fitted to the first snapshot, as key Z does
  std::string viewFile;       // --view FILE: start from a saved view; empty: the start-up view
  float orbitDegrees = 0.0f;  // --orbit: turn of the camera over a recording or a pass, degrees
  float zoomFactor = 1.0f;    // --zoom: the camera comes this times nearer over it
  int interpolate = 0;        // --interpolate N: frames a snapshot interval; 0: one a snapshot
  int width = 0;              // --size WxH: recorded frame size, pixels; 0: the window's
  int height = 0;
  bool noHud = false;  // --no-hud: the stars alone
  int fps = 25;        // --fps: frames a second of a movie
  std::array<bool, 6> types{true, true, true, true, true, true};  // --types: HDF5 types drawn
  bool typesGiven = false;                                        // --types was given
  long long maxParticles = 0;  // --max-particles N of an HDF5 run; 0: every particle

  // What the particles show (keys V B G O): empty or -1 where the option was not given.
  std::string colour;    // --colour speed|mass|distance|field:NAME
  int magma = -1;        // --colour-map viridis (0) | magma (1)
  int logScale = -1;     // --scale linear (0) | log (1)
  bool density = false;  // --density: the surface-density picture
  int neighbours = -1;   // --neighbours K, 1 and up
  std::string centre;    // --centre densest|com|origin
  std::string columns;   // --columns MAP, as given; empty: x, y, z are columns 1, 2, 3
};

// Reads argv[1..argc-1]. getopt_long may reorder argv's pointers.
CommandLine parseCommandLine(int argc, char* argv[]);

// Usage, every option, every key and the exit statuses; ends with a line feed.
const std::string& usageText();

// "astrolume <version>" and a line feed.
std::string versionText();
