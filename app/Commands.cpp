// The rows of the command table, the help lines taken from them, and the switch that
// carries each command out on the viewer state.
#include "app/Commands.h"

#include "app/FollowRun.h"
#include "app/Hdf5Run.h"
#include "app/Pacing.h"
#include "app/Quantities.h"
#include "app/ViewerCamera.h"
#include "render/Gl.h"

// The build stops here if the constant and GLFW's code for an unknown key ever differ.
static_assert(kNoKey == GLFW_KEY_UNKNOWN, "a row without a key");
// held indexes the key states by GLFW code without a range check, so there has to be a state for
// every code up to GLFW_KEY_LAST.
static_assert(kKeyCount == GLFW_KEY_LAST + 1, "one key state for every GLFW key code");

namespace {

// Star style of keys 1 to 4: the particle program's point size and mesh choice.
struct StarStyle {
  float pointSize;
  int pointMode;
};
// Style n is entry n - 1. The pairs must stay distinct, because currentStarStyle recognises a
// style by its pair alone and would report the first of two equal ones.
constexpr StarStyle kStarStyles[4] = {{0.3f, 1}, {0.0f, 0}, {1.0f, 0}, {2.0f, 0}};

// Any nonzero flag becomes 0, so the result is always exactly 0 or 1.
int toggled(int flag) { return flag ? 0 : 1; }

// Key P takes the distance colouring along: on with the trails, off with them. What key C had
// chosen before is not remembered, so leaving trails mode always ends with colorMode 0.
void switchPMode() {
  if (modeP == 0) {
    modeP = 1;
    colorMode = 1;
  } else {
    modeP = 0;
    colorMode = 0;
    modePCounter = 0;
  }
}

// Key M: flips the camera mode and returns the cursor mode that goes with it.
int switchCameraMode() {
  // Only the mode changes here. The cursor mode goes back to carryOut, which passes it on as a
  // request. GLFW_CURSOR_DISABLED hides the cursor and gives unlimited movement, as mouse look
  // needs.
  if (freeCamera == 0) {
    freeCamera = 1;
    return GLFW_CURSOR_DISABLED;
  }
  freeCamera = 0;
  return GLFW_CURSOR_NORMAL;
}

bool held(const KeyStates& keys, int key) { return keys[key] == GLFW_PRESS; }

}  // namespace

const std::vector<CommandRow>& commandTable() {
  using E = Edge;
  using C = Command;
  // A row gives key, edge, command, label, help and, for full screen, the key held with it. The
  // second key of a pair has no label, since the row before it names both: "] / [" covers the row
  // of the left bracket. The order of the rows is also the order of the help. The Mouse row at the
  // end has no key and exists for its help line.
  static const std::vector<CommandRow> rows = {
      {GLFW_KEY_SPACE, E::release, C::playPause, "Space", "play / pause"},
      {GLFW_KEY_S, E::release, C::slowMotion, "S", "slow motion on / off (a quarter of the rate)"},
      {GLFW_KEY_R, E::held, C::firstSnapshot, "R (hold)", "back to the first snapshot"},
      {GLFW_KEY_RIGHT_BRACKET, E::release, C::faster, "] / [",
       "faster / slower: 1 to 64 a second, or every frame"},
      {GLFW_KEY_LEFT_BRACKET, E::release, C::slower},
      {GLFW_KEY_PERIOD, E::release, C::stepForward, ". / ,",
       "one snapshot forward / back (pauses playback)"},
      {GLFW_KEY_COMMA, E::release, C::stepBack},
      {GLFW_KEY_HOME, E::release, C::firstIteration, "Home / End", "the first / the last snapshot"},
      {GLFW_KEY_END, E::release, C::lastIteration},
      {GLFW_KEY_UP, E::held, C::moveCamera, "Arrows",
       "orbit: distance and turn; free-fly: fly and strafe"},
      {GLFW_KEY_DOWN, E::held, C::moveCamera},
      {GLFW_KEY_LEFT, E::held, C::moveCamera},
      {GLFW_KEY_RIGHT, E::held, C::moveCamera},
      {GLFW_KEY_M, E::release, C::cameraMode, "M",
       "orbit camera / free-fly camera with mouse look"},
      {GLFW_KEY_Z, E::release, C::fitView, "Z", "fit the view to the cloud shown (95 % in view)"},
      {GLFW_KEY_BACKSPACE, E::release, C::resetView, "Backspace", "back to the start-up view"},
      {GLFW_KEY_1, E::held, C::starSoftPoints, "1, 2, 3, 4",
       "star styles: soft points, small, medium, large stars"},
      {GLFW_KEY_2, E::held, C::starSmall},
      {GLFW_KEY_3, E::held, C::starMedium},
      {GLFW_KEY_4, E::held, C::starLarge},
      {GLFW_KEY_C, E::release, C::colourMode, "C", "colour by distance from the centre"},
      {GLFW_KEY_P, E::release, C::trailsMode, "P", "trails mode: frames drawn over each other"},
      {GLFW_KEY_PAGE_UP, E::release, C::markMore, "Page Up / Page Down",
       "mark one particle more / fewer (magenta)"},
      {GLFW_KEY_PAGE_DOWN, E::release, C::markFewer},
      {GLFW_KEY_F, E::release, C::censusRings, "F",
       "census rings on / off (green inner, red outer)"},
      {GLFW_KEY_KP_4, E::release, C::innerRadiusUp, "Keypad 4 / 1",
       "inner census radius up / down"},
      {GLFW_KEY_KP_1, E::release, C::innerRadiusDown},
      {GLFW_KEY_KP_5, E::release, C::outerRadiusUp, "Keypad 5 / 2",
       "outer census radius up / down"},
      {GLFW_KEY_KP_2, E::release, C::outerRadiusDown},
      {GLFW_KEY_D, E::release, C::hud, "D", "HUD on / off"},
      {GLFW_KEY_H, E::release, C::help, "H", "this list of keys on / off"},
      {GLFW_KEY_E, E::release, C::energyPlot, "E", "energy change plot on / off"},
      {GLFW_KEY_F12, E::release, C::screenshot, "F12", "screenshot to astrolume-<date>-<time>.png"},
      // The press of Enter while Left Alt is down; holding both switches once.
      {GLFW_KEY_ENTER, E::press, C::fullscreen, "Left Alt + Enter", "full screen on / off",
       GLFW_KEY_LEFT_ALT},
      {GLFW_KEY_L, E::release, C::follow, "L", "follow the run while it is written"},
      {GLFW_KEY_K, E::release, C::saveView, "K", "save the view to astrolume-view.txt (--view)"},
      {GLFW_KEY_I, E::release, C::interpolation, "I", "interpolate between snapshots on / off"},
      {GLFW_KEY_V, E::release, C::colourSource, "V",
       "colour by: star colours, speed, mass, distance from the centre"},
      {GLFW_KEY_B, E::release, C::colourScale, "B", "log / linear colour scale"},
      {GLFW_KEY_N, E::release, C::refitColours, "N", "refit the colour range to this snapshot"},
      {GLFW_KEY_G, E::release, C::densityPicture, "G", "surface-density picture on / off"},
      {GLFW_KEY_O, E::release, C::centre, "O", "centre on the densest point / the origin"},
      {GLFW_KEY_ESCAPE, E::held, C::quit, "Escape", "quit"},
      {kNoKey, E::held, C::none, "Mouse", "turns the free-fly view"},
  };
  return rows;
}

const std::vector<HelpRow>& helpRows() {
  // The lambda runs once, on the first call, and builds the command table on the way if needed.
  // Unlabelled rows are skipped, so a pair of keys gives one line.
  static const std::vector<HelpRow> rows = [] {
    std::vector<HelpRow> labelled;
    for (const CommandRow& row : commandTable())
      if (row.label != nullptr) labelled.push_back({row.label, row.help});
    return labelled;
  }();
  return rows;
}

void carryOut(Command command, const KeyStates& keys, KeyRequests& requests) {
  // Most commands change the shared viewer state directly; closing, full screen, the cursor mode
  // and fitting the view are only noted in requests for the caller. The switch has no default
  // branch, which lets compilers warn about a command without a case.
  switch (command) {
    case Command::none: break;
    case Command::quit: requests.close = true; break;
    case Command::fullscreen:
      // The flag is only read, to choose the direction; it is not changed here.
      requests.fullscreen = fullscreen == 0 ? FullscreenSwitch::enter : FullscreenSwitch::leave;
      break;
    case Command::moveCamera:
      // The four arrows share one command, which does not say which of them is down, so all four
      // states are read here and passed on together.
      moveCameraKeys(held(keys, GLFW_KEY_UP), held(keys, GLFW_KEY_DOWN), held(keys, GLFW_KEY_LEFT),
                     held(keys, GLFW_KEY_RIGHT));
      break;
    case Command::firstSnapshot:
      // The step between snapshots and the end-of-data flag are cleared with the position, so
      // neither outlasts the jump back to snapshot 1.
      currentIteration = 1;
      interpolationStep = 0;
      endOfData = 0;
      break;
    // Keys 1 to 4 pick a star style; a later key of the same frame wins.
    case Command::starSoftPoints: setStarStyle(1); break;
    case Command::starSmall: setStarStyle(2); break;
    case Command::starMedium: setStarStyle(3); break;
    case Command::starLarge: setStarStyle(4); break;
    case Command::playPause: playing = toggled(playing); break;
    case Command::slowMotion: slowMotion = toggled(slowMotion); break;
    // The mode flips at once, while the matching cursor mode waits in the request.
    case Command::cameraMode: requests.cursorMode = switchCameraMode(); break;
    case Command::markMore:
      // The limit is asked for at each press, so the count never grows past the particles shown at
      // that moment.
      if (markedCount < shownParticleCount()) ++markedCount;
      break;
    case Command::markFewer:
      if (markedCount > 0) --markedCount;
      break;
    case Command::hud: showInfo = toggled(showInfo); break;
    case Command::censusRings: showDistanceMarkers = toggled(showDistanceMarkers); break;
    // Going down, the two radii use separate functions that differ at exactly 5; going up, they
    // share one.
    case Command::innerRadiusDown: innerDistance = innerDistanceDown(innerDistance); break;
    case Command::innerRadiusUp: innerDistance = distanceUp(innerDistance); break;
    case Command::outerRadiusDown: outerDistance = outerDistanceDown(outerDistance); break;
    case Command::outerRadiusUp: outerDistance = distanceUp(outerDistance); break;
    case Command::colourMode: colorMode = toggled(colorMode); break;
    case Command::trailsMode: switchPMode(); break;
    case Command::follow: toggleFollowRun(); break;
    case Command::faster: playbackRung = rungUp(playbackRung); break;
    case Command::slower: playbackRung = rungDown(playbackRung); break;
    case Command::stepForward: stepForward(); break;
    case Command::stepBack: stepBack(); break;
    case Command::firstIteration: goToFirst(); break;
    case Command::lastIteration: goToLast(); break;
    case Command::help: showHelp = toggled(showHelp); break;
    case Command::energyPlot: showEnergyPlot = toggled(showEnergyPlot); break;
    // Only a flag: a second press before it is handled asks for nothing more. Saving the view and
    // refitting the colours are marked in the same way.
    case Command::screenshot: screenshotPending = 1; break;
    case Command::resetView: resetView(); break;
    case Command::fitView: requests.fitView = true; break;
    case Command::saveView: viewSavePending = 1; break;
    case Command::interpolation: toggleInterpolation(); break;
    case Command::colourSource: cycleColourSource(); break;
    case Command::colourScale: switchColourScale(); break;
    case Command::refitColours: refitRange = 1; break;
    case Command::densityPicture: switchDensityPicture(); break;
    case Command::centre: switchCentre(); break;
    case Command::count: break;
  }
}

void setStarStyle(int style) {
  // Other numbers leave the style as it is; they would index outside the four entries.
  if (style < 1 || style > 4) return;
  pointSize = kStarStyles[style - 1].pointSize;
  pointMode = kStarStyles[style - 1].pointMode;
}

int currentStarStyle() {
  // Comparing floats exactly works here because setStarStyle copies these same constants.
  for (int i = 0; i < 4; ++i)
    if (kStarStyles[i].pointSize == pointSize && kStarStyles[i].pointMode == pointMode)
      return i + 1;
  // The point size and mode match none of the four keys.
  return 0;
}

float innerDistanceDown(float x) {
  // The steps shrink with the radius: 6, 5, 4, then 3.5 and on to 1, then 0.95. At exactly 5 the
  // inner radius still takes the full step, to 4.
  if (x >= 5.0f) return x - 1.0f;
  if (x > 1.0f) return x - 0.5f;
  // Below 0.1 the radius stays put, so the last step leaves about 0.05 and a positive radius never
  // reaches 0.
  if (x >= 0.1f) return x - 0.05f;
  return x;
}

float outerDistanceDown(float x) {
  // At exactly 5 the outer radius already takes the half step, to 4.5, which mirrors distanceUp
  // going from 4.5 to 5.
  if (x > 5.0f) return x - 1.0f;
  if (x > 1.0f) return x - 0.5f;
  if (x >= 0.1f) return x - 0.05f;
  return x;
}

float distanceUp(float x) {
  // Each limit belongs to the larger step: 1 goes to 1.5 and 5 to 6. There is no upper bound here.
  if (x >= 5.0f) return x + 1.0f;
  if (x >= 1.0f) return x + 0.5f;
  // Starts from 0 as well, giving 0.05; a negative radius is returned unchanged. Rounding adds up
  // over these small steps, so a value just short of 1 may take one more of them.
  if (x >= 0.0f) return x + 0.05f;
  return x;
}
