// The row scanner's driver: reads "%f,%f,...\n" rows in memory with fscanf's exact
// results. Runs of plain rows go through the batch read: a kernel classifies and indexes
// 4 KB of text at a time (data/scan/Kernels.h), and only the kept values of the rows it
// lists are converted (data/scan/Decimal.h). Any other row is read value by value, and
// a value that is no plain decimal sends the rest of its row to the C library
// (data/scan/LibcFallback.h).
#include "data/RowScanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/scan/Decimal.h"
#include "data/scan/Kernels.h"
#include "data/scan/LibcFallback.h"

namespace scan {
namespace {

constexpr unsigned kTailBytes = 16;  // text a conversion may read past a row's last value

// The 64 bits of a class from byte `at` of the region on.
__attribute__((always_inline)) inline uint64_t bitsFrom(const uint64_t* words, unsigned at) {
  const unsigned __int128 two = static_cast<unsigned __int128>(words[at / 64]) |
                                (static_cast<unsigned __int128>(words[at / 64 + 1]) << 64);
  return static_cast<uint64_t>(two >> (at % 64));
}

// Converts the value in bytes [from, to) of the region, a plain decimal token.
__attribute__((always_inline)) inline bool convertRegionValue(const char* base,
                                                              const RegionMarks& m, unsigned from,
                                                              unsigned to, float* value) {
  const char* token = base + from;
  const unsigned length = to - from;
  {
    // The shape printf's %e writes, read at fixed places: one digit, the dot, up to six
    // digits, 'e', a sign and two digits. In a plain token those four bytes settle it.
    const unsigned first = (*token == '-') | (*token == '+');
    if (length >= first + 6 && length - first <= 12 && token[first + 1] == '.' &&
        (token[length - 4] | 0x20) == 'e' &&
        (token[length - 3] == '-' || token[length - 3] == '+')) {
      const char sign = token[length - 3];
      uint64_t w;
      std::memcpy(&w, token + first, sizeof w);
      w = (w & 0xFF) | ((w >> 8) & ~uint64_t{0xFF});  // the dot dropped
      const long digits = static_cast<long>(length - first) - 5;
      const long written = 10 * (token[length - 2] - '0') + (token[length - 1] - '0');
      const long power = (sign == '-' ? -written : written) - (digits - 1);
      if (decimalToFloat(*token == '-', digitWordValue(w, digits), power, value)) return true;
    }
  }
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

// Converts values [0, count) of a batch one by one; returns how many converted before the
// first that did not.
__attribute__((always_inline)) inline int convertValues(const char* base, const RegionMarks& m,
                                                        const uint16_t* from, const uint16_t* to,
                                                        int count, float* out) {
  int converted = 0;
  while (converted < count &&
         convertRegionValue(base, m, from[converted], to[converted], &out[converted]))
    ++converted;
  return converted;
}

constexpr int kBatchRows = 32;  // rows checked before their values are converted

// The batch read of one region: rows of `columns` values, three kept a row. The rows are
// checked a batch at a time and only then are their kept values converted, back to back:
// each conversion is a long chain of dependent operations, and a loop of nothing else lets
// the processor run several at once.
template <int columns>
int readPlainRegion(const Kernel& kernel, const char** at, const char* end, int maxRows,
                    float* values) {
  const char* base = *at;
  // Whole words only, with kTailBytes of text after them for the conversions' reads.
  const long available = (end - base - static_cast<long>(kTailBytes)) / 64;
  // Enough words for maxRows rows of up to 128 bytes, and one row more.
  const long wanted = 2 * static_cast<long>(maxRows) + 2;
  const int words = static_cast<int>(std::min<long>(kRegionWords, std::min(available, wanted)));
  if (words <= 0) return 0;
  RegionMarks m;
  kernel.markRegion(base, words, maxRows, &m);

  int rows = 0;
  int comma = 0;  // the next row's first comma in m.commas
  for (;;) {
    uint16_t from[3 * kBatchRows], to[3 * kBatchRows];
    int batch = 0;
    for (; batch < kBatchRows; ++batch) {
      const int row = rows + batch;
      if (row >= maxRows || row + 1 >= m.startCount) break;
      const unsigned start = m.starts[row];
      const unsigned rowEnd = m.ends[row];
      const unsigned next = m.starts[row + 1];
      // Nothing faulty before the next row starts, and exactly the pattern's commas in
      // the row (the lists alternate start, end, start... once faults are excluded).
      if (next > m.firstFault) break;
      if (!(m.commas[comma + columns - 2] < rowEnd && m.commas[comma + columns - 1] > rowEnd))
        break;
      const unsigned c0 = m.commas[comma], c1 = m.commas[comma + 1];
      from[3 * batch] = static_cast<uint16_t>(start);
      to[3 * batch] = static_cast<uint16_t>(c0);
      from[3 * batch + 1] = static_cast<uint16_t>(c0 + 1);
      to[3 * batch + 1] = static_cast<uint16_t>(c1);
      from[3 * batch + 2] = static_cast<uint16_t>(c1 + 1);
      to[3 * batch + 2] = static_cast<uint16_t>(columns == 3 ? rowEnd : m.commas[comma + 2]);
      comma += columns - 1;
    }
    const int converted = convertValues(base, m, from, to, 3 * batch, values + 3 * rows);
    const int done = converted / 3;
    rows += done;
    if (done < kBatchRows) break;
  }
  if (rows > 0) *at = base + m.starts[rows];
  return rows;
}

template <int columns>
int readPlainRows(const char** at, const char* end, int maxRows, float* values) {
  const Kernel& kernel = activeKernel();
  int rows = 0;
  while (rows < maxRows) {
    const int got = readPlainRegion<columns>(kernel, at, end, maxRows - rows, values + 3 * rows);
    if (got == 0) break;
    rows += got;
  }
  return rows;
}

}  // namespace
}  // namespace scan

using scan::isSpace;
using scan::kMaxColumns;

int scanRow(const char** at, const char* end, int columns, int keep, float* values) {
  if (columns < 1 || columns > kMaxColumns) return 0;
  const char* p = *at;
  while (isSpace(*p)) ++p;
  for (int k = 0; k < columns; ++k) {
    while (isSpace(*p)) ++p;
    if (p == end) {
      *at = p;
      return k;
    }
    const char* token = p;
    scan::PlainToken plain;
    if (!scan::parsePlainToken(token, &plain) ||
        (k < keep && !scan::convertPlain(token, plain, &values[k], end - plain.intDigits >= 8))) {
      const int rest = keep > k ? keep - k : 0;
      return k +
             scan::scanWithLibc(at, token, end, columns - k, rest, rest > 0 ? values + k : nullptr);
    }
    p = plain.end;
    if (k + 1 < columns) {
      // A comma must follow straight away; anything else (the end included) ends the
      // row after this value, and fscanf leaves that character unread.
      if (*p != ',' || p == end) {
        *at = p;
        return k + 1;
      }
      ++p;
    }
  }
  while (isSpace(*p)) ++p;
  *at = p;
  return columns;
}

int scanPlainRows(const char** at, const char* end, int columns, int maxRows, float* values) {
  if (columns == 7) return scan::readPlainRows<7>(at, end, maxRows, values);
  if (columns == 3) return scan::readPlainRows<3>(at, end, maxRows, values);
  return 0;
}
