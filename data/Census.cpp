// The distance census, four particles at a time where SSE2 is there, and a large
// snapshot in slices on the worker pool.
#include "data/Census.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/WorkerPool.h"

namespace {

// Set bits of each 4-bit compare mask (no popcount instruction on baseline x86-64).
constexpr int kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Rows from which the census is worth the pool's wake-up, and the rows of one slice:
// a slice's positions (1.5 MB) stay within a core's L2 cache.
constexpr int kPooledRows = 1 << 18;
constexpr int kSliceRows = 1 << 17;

Census countRows(const float* positions, int rows, float innerRadius, float outerRadius,
                 const std::array<float, 3>& centre) {
  Census census;
  int i = 0;
#if defined(__SSE2__)
  // Four particles at a time: the same float differences, products, sums and correctly
  // rounded square roots as the scalar loop below, so the counts are the same.
  const __m128 inner = _mm_set1_ps(innerRadius);
  const __m128 outer = _mm_set1_ps(outerRadius);
  // The centre laid out as the three loads lay out x, y, z.
  const __m128 ca = _mm_setr_ps(centre[0], centre[1], centre[2], centre[0]);
  const __m128 cb = _mm_setr_ps(centre[1], centre[2], centre[0], centre[1]);
  const __m128 cc = _mm_setr_ps(centre[2], centre[0], centre[1], centre[2]);
  for (; i + 4 <= rows; i += 4) {
    const float* p = positions + 3 * i;
    const __m128 a = _mm_sub_ps(_mm_loadu_ps(p), ca);                  // x0 y0 z0 x1
    const __m128 b = _mm_sub_ps(_mm_loadu_ps(p + 4), cb);              // y1 z1 x2 y2
    const __m128 c = _mm_sub_ps(_mm_loadu_ps(p + 8), cc);              // z2 x3 y3 z3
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
    census.inner += kBitsSet[_mm_movemask_ps(_mm_cmplt_ps(d, inner))];
    census.outer += kBitsSet[_mm_movemask_ps(_mm_cmpgt_ps(d, outer))];
  }
#endif
  for (; i < rows; ++i) {
    const float x = positions[3 * i] - centre[0];
    const float y = positions[3 * i + 1] - centre[1];
    const float z = positions[3 * i + 2] - centre[2];
    const float d = std::sqrt(x * x + y * y + z * z);
    // Strict on both sides; a NaN distance fails both tests.
    if (d < innerRadius) ++census.inner;
    if (d > outerRadius) ++census.outer;
  }
  return census;
}

}  // namespace

Census takeCensus(const float* positions, int rows, float innerRadius, float outerRadius,
                  const std::array<float, 3>& centre) {
  if (rows < kPooledRows) return countRows(positions, rows, innerRadius, outerRadius, centre);
  // Counts add up in any order: the slices give the one-thread counts.
  const int slices = (rows + kSliceRows - 1) / kSliceRows;
  std::vector<Census> counted(static_cast<std::size_t>(slices));
  runPiecesIfFree(slices, [&](int k) {
    const int first = k * kSliceRows;
    counted[k] = countRows(positions + 3 * static_cast<long>(first),
                           std::min(kSliceRows, rows - first), innerRadius, outerRadius, centre);
  });
  Census census;
  for (const Census& c : counted) census += c;
  return census;
}

Census takeCensus(const float* positions, int rows, const CensusQuery& query) {
  return takeCensus(positions, rows, query.innerRadius, query.outerRadius, query.centre);
}

Census countCensus(const float* positions, int rows, const CensusQuery& query) {
  return countRows(positions, rows, query.innerRadius, query.outerRadius, query.centre);
}
