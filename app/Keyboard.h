// Key polling, the full-screen switch and the framebuffer-size handler. The command table
// runs on plain key states, so that the same call acts for a window and for a test;
// pollKeyboard reads the keys and carries out what the table asks of the window.
#pragma once

#include "app/Commands.h"

struct GLFWwindow;
struct GLFWvidmode;

// Reads every key of the command table, runs the table and carries out its requests.
void pollKeyboard(GLFWwindow* window);

// Framebuffer-size callback: viewport always, stored size only when non-zero.
void onFramebufferSize(GLFWwindow* window, int width, int height);

// Every key of the command table (and the keys held with them) as glfwGetKey reports it.
KeyStates readKeyStates(GLFWwindow* window);

// The command table for one frame: the commands whose keys meet their edges act in the
// order of Command, and every key's state is kept in prevKeyState for the next frame.
// Returns what the commands ask of the window.
KeyRequests applyKeyStates(const KeyStates& keys);

// The state change of entering full screen on a monitor in `mode`: saves the
// windowed size and sets fullscreen. Without a video mode nothing changes and the
// result is false, so the window stays windowed.
bool enterFullscreenState(const GLFWvidmode* mode);

// The size part of onFramebufferSize: stored only when both are non-zero.
void storeFramebufferSize(int width, int height);
