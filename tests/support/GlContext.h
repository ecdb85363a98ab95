// Test support for GL tests: one hidden 800 x 600 GL 3.3 core window per process,
// made the way the viewer makes its own, and helpers to read back what was drawn.
#pragma once

#include "render/Gl.h"

#include <cstdint>
#include <string>
#include <vector>

// The process's hidden test window with its context current, the GL entry points
// loaded, the viewport set to the window and the viewer's fixed GL state set.
// Fails the calling test (and returns null) when no context can be made.
GLFWwindow* glTestWindow();

// RGBA bytes of a rectangle of the default framebuffer, bottom row first.
std::vector<std::uint8_t> readPixelsRgba(int x, int y, int width, int height);

// Live buffers, vertex arrays and textures among the GL names 1..limit.
struct GlObjectCounts {
  int buffers = 0, vertexArrays = 0, textures = 0, programs = 0;
  bool operator==(const GlObjectCounts& o) const {
    return buffers == o.buffers && vertexArrays == o.vertexArrays && textures == o.textures &&
           programs == o.programs;
  }
};
GlObjectCounts liveGlObjects(unsigned int limit = 4096);
