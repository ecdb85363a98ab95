// The batch read with 32-byte compares and byte shuffles for the conversion. This file
// alone is built with the instruction sets data/scan/InstructionSets.h lists for it, and it
// runs only where the processor has them all.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"
#include "data/scan/Kernels.h"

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

// The SSE2 count's lane sums, 32 bytes a step.
std::size_t countLineFeedsAvx2(const char* data, std::size_t size) {
  std::size_t lines = 0;
  std::size_t i = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  while (i + 32 <= size) {
    __m256i lanes = _mm256_setzero_si256();
    const std::size_t stop = std::min(size - 31, i + 255 * 32);
    for (; i < stop; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(bytes, newline));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    lines += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
  }
  return lines + countLineFeedsScalar(data + i, size - i);
}

}  // namespace scan
#endif
