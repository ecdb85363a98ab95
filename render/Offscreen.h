// An off-screen framebuffer of any size for recorded frames: drawn with the window's
// multisampling, resolved and read back as a picture, whatever size the window has.
#pragma once

#include "render/Picture.h"

struct OffscreenTarget {
  unsigned int drawFramebuffer = 0;  // multisampled, drawn into (the resolved one without MSAA)
  unsigned int drawColour = 0;       // its renderbuffers
  unsigned int drawDepth = 0;
  unsigned int resolvedFramebuffer = 0;  // single-sampled copy that is read back
  unsigned int resolvedColour = 0;
  int width = 0;  // pixels
  int height = 0;
  int samples = 0;  // of the draw buffers; 0: no multisampling
};

// Makes a target of width x height pixels with as many samples as the window's own
// framebuffer has. False, with nothing made, when GL cannot (too large, no memory).
bool makeOffscreenTarget(int width, int height, OffscreenTarget* target);

// Draws go to the target from now on, over its whole size.
void bindOffscreenTarget(const OffscreenTarget& target);

// The frame drawn into the target, top row first; the target stays bound for drawing.
Picture readOffscreenTarget(const OffscreenTarget& target);

// Deletes the target's objects and binds the window's framebuffer again.
void deleteOffscreenTarget(OffscreenTarget* target);
