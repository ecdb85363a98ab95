// The batch read, written once and built into each kernel with the kernel's classifier
// and conversion: a region of text is classified and indexed (data/scan/Classify.h), its
// rows are checked a batch at a time, and then only their kept values are converted.
// Included by the kernel files only, for the same reason as Classify.h.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/scan/Classify.h"
#include "data/scan/Decimal.h"

namespace scan {
namespace {

constexpr unsigned kTailBytes = 16;  // text a conversion may read past a row's last value

// The 64 bits of a class from byte `at` of the region on.
__attribute__((always_inline)) inline uint64_t bitsFrom(const uint64_t* words, unsigned at) {
  const unsigned __int128 two = static_cast<unsigned __int128>(words[at / 64]) |
                                (static_cast<unsigned __int128>(words[at / 64 + 1]) << 64);
  return static_cast<uint64_t>(two >> (at % 64));
}

// Converts the value in bytes [from, to) of the region, a plain decimal token, with
// 64-bit words and the region's dot and 'e' classes: the conversion of the kernels
// built for the baseline instruction set.
__attribute__((always_inline)) inline bool convertMarked(const char* base, const RegionMarks& m,
                                                         unsigned from, unsigned to, float* value) {
  const char* token = base + from;
  const unsigned length = to - from;
  if (convertExponentShape(token, length, value)) return true;
#if defined(__SSE2__)
  if (length <= 16) {
    // The dot and 'e' found again in the token's own 16 bytes: cheaper than cutting
    // them out of the region's class words.
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(token));
    const uint64_t span = (uint64_t{1} << length) - 1;
    const uint64_t dot =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('.'))));
    const uint64_t e = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))));
    return convertSpan(token, length, dot & span, e & span, value);
  }
#endif
  if (length >= 64) return convertWithFastFloat(token, base + to, value);
  const uint64_t span = (uint64_t{1} << length) - 1;
  return convertSpan(token, length, bitsFrom(m.dot, from) & span, bitsFrom(m.e, from) & span,
                     value);
}

// Converts a plain decimal token of a region: bytes [from, to) of base.
using ConvertToken = bool (*)(const char* base, const RegionMarks& m, unsigned from, unsigned to,
                              float* value);

// Converts values [0, count) of a batch one by one; returns how many converted before the
// first that did not. A kernel may bring its own batch conversion with the same results.
template <ConvertToken convert>
struct OneByOne {
  __attribute__((always_inline)) static int batch(const char* base, const RegionMarks& m,
                                                  const uint16_t* from, const uint16_t* to,
                                                  int count, float* out) {
    int converted = 0;
    while (converted < count && convert(base, m, from[converted], to[converted], &out[converted]))
      ++converted;
    return converted;
  }
};

constexpr int kBatchRows = 32;  // rows checked before their values are converted

// The batch read of one region: rows of `columns` values, three kept a row. The rows are
// checked a batch at a time and only then are their kept values converted, back to back:
// each conversion is a long chain of dependent operations, and a loop of nothing else lets
// the processor run several at once.
template <int columns, class Marks, class Convert>
int readPlainRegion(const char** at, const char* end, int maxRows, float* values) {
  const char* base = *at;
  // Whole words only, with kTailBytes of text after them for the conversions' reads.
  const long available = (end - base - static_cast<long>(kTailBytes)) / 64;
  // Enough words for maxRows rows of up to 128 bytes, and one row more.
  const long wanted = 2 * static_cast<long>(maxRows) + 2;
  const int words = static_cast<int>(std::min<long>(kRegionWords, std::min(available, wanted)));
  if (words <= 0) return 0;
  RegionMarks m;
  Marks::template mark<columns == 3>(base, words, maxRows, &m);

  int rows = 0;
  int comma = 0;  // the next row's first comma in m.commas
  for (;;) {
    uint16_t from[3 * kBatchRows], to[3 * kBatchRows];
    int batch = 0;
    for (; batch < kBatchRows; ++batch) {
      const int row = rows + batch;
      if (row >= maxRows || row + 1 >= m.startCount) break;
      const unsigned start = m.starts[row];
      const unsigned next = m.starts[row + 1];
      // Nothing faulty before the next row starts, and exactly the pattern's commas
      // before it: with no fault, a comma lies between two values of one row, so the
      // commas before the next start are those of this row and the rows before.
      if (next > m.firstFault) break;
      if (!(m.commas[comma + columns - 2] < next && m.commas[comma + columns - 1] > next)) break;
      const unsigned c0 = m.commas[comma], c1 = m.commas[comma + 1];
      from[3 * batch] = static_cast<uint16_t>(start);
      to[3 * batch] = static_cast<uint16_t>(c0);
      from[3 * batch + 1] = static_cast<uint16_t>(c0 + 1);
      to[3 * batch + 1] = static_cast<uint16_t>(c1);
      from[3 * batch + 2] = static_cast<uint16_t>(c1 + 1);
      to[3 * batch + 2] = static_cast<uint16_t>(columns == 3 ? m.ends[row] : m.commas[comma + 2]);
      comma += columns - 1;
    }
    const int converted = Convert::batch(base, m, from, to, 3 * batch, values + 3 * rows);
    const int done = converted / 3;
    rows += done;
    if (done < kBatchRows) break;
  }
  if (rows > 0) *at = base + m.starts[rows];
  return rows;
}

template <int columns, class Marks, class Convert>
int readPlainRows(const char** at, const char* end, int maxRows, float* values) {
  int rows = 0;
  while (rows < maxRows) {
    const int got =
        readPlainRegion<columns, Marks, Convert>(at, end, maxRows - rows, values + 3 * rows);
    if (got == 0) break;
    rows += got;
  }
  return rows;
}

// The batch read of a kernel: its classify-and-index stage (Marks::mark<listEnds>, as
// markRegionWith) and its conversion, for 7 or 3 columns.
template <class Marks, class Convert>
int readRowsWith(const char** at, const char* end, int columns, int maxRows, float* values) {
  if (columns == 7) return readPlainRows<7, Marks, Convert>(at, end, maxRows, values);
  if (columns == 3) return readPlainRows<3, Marks, Convert>(at, end, maxRows, values);
  return 0;
}

}  // namespace
}  // namespace scan
