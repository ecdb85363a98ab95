// Definitions of the viewer state with their constant initial values, and the
// ordered initialiser that computes the rest from the run folder.
#include "app/ViewerState.h"

#include "app/RunData.h"

#include <cstdint>
#include <cstdlib>

unsigned int windowWidth = 800;
unsigned int windowHeight = 600;
unsigned int savedWindowWidth = 0;
unsigned int savedWindowHeight = 0;
int fullscreen = 0;
double frameStartTime = 0.0;
double deltaTime = 0.0;
double sparkleStepTime = 0.0;

char dataFolder[128] = "run";
int particleCount = 0;
int iterationCount = 0;
EnergyRow* energyRows = nullptr;
int energyRowCount = 0;
int currentIteration = 1;
int playing = 0;
int slowMotion = 0;
int endOfData = 0;

int showInfo = 1;
int showDistanceMarkers = 0;
int modeP = 0;
int modePCounter = 0;
int pointMode = 1;
float pointSize = 0.3f;
int colorMode = 0;
int markedCount = 0;
int starIndex = 0;
int sparkleIndex = 0;
float sparklePhase = 0.0f;

float innerDistance = 1.0f;
float outerDistance = 5.0f;
int innerCount = 0;
int outerCount = 0;
int snapshotRowCount = 0;

glm::vec3 cameraPos(0.0f, 0.0f, 0.0f);
glm::vec3 cameraFront(0.0f, 0.0f, -1.0f);
glm::vec3 cameraUp(0.0f, 1.0f, 0.0f);
int freeCamera = 0;
float orbitRadius = 3.0f;
float orbitAngle = 0.0f;
float yaw = -90.0f;
float pitch = 0.0f;
float lastX = 0.0f;
float lastY = 0.0f;
bool firstMouse = true;

float viewScale = 1.0f;

GlyphMap glyphMap;
unsigned int textVAO = 0;
unsigned int textVBO = 0;

int playbackRung = kEveryFrameRung;
double paceClock = 0.0;
int vsync = 0;
int showHelp = 0;
int showEnergyPlot = 0;
int screenshotPending = 0;

int followRun = 0;
double followLookTime = 0.0;
int followCounting = 0;
SnapshotProgress followProgress;

std::array<int, kKeyCount> prevKeyState = {};

std::string runFolder;
std::string assetFolder;

namespace {

// Bytes of a table of iterations + 1 rows; an overflowing size asks for SIZE_MAX so
// that the allocation fails.
std::size_t energyTableBytes(int iterations) {
  const std::size_t rows = static_cast<std::size_t>(iterations) + 1;
  if (iterations >= 0 && rows <= SIZE_MAX / sizeof(EnergyRow)) return rows * sizeof(EnergyRow);
  return SIZE_MAX;
}

// iterationCount + 1 rows, uninitialised; null when the allocation fails.
EnergyRow* allocateEnergyRows(int iterations) {
  return static_cast<EnergyRow*>(std::malloc(energyTableBytes(iterations)));
}

void seedCursorAndCamera() {
  lastX = static_cast<float>(windowWidth * 0.5);
  lastY = static_cast<float>(windowHeight * 0.5);
  cameraPos = glm::vec3(0.0f, 0.0f, orbitRadius);
}

}  // namespace

void initViewerState() {
  savedWindowWidth = windowWidth;
  savedWindowHeight = windowHeight;
  particleCount = countParticles();
  iterationCount = countIterations();
  energyRows = allocateEnergyRows(iterationCount);
  energyRowCount = 0;
  seedCursorAndCamera();
  glyphMap.clear();
}

bool resizeEnergyRows(int iterations) {
  void* grown = std::realloc(energyRows, energyTableBytes(iterations));
  if (grown == nullptr) return false;
  energyRows = static_cast<EnergyRow*>(grown);
  if (energyRowCount > iterations + 1) energyRowCount = iterations + 1;
  return true;
}

void resetViewerState() {
  windowWidth = 800;
  windowHeight = 600;
  savedWindowWidth = windowWidth;
  savedWindowHeight = windowHeight;
  fullscreen = 0;
  frameStartTime = 0.0;
  deltaTime = 0.0;
  sparkleStepTime = 0.0;

  particleCount = 0;
  iterationCount = 0;
  std::free(energyRows);
  energyRows = nullptr;
  energyRowCount = 0;
  currentIteration = 1;
  playing = 0;
  slowMotion = 0;
  endOfData = 0;

  showInfo = 1;
  showDistanceMarkers = 0;
  modeP = 0;
  modePCounter = 0;
  pointMode = 1;
  pointSize = 0.3f;
  colorMode = 0;
  markedCount = 0;
  starIndex = 0;
  sparkleIndex = 0;
  sparklePhase = 0.0f;

  innerDistance = 1.0f;
  outerDistance = 5.0f;
  innerCount = 0;
  outerCount = 0;
  snapshotRowCount = 0;

  cameraFront = glm::vec3(0.0f, 0.0f, -1.0f);
  cameraUp = glm::vec3(0.0f, 1.0f, 0.0f);
  freeCamera = 0;
  orbitRadius = 3.0f;
  orbitAngle = 0.0f;
  yaw = -90.0f;
  pitch = 0.0f;
  firstMouse = true;
  seedCursorAndCamera();

  viewScale = 1.0f;

  glyphMap.clear();
  textVAO = 0;
  textVBO = 0;
  playbackRung = kEveryFrameRung;
  paceClock = 0.0;
  vsync = 0;
  showHelp = 0;
  showEnergyPlot = 0;
  screenshotPending = 0;

  followRun = 0;
  followLookTime = 0.0;
  followCounting = 0;
  followProgress = SnapshotProgress{};

  prevKeyState = {};
  runFolder.clear();
  assetFolder.clear();
}
