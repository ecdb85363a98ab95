// Row scanner: whole-file reads into a reused page-aligned buffer, and a scanner that
// reads "%f,%f,...\n" rows in memory with fscanf's exact results. A row of plain decimal
// values is checked whole on bit masks of its character classes and its kept values are
// converted directly; a row that check can't take is read value by value, and a value
// that is no plain decimal sends the rest of its row to the C library's own fscanf on a
// bounded in-memory stream, so hex floats, inf, nan and every failed match behave as
// glibc by construction.
#include "data/RowScanner.h"
#include "data/RunFolder.h"

#include <fast_float/fast_float.h>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kFirstWindowBytes = 256;  // text handed to the C library at first
constexpr int kMaxColumns = 7;
constexpr unsigned kRowWindowBytes = 128;  // a row read in one go lies within this many bytes

// The pattern for the last n columns of a row is a suffix of the seven-column one,
// 3 characters ("%f,") per column skipped.
constexpr char kSevenColumnPattern[] = "%f,%f,%f,%f,%f,%f,%f\n";

// The one file buffer, reused by every read: it grows to the largest file seen and
// is never shrunk, so a snapshot read every frame allocates nothing.
char* fileBuffer = nullptr;
std::size_t fileBufferBytes = 0;

std::size_t roundUpToPage(std::size_t bytes) {
  return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// Makes room for at least `bytes`, keeping the first `used` bytes. False if memory ran out.
bool reserveFileBuffer(std::size_t bytes, std::size_t used) {
  if (bytes <= fileBufferBytes) return true;
  const std::size_t size = roundUpToPage(bytes);
  // Page-aligned: read() into an unaligned buffer is markedly slower here.
  char* grown = static_cast<char*>(std::aligned_alloc(kPageBytes, size));
  if (grown == nullptr) return false;
  if (used > 0) std::memcpy(grown, fileBuffer, used);
  std::free(fileBuffer);
  fileBuffer = grown;
  fileBufferBytes = size;
  return true;
}

inline bool isSpace(unsigned char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }
inline bool isDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }

// A plain decimal token: [sign] digits [. digits] [e [sign] digits], with at least one
// mantissa digit.
struct PlainToken {
  const char* end;        // first character after the token
  const char* intDigits;  // first integer digit
  const char* intEnd;     // one past the last integer digit
  const char* fracEnd;    // one past the last fraction digit (intEnd without a '.')
  const char* exponent;   // the exponent's sign or first digit, or null without one
};

// Parses the plain decimal token at p; false for any other form (hex, inf, nan, a lone
// sign or dot, "1e" without exponent digits, no number at all). Past a plain token
// glibc takes no further character into the number either: the next one can't
// continue a mantissa or exponent that is already complete. Relies on the NUL sentinel.
inline bool parsePlainToken(const char* p, PlainToken* t) {
  p += (*p == '-') | (*p == '+');
  if (*p == '0' && (p[1] | 0x20) == 'x') return false;  // hex float
  t->intDigits = p;
  while (isDigit(*p)) ++p;
  t->intEnd = p;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) ++p;
  }
  t->fracEnd = p;
  if (p - t->intDigits == (*t->intEnd == '.')) return false;  // no mantissa digit
  t->exponent = nullptr;
  if ((*p | 0x20) == 'e') {
    const char* e = p + 1;
    e += (*e == '-') | (*e == '+');
    // "1e" and "1e+" are consumed whole by glibc though only "1" converts.
    if (!isDigit(*e)) return false;
    t->exponent = p + 1;
    while (isDigit(*++e)) {
    }
    p = e;
  }
  t->end = p;
  return true;
}

// The value of the first n (1 to 8) digits of a word of 8 characters. Bytes past the
// n digits may hold anything: a borrow from them runs only into later bytes.
inline uint64_t digitWordValue(uint64_t w, long n) {
  // Digit values, the n digits moved to the high bytes behind leading zeros.
  w = (w - 0x3030303030303030u) << (8 * (8 - n));
  w = w * 10 + (w >> 8);  // pairs of digits
  w = (((w & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return w;
}

constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr uint64_t kPowersOfTen8[] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};
constexpr uint64_t kMaxExactFloatMantissa = uint64_t{1} << 24;

// The float nearest to mantissa * 10^power, as glibc's strtof rounds it; false when the
// fast conversions can't settle it. A mantissa and a power of ten that a float both
// holds exactly make one IEEE operation (Clinger's fast path); other values go to
// fast_float's own binary conversion (Eisel-Lemire), whose text parse the caller has
// already done.
__attribute__((always_inline)) inline bool decimalToFloat(bool negative, uint64_t mantissa,
                                                          long power, float* value) {
  if (mantissa <= kMaxExactFloatMantissa && power >= -10 && power <= 10) {
    const float m = static_cast<float>(mantissa);
    const float v = power < 0 ? m / kFloatPowersOfTen[-power] : m * kFloatPowersOfTen[power];
    // The sign goes in as a bit: a branch on it would be mispredicted half the time.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= static_cast<uint32_t>(negative) << 31;
    std::memcpy(value, &bits, sizeof bits);
    return true;
  }
  const fast_float::adjusted_mantissa am =
      fast_float::compute_float<fast_float::binary_format<float>>(power, mantissa);
  if (am.power2 < 0) return false;
  fast_float::to_float(negative, am, *value);
  return true;
}

// fast_float's full conversion of a plain token, for what the fast paths leave.
__attribute__((noinline)) bool convertWithFastFloat(const char* token, const char* end,
                                                    float* value) {
  if (*token == '+') ++token;  // fast_float takes '-' but not '+'
  const fast_float::from_chars_result r = fast_float::from_chars(token, end, *value);
  return r.ec == std::errc() && r.ptr == end;
}

// Adds the written exponent that begins at e (sign, then up to 4 digits before end)
// to *power; false for a longer exponent.
inline bool addExponent(const char* e, const char* end, long* power) {
  const bool negative = *e == '-';
  e += (*e == '-') | (*e == '+');
  long written;
  if (end - e == 2) {
    written = 10 * (e[0] - '0') + (e[1] - '0');
  } else {
    if (end - e > 4) return false;
    written = 0;
    for (; e < end; ++e) written = 10 * written + (*e - '0');
  }
  *power += negative ? -written : written;
  return true;
}

// Converts a plain token to the float glibc's strtof gives: both round correctly, so
// the bits agree. `padded`: the 8 bytes from the token's first digit may be read.
inline bool convertPlain(const char* token, const PlainToken& t, float* value, bool padded) {
  const bool hasDot = *t.intEnd == '.';
  const long intCount = t.intEnd - t.intDigits;
  const long fracCount = t.fracEnd - t.intEnd - hasDot;
  if (intCount + fracCount <= 19) {
    uint64_t mantissa = 0;
    if (padded && t.fracEnd - t.intDigits <= 8) {
      // The whole mantissa lies in one word: drop the dot and take the digits at once.
      uint64_t w;
      std::memcpy(&w, t.intDigits, sizeof w);
      if (hasDot) {
        const uint64_t below = (uint64_t{1} << (8 * intCount)) - 1;
        w = (w & below) | ((w >> 8) & ~below);
      }
      mantissa = digitWordValue(w, intCount + fracCount);
    } else {
      for (const char* d = t.intDigits; d < t.intEnd; ++d) mantissa = 10 * mantissa + (*d - '0');
      for (const char* d = t.intEnd + hasDot; d < t.fracEnd; ++d)
        mantissa = 10 * mantissa + (*d - '0');
    }
    long power = -fracCount;
    if ((t.exponent == nullptr || addExponent(t.exponent, t.end, &power)) &&
        decimalToFloat(*token == '-', mantissa, power, value))
      return true;
  }
  return convertWithFastFloat(token, t.end, value);
}

// convertPlain for a token of the whole-row read, from its span in the row and the bits
// of its dot and 'e' (bit 0 is the token's first byte). The 16 bytes from the first
// mantissa byte may be read.
__attribute__((always_inline)) inline bool convertSpan(const char* token, unsigned length,
                                                       uint64_t dotBits, uint64_t eBits,
                                                       float* value) {
  const unsigned first = (*token == '-') | (*token == '+');
  const unsigned mantissaEnd = eBits != 0 ? __builtin_ctzll(eBits) : length;
  const bool hasDot = dotBits != 0;
  const unsigned dotAt = hasDot ? __builtin_ctzll(dotBits) : mantissaEnd;
  const unsigned mantissaBytes = mantissaEnd - first;
  if (mantissaBytes <= 16) {
    // Up to 16 digits in one or two words: drop the dot, then take 8 digits at a time.
    const long digits = mantissaBytes - hasDot;
    const unsigned dotByte = dotAt - first;
    uint64_t mantissa;
    if (mantissaBytes <= 8) {
      uint64_t w;
      std::memcpy(&w, token + first, sizeof w);
      if (hasDot) {
        const uint64_t below = (uint64_t{1} << (8 * dotByte)) - 1;
        w = (w & below) | ((w >> 8) & ~below);
      }
      mantissa = digitWordValue(w, digits);
    } else {
      unsigned __int128 w;
      std::memcpy(&w, token + first, sizeof w);
      if (hasDot) {
        const unsigned __int128 below = (static_cast<unsigned __int128>(1) << (8 * dotByte)) - 1;
        w = (w & below) | ((w >> 8) & ~below);
      }
      const uint64_t low = static_cast<uint64_t>(w);
      mantissa = digits <= 8 ? digitWordValue(low, digits)
                             : digitWordValue(low, 8) * kPowersOfTen8[digits - 8] +
                                   digitWordValue(static_cast<uint64_t>(w >> 64), digits - 8);
    }
    long power = -static_cast<long>(mantissaEnd - dotAt - hasDot);
    if ((eBits == 0 || addExponent(token + mantissaEnd + 1, token + length, &power)) &&
        decimalToFloat(*token == '-', mantissa, power, value))
      return true;
  }
  return convertWithFastFloat(token, token + length, value);
}

// Reads the last `remaining` columns of a row starting at `from` with the C library's
// fscanf on an in-memory stream over a window of the text. When fscanf ran into the
// end of a window that is not the end of the text, the window was too small for this
// row and the read is repeated on a larger one; otherwise nothing past the window
// could have changed the result. Returns the values converted and moves *at.
int scanWithLibc(const char** at, const char* from, const char* end, int remaining, int keep,
                 float* values) {
  const std::size_t available = static_cast<std::size_t>(end - from);
  std::size_t window = kFirstWindowBytes;
  for (;;) {
    const std::size_t length = window < available ? window : available;
    FILE* stream = fmemopen(const_cast<char*>(from), length, "r");
    if (stream == nullptr) {
      *at = end;  // out of memory: end the file here
      return 0;
    }
    float read[kMaxColumns];
    const int got =
        std::fscanf(stream, kSevenColumnPattern + 3 * (kMaxColumns - remaining), &read[0], &read[1],
                    &read[2], &read[3], &read[4], &read[5], &read[6]);
    const bool ranIntoEnd = std::feof(stream) != 0;
    const long consumed = std::ftell(stream);
    std::fclose(stream);
    if (ranIntoEnd && length < available) {
      window *= 8;
      continue;
    }
    const int converted = got > 0 ? got : 0;
    for (int i = 0; i < converted && i < keep; ++i) values[i] = read[i];
    *at = from + (consumed > 0 ? consumed : 0);
    return converted;
  }
}

// Character classes of the 128 bytes from p, one bit a byte.
struct RowMasks {
  unsigned __int128 digit;  // '0' to '9'
  unsigned __int128 comma;  // ','
  unsigned __int128 sign;   // '+' or '-'
  unsigned __int128 dot;    // '.'
  unsigned __int128 e;      // 'e' or 'E'
};

// Classes of the 64 bytes from p, into word `half` of the masks.
inline void classify64(const char* p, int half, RowMasks* m) {
  uint64_t digit = 0, comma = 0, sign = 0, dot = 0, e = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i fromZero = _mm_sub_epi8(c, zero);
    const auto bits = [i](__m128i match) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(match))) << (16 * i);
    };
    digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, nine), fromZero));
    comma |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')));
    sign |= bits(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('-'))));
    dot |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('.')));
    e |= bits(_mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const char c = p[i];
    digit |= isDigit(c) ? bit : 0;
    comma |= c == ',' ? bit : 0;
    sign |= c == '+' || c == '-' ? bit : 0;
    dot |= c == '.' ? bit : 0;
    e |= (c | 0x20) == 'e' ? bit : 0;
  }
#endif
  const unsigned shift = 64 * half;
  m->digit |= static_cast<unsigned __int128>(digit) << shift;
  m->comma |= static_cast<unsigned __int128>(comma) << shift;
  m->sign |= static_cast<unsigned __int128>(sign) << shift;
  m->dot |= static_cast<unsigned __int128>(dot) << shift;
  m->e |= static_cast<unsigned __int128>(e) << shift;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ASTROLUME_AVX2 1
// The same classes with 32-byte compares, on processors that have them.
__attribute__((target("avx2"), always_inline)) inline uint64_t maskBits(__m256i match,
                                                                        unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(match))) << shift;
}

__attribute__((target("avx2"), always_inline)) inline RowMasks classifyRowAvx2(const char* p) {
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  uint64_t digit[2] = {0, 0}, comma[2] = {0, 0}, sign[2] = {0, 0}, dot[2] = {0, 0}, e[2] = {0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i fromZero = _mm256_sub_epi8(c, zero);
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, nine), fromZero);
    const __m256i isSign = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')),
                                           _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')));
    const __m256i isE =
        _mm256_cmpeq_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('e'));
    const unsigned shift = 32 * (i & 1);
    digit[i >> 1] |= maskBits(isDigit, shift);
    comma[i >> 1] |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(',')), shift);
    sign[i >> 1] |= maskBits(isSign, shift);
    dot[i >> 1] |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('.')), shift);
    e[i >> 1] |= maskBits(isE, shift);
  }
  const auto join = [](const uint64_t* w) {
    return static_cast<unsigned __int128>(w[0]) | (static_cast<unsigned __int128>(w[1]) << 64);
  };
  return RowMasks{join(digit), join(comma), join(sign), join(dot), join(e)};
}
#endif

// Character classes of the 128 bytes from p, with 16-byte compares.
inline RowMasks classifyRowSse2(const char* p) {
  RowMasks m{0, 0, 0, 0, 0};
  classify64(p, 0, &m);
  classify64(p + 64, 1, &m);
  return m;
}

inline unsigned lowestBit128(unsigned __int128 mask) {
  const uint64_t low = static_cast<uint64_t>(mask);
  return low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<uint64_t>(mask >> 64));
}

// The common row, every value a plain decimal token straight after its comma, read
// without a loop per character: m holds the character classes of the 128 bytes from *p
// (found with vector compares), and the whole row is checked at once by bit arithmetic.
// True, with *p past the row's trailing white space, only when each value is a plain
// token spanning exactly from one comma to the next, which is then just what the
// one-by-one read takes. Otherwise nothing is stored and the caller reads the row one
// by one. Needs kRowWindowBytes + 40 bytes of text from *p.
template <int columns, int keep>
__attribute__((always_inline)) inline bool scanWholeRow(const char** p, const RowMasks& m,
                                                        float* values) {
  using Mask = unsigned __int128;
  const char* row = *p;

  // Token starts: the row's start and the byte after each of the first columns - 1
  // commas; the last token ends at the first byte that no token class holds.
  unsigned starts[kMaxColumns + 1];
  starts[0] = 0;
  int k = 1;
  for (uint64_t low = static_cast<uint64_t>(m.comma); k < columns && low != 0; ++k) {
    starts[k] = __builtin_ctzll(low) + 1;
    low &= low - 1;
  }
  for (uint64_t high = static_cast<uint64_t>(m.comma >> 64); k < columns && high != 0; ++k) {
    starts[k] = 64 + __builtin_ctzll(high) + 1;
    high &= high - 1;
  }
  if (k < columns) return false;  // a longer row: read it one by one
  const Mask tokenBytes = m.digit | m.sign | m.dot | m.e;
  const unsigned last = starts[columns - 1];
  if (last >= kRowWindowBytes) return false;
  const Mask outside = ~tokenBytes & (~Mask{0} << last);
  if (outside == 0) return false;
  const unsigned rowEnd = lowestBit128(outside);
  // "0x" after the last value's "0" would make glibc read a hex float.
  if ((row[rowEnd] | 0x20) == 'x') return false;
  starts[columns] = rowEnd + 1;

  const Mask one = 1;
  const Mask row1 = (one << rowEnd) - 1;  // bytes of the row's values and commas
  const Mask digit = m.digit & row1, sign = m.sign & row1, dot = m.dot & row1, e = m.e & row1;
  const Mask comma = m.comma & row1;
  const Mask ends = comma | (one << rowEnd);  // the byte after each value
  const Mask firsts = (one | (comma << 1)) & row1;
  const Mask digitDot = dot & (digit << 1);        // a dot after a digit
  bool bad = (row1 & ~(tokenBytes | comma)) != 0;  // a byte of no class
  bad |= (firsts & ~(digit | sign | dot)) != 0;    // an empty value
  bad |= (sign & ~(firsts | (e << 1))) != 0;       // a sign not first or after 'e'
  bad |= (e & ~((digit | digitDot) << 1)) != 0;    // no mantissa digit before 'e'
  // A value ends in a digit (so "1e" and "1e+" fail too) or in a dot after a digit.
  bad |= ((ends >> 1) & ~(digit | digitDot)) != 0;
  // From each 'e' (or dot) to the end of its value: the subtraction sets exactly those
  // bytes, and neither a dot nor a second 'e' may stand there.
  bad |= ((dot | e) & (ends - (e << 1)) & ~ends) != 0;
  bad |= (dot & (ends - (dot << 1)) & ~ends) != 0;
  if (bad) return false;

  float converted[kMaxColumns];
  for (k = 0; k < keep && k < columns; ++k) {
    const unsigned start = starts[k];
    const unsigned length = starts[k + 1] - 1 - start;
    const uint64_t span = length < 64 ? (uint64_t{1} << length) - 1 : ~uint64_t{0};
    if (!convertSpan(row + start, length, static_cast<uint64_t>(dot >> start) & span,
                     static_cast<uint64_t>(e >> start) & span, &converted[k]))
      return false;
  }
  for (k = 0; k < keep && k < columns; ++k) values[k] = converted[k];
  const char* q = row + rowEnd;
  while (isSpace(*q)) ++q;
  *p = q;
  return true;
}

// The whole-row read of the loaders' two row shapes, built once for any x86-64 and,
// where the processor has them, once more with AVX2 and the BMI bit instructions.
bool scanWholeRowGeneric(const char** p, int columns, float* values) {
  const RowMasks m = classifyRowSse2(*p);
  return columns == 7 ? scanWholeRow<7, 3>(p, m, values) : scanWholeRow<3, 3>(p, m, values);
}

#if defined(ASTROLUME_AVX2)
__attribute__((target("avx2,bmi,bmi2,popcnt"))) bool scanWholeRowAvx2(const char** p, int columns,
                                                                      float* values) {
  const RowMasks m = classifyRowAvx2(*p);
  return columns == 7 ? scanWholeRow<7, 3>(p, m, values) : scanWholeRow<3, 3>(p, m, values);
}
#endif

// The batch read below, one row: the row's start past its leading white space, or null
// when the whole-row read would need text past `end`.
inline const char* plainRowStart(const char* p, const char* end) {
  while (isSpace(*p)) ++p;
  return end - p >= kRowWindowBytes + 40 ? p : nullptr;
}

// Reads the row at q with its masks m into values and moves *p past it; false, with
// nothing moved, for a row the whole-row read can't take or one whose trailing white
// space runs to within 2 bytes of `end` (more text could lengthen it).
template <int columns>
__attribute__((always_inline)) inline bool takePlainRow(const char** p, const char* q,
                                                        const RowMasks& m, const char* end,
                                                        float* values) {
  if (!scanWholeRow<columns, 3>(&q, m, values) || end - q <= 2) return false;
  *p = q;
  return true;
}

// Rows of the loaders' two shapes read back to back by the whole-row read, three values
// each, until maxRows or a row it can't take; *at is left at the first row not read.
// One call for many rows keeps the constants in registers and skips the per-row calls.
template <int columns>
int scanPlainRowsGeneric(const char** at, const char* end, int maxRows, float* values) {
  int rows = 0;
  for (const char* q; rows < maxRows && (q = plainRowStart(*at, end)) != nullptr; ++rows)
    if (!takePlainRow<columns>(at, q, classifyRowSse2(q), end, values + 3 * rows)) break;
  return rows;
}

#if defined(ASTROLUME_AVX2)
template <int columns>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) int scanPlainRowsAvx2(const char** at,
                                                                      const char* end, int maxRows,
                                                                      float* values) {
  int rows = 0;
  for (const char* q; rows < maxRows && (q = plainRowStart(*at, end)) != nullptr; ++rows)
    if (!takePlainRow<columns>(at, q, classifyRowAvx2(q), end, values + 3 * rows)) break;
  return rows;
}
#endif

bool baselineOnly = false;  // set by tests to run the baseline build on any processor

#if defined(ASTROLUME_AVX2)
inline bool useAvx2() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return hasAvx2 && !baselineOnly;
}
#endif

// columns 7 or 3, keeping three values.
inline bool scanWholeRowFor(const char** p, int columns, float* values) {
#if defined(ASTROLUME_AVX2)
  if (useAvx2()) return scanWholeRowAvx2(p, columns, values);
#endif
  return scanWholeRowGeneric(p, columns, values);
}

}  // namespace

void useBaselineRowScan(bool on) { baselineOnly = on; }

FileText readFileText(const char* path) {
  struct stat st;
  const int fd = openDataFile(path, &st);
  if (fd < 0) return {nullptr, nullptr, false};
  // Room for the expected size, the sentinel and one byte more, so that the read which
  // reports the end of the file has somewhere to go.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t used = 0;
  if (reserveFileBuffer(expected + 2, 0)) {
    // The file may change under us (a running simulation rewrites it): read until
    // read() says the end has come, growing the buffer if the file grew.
    for (;;) {
      if (used + 2 > fileBufferBytes && !reserveFileBuffer(2 * fileBufferBytes, used)) break;
      const ssize_t got = read(fd, fileBuffer + used, fileBufferBytes - 1 - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  if (fileBuffer == nullptr) {
    static char empty[1] = {'\0'};
    return {empty, empty, true};
  }
  fileBuffer[used] = '\0';
  return {fileBuffer, fileBuffer + used, true};
}

int scanRow(const char** at, const char* end, int columns, int keep, float* values) {
  if (columns < 1 || columns > kMaxColumns) return 0;
  const char* p = *at;
  while (isSpace(*p)) ++p;
  // The loaders' two row shapes get a whole-row read compiled for them.
  if (end - p >= kRowWindowBytes + 40) {
    if ((columns == 7 || columns == 3) && keep == 3 && scanWholeRowFor(&p, columns, values)) {
      *at = p;
      return columns;
    }
  }
  for (int k = 0; k < columns; ++k) {
    while (isSpace(*p)) ++p;
    if (p == end) {
      *at = p;
      return k;
    }
    const char* token = p;
    PlainToken plain;
    if (!parsePlainToken(token, &plain) ||
        (k < keep && !convertPlain(token, plain, &values[k], end - plain.intDigits >= 8))) {
      const int rest = keep > k ? keep - k : 0;
      return k + scanWithLibc(at, token, end, columns - k, rest, rest > 0 ? values + k : nullptr);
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
  if (columns != 7 && columns != 3) return 0;
#if defined(ASTROLUME_AVX2)
  if (useAvx2())
    return columns == 7 ? scanPlainRowsAvx2<7>(at, end, maxRows, values)
                        : scanPlainRowsAvx2<3>(at, end, maxRows, values);
#endif
  return columns == 7 ? scanPlainRowsGeneric<7>(at, end, maxRows, values)
                      : scanPlainRowsGeneric<3>(at, end, maxRows, values);
}
