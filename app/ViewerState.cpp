// Definitions of the viewer state with their initial values, the reset to them, and the
// computed values that need no file.
#include "app/ViewerState.h"

#include "app/FileNotices.h"

#include <cstdint>
#include <cstdlib>

// The definitions, from the one list of initial values; dataFolder, never written, stands
// apart.
#define X(type, name, ...) type name = __VA_ARGS__;
#include "app/ViewerStateValues.def"
#undef X

char dataFolder[128] = "run";

namespace {

// Bytes of a table of iterations + 1 rows; an overflowing size asks for SIZE_MAX so
// that the allocation fails.
std::size_t energyTableBytes(int iterations) {
  const std::size_t rows = static_cast<std::size_t>(iterations) + 1;
  if (iterations >= 0 && rows <= SIZE_MAX / sizeof(EnergyRow)) return rows * sizeof(EnergyRow);
  return SIZE_MAX;
}

}  // namespace

void seedComputedState() {
  savedWindowWidth = windowWidth;
  savedWindowHeight = windowHeight;
  lastX = static_cast<float>(windowWidth * 0.5);
  lastY = static_cast<float>(windowHeight * 0.5);
  cameraPos = glm::vec3(0.0f, 0.0f, orbitRadius);
}

bool resizeEnergyRows(int iterations) {
  void* grown = std::realloc(energyRows, energyTableBytes(iterations));
  if (grown == nullptr) return false;
  energyRows = static_cast<EnergyRow*>(grown);
  if (energyRowCount > iterations + 1) energyRowCount = iterations + 1;
  return true;
}

void resetViewerState() {
  std::free(energyRows);
#define X(type, name, ...) name = __VA_ARGS__;
#include "app/ViewerStateValues.def"
#undef X
  resetFileNotices();
  seedComputedState();
}
