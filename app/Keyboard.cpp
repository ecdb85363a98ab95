// The command table run on one frame's key states, its edges, and its GLFW side
// (reading the keys, closing, full screen, cursor mode), with the framebuffer-size handler.
#include "app/Keyboard.h"

#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "render/Gl.h"

namespace {

// Where the window goes back to when it leaves full screen, screen pixels.
constexpr int kWindowedX = 10;
constexpr int kWindowedY = 50;

// The row's key meets its edge this frame; prevKeyState still holds the last frame.
bool acts(const CommandRow& row, const KeyStates& keys) {
  if (row.key == kNoKey) return false;
  const int now = keys[row.key], before = prevKeyState[row.key];
  if (row.heldWith != kNoKey && keys[row.heldWith] != GLFW_PRESS) return false;
  switch (row.edge) {
    case Edge::held: return now == GLFW_PRESS;
    case Edge::press: return now == GLFW_PRESS && before != GLFW_PRESS;
    case Edge::release: return now == GLFW_RELEASE && before == GLFW_PRESS;
  }
  return false;
}

void switchFullscreen(GLFWwindow* window, FullscreenSwitch request) {
  if (request == FullscreenSwitch::enter) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!enterFullscreenState(mode)) return;
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, GLFW_DONT_CARE);
  } else if (request == FullscreenSwitch::leave) {
    fullscreen = 0;
    glfwSetWindowMonitor(window, nullptr, kWindowedX, kWindowedY,
                         static_cast<int>(savedWindowWidth), static_cast<int>(savedWindowHeight),
                         GLFW_DONT_CARE);
  }
}

}  // namespace

KeyStates readKeyStates(GLFWwindow* window) {
  // Each key once: with sticky keys a read takes a tap that has already been let go, and
  // a second read of the same frame would find the key up.
  std::array<bool, kKeyCount> read{};
  KeyStates keys{};
  auto readOnce = [&](int key) {
    if (key == kNoKey || read[key]) return;
    read[key] = true;
    keys[key] = glfwGetKey(window, key);
  };
  for (const CommandRow& row : commandTable()) {
    readOnce(row.key);
    readOnce(row.heldWith);
  }
  return keys;
}

KeyRequests applyKeyStates(const KeyStates& keys) {
  std::array<bool, kCommandCount> given{};
  for (const CommandRow& row : commandTable())
    if (acts(row, keys)) given[static_cast<int>(row.command)] = true;
  prevKeyState = keys;

  KeyRequests requests;
  for (int command = 0; command < kCommandCount; ++command)
    if (given[command]) carryOut(static_cast<Command>(command), keys, requests);
  return requests;
}

bool enterFullscreenState(const GLFWvidmode* mode) {
  if (mode == nullptr) return false;
  savedWindowWidth = windowWidth;
  savedWindowHeight = windowHeight;
  fullscreen = 1;
  return true;
}

void pollKeyboard(GLFWwindow* window) {
  const KeyRequests requests = applyKeyStates(readKeyStates(window));
  // In the order the requests were made: none of the commands reads what these change.
  if (requests.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
  switchFullscreen(window, requests.fullscreen);
  if (requests.cursorMode != 0) glfwSetInputMode(window, GLFW_CURSOR, requests.cursorMode);
  if (requests.fitView) fitViewToSnapshot();
}

void storeFramebufferSize(int width, int height) {
  if (width == 0 || height == 0) return;
  windowWidth = static_cast<unsigned int>(width);
  windowHeight = static_cast<unsigned int>(height);
}

void onFramebufferSize(GLFWwindow*, int width, int height) {
  glViewport(0, 0, width, height);
  storeFramebufferSize(width, height);
}
