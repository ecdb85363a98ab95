// The batch read with 16-byte compares, for any x86-64 processor.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <algorithm>

#include "data/scan/BatchRead.h"
#include "data/scan/Kernels.h"

namespace scan {
namespace {

__attribute__((always_inline)) inline ByteClasses classifySse2(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto bits = [i](__m128i match) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(match))) << (16 * i);
    };
    // Unsigned ranges as a min: c - '0' <= 9 for digits, c - '\t' <= 4 for \t to \r.
    const __m128i fromZero = _mm_sub_epi8(c, zero);
    const __m128i fromTab = _mm_sub_epi8(c, tab);
    b.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, nine), fromZero));
    b.sign |= bits(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('-'))));
    b.dot |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('.')));
    b.e |= bits(_mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')));
    b.comma |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')));
    b.space |= bits(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
                                 _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab)));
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
