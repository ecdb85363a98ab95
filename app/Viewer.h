// Start-up, the frame loop and shutdown of the viewer.
#pragma once

// Sets the GL state that never changes: multisampling, depth test, alpha blending,
// program point size.
void setFixedGlState();

struct Recording;

// The whole run after the viewer state is filled: 0 after a normal run, -1 when no
// window or no OpenGL could be set up. With a recording, every snapshot is played once
// into it in place of the interactive loop, and a failed recording gives 1.
int runViewer(Recording* recording = nullptr);
