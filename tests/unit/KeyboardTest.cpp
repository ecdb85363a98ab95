// The key table run on sequences of key states, one applyKeyStates call a frame:
// release edges, held keys, orderings within a frame, P mode and full screen.
#include "app/Keyboard.h"
#include "app/ViewerState.h"
#include "render/Gl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Key = int;  // GLFW key code

// Value-initialising the array leaves each key not listed at zero, which is GLFW_RELEASE. The
// order of the list is lost here, so it can't affect the order in which applyKeyStates handles the
// keys.
KeyStates down(const std::vector<Key>& keys) {
  KeyStates states{};
  for (Key k : keys) states[k] = GLFW_PRESS;
  return states;
}

// All keys up. Run after a frame with keys down, it produces their release edges; run again, it is
// an idle frame.
const KeyStates kNothing{};

// Runs one frame per entry and returns the requests of the last one.
KeyRequests frames(const std::vector<KeyStates>& sequence) {
  // Key states carry over from one applyKeyStates call to the next, so the sequence order matters.
  // Requests of earlier frames are overwritten, and an empty sequence returns default requests.
  KeyRequests last;
  for (const KeyStates& keys : sequence) last = applyKeyStates(keys);
  return last;
}

// `count` frames with the keys down, then one with all keys up.
std::vector<KeyStates> heldThenReleased(const std::vector<Key>& keys, int count) {
  // The released frame comes last, so frames() on this sequence returns the requests raised by the
  // release edge. A count of 1 gives two frames: down, then up.
  std::vector<KeyStates> sequence(count, down(keys));
  sequence.push_back(kNothing);
  return sequence;
}

class KeyboardTest : public ::testing::Test {
 protected:
  // The viewer state is global, so without this reset a test would start from whatever the one
  // before it left behind.
  void SetUp() override { resetViewerState(); }
};

// Each case reads its value before the press, after six held frames, after the release and after
// two idle frames. Only the release may change it.
TEST_F(KeyboardTest, ToggleKeysActOnceOnTheirReleaseEdge) {
  struct Case {
    const char* name;
    Key key;
    // Sets what the key needs in order to have an effect: Page Up can't mark anything while there
    // are no particles.
    std::function<void()> setup;
    // Reads the value as a double so that int flags and float distances fit one table. Float to
    // double is exact, so comparing with 0.95f needs no tolerance.
    std::function<double()> observe;
    double after;
  };
  // The expected values are one action away from the reset state: D turns showInfo off from 1, and
  // the keypad keys move the inner distance from 1 and the outer one from 5 by a single ladder
  // step.
  const std::vector<Case> cases = {
      {"SPACE", GLFW_KEY_SPACE, [] {}, [] { return double(playing); }, 1},
      {"S", GLFW_KEY_S, [] {}, [] { return double(slowMotion); }, 1},
      {"M", GLFW_KEY_M, [] {}, [] { return double(freeCamera); }, 1},
      {"PAGE UP", GLFW_KEY_PAGE_UP, [] { particleCount = 3; }, [] { return double(markedCount); },
       1},
      {"PAGE DOWN", GLFW_KEY_PAGE_DOWN,
       [] {
         // Two of three marked leaves room to go down, so Page Down has to arrive at 1 rather than
         // stop at a bound.
         particleCount = 3;
         markedCount = 2;
       },
       [] { return double(markedCount); }, 1},
      {"D", GLFW_KEY_D, [] {}, [] { return double(showInfo); }, 0},
      {"F", GLFW_KEY_F, [] {}, [] { return double(showDistanceMarkers); }, 1},
      {"keypad 1", GLFW_KEY_KP_1, [] {}, [] { return double(innerDistance); }, 0.95f},
      {"keypad 4", GLFW_KEY_KP_4, [] {}, [] { return double(innerDistance); }, 1.5f},
      {"keypad 2", GLFW_KEY_KP_2, [] {}, [] { return double(outerDistance); }, 4.5f},
      {"keypad 5", GLFW_KEY_KP_5, [] {}, [] { return double(outerDistance); }, 6.0f},
      {"C", GLFW_KEY_C, [] {}, [] { return double(colorMode); }, 1},
      {"P", GLFW_KEY_P, [] {}, [] { return double(modeP); }, 1},
      {"L", GLFW_KEY_L, [] {}, [] { return double(followRun); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    c.setup();
    const double before = c.observe();
    frames(std::vector<KeyStates>(6, down({c.key})));
    EXPECT_EQ(before, c.observe()) << "acted while held";
    // This frame holds the edge: the key was down in the frame before and is up now.
    frames({kNothing});
    EXPECT_EQ(c.after, c.observe()) << "release edge";
    // If the previous key state were not updated after the release, these idle frames would see
    // the edge again and flip the toggles back.
    frames({kNothing, kNothing});
    EXPECT_EQ(c.after, c.observe()) << "acted again without a press";
  }
}

TEST_F(KeyboardTest, ReleaseEdgesOfDifferentKeysAreIndependent) {
  // Frame 2 lets SPACE go just as D goes down. Edges are judged key by key, so the new press must
  // not hide the release.
  frames({down({GLFW_KEY_SPACE}), down({GLFW_KEY_D}), kNothing});
  EXPECT_EQ(1, playing);   // SPACE released in frame 2
  EXPECT_EQ(0, showInfo);  // D released in frame 3
}

TEST_F(KeyboardTest, HeldKeysActOnEveryFrame) {
  playing = 1;
  currentIteration = 7;
  // Set beforehand so that R clearing it can be seen. R works from the key being down, with no
  // release needed.
  endOfData = 1;
  applyKeyStates(down({GLFW_KEY_R}));
  EXPECT_EQ(1, currentIteration);
  EXPECT_EQ(0, endOfData);
  currentIteration = 2;  // the playback step of that frame moved on
  applyKeyStates(down({GLFW_KEY_R}));
  EXPECT_EQ(1, currentIteration);
  EXPECT_EQ(1, playing);

  EXPECT_TRUE(applyKeyStates(down({GLFW_KEY_ESCAPE})).close);
  EXPECT_TRUE(applyKeyStates(down({GLFW_KEY_ESCAPE})).close);
  // The close request is made afresh in each frame from the key's state, so it is gone once Escape
  // is up.
  EXPECT_FALSE(applyKeyStates(kNothing).close);
}

// In the second frame SPACE is released while Escape is still down. Its edge must be handled in
// that frame even though closing has been asked for.
TEST_F(KeyboardTest, EscapeStillLetsTheRestOfTheFrameRun) {
  const KeyRequests requests =
      frames({down({GLFW_KEY_ESCAPE, GLFW_KEY_SPACE, GLFW_KEY_R}), down({GLFW_KEY_ESCAPE})});
  EXPECT_TRUE(requests.close);
  EXPECT_EQ(1, playing);
}

TEST_F(KeyboardTest, DigitKeysSetStarStyleInTableOrder) {
  struct Case {
    std::vector<Key> keys;
    float pointSize;
    int pointMode;
  };
  // With several digits down the later one in the key table wins: 1 and 4 together give 4's size 2
  // and mode 0. Listing 3 before 1 changes nothing, and mode 1 remains only when 1 is down alone.
  const std::vector<Case> cases = {
      {{GLFW_KEY_2}, 0.0f, 0},
      {{GLFW_KEY_3}, 1.0f, 0},
      {{GLFW_KEY_4}, 2.0f, 0},
      {{GLFW_KEY_1, GLFW_KEY_4}, 2.0f, 0},
      {{GLFW_KEY_1, GLFW_KEY_2}, 0.0f, 0},
      {{GLFW_KEY_3, GLFW_KEY_1}, 1.0f, 0},
      {{GLFW_KEY_1}, 0.3f, 1},
  };
  for (const Case& c : cases) {
    // Neither 9 is a value that a digit key sets, so the checks fail unless the key writes both
    // size and mode.
    pointSize = 9.0f;
    pointMode = 9;
    applyKeyStates(down(c.keys));
    EXPECT_EQ(c.pointSize, pointSize);
    EXPECT_EQ(c.pointMode, pointMode);
  }
}

TEST_F(KeyboardTest, ColourAndPModeInTheSameFrame) {
  struct Case {
    int colorBefore, modePBefore, colorAfter, modePAfter;
  };
  // C is handled before P, so P decides the colour mode.
  for (const Case c : {Case{0, 0, 1, 1}, Case{1, 0, 1, 1}, Case{1, 1, 0, 0}, Case{0, 1, 0, 0}}) {
    resetViewerState();
    colorMode = c.colorBefore;
    modeP = c.modePBefore;
    // From colour 1 and P 0, C first turns colour off, then P turns both on, giving 1 and 1. From
    // colour 0 and P 1, C turns colour on and P, on leaving, clears both.
    frames(heldThenReleased({GLFW_KEY_C, GLFW_KEY_P}, 1));
    EXPECT_EQ(c.colorAfter, colorMode)
        << "colour before " << c.colorBefore << ", P " << c.modePBefore;
    EXPECT_EQ(c.modePAfter, modeP);
  }
}

TEST_F(KeyboardTest, KeysOfOneFrameActInTheirFixedOrderWhateverTheHelpOrder) {
  // The help lists S before the arrows, R before End and Keypad 4 before 1; within a
  // frame they act the other way round, and each case sees it.
  struct Case {
    const char* name;
    std::function<void()> setup;
    // Released keys were down in the frame before and are up in this one; held keys are down in
    // this one.
    std::vector<Key> released, held;
    std::function<void()> check;
  };
  // The starting values are chosen so that the order shows. Inner 5 goes down to 4 and up to 4.5,
  // while up first would give 6 and then 5. Outer 5.5 goes to 4.5 and then 5. R goes to iteration
  // 1 and End then to 6; the reverse would end at 1.
  const std::vector<Case> cases = {
      {"keypad 1 before 4, at 5",
       [] { innerDistance = 5.0f; },
       {GLFW_KEY_KP_1, GLFW_KEY_KP_4},
       {},
       [] { EXPECT_EQ(4.5f, innerDistance); }},
      {"keypad 2 before 5, at 5.5",
       [] { outerDistance = 5.5f; },
       {GLFW_KEY_KP_2, GLFW_KEY_KP_5},
       {},
       [] { EXPECT_EQ(5.0f, outerDistance); }},
      {"R before End",
       [] { iterationCount = 6; },
       {GLFW_KEY_END},
       {GLFW_KEY_R},
       [] { EXPECT_EQ(6, currentIteration); }},
      {"Space before .",
       [] { iterationCount = 6; },
       {GLFW_KEY_SPACE, GLFW_KEY_PERIOD},
       {},
       [] {
         // Space starts playback, then the period key stops it and steps to iteration 2. In the
         // other order playback would be left running.
         EXPECT_EQ(0, playing);
         EXPECT_EQ(2, currentIteration);
       }},
      {"arrows before M",
       [] {},
       {GLFW_KEY_M},
       {GLFW_KEY_UP},
       [] {
         EXPECT_EQ(1, freeCamera);
         // The radius shrinks from 3 because the arrow is handled while freeCamera is still 0; M
         // switches the mode afterwards.
         EXPECT_EQ(2.971f, orbitRadius) << "moved as the orbit camera";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetViewerState();
    // Must follow the reset, which would otherwise undo it.
    c.setup();
    // One frame: the released keys were down in the frame before, the held ones are down.
    for (Key key : c.released) prevKeyState[key] = GLFW_PRESS;
    // Writing prevKeyState directly gives the release edges without running an earlier frame, in
    // which other keys could already have acted.
    applyKeyStates(down(c.held));
    c.check();
  }

  // S let go with an arrow held in free-fly mode: the move keeps the speed of the frame
  // before, as a move without S does.
  auto flyForward = [](bool withS) {
    resetViewerState();
    freeCamera = 1;
    deltaTime = 0.5;
    if (withS) prevKeyState[GLFW_KEY_S] = GLFW_PRESS;
    applyKeyStates(down({GLFW_KEY_UP}));
    return cameraPos;
  };
  const glm::vec3 plain = flyForward(false);
  const glm::vec3 withS = flyForward(true);
  // Shows that S did act in the second run, so the equal positions below are not the result of a
  // missed key.
  EXPECT_EQ(1, slowMotion);
  EXPECT_EQ(plain, withS);
  // Two runs that both failed to move would also compare equal; this rules that out.
  EXPECT_NE(plain, glm::vec3(0.0f, 0.0f, 3.0f)) << "the camera moved";
}

TEST_F(KeyboardTest, MarkingBoundsWithBothPageKeysInOneFrame) {
  struct Case {
    // Page Up is handled first: from 0 of 3 the count goes to 1 and back to 0, and from 3 it stays
    // at 3 and then drops to 2. The other order would end at 1 and 3.
    int particles, markedBefore, markedAfter;
  };
  for (const Case c : {Case{3, 1, 1}, Case{3, 0, 0}, Case{3, 3, 2}, Case{0, 0, 0}}) {
    resetViewerState();
    particleCount = c.particles;
    markedCount = c.markedBefore;
    frames(heldThenReleased({GLFW_KEY_PAGE_UP, GLFW_KEY_PAGE_DOWN}, 2));
    EXPECT_EQ(c.markedAfter, markedCount)
        << c.particles << " particles, " << c.markedBefore << " marked";
  }
}

TEST_F(KeyboardTest, MarkingStopsAtTheParticleCountAndAtZero) {
  particleCount = 2;
  // Four presses against two particles: the last two have to be ignored, and likewise on the way
  // down to zero.
  for (int i = 0; i < 4; ++i) frames(heldThenReleased({GLFW_KEY_PAGE_UP}, 1));
  EXPECT_EQ(2, markedCount);
  for (int i = 0; i < 4; ++i) frames(heldThenReleased({GLFW_KEY_PAGE_DOWN}, 1));
  EXPECT_EQ(0, markedCount);
  particleCount = 0;
  frames(heldThenReleased({GLFW_KEY_PAGE_UP}, 1));
  EXPECT_EQ(0, markedCount);
}

TEST_F(KeyboardTest, LadderSteps) {
  struct Case {
    const char* ladder;
    float (*step)(float);
    float x, expected;
  };
  // Both down ladders take 1 from 6, but at 5 the inner one still takes 1 while the outer one
  // takes 0.5. At 1 and below the step is 0.05, and values just under 0.1 stay put. Going up, the
  // step grows at 1 and again at 5, and a negative distance is left alone.
  const std::vector<Case> cases = {
      {"inner down", innerDistanceDown, 6.0f, 5.0f},
      {"inner down", innerDistanceDown, 5.0f, 4.0f},
      {"inner down", innerDistanceDown, 4.5f, 4.0f},
      {"inner down", innerDistanceDown, 1.0f, 0.95f},
      {"inner down", innerDistanceDown, 0.1f, 0.1f - 0.05f},
      {"inner down", innerDistanceDown, 0.09999985f, 0.09999985f},
      {"outer down", outerDistanceDown, 6.0f, 5.0f},
      {"outer down", outerDistanceDown, 5.0f, 4.5f},
      {"outer down", outerDistanceDown, 1.5f, 1.0f},
      {"outer down", outerDistanceDown, 1.0f, 0.95f},
      {"outer down", outerDistanceDown, 0.05f, 0.05f},
      {"up", distanceUp, 5.0f, 6.0f},
      {"up", distanceUp, 4.9f, 5.4f},
      {"up", distanceUp, 1.0f, 1.5f},
      {"up", distanceUp, 0.95f, 1.0f},
      {"up", distanceUp, 0.0f, 0.05f},
      {"up", distanceUp, -0.5f, -0.5f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.step(c.x)) << c.ladder << " from " << c.x;
}

TEST_F(KeyboardTest, EighteenStepsDownFromOneStopJustBelowPointOne) {
  float x = 1.0f;
  // Eighteen steps of 0.05 add up to 0.9, so in exact arithmetic this would end on 0.1. Each float
  // subtraction rounds, which is why it lands slightly lower.
  for (int i = 0; i < 18; ++i) x = innerDistanceDown(x);
  // 0.099999845 exactly: the single-precision sums fall just short of 0.1, and the
  // quoted 0.09999985 is this value at seven digits.
  char text[16];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(x));
  EXPECT_STREQ("0.09999985", text);
  EXPECT_LT(x, 0.1f);
  // Being under 0.1, this value is the floor of both ladders, and a further step returns it
  // unchanged.
  EXPECT_EQ(x, innerDistanceDown(x));
  EXPECT_EQ(x, outerDistanceDown(x));
  // The way back up must meet exactly 1, so a full trip down and up leaves no drift.
  for (int i = 0; i < 18; ++i) x = distanceUp(x);
  EXPECT_EQ(1.0f, x);
}

TEST_F(KeyboardTest, KeypadLaddersThroughTheKeyTable) {
  innerDistance = 5.0f;
  frames(heldThenReleased({GLFW_KEY_KP_1, GLFW_KEY_KP_2}, 1));
  EXPECT_EQ(4.0f, innerDistance);
  EXPECT_EQ(4.5f, outerDistance);
  // Keypad 1 before 4 in one frame: 4 - 0.5 + 0.5.
  frames(heldThenReleased({GLFW_KEY_KP_1, GLFW_KEY_KP_4}, 1));
  EXPECT_EQ(4.0f, innerDistance);
}

TEST_F(KeyboardTest, PModeSetsAndClearsColourMode) {
  frames(heldThenReleased({GLFW_KEY_P}, 1));
  EXPECT_EQ(1, modeP);
  EXPECT_EQ(1, colorMode);
  // A non-zero counter makes its reset on leaving P mode visible below.
  modePCounter = 1;  // the frame loop's first P frame
  frames(heldThenReleased({GLFW_KEY_P}, 1));
  EXPECT_EQ(0, modeP);
  EXPECT_EQ(0, colorMode);
  EXPECT_EQ(0, modePCounter);

  // Colour mode set with C before P mode still ends with it.
  frames(heldThenReleased({GLFW_KEY_C}, 1));
  frames(heldThenReleased({GLFW_KEY_P}, 1));
  EXPECT_EQ(1, colorMode);
  frames(heldThenReleased({GLFW_KEY_P}, 1));
  // Leaving P mode writes 0 and does not bring back the colour mode that C had set before.
  EXPECT_EQ(0, colorMode);
}

// Any non-zero slowMotion counts as on. S therefore takes phase 3 to 0, not to 4, and the next
// press starts again at phase 1.
TEST_F(KeyboardTest, SlowMotionFromAnyPhaseBackToNormal) {
  for (int phase : {1, 2, 3, 4}) {
    slowMotion = phase;
    frames(heldThenReleased({GLFW_KEY_S}, 1));
    EXPECT_EQ(0, slowMotion) << "phase " << phase;
    frames(heldThenReleased({GLFW_KEY_S}, 1));
    EXPECT_EQ(1, slowMotion);
  }
}

TEST_F(KeyboardTest, CameraModeSwitchAsksForTheCursorMode) {
  cameraPos = glm::vec3(1.0f, 2.0f, 3.0f);
  // Zero means that no cursor change is asked for. The request appears only in the frame of the
  // release edge, so a held or idle M gives 0.
  EXPECT_EQ(0, applyKeyStates(down({GLFW_KEY_M})).cursorMode);
  EXPECT_EQ(GLFW_CURSOR_DISABLED, applyKeyStates(kNothing).cursorMode);
  EXPECT_EQ(1, freeCamera);
  EXPECT_EQ(0, applyKeyStates(kNothing).cursorMode);
  EXPECT_EQ(GLFW_CURSOR_NORMAL, frames(heldThenReleased({GLFW_KEY_M}, 3)).cursorMode);
  EXPECT_EQ(0, freeCamera);
  EXPECT_EQ(glm::vec3(1.0f, 2.0f, 3.0f), cameraPos);
  // The position is about 3.74 from the origin, yet the radius is still 3: switching modes neither
  // moves the camera nor recalculates the radius from it.
  EXPECT_EQ(3.0f, orbitRadius);
}

TEST_F(KeyboardTest, ArrowsMoveTheCameraInTheKeyTable) {
  applyKeyStates(down({GLFW_KEY_UP}));
  EXPECT_EQ(2.971f, orbitRadius);
  // The camera starts on the z axis at distance 3, so one held frame shortens radius and z by the
  // same 0.029.
  EXPECT_EQ(2.971f, cameraPos.z);
}

TEST_F(KeyboardTest, FullScreenSwitchesOncePerPressOfEnterWithLeftAlt) {
  const KeyStates both = down({GLFW_KEY_LEFT_ALT, GLFW_KEY_ENTER});
  const KeyStates altOnly = down({GLFW_KEY_LEFT_ALT});
  const KeyStates enterOnly = down({GLFW_KEY_ENTER});
  struct Frame {
    KeyStates keys;
    FullscreenSwitch expected;
  };
  // Unlike the toggles, this acts when Enter goes down, and only with Alt already or just then
  // down. Letting go of Enter alone is enough to arm it again, as the fifth frame shows. Adding
  // Alt to an Enter already held does nothing.
  const std::vector<Frame> sequence = {
      {both, FullscreenSwitch::enter},     {both, FullscreenSwitch::none},
      {both, FullscreenSwitch::none},      {altOnly, FullscreenSwitch::none},
      {both, FullscreenSwitch::leave},     {kNothing, FullscreenSwitch::none},
      {enterOnly, FullscreenSwitch::none}, {both, FullscreenSwitch::none},  // Alt after Enter
      {altOnly, FullscreenSwitch::none},   {both, FullscreenSwitch::enter},
  };
  int frame = 0;
  for (const Frame& f : sequence) {
    const FullscreenSwitch request = applyKeyStates(f.keys).fullscreen;
    EXPECT_EQ(f.expected, request) << "frame " << frame++;
    // Carry the state change out as pollKeyboard would on a monitor.
    const GLFWvidmode mode{1920, 1080, 8, 8, 8, 60};
    // The choice between enter and leave depends on fullscreen, so it has to be updated before the
    // next frame or the second press would ask to enter again.
    if (request == FullscreenSwitch::enter) enterFullscreenState(&mode);
    if (request == FullscreenSwitch::leave) fullscreen = 0;
  }
  EXPECT_EQ(1, fullscreen);
}

TEST_F(KeyboardTest, EnteringFullScreenSavesTheWindowedSizeOnlyWithAMonitor) {
  windowWidth = 1024;
  windowHeight = 700;
  // Without a video mode the call fails and changes nothing: the saved size remains the initial
  // 800 x 600 although the window is 1024 x 700.
  EXPECT_FALSE(enterFullscreenState(nullptr));
  EXPECT_EQ(0, fullscreen);
  EXPECT_EQ(800u, savedWindowWidth);
  EXPECT_EQ(600u, savedWindowHeight);
  // Still windowed, so the next press asks to enter again.
  EXPECT_EQ(FullscreenSwitch::enter,
            applyKeyStates(down({GLFW_KEY_LEFT_ALT, GLFW_KEY_ENTER})).fullscreen);

  const GLFWvidmode mode{1920, 1080, 8, 8, 8, 60};
  EXPECT_TRUE(enterFullscreenState(&mode));
  EXPECT_EQ(1, fullscreen);
  EXPECT_EQ(1024u, savedWindowWidth);
  EXPECT_EQ(700u, savedWindowHeight);
}

TEST_F(KeyboardTest, ZeroFramebufferSizeKeepsTheStoredSize) {
  struct Case {
    int width, height;
    unsigned int storedWidth, storedHeight;
  };
  for (const Case c : {Case{1024, 768, 1024, 768}, Case{0, 0, 1024, 768}, Case{0, 500, 1024, 768},
                       Case{640, 0, 1024, 768}, Case{1, 1, 1, 1}}) {
    // The cases run on without a reset. After 1024 x 768 is stored, a zero on either side rejects
    // the whole pair, so 0 x 500 doesn't store 500. The smallest size accepted here is 1 x 1.
    storeFramebufferSize(c.width, c.height);
    EXPECT_EQ(c.storedWidth, windowWidth) << c.width << " x " << c.height;
    EXPECT_EQ(c.storedHeight, windowHeight) << c.width << " x " << c.height;
  }
}

}  // namespace
