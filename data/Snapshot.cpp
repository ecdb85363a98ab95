// Snapshot loader: reads the particle file of the current iteration into positions
// and counts the particles inside the inner and outside the outer census radius.
#include "data/Snapshot.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ViewerState.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"

namespace {

constexpr int kSnapshotColumns = 7;  // x, y, z, then four values the viewer ignores
constexpr int kPositionColumns = 3;
// Set bits of each 4-bit compare mask (no popcount instruction on baseline x86-64).
constexpr int kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

void takeCensus(const float* positions, int rows) {
  int i = 0;
#if defined(__SSE2__)
  // Four particles at a time: the same float products, sums and correctly rounded
  // square roots as the scalar loop below, so the counts are the same.
  const __m128 inner = _mm_set1_ps(innerDistance);
  const __m128 outer = _mm_set1_ps(outerDistance);
  for (; i + 4 <= rows; i += 4) {
    const float* p = positions + 3 * i;
    const __m128 a = _mm_loadu_ps(p);                                  // x0 y0 z0 x1
    const __m128 b = _mm_loadu_ps(p + 4);                              // y1 z1 x2 y2
    const __m128 c = _mm_loadu_ps(p + 8);                              // z2 x3 y3 z3
    const __m128 t1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));   // x2 y2 z2 x3
    const __m128 t2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));   // y0 z0 y1 z1
    const __m128 t3 = _mm_shuffle_ps(t1, c, _MM_SHUFFLE(3, 2, 1, 1));  // y2 y2 y3 z3
    const __m128 t4 = _mm_shuffle_ps(t1, c, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 z3 z3
    const __m128 x = _mm_shuffle_ps(a, t1, _MM_SHUFFLE(3, 0, 3, 0));
    const __m128 y = _mm_shuffle_ps(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z = _mm_shuffle_ps(t2, t4, _MM_SHUFFLE(2, 0, 3, 1));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 d = _mm_sqrt_ps(sum);
    // Ordered compares: false for NaN, as the scalar ones.
    innerCount += kBitsSet[_mm_movemask_ps(_mm_cmplt_ps(d, inner))];
    outerCount += kBitsSet[_mm_movemask_ps(_mm_cmpgt_ps(d, outer))];
  }
#endif
  for (; i < rows; ++i) {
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
