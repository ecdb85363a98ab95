// The command table: every key of the viewer, the edge it acts on, the command it gives
// and its line of help. The key polling, the help overlay, --help and the man page's key
// list all come from it, and one switch carries the commands out.
#pragma once

#include "app/ViewerState.h"

#include <array>
#include <vector>

constexpr int kNoKey = -1;  // GLFW_KEY_UNKNOWN: a row of help alone, or no second key

// When a row's key acts.
enum class Edge {
  held,     // on every frame it reads as pressed
  press,    // on the first frame it reads as pressed, once per press
  release,  // on the first frame it reads as released after a pressed one, once per press
};

// What the keys do, in the order they act within one frame: a later command sees what an
// earlier one of the same frame did (S after the arrows, so a free-fly move of that frame
// keeps its speed; P after C, so P decides the colour mode).
enum class Command {
  none,        // help only: the mouse turns the free-fly view in the cursor callback
  quit,        // Escape
  fullscreen,  // Left Alt + Enter
  moveCamera,  // the arrows, all four in one step
  firstSnapshot,
  starSoftPoints,
  starSmall,
  starMedium,
  starLarge,
  playPause,
  slowMotion,
  cameraMode,
  markMore,
  markFewer,
  hud,
  censusRings,
  innerRadiusDown,
  innerRadiusUp,
  outerRadiusDown,
  outerRadiusUp,
  colourMode,
  trailsMode,
  follow,
  faster,
  slower,
  stepForward,
  stepBack,
  firstIteration,
  lastIteration,
  help,
  energyPlot,
  screenshot,
  resetView,
  fitView,
  saveView,        // K: the view to astrolume-view.txt
  interpolation,   // I: frames between snapshots on / off
  colourSource,    // V
  colourScale,     // B
  refitColours,    // N
  densityPicture,  // G
  centre,          // O
  count
};
constexpr int kCommandCount = static_cast<int>(Command::count);

// One key of the table.
struct CommandRow {
  int key;                      // GLFW key code, or kNoKey
  Edge edge;                    // when it acts
  Command command;              // what it does
  const char* label = nullptr;  // the key as help names it; null: named in the row above
  const char* help = nullptr;   // what it does, in help's words
  int heldWith = kNoKey;        // a key that must be held as well, or kNoKey
};

// Every row, in the order help lists them; rows without a label share the line above.
const std::vector<CommandRow>& commandTable();

// One line of help: the key as the README's key table names it, and what it does.
struct HelpRow {
  const char* key;
  const char* action;
};
// The labelled rows of the table, in its order.
const std::vector<HelpRow>& helpRows();

enum class FullscreenSwitch { none, enter, leave };

// What the commands ask of the window; pollKeyboard carries it out with GLFW.
struct KeyRequests {
  bool close = false;                                    // Escape held
  FullscreenSwitch fullscreen = FullscreenSwitch::none;  // Left Alt + Enter pressed
  int cursorMode = 0;    // GLFW_CURSOR_DISABLED or GLFW_CURSOR_NORMAL after key M; 0: unchanged
  bool fitView = false;  // key Z let go: fit the camera to the current snapshot
};

// Carries out one command of this frame on the viewer state; what needs the window goes
// into `requests`. `keys` are the frame's key states, for the arrows.
void carryOut(Command command, const KeyStates& keys, KeyRequests& requests);

// Star styles of keys 1 to 4: sets the one given (1..4); the one in use, or 0 if none.
void setStarStyle(int style);
int currentStarStyle();

// One step of the distance ladders, in single precision.
float innerDistanceDown(float x);  // keypad 1
float outerDistanceDown(float x);  // keypad 2
float distanceUp(float x);         // keypad 4 and 5
