// Keyboard commands, full-screen switch and the framebuffer-size handler.
#pragma once

struct GLFWwindow;

// Reads every command key and applies the key table for this frame.
void pollKeyboard(GLFWwindow* window);

// Framebuffer-size callback: viewport always, stored size only when non-zero.
void onFramebufferSize(GLFWwindow* window, int width, int height);
