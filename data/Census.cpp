// The distance census, four particles at a time where SSE2 is there.
#include "data/Census.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>

namespace {

// Set bits of each 4-bit compare mask (no popcount instruction on baseline x86-64).
constexpr int kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

Census takeCensus(const float* positions, int rows, float innerRadius, float outerRadius) {
  Census census;
  int i = 0;
#if defined(__SSE2__)
  // Four particles at a time: the same float products, sums and correctly rounded
  // square roots as the scalar loop below, so the counts are the same.
  const __m128 inner = _mm_set1_ps(innerRadius);
  const __m128 outer = _mm_set1_ps(outerRadius);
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
    census.inner += kBitsSet[_mm_movemask_ps(_mm_cmplt_ps(d, inner))];
    census.outer += kBitsSet[_mm_movemask_ps(_mm_cmpgt_ps(d, outer))];
  }
#endif
  for (; i < rows; ++i) {
    const float x = positions[3 * i];
    const float y = positions[3 * i + 1];
    const float z = positions[3 * i + 2];
    const float d = std::sqrt(x * x + y * y + z * z);
    // Strict on both sides; a NaN distance fails both tests.
    if (d < innerRadius) ++census.inner;
    if (d > outerRadius) ++census.outer;
  }
  return census;
}
