// Process-wide viewer state: every variable through which the subsystems talk.
// Plain globals on the one thread; constant initial values live in ViewerState.cpp,
// the computed ones are filled by initViewerState() (app/RunData) as the first step of main.
#pragma once

#include "data/EnergyDiagnostics.h"
#include "data/RunFollower.h"
#include "data/TableRows.h"
#include "data/hdf5/GadgetSeries.h"
#include "data/hdf5/GadgetSnapshot.h"
#include "render/Text.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <string>

// Window and timing
extern unsigned int windowWidth;        // framebuffer width, pixels; never 0
extern unsigned int windowHeight;       // framebuffer height, pixels; never 0
extern unsigned int savedWindowWidth;   // windowed width restored when leaving full screen
extern unsigned int savedWindowHeight;  // windowed height restored when leaving full screen
extern int fullscreen;                  // 1 while on the primary monitor
extern double frameStartTime;           // timer at the start of this frame, s
extern double deltaTime;                // duration of the previous frame, s; 0 at first
extern double sparkleStepTime;          // timer at the last sparkle step, s

// Data and playback
extern char dataFolder[128];   // run folder, relative to the working directory
extern int particleCount;      // particles per snapshot (rows of the initial conditions)
extern int iterationCount;     // consecutive iteration files from 1
extern EnergyRow* energyRows;  // iterationCount + 1 rows, by iteration number; null if unallocated
extern int energyRowCount;     // rows of energyRows read from the file (0 .. iterationCount + 1)
extern int currentIteration;   // snapshot shown: 1 = initial conditions, n >= 2 = iteration file n
extern int playing;            // flag: playback runs
extern int slowMotion;         // 0 normal, 1..4 phase of the four-frame slow-motion cycle
extern int endOfData;          // flag: the last snapshot has been reached

// Display switches and particle-program inputs
extern int showInfo;             // flag: HUD block shown
extern int showDistanceMarkers;  // flag: the two census rings drawn
extern int modeP;                // flag: trails mode, frames drawn without clearing
extern int modePCounter;         // 1 once the first trails frame has been cleared
extern int pointMode;            // >= 1 single-point mesh, < 1 star mesh
extern float pointSize;          // uniform "pointSize"
extern int colorMode;            // flag, uniform "colorMode"
extern int markedCount;          // marked particles, 0 .. particleCount
extern int starIndex;            // per-frame index 0 .. particleCount, uniform "indexStar"
extern int sparkleIndex;         // half-second index 0 .. particleCount, uniform "sparklingStar"
extern float sparklePhase;       // radians since the last sparkle step, uniform "sinSparkling"

// Distance census
extern float innerDistance;   // inner census radius, length units
extern float outerDistance;   // outer census radius, length units
extern int innerCount;        // particles of the last census closer than innerDistance
extern int outerCount;        // particles of the last census farther than outerDistance
extern int snapshotRowCount;  // rows the last snapshot supplied; slots beyond hold no particle

// Camera
extern glm::vec3 cameraPos;    // camera position
extern glm::vec3 cameraFront;  // unit viewing direction of the free camera
extern glm::vec3 cameraUp;     // up vector, constant
extern int freeCamera;         // flag: 1 free-fly with mouse look, 0 orbit
extern float orbitRadius;      // orbit camera distance from the origin
extern float orbitAngle;       // orbit camera angle about y, radians
extern float yaw;              // mouse-look yaw, degrees
extern float pitch;            // mouse-look pitch, degrees, within +-89
extern float lastX;            // cursor x at the previous cursor event, pixels
extern float lastY;            // cursor y at the previous cursor event, pixels
extern bool firstMouse;        // the next cursor event only seeds lastX and lastY

// View fit (keys Z and Backspace)
extern float viewScale;  // length unit of the view: the near and far planes and the camera's
                         // fixed steps are scaled by it; 1 at start and after Backspace

// Text
extern GlyphMap glyphMap;     // glyph cache, character code to glyph
extern unsigned int textVAO;  // vertex array of the text quad
extern unsigned int textVBO;  // vertex buffer of the text quad, 96 bytes

// Pacing, stepping and overlays (keys ] [ . , Home End H E F12)
// Rungs of the rate ladder: 0 .. kEveryFrameRung - 1 are timed rates, each twice the
// one below; the top rung is one snapshot a frame, the start-up rate.
constexpr int kTimedRungs = 7;                // 1, 2, 4 .. 64 snapshots a second
constexpr int kEveryFrameRung = kTimedRungs;  // top rung
extern int playbackRung;       // rung of the rate ladder; the top rung is one snapshot a frame
extern double paceClock;       // timer when the paced playback last advanced or held, s
extern int showHelp;           // flag: the key overlay is drawn
extern int showEnergyPlot;     // flag: the energy-change panel is drawn
extern int screenshotPending;  // flag: this frame is written to a PNG file before the swap
extern int vsync;              // flag: frames wait for the display's refresh (--vsync)

// Following a run that is still being written (key L)
extern int followRun;                    // flag: look for snapshots written after start-up
extern double followLookTime;            // timer at the last look for the next snapshot, s
extern int followCounting;               // 1 while the next snapshot's rows are part-way counted
extern SnapshotProgress followProgress;  // how far the next snapshot's rows are counted

// Movies: the view file (key K), interpolation between snapshots (key I), the camera's
// motion over a recording or a pass of playback, and what a recorded frame shows
extern float halfFieldOfView;    // vertical, radians; 22.5 degrees
extern float nearPlane;          // near plane, in the view's unit (viewScale)
extern float farPlane;           // far plane, in the view's unit
extern int viewSavePending;      // flag: the view is written to astrolume-view.txt this frame
extern int interpolation;        // flag: positions between snapshots are drawn
extern int interpolationFrames;  // frames a snapshot interval while interpolating, >= 1
extern int interpolationStep;    // frame of the interval shown, 0 .. interpolationFrames - 1
extern float orbitDegrees;       // --orbit: turn over a recording or a pass, degrees
extern float zoomFactor;         // --zoom: the camera ends this times nearer
extern float cameraTurn;         // turn of the view about cameraUp this frame, radians
extern float cameraZoom;         // the view's distance is divided by this this frame
extern int recordingFrames;      // flag: frames are drawn for a recording (no frame rate)
extern int starsOnly;            // flag: a recording without HUD, notices or overlays

// A run of GADGET-layout HDF5 snapshots (RUN given as such a folder or file)
extern int hdf5Run;                    // flag: the run is an HDF5 series, not a CSV folder
extern GadgetSeries hdf5Series;        // its files; iteration k is its k-th snapshot
extern GadgetReadOptions hdf5Options;  // types read (--types) and the stride of --max-particles
extern std::string hdf5Message;        // the last read error printed, printed once until it changes
extern long long hdf5FollowBytes;  // size of the next snapshot's files at the last look; -1 none

// Colour by a quantity, the density picture and the centre (keys V B N G O)
enum ColourSourceKind {
  kStartUpColours,
  kSpeedColours,
  kMassColours,
  kDistanceColours,
  kFieldColours,  // an HDF5 run's per-particle dataset, colourField
  kSourceKinds
};
extern int colourSource;         // a ColourSourceKind; V cycles them
extern std::string colourField;  // the dataset coloured by while colourSource is kFieldColours
extern int colourScale;       // -1 the quantity's own (log for mass and density), 0 linear, 1 log
extern int colourMapMagma;    // flag: magma in place of viridis (--colour-map)
extern int refitRange;        // flag: the colour range is taken from the next snapshot shown
extern int densityPicture;    // flag: the surface-density picture in place of the particles
extern int neighbourCount;    // k: a smoothing length is the distance to the k-th neighbour
extern int centreMethod;      // what key O centres on: 1 densest point, 2 centre of mass
extern int centreOn;          // flag: the centre follows centreMethod; 0 the origin
extern glm::vec3 viewCentre;  // the orbit camera's target, the census rings' and colour
                              // mode 1's centre; the origin unless centreOn

// Key edge detection
constexpr int kKeyCount = 349;                 // GLFW key codes 0 .. GLFW_KEY_LAST
using KeyStates = std::array<int, kKeyCount>;  // a state for every key, by GLFW key code
extern KeyStates prevKeyState;                 // each key's state at the previous poll

// Folders named on the command line (both empty without arguments: dataFolder, shaders/
// and fonts/ of the working folder)
extern std::string runFolder;    // RUN_FOLDER as given, without trailing '/'
extern std::string assetFolder;  // holds shaders/ and fonts/, found from the executable
extern TableLayout runLayout;    // with a runFolder: how its files are written (initial conditions)

// The computed initial values that need no file, from the constant ones: the windowed
// size to restore, the cursor seed and the camera position. initViewerState (app/RunData)
// fills the rest from the run folder.
void seedComputedState();

// Makes energyRows hold `iterations` + 1 rows, keeping the rows it has. False, with
// the table unchanged, when that size cannot be allocated.
bool resizeEnergyRows(int iterations);

// Puts every variable back to its initial value without touching the disk: the constant
// values from the one list of them, then seedComputedState(); counts 0, no energy table,
// empty glyph cache. For tests.
void resetViewerState();
