// Start-up, the frame loop and shutdown of the viewer.
#pragma once

// Sets the GL state that never changes: multisampling, depth test, alpha blending,
// program point size.
void setFixedGlState();

// Lets the allocator keep the memory a frame frees for the next one. The software
// rasteriser takes tens of MB of bin memory a frame in small blocks and frees it once the
// frame is drawn; handed back to the kernel each time, every page of it was faulted in and
// zeroed again on the next frame.
void keepFrameMemory();

// glfwTerminate, which ends the context and every GL object with it. In an AddressSanitizer
// build the libraries loaded by then (the GL driver among them) are first kept from being
// unloaded: the driver keeps blocks until exit, and once it is gone the leak report can
// name them by no module that a suppression could match.
void terminateGlfw();

struct Recording;
struct ViewSettings;

// How the first frame looks at the run: a view from a file, then the fit of key Z.
struct StartView {
  const ViewSettings* view = nullptr;  // --view; null: the start-up view
  bool fit = false;                    // --fit
};

// The whole run after the viewer state is filled: 0 after a normal run, -1 when no
// window or no OpenGL could be set up. With a recording, every snapshot is played once
// into it in place of the interactive loop, and a failed recording gives 1.
int runViewer(Recording* recording = nullptr, const StartView& start = StartView());
