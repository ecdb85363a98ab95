// The batch read with 16-byte compares, for any x86-64 processor.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "data/scan/BatchRead.h"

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

}  // namespace scan
#endif
