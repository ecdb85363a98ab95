// The 800 x 600 GL 3.3 core window the GL benchmarks draw in, hidden or shown, made the way
// the viewer makes its own, with the viewer's fixed GL state and allocator settings.
#pragma once

#include "app/Viewer.h"
#include "render/Gl.h"

// The window with its context current and GL loaded, `samples` samples a pixel (0: none);
// null when none can be made.
inline GLFWwindow* openBenchWindow(const char* title, bool visible, int samples) {
  keepFrameMemory();
  if (!glfwInit()) return nullptr;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
  if (samples > 0) glfwWindowHint(GLFW_SAMPLES, samples);
  if (visible) glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(800, 600, title, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  glfwMakeContextCurrent(window);
  if (gladLoadGL(glfwGetProcAddress) == 0) return nullptr;
  glViewport(0, 0, 800, 600);
  setFixedGlState();
  return window;
}

inline GLFWwindow* openHiddenWindow(const char* title) { return openBenchWindow(title, false, 0); }
