// The batch read with 32-byte compares and byte shuffles for the conversion. This file
// alone is built with the instruction sets data/scan/InstructionSets.h lists for it, and it
// runs only where the processor has them all.
#if defined(__x86_64__)
#include <immintrin.h>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"

namespace scan {
namespace {

__attribute__((always_inline)) inline uint64_t maskBits(__m256i match, unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(match))) << shift;
}

__attribute__((always_inline)) inline ByteClasses classifyAvx2(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i four = _mm256_set1_epi8(4);
  for (int i = 0; i < 2; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const unsigned shift = 32 * i;
    // Unsigned ranges as a min: c - '0' <= 9 for digits, c - '\t' <= 4 for \t to \r.
    const __m256i fromZero = _mm256_sub_epi8(c, zero);
    const __m256i fromTab = _mm256_sub_epi8(c, tab);
    b.digit |= maskBits(_mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, nine), fromZero), shift);
    b.sign |= maskBits(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')),
                                       _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'))),
                       shift);
    b.dot |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('.')), shift);
    b.e |= maskBits(
        _mm256_cmpeq_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('e')),
        shift);
    b.comma |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(',')), shift);
    b.space |= maskBits(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                        _mm256_cmpeq_epi8(_mm256_min_epu8(fromTab, four), fromTab)),
                        shift);
  }
  return b;
}

}  // namespace

int readRowsAvx2(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<ClassifiedMarks<classifyAvx2>, OneByOne<convertShuffled>>(at, end, columns,
                                                                                maxRows, values);
}

}  // namespace scan
#endif
