// The key table applied to one frame's key states, its GLFW edges (reading the
// keys, closing, full screen, cursor mode) and the framebuffer-size handler.
#include "camera/Keyboard.h"

#include "app/FollowRun.h"
#include "app/Pacing.h"
#include "app/ViewerState.h"
#include "camera/Camera.h"
#include "camera/ViewFit.h"
#include "render/Gl.h"

// Turns key states into changes of the viewer's shared state and into requests for the window.
// pollKeyboard reads one snapshot of the keys and hands it to the window keys, the command keys
// and the view keys in that order, carrying out what each asks of GLFW before the next runs.
// applyKeyStates runs the same three steps without a window and returns the requests instead.
// Toggles and single steps fire on release by comparing with states kept between frames, so the
// table should see each frame once.
int prevEnterState = GLFW_RELEASE;

namespace {

// Where the window goes back to when it leaves full screen, screen pixels.
constexpr int kWindowedX = 10;
constexpr int kWindowedY = 50;

// Star style of keys 1 to 4: the particle program's point size and mesh choice.
struct StarStyle {
  float pointSize;
  int pointMode;
};
// Indexed by digit minus one: key 1 gives size 0.3 with mode 1, key 3 gives size 1.0 with mode 0.
constexpr StarStyle kStarStyles[4] = {{0.3f, 1}, {0.0f, 0}, {1.0f, 0}, {2.0f, 0}};

// Release edge: true on the first poll that reads a key released after it read
// pressed; the previous state is updated on every poll.
bool released(int state, int& previous) {
  // Polls reading press, press, release, release give true on the third only, so a held key acts
  // once, when it is let go.
  const bool edge = state == GLFW_RELEASE && previous == GLFW_PRESS;
  previous = state;
  return edge;
}

// Any non-zero flag goes to 0, so the result is 0 or 1 whatever came in.
int toggled(int flag) { return flag ? 0 : 1; }

// The colour mode is overwritten both ways: a choice made with C before entering does not come
// back on leaving. The counter is cleared on leaving only, so the next entry starts from zero.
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
  if (freeCamera == 0) {
    freeCamera = 1;
    // Both GLFW cursor constants are non-zero, which leaves 0 free to mean that M was not
    // released.
    return GLFW_CURSOR_DISABLED;
  }
  freeCamera = 0;
  return GLFW_CURSOR_NORMAL;
}

void switchFullscreen(GLFWwindow* window, FullscreenSwitch request) {
  if (request == FullscreenSwitch::enter) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    // GLFW returns null when no monitor is found. The null mode then makes enterFullscreenState
    // refuse, and the window is left alone.
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!enterFullscreenState(mode)) return;
    // Runs after the windowed size is saved, because the resize reaches onFramebufferSize, which
    // overwrites windowWidth and windowHeight.
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, GLFW_DONT_CARE);
  } else if (request == FullscreenSwitch::leave) {
    fullscreen = 0;
    glfwSetWindowMonitor(window, nullptr, kWindowedX, kWindowedY,
                         static_cast<int>(savedWindowWidth), static_cast<int>(savedWindowHeight),
                         GLFW_DONT_CARE);
  }
}

}  // namespace

// Each rung tests the value before the step: 6 goes to 5, 5 to 4, 1 to 0.95. Below 0.1 nothing
// moves, so stepping down ends near 0.05 and never reaches zero.
float innerDistanceDown(float x) {
  if (x >= 5.0f) return x - 1.0f;
  if (x > 1.0f) return x - 0.5f;
  if (x >= 0.1f) return x - 0.05f;
  return x;
}

// Differs from the inner ladder at exactly 5, which takes the half step here and gives 4.5 instead
// of 4.
float outerDistanceDown(float x) {
  if (x > 5.0f) return x - 1.0f;
  if (x > 1.0f) return x - 0.5f;
  if (x >= 0.1f) return x - 0.05f;
  return x;
}

// The lower bounds are inclusive, so 1 goes to 1.5 and 5 to 6. A negative value is returned
// unchanged.
float distanceUp(float x) {
  if (x >= 5.0f) return x + 1.0f;
  if (x >= 1.0f) return x + 0.5f;
  if (x >= 0.0f) return x + 0.05f;
  return x;
}

KeyStates readKeyStates(GLFWwindow* window) {
  // glfwGetKey returns the state cached from the last processed events, so a key pressed and
  // released between two polls goes unseen unless sticky keys are on.
  auto key = [window](int code) { return glfwGetKey(window, code); };
  KeyStates keys;
  keys.escape = key(GLFW_KEY_ESCAPE);
  keys.leftAlt = key(GLFW_KEY_LEFT_ALT);
  keys.enter = key(GLFW_KEY_ENTER);
  keys.up = key(GLFW_KEY_UP);
  keys.down = key(GLFW_KEY_DOWN);
  keys.left = key(GLFW_KEY_LEFT);
  keys.right = key(GLFW_KEY_RIGHT);
  keys.r = key(GLFW_KEY_R);
  keys.key1 = key(GLFW_KEY_1);
  keys.key2 = key(GLFW_KEY_2);
  keys.key3 = key(GLFW_KEY_3);
  keys.key4 = key(GLFW_KEY_4);
  keys.space = key(GLFW_KEY_SPACE);
  keys.s = key(GLFW_KEY_S);
  keys.m = key(GLFW_KEY_M);
  keys.pageUp = key(GLFW_KEY_PAGE_UP);
  keys.pageDown = key(GLFW_KEY_PAGE_DOWN);
  keys.d = key(GLFW_KEY_D);
  keys.f = key(GLFW_KEY_F);
  keys.kp1 = key(GLFW_KEY_KP_1);
  keys.kp4 = key(GLFW_KEY_KP_4);
  keys.kp2 = key(GLFW_KEY_KP_2);
  keys.kp5 = key(GLFW_KEY_KP_5);
  keys.c = key(GLFW_KEY_C);
  keys.p = key(GLFW_KEY_P);
  keys.z = key(GLFW_KEY_Z);
  keys.backspace = key(GLFW_KEY_BACKSPACE);
  keys.bracketRight = key(GLFW_KEY_RIGHT_BRACKET);
  keys.bracketLeft = key(GLFW_KEY_LEFT_BRACKET);
  keys.period = key(GLFW_KEY_PERIOD);
  keys.comma = key(GLFW_KEY_COMMA);
  keys.home = key(GLFW_KEY_HOME);
  keys.end = key(GLFW_KEY_END);
  keys.h = key(GLFW_KEY_H);
  keys.e = key(GLFW_KEY_E);
  keys.f12 = key(GLFW_KEY_F12);
  keys.l = key(GLFW_KEY_L);
  return keys;
}

KeyRequests applyWindowKeys(const KeyStates& keys) {
  KeyRequests requests;
  requests.close = keys.escape == GLFW_PRESS;
  const bool enterPressed = keys.enter == GLFW_PRESS && prevEnterState != GLFW_PRESS;
  // Updated whether or not Alt is down: pressing Alt while Enter is already held does not switch,
  // Alt has to be down first.
  prevEnterState = keys.enter;
  if (enterPressed && keys.leftAlt == GLFW_PRESS)
    requests.fullscreen = fullscreen == 0 ? FullscreenSwitch::enter : FullscreenSwitch::leave;
  return requests;
}

int applyCommandKeys(const KeyStates& keys) {
  // The arrows act while held, on every frame, unlike the release-edge keys below.
  moveCameraKeys(keys.up == GLFW_PRESS, keys.down == GLFW_PRESS, keys.left == GLFW_PRESS,
                 keys.right == GLFW_PRESS);

  if (keys.r == GLFW_PRESS) {
    currentIteration = 1;
    endOfData = 0;
  }
  // Keys 1 to 4 pick a star style; a later key of the same frame wins.
  const int digitKeys[4] = {keys.key1, keys.key2, keys.key3, keys.key4};
  // No break after a match: with 1 and 3 both held, the style of 3 overwrites that of 1.
  for (int i = 0; i < 4; ++i) {
    if (digitKeys[i] != GLFW_PRESS) continue;
    pointSize = kStarStyles[i].pointSize;
    pointMode = kStarStyles[i].pointMode;
  }

  PrevKeyState& prev = prevKeyState;
  int cursorMode = 0;
  if (released(keys.space, prev.space)) playing = toggled(playing);
  if (released(keys.s, prev.s)) slowMotion = toggled(slowMotion);
  if (released(keys.m, prev.m)) cursorMode = switchCameraMode();
  // released() stands first in the condition because it also records the key state. Behind the
  // limit test it would be skipped at the limit, and the stored state would go stale.
  if (released(keys.pageUp, prev.pageUp) && markedCount < particleCount) ++markedCount;
  if (released(keys.pageDown, prev.pageDown) && markedCount > 0) --markedCount;
  if (released(keys.d, prev.d)) showInfo = toggled(showInfo);
  if (released(keys.f, prev.f)) showDistanceMarkers = toggled(showDistanceMarkers);
  if (released(keys.kp1, prev.kp1)) innerDistance = innerDistanceDown(innerDistance);
  if (released(keys.kp4, prev.kp4)) innerDistance = distanceUp(innerDistance);
  if (released(keys.kp2, prev.kp2)) outerDistance = outerDistanceDown(outerDistance);
  if (released(keys.kp5, prev.kp5)) outerDistance = distanceUp(outerDistance);
  if (released(keys.c, prev.c)) colorMode = toggled(colorMode);
  // After C on purpose of order: if both are let go in one frame, the colour mode set by P mode
  // stands.
  if (released(keys.p, prev.p)) switchPMode();
  if (released(keys.l, prev.l)) toggleFollowRun();

  PrevPlaybackKeyState& playback = prevPlaybackKeyState;
  if (released(keys.bracketRight, playback.bracketRight)) playbackRung = rungUp(playbackRung);
  if (released(keys.bracketLeft, playback.bracketLeft)) playbackRung = rungDown(playbackRung);
  if (released(keys.period, playback.period)) stepForward();
  if (released(keys.comma, playback.comma)) stepBack();
  if (released(keys.home, playback.home)) goToFirst();
  if (released(keys.end, playback.end)) goToLast();
  if (released(keys.h, playback.h)) showHelp = toggled(showHelp);
  if (released(keys.e, playback.e)) showEnergyPlot = toggled(showEnergyPlot);
  if (released(keys.f12, playback.f12)) screenshotPending = 1;
  return cursorMode;
}

bool applyViewKeys(const KeyStates& keys) {
  PrevViewKeyState& prev = prevViewKeyState;
  // Acts before the result for Z is returned, so with both released in one frame the fit starts
  // from the reset view.
  if (released(keys.backspace, prev.backspace)) resetView();
  return released(keys.z, prev.z);
}

KeyRequests applyKeyStates(const KeyStates& keys) {
  KeyRequests requests = applyWindowKeys(keys);
  requests.cursorMode = applyCommandKeys(keys);
  requests.fitView = applyViewKeys(keys);
  return requests;
}

bool enterFullscreenState(const GLFWvidmode* mode) {
  if (mode == nullptr) return false;
  // Saved before the flag is set and before the caller resizes the window; leaving full screen
  // restores exactly these values.
  savedWindowWidth = windowWidth;
  savedWindowHeight = windowHeight;
  fullscreen = 1;
  return true;
}

void pollKeyboard(GLFWwindow* window) {
  const KeyStates keys = readKeyStates(window);
  // Escape and full screen take effect before the camera moves and the other
  // keys act.
  const KeyRequests requests = applyWindowKeys(keys);
  if (requests.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
  switchFullscreen(window, requests.fullscreen);

  const int cursorMode = applyCommandKeys(keys);
  if (cursorMode != 0) glfwSetInputMode(window, GLFW_CURSOR, cursorMode);
  if (applyViewKeys(keys)) fitViewToSnapshot();
}

void storeFramebufferSize(int width, int height) {
  // A minimised window can report 0 x 0. Keeping the last non-zero size avoids a zero height,
  // which cameraProjection would divide by.
  if (width == 0 || height == 0) return;
  windowWidth = static_cast<unsigned int>(width);
  windowHeight = static_cast<unsigned int>(height);
}

void onFramebufferSize(GLFWwindow*, int width, int height) {
  glViewport(0, 0, width, height);
  storeFramebufferSize(width, height);
}
