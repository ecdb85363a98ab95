// One frame of the viewer, and the pure clock and playback steps it runs.
#include "app/FrameLoop.h"

#include <glm/gtc/matrix_transform.hpp>

#include "app/ColourBar.h"
#include "app/FollowRun.h"
#include "app/Hdf5Run.h"
#include "app/Hud.h"
#include "app/Interpolation.h"
#include "app/Keyboard.h"
#include "app/Overlays.h"
#include "app/Pacing.h"
#include "app/Quantities.h"
#include "app/RunData.h"
#include "app/Screenshot.h"
#include "app/ViewFile.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "render/DistanceMarker.h"
#include "render/Gl.h"
#include "render/Particles.h"
#include "render/Shader.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSparklePeriod = 0.5;            // s; a step needs strictly more
constexpr double kSparklePhaseFactor = 2 * 3.14;  // a rounded 2 pi: the sparkle is tuned to it
const glm::vec3 kInnerMarkerColour(0.0f, 1.0f, 0.0f);
const glm::vec3 kOuterMarkerColour(1.0f, 0.0f, 0.0f);

// Next value of an index that runs 0..particleCount inclusive, then wraps (the current
// snapshot's count in an HDF5 run).
int nextCyclicIndex(int index) { return index < shownParticleCount() ? index + 1 : 0; }

// Read counts of frames between snapshots: far above any count of file reads.
constexpr std::uint64_t kBetweenSnapshotsReads = std::uint64_t{1} << 63;

}  // namespace

void sparkleClock(double elapsed, double now) {
  if (elapsed > kSparklePeriod) {
    sparkleStepTime = now;
    sparkleIndex = nextCyclicIndex(sparkleIndex);
  } else {
    sparklePhase = static_cast<float>((now - sparkleStepTime) * kSparklePhaseFactor);
  }
}

void stepStarIndex() { starIndex = nextCyclicIndex(starIndex); }

void beginFrame() {
  frameStartTime = glfwGetTime();
  const double elapsed = glfwGetTime() - sparkleStepTime;
  sparkleClock(elapsed, glfwGetTime());
}

ParticleDraw particleDraw(const KeptSnapshot& shown) {
  ParticleDraw draw;
  draw.positions = shown.positions;
  // Slots the file did not supply hold no particle. An HDF5 snapshot holds its own count.
  const int rows = shown.rows < particleCount || hdf5Run == 1 ? shown.rows : particleCount;
  draw.rows = rows > 0 ? rows : 0;
  draw.readCount = shown.readCount;
  draw.view = viewMatrix();
  draw.projection = projectionMatrix();
  draw.particleCount = particleCount;
  draw.markedCount = markedCount;
  draw.starIndex = starIndex;
  draw.sparkleIndex = sparkleIndex;
  draw.sparklePhase = sparklePhase;
  draw.pointMode = pointMode;
  draw.pointSize = pointSize;
  draw.colorMode = colorMode;
  draw.viewScale = viewScale;
  draw.typeColours = hdf5Run;
  if (hdf5Run == 1) draw.typeEnds = drawnTypeEnds();
  return draw;
}

// The particles of the frame: the snapshot shown, or between two snapshots the positions
// interpolated for this frame. The census is not taken here.
KeptSnapshot frameParticles() {
  if (!betweenSnapshots()) return loadShownSnapshot();
  int rows = 0;
  const float* positions = interpolatedPositions(&rows).data();
  // Every frame between snapshots is uploaded: its read count is one no file read has.
  static std::uint64_t framesBetween = 0;
  return {positions, rows, kBetweenSnapshotsReads | ++framesBetween, ""};
}

double playbackProgress() {
  const int last = iterationCount > 1 ? iterationCount : 1;
  if (last <= 1) return 0.0;
  const double shown =
      currentIteration + (betweenSnapshots() ? static_cast<double>(interpolationStep) /
                                                   static_cast<double>(interpolationFrames)
                                             : 0.0);
  return std::clamp((shown - 1.0) / static_cast<double>(last - 1), 0.0, 1.0);
}

void applyCameraMotion() {
  if (orbitDegrees == 0.0f && zoomFactor == 1.0f) return;
  const double t = playbackProgress();
  cameraTurn = static_cast<float>(static_cast<double>(orbitDegrees) * t * (M_PI / 180.0));
  cameraZoom = static_cast<float>(std::pow(static_cast<double>(zoomFactor), t));
}

void clearFrame() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (modeP == 0 || modePCounter < 1) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (modeP == 1 && modePCounter == 0) modePCounter = 1;
}

void resetCensus() {
  innerCount = 0;
  outerCount = 0;
}

void drawMarkers(Shader& circleShader) {
  if (showDistanceMarkers != 1) return;
  // About the view's centre; at the origin the view is used as it is, to the bit.
  const glm::mat4 view =
      viewCentre == glm::vec3(0.0f) ? viewMatrix() : glm::translate(viewMatrix(), viewCentre);
  drawDistanceMarker(circleShader, innerDistance, kInnerMarkerColour, view, projectionMatrix());
  drawDistanceMarker(circleShader, outerDistance, kOuterMarkerColour, view, projectionMatrix());
}

void drawFrame(Shader& circleShader, Shader& instancingShader, Shader& textShader) {
  applyCameraMotion();
  clearFrame();
  // A recorded frame's HUD shows the census of its own particles: they are loaded first.
  // So are they for the density picture, which covers the window and so goes first, in
  // the particles' place.
  const bool density = densityPicture == 1;
  const bool loadedFirst = recordingFrames == 1 || density;
  KeptSnapshot shown = {nullptr, 0, 0, ""};
  if (loadedFirst) {
    resetCensus();
    shown = frameParticles();
    prepareQuantities(shown);
    addCensus(shown);
    if (density) drawDensityFrame(shown);
  }
  if (starsOnly == 0) {
    if (hudBlockShown()) drawHud(textShader);
    drawNotices(textShader);
  }
  if (!loadedFirst) {
    resetCensus();
    shown = frameParticles();
    prepareQuantities(shown);  // moves the centre: the rings and the census follow it
  }
  drawMarkers(circleShader);
  if (!loadedFirst) addCensus(shown);
  // The next snapshot is read while this one is drawn: after the census, which then has
  // the worker pool to itself.
  prefetchNextSnapshot();
  if (!density) drawParticles(instancingShader, particleDraw(shown));
  if (starsOnly == 0) {
    if (hudBlockShown()) drawOverlay(textShader, colourBarOverlay());
    drawOverlays(textShader);
  }
}

void finishFrame() {
  stepStarIndex();
  deltaTime = glfwGetTime() - frameStartTime;
}

void runFrame(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
              Shader& textShader) {
  beginFrame();
  pollKeyboard(window);
  drawFrame(circleShader, instancingShader, textShader);
  if (screenshotPending == 1) {
    takeScreenshot();  // the back buffer, before the swap shows it
    screenshotPending = 0;
  }
  if (viewSavePending == 1) {
    saveViewToWorkingFolder();
    viewSavePending = 0;
  }

  glfwSwapBuffers(window);
  glfwPollEvents();

  pacePlayback(frameStartTime);
  if (followRun == 1) followRunStep(glfwGetTime());
  finishFrame();
}

void runFrameLoop(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
                  Shader& textShader) {
  while (!glfwWindowShouldClose(window))
    runFrame(window, circleShader, instancingShader, textShader);
}
