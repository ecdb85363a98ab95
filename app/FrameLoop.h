// The frame loop: one call draws one frame; the clocks and playback are pure steps.
#pragma once

#include "data/SnapshotCache.h"
#include "render/Particles.h"

struct GLFWwindow;
class Shader;

// Sparkle clock of one frame: elapsed = timer - sparkleStepTime, then `now` is the
// timer read again. Steps sparkleIndex when elapsed > 0.5 s, else sets sparklePhase.
void sparkleClock(double elapsed, double now);

// starIndex + 1 while below particleCount, else 0.
void stepStarIndex();

// How far the frame shown is through the run, 0 at the first snapshot to 1 at the last.
double playbackProgress();
// The camera's turn and zoom of --orbit and --zoom for playbackProgress().
void applyCameraMotion();

// The parts of a frame, in their order; runFrame polls the keys between the first two
// and swaps and steps playback before the last.
void beginFrame();  // frame start time and the sparkle clock
// The clear, HUD and notices, census reset, markers, the load of the snapshot shown and
// its census, the read ahead of the next one started, the particles, then the overlays
// switched on over them.
void drawFrame(Shader& circleShader, Shader& instancingShader, Shader& textShader);
void finishFrame();  // star index and the frame's duration

// The steps of drawFrame.
void clearFrame();                       // cleared unless trails mode has drawn its first frame
void resetCensus();                      // innerCount and outerCount back to 0
void drawMarkers(Shader& circleShader);  // the census rings, when switched on
// The particle draw of the snapshot shown, with the camera's matrices and the display
// state: at most particleCount rows.
ParticleDraw particleDraw(const KeptSnapshot& shown);
// One whole frame: clocks, keys, clear, HUD and notices, rings, particles, a requested
// screenshot before the swap, swap and events, playback paced by pacePlayback, star
// index and frame time.
void runFrame(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
              Shader& textShader);

// Frames until the window should close; the test is made before the first frame too.
void runFrameLoop(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
                  Shader& textShader);
