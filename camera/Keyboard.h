// Keyboard commands, full-screen switch and the framebuffer-size handler.
// Reading the keys is kept apart from the key table, so that the table runs on
// plain key states without a window; pollKeyboard joins the two once per frame.
#pragma once

struct GLFWwindow;
struct GLFWvidmode;

// Reads every command key and applies the key table for this frame.
void pollKeyboard(GLFWwindow* window);

// Framebuffer-size callback: viewport always, stored size only when non-zero.
void onFramebufferSize(GLFWwindow* window, int width, int height);

// State of every command key in one frame, GLFW_PRESS (1) or GLFW_RELEASE (0).
struct KeyStates {
  int escape, leftAlt, enter;
  int up, down, left, right;
  int r, key1, key2, key3, key4;
  int space, s, m, pageUp, pageDown, d, f, kp1, kp4, kp2, kp5, c, p;
  // View keys
  int z, backspace;
  // Pacing, stepping, overlay and screenshot keys
  int bracketRight, bracketLeft, period, comma, home, end, h, e, f12;
  int l;  // follow the run
};

enum class FullscreenSwitch { none, enter, leave };

// What the key table asks of the window; pollKeyboard carries it out with GLFW.
struct KeyRequests {
  bool close = false;                                    // Escape held
  FullscreenSwitch fullscreen = FullscreenSwitch::none;  // Left Alt + Enter pressed
  int cursorMode = 0;    // GLFW_CURSOR_DISABLED or GLFW_CURSOR_NORMAL after key M; 0: unchanged
  bool fitView = false;  // key Z let go: fit the camera to the current snapshot
};

// Enter's state at the previous poll: the full-screen combination acts on Enter's
// press edge only, so holding it does not flip the mode on every frame.
extern int prevEnterState;

// Every command key as glfwGetKey reports it now.
KeyStates readKeyStates(GLFWwindow* window);

// Escape and Left Alt + Enter: the window requests, the first keys of a frame.
KeyRequests applyWindowKeys(const KeyStates& keys);
// The other keys, from the camera move to P mode, then the pacing, stepping, overlay
// and screenshot keys, in the order they act. Returns the cursor mode that key M asks
// for, or 0.
int applyCommandKeys(const KeyStates& keys);
// The view keys, after the other keys, on their release edges: Backspace goes back to
// the start-up view at once; the result is true when Z asks for a fit, which needs the
// snapshot file and is left to the caller.
bool applyViewKeys(const KeyStates& keys);
// The whole key table for one frame: all of the above.
KeyRequests applyKeyStates(const KeyStates& keys);

// The state change of entering full screen on a monitor in `mode`: saves the
// windowed size and sets fullscreen. Without a video mode nothing changes and the
// result is false, so the window stays windowed.
bool enterFullscreenState(const GLFWvidmode* mode);

// One step of the distance ladders, in single precision.
float innerDistanceDown(float x);  // keypad 1
float outerDistanceDown(float x);  // keypad 2
float distanceUp(float x);         // keypad 4 and 5

// The size part of onFramebufferSize: stored only when both are non-zero.
void storeFramebufferSize(int width, int height);
