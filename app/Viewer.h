// Start-up, the frame loop and shutdown of the viewer.
#pragma once

// Sets the GL state that never changes: multisampling, depth test, alpha blending,
// program point size.
void setFixedGlState();

// The whole run after the viewer state is filled: 0 after a normal run, -1 when no
// window or no OpenGL could be set up.
int runViewer();
