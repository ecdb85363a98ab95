// One frame of the viewer, and the pure clock and playback steps it runs.
#include "app/FrameLoop.h"

#include "app/FollowRun.h"
#include "app/Hud.h"
#include "app/Keyboard.h"
#include "app/Overlays.h"
#include "app/Pacing.h"
#include "app/RunData.h"
#include "app/Screenshot.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "render/DistanceMarker.h"
#include "render/Gl.h"
#include "render/Particles.h"
#include "render/Shader.h"

namespace {

constexpr double kSparklePeriod = 0.5;            // s; a step needs strictly more
constexpr double kSparklePhaseFactor = 2 * 3.14;  // a rounded 2 pi: the sparkle is tuned to it
const glm::vec3 kInnerMarkerColour(0.0f, 1.0f, 0.0f);
const glm::vec3 kOuterMarkerColour(1.0f, 0.0f, 0.0f);

// Next value of an index that runs 0..particleCount inclusive, then wraps.
int nextCyclicIndex(int index) { return index < particleCount ? index + 1 : 0; }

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
  // Slots the file did not supply hold no particle.
  const int rows = shown.rows < particleCount ? shown.rows : particleCount;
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
  return draw;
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
  drawDistanceMarker(circleShader, innerDistance, kInnerMarkerColour, viewMatrix(),
                     projectionMatrix());
  drawDistanceMarker(circleShader, outerDistance, kOuterMarkerColour, viewMatrix(),
                     projectionMatrix());
}

void drawFrame(Shader& circleShader, Shader& instancingShader, Shader& textShader) {
  clearFrame();
  if (hudBlockShown()) drawHud(textShader);
  drawNotices(textShader);
  resetCensus();
  drawMarkers(circleShader);
  const KeptSnapshot shown = loadShownSnapshot();
  addCensus(shown.positions, shown.rows);
  drawParticles(instancingShader, particleDraw(shown));
  drawOverlays(textShader);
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
