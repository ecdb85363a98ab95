// Snapshot loader: reads the particle file of the current iteration into positions
// and counts the particles inside the inner and outside the outer census radius.
#include "data/Snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ViewerState.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"

namespace {

constexpr int kSnapshotColumns = 7;  // x, y, z, then four values the viewer ignores
constexpr int kPositionColumns = 3;

}  // namespace

void takeCensus(const float* positions, int rows) {
  for (int i = 0; i < rows; ++i) {
    const float x = positions[3 * i];
    const float y = positions[3 * i + 1];
    const float z = positions[3 * i + 2];
    const float d = std::sqrt(x * x + y * y + z * z);
    // Strict on both sides; a NaN distance fails both tests.
    if (d < innerDistance) ++innerCount;
    if (d > outerDistance) ++outerCount;
  }
}

int loadSnapshotInto(float* positions) {
  const DataPath path = snapshotPath(currentIteration);
  const FileText file = readFileText(path.text);
  if (!file.opened) {
    std::printf("Unable to open %s \n", path.text);
    snapshotRowCount = 0;
    return 0;
  }
  // Reading stops once every slot is filled: later rows would not be stored anyway.
  // A row that converts fewer than three values keeps 0 for the coordinates it lacks.
  int rowsRead = 0;
  const char* at = file.begin;
  while (rowsRead < particleCount) {
    float* slot = positions + 3 * static_cast<long>(rowsRead);
    slot[0] = slot[1] = slot[2] = 0.0f;
    if (scanRow(&at, file.end, kSnapshotColumns, kPositionColumns, slot) < 1) break;
    ++rowsRead;
  }
  // Slots the file did not supply hold no particle: the census skips them, the
  // renderer draws only snapshotRowCount slots, and they are zeroed, not garbage.
  if (rowsRead < particleCount) {
    std::memset(
        positions + 3 * static_cast<long>(rowsRead), 0,
        sizeof(float) * kPositionColumns * static_cast<std::size_t>(particleCount - rowsRead));
  }
  snapshotRowCount = rowsRead;
  takeCensus(positions, rowsRead);
  if (rowsRead < particleCount) {
    std::printf("ERROR - %s: row %d - Press W to resume \n", path.text, rowsRead + 1);
  }
  return rowsRead;
}

float* loadSnapshot() {
  const std::size_t slots = particleCount > 0 ? static_cast<std::size_t>(particleCount) : 1;
  float* positions = static_cast<float*>(std::malloc(slots * kPositionColumns * sizeof(float)));
  if (positions == nullptr) {
    snapshotRowCount = 0;
    return nullptr;
  }
  loadSnapshotInto(positions);
  return positions;
}
