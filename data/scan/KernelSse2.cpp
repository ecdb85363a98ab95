// The batch read with 16-byte compares, for any x86-64 processor.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <algorithm>

#include "data/scan/BatchRead.h"
#include "data/scan/Grammar.h"
#include "data/scan/Kernels.h"

namespace scan {
namespace {

// The bytes of c in the grammar's range r, r known when this is inlined: one compare for
// a single byte, an unsigned range test as a min for more (c - low <= high - low).
__attribute__((always_inline)) inline __m128i bytesInRange(const grammar::ByteRange& r, __m128i c) {
  if (r.eitherCase) c = _mm_or_si128(c, _mm_set1_epi8(static_cast<char>(grammar::kCaseBit)));
  if (r.low == r.high) return _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(r.low)));
  const __m128i fromLow = _mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(r.low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(fromLow, _mm_set1_epi8(static_cast<char>(r.high - r.low))),
                        fromLow);
}

// The bit of each of 16 bytes that is of `code`.
template <grammar::ByteCode code>
__attribute__((always_inline)) inline uint64_t codeBits(__m128i c) {
  __m128i any = _mm_setzero_si128();
#pragma GCC unroll 16
  for (const grammar::ByteRange& r : grammar::kByteRanges)
    if (r.code == code) any = _mm_or_si128(any, bytesInRange(r, c));
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
}

__attribute__((always_inline)) inline ByteClasses classifySse2(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const unsigned shift = 16 * i;
    b.digit |= codeBits<grammar::kDigit>(c) << shift;
    b.sign |= codeBits<grammar::kSign>(c) << shift;
    b.dot |= codeBits<grammar::kDot>(c) << shift;
    b.e |= codeBits<grammar::kE>(c) << shift;
    b.comma |= codeBits<grammar::kComma>(c) << shift;
    b.space |= codeBits<grammar::kSpace>(c) << shift;
  }
  return b;
}

}  // namespace

int readRowsSse2(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<ClassifiedMarks<classifySse2>, OneByOne<convertMarked>>(at, end, columns,
                                                                              maxRows, values);
}

// 16 bytes a step: each compare gives -1 per line feed, summed in byte lanes and folded
// into the total before a lane can overflow.
std::size_t countLineFeedsSse2(const char* data, std::size_t size) {
  std::size_t lines = 0;
  std::size_t i = 0;
  const __m128i newline = _mm_set1_epi8('\n');
  while (i + 16 <= size) {
    __m128i lanes = _mm_setzero_si128();
    const std::size_t stop = std::min(size - 15, i + 255 * 16);
    for (; i < stop; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    lines += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  return lines + countLineFeedsScalar(data + i, size - i);
}

}  // namespace scan
#endif
