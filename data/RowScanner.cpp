// Row scanner: whole-file reads into a reused page-aligned buffer, and a scanner that
// reads "%f,%f,...\n" rows in memory with fscanf's exact results. Runs of plain rows are
// checked on bit masks of their character classes, 64 bytes at a time, and only their
// kept values are converted; any other row is read value by value, and a value that is
// no plain decimal sends the rest of its row to the C library's own fscanf on a bounded
// in-memory stream, so hex floats, inf, nan and every failed match behave as glibc by
// construction.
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
#include <algorithm>

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kFirstWindowBytes = 256;  // text handed to the C library at first
constexpr int kMaxColumns = 7;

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
constexpr double kNegativePowersOfTen[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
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
    float v;
    if (power >= 0) {
      v = m * kFloatPowersOfTen[power];
    } else if (power >= -8) {
      // A multiplication in double in place of the slow float division: its error (under
      // 2^-52 relative) is smaller than the distance from m / 10^k to the nearest float
      // rounding boundary while 10^k < 2^27, and no such quotient lies on a boundary, so
      // rounding it to float gives the correctly rounded quotient.
      v = static_cast<float>(static_cast<double>(mantissa) * kNegativePowersOfTen[-power]);
    } else {
      v = m / kFloatPowersOfTen[-power];
    }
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

// convertPlain for a token of the batch read, from its length and the bits of its dot
// and 'e' (bit 0 is the token's first byte). The 16 bytes from the first mantissa byte
// may be read.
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

// ---------------------------------------------------------------------------------------
// The batch read of plain rows. The text is classified 64 bytes at a time into one bit a
// byte per character class; every rule of a plain row that looks only at a byte and its
// neighbours is checked on those words, with the last bits of each word carried into the
// next, so a row costs a few word operations however long it is. The positions of the
// commas, row starts and row ends are then listed, and a row is taken when its commas are
// exactly the pattern's and no faulty byte lies before the next row's start; only the
// three kept values are converted.

constexpr int kRegionWords = 64;  // text classified per call: 4 KB
constexpr int kRegionBytes = 64 * kRegionWords;
constexpr unsigned kTailBytes = 16;  // text a conversion may read past a row's last value
constexpr uint16_t kNoPosition = 0xFFFF;

// Character classes of 64 bytes of text, bit i for byte i.
struct ByteClasses {
  uint64_t digit, sign, dot, e, comma, space;
};

// The classes with 16-byte compares, on any x86-64.
inline ByteClasses classifyBaseline(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto bits = [i](__m128i match) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(match))) << (16 * i);
    };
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
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    b.digit |= isDigit(c) ? bit : 0;
    b.sign |= c == '+' || c == '-' ? bit : 0;
    b.dot |= c == '.' ? bit : 0;
    b.e |= (c | 0x20) == 'e' ? bit : 0;
    b.comma |= c == ',' ? bit : 0;
    b.space |= isSpace(c) ? bit : 0;
  }
#endif
  return b;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ASTROLUME_X86_LEVELS 1
__attribute__((target("avx2"), always_inline)) inline uint64_t maskBits(__m256i match,
                                                                        unsigned shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(match))) << shift;
}

// The same classes with 32-byte compares.
__attribute__((target("avx2"))) inline ByteClasses classifyAvx2(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i four = _mm256_set1_epi8(4);
  for (int i = 0; i < 2; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const unsigned shift = 32 * i;
    const __m256i fromZero = _mm256_sub_epi8(c, zero);
    const __m256i fromTab = _mm256_sub_epi8(c, tab);
    b.digit |= maskBits(_mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, nine), fromZero), shift);
    b.sign |= maskBits(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')),
                                   _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'))), shift);
    b.dot |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('.')), shift);
    b.e |= maskBits(
        _mm256_cmpeq_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('e')), shift);
    b.comma |= maskBits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(',')), shift);
    b.space |= maskBits(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                    _mm256_cmpeq_epi8(_mm256_min_epu8(fromTab, four), fromTab)), shift);
  }
  return b;
}

// The same classes with one 64-byte load and compares straight into bit masks.
__attribute__((target("avx512f,avx512bw"))) inline ByteClasses classifyAvx512(const char* p) {
  const __m512i c = _mm512_loadu_si512(p);
  ByteClasses b;
  b.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  b.sign = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+')) |
           _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-'));
  b.dot = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('.'));
  b.e = _mm512_cmpeq_epi8_mask(_mm512_or_si512(c, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('e'));
  b.comma = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(','));
  b.space = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(' ')) |
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
  return b;
}
#endif

// What one call finds in its region: positions are offsets from the region's start.
struct RegionMarks {
  // Every comma, then kNoPosition; room for a comma at every byte and for the
  // unconditional writes of the listing below.
  uint16_t commas[kRegionBytes + 16];
  // Row starts (a value's first byte that follows no comma) and row ends (the byte after a
  // row's last value), each followed by kNoPosition.
  uint16_t starts[kRegionBytes / 2 + 16];
  uint16_t ends[kRegionBytes / 2 + 16];
  uint64_t dot[kRegionWords + 1];  // the dot and 'e' classes, for the conversions
  uint64_t e[kRegionWords + 1];
  int commaCount, startCount, endCount;
  unsigned firstFault;  // offset of the first byte no plain row may hold (or past the region)
};

__attribute__((always_inline)) inline unsigned lowBit(uint64_t bits) {
  return bits != 0 ? static_cast<unsigned>(__builtin_ctzll(bits)) : 64;
}

__attribute__((always_inline)) inline int bitCount(uint64_t bits) {
  return __builtin_popcountll(bits);
}

// *difference = a - b - borrow; returns the borrow out.
__attribute__((always_inline)) inline unsigned char subtractWithBorrow(unsigned char borrow,
                                                                      uint64_t a, uint64_t b,
                                                                      uint64_t* difference) {
#if defined(__x86_64__)
  unsigned long long d;
  const unsigned char out = _subborrow_u64(borrow, a, b, &d);
  *difference = d;
  return out;
#else
  uint64_t d;
  const bool first = __builtin_sub_overflow(a, b, &d);
  const bool second = __builtin_sub_overflow(d, static_cast<uint64_t>(borrow), difference);
  return static_cast<unsigned char>(first | second);
#endif
}

// Appends the offsets of the set bits of a word. The first `unrolled` are written
// without a test of how many there are (the lists have room for that): a loop bound that
// changes from word to word would be mispredicted every word.
template <int unrolled>
__attribute__((always_inline)) inline void listBits(uint64_t bits, unsigned offset, uint16_t* list,
                                                    int* count) {
  const int n = bitCount(bits);
  uint16_t* out = list + *count;
  for (int i = 0; i < unrolled; ++i) {
    out[i] = static_cast<uint16_t>(offset + lowBit(bits));
    bits &= bits - 1;
  }
  for (int i = unrolled; i < n; ++i) {
    out[i] = static_cast<uint16_t>(offset + lowBit(bits));
    bits &= bits - 1;
  }
  *count += n;
}

// Classifies `words` words of text from `base` and lists what the batch read needs,
// stopping after the first word that holds a fault or once more than maxRows rows have
// started. A fault is a byte at which the text stops being plain rows of plain decimal
// values separated by single commas and ended by white space:
//  - a byte of no class, a comma not straight after a value, or a byte after a comma
//    that does not begin a value;
//  - a sign that is neither a value's first byte nor right after its 'e';
//  - an 'e', or a value's end, not right after a digit or a dot that follows a digit
//    (no mantissa digit, "1e", "1e+", ".");
//  - a dot or 'e' after the value's 'e', or a second dot.
// The last rule needs the span from each 'e' or dot to the end of its value: subtracting
// (e << 1) from the value ends sets exactly those bytes, and it borrows across words like
// one long number.
template <ByteClasses (*classify)(const char*)>
inline void markRegion(const char* base, int words, int maxRows, RegionMarks* m) {
  uint64_t prevToken = 0, prevDigit = 0, prevDot = 0, prevE = 0, prevComma = 0;
  unsigned char borrowE = 0, borrowDot = 0;
  m->commaCount = m->startCount = m->endCount = 0;
  m->firstFault = kRegionBytes;
  int w = 0;
  for (; w < words; ++w) {
    const ByteClasses b = classify(base + 64 * w);
    const uint64_t token = b.digit | b.sign | b.dot | b.e;
    // "1" suffixed: the class of the byte before; "2": two bytes before.
    const uint64_t token1 = (token << 1) | (prevToken >> 63);
    const uint64_t digit1 = (b.digit << 1) | (prevDigit >> 63);
    const uint64_t digit2 = (b.digit << 2) | (prevDigit >> 62);
    const uint64_t dot1 = (b.dot << 1) | (prevDot >> 63);
    const uint64_t e1 = (b.e << 1) | (prevE >> 63);
    const uint64_t comma1 = (b.comma << 1) | (prevComma >> 63);
    const uint64_t valueEnd = ~token & token1;  // the byte after a value
    const uint64_t afterMantissaDigit = digit1 | (dot1 & digit2);
    uint64_t fault = ~(token | b.comma | b.space);
    fault |= b.comma & ~token1;
    fault |= comma1 & ~token;
    fault |= b.sign & ~((token & ~token1) | e1);
    fault |= (b.e | valueEnd) & ~afterMantissaDigit;
    uint64_t afterE, afterDot;
    borrowE = subtractWithBorrow(borrowE, valueEnd, e1, &afterE);
    borrowDot = subtractWithBorrow(borrowDot, valueEnd, dot1, &afterDot);
    fault |= ((b.dot | b.e) & afterE) | (b.dot & afterDot);

    const unsigned offset = 64 * static_cast<unsigned>(w);
    listBits<8>(b.comma, offset, m->commas, &m->commaCount);
    listBits<2>(token & ~token1 & ~comma1, offset, m->starts, &m->startCount);
    listBits<2>(valueEnd & ~b.comma, offset, m->ends, &m->endCount);
    m->dot[w] = b.dot;
    m->e[w] = b.e;
    prevToken = token;
    prevDigit = b.digit;
    prevDot = b.dot;
    prevE = b.e;
    prevComma = b.comma;
    if (fault != 0) {
      m->firstFault = offset + lowBit(fault);
      ++w;
      break;
    }
    if (m->startCount > maxRows) {
      ++w;
      break;
    }
  }
  m->dot[w] = m->e[w] = 0;
  // Bytes past the last word classified are unknown: no row may reach them.
  if (m->firstFault > 64 * static_cast<unsigned>(w)) m->firstFault = 64 * static_cast<unsigned>(w);
  // Past each list's end, positions that no row reaches: a row's check reads up to six
  // commas ahead.
  for (int i = 0; i < 8; ++i) {
    m->commas[m->commaCount + i] = kNoPosition;
    m->starts[m->startCount + i] = kNoPosition;
    m->ends[m->endCount + i] = kNoPosition;
  }
}

// The 64 bits of a class from byte `at` of the region on.
__attribute__((always_inline)) inline uint64_t bitsFrom(const uint64_t* words, unsigned at) {
  const unsigned __int128 two =
      static_cast<unsigned __int128>(words[at / 64]) |
      (static_cast<unsigned __int128>(words[at / 64 + 1]) << 64);
  return static_cast<uint64_t>(two >> (at % 64));
}

// Converts the value in bytes [from, to) of the region, a plain decimal token.
__attribute__((always_inline)) inline bool convertRegionValue(const char* base, const RegionMarks& m,
                                                              unsigned from, unsigned to,
                                                              float* value) {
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
    const uint64_t dot = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('.'))));
    const uint64_t e = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))));
    if ((e & span) == 0 && (dot & span) != 0) {
      // A decimal without exponent, as %f, %g and shortest-form writers give it: the
      // digits on each side of the dot taken as one word each.
      const unsigned first = (*token == '-') | (*token == '+');
      const unsigned dotAt = static_cast<unsigned>(__builtin_ctzll(dot & span));
      const long intDigits = static_cast<long>(dotAt - first);
      const long fracDigits = static_cast<long>(length - dotAt - 1);
      if (intDigits <= 8 && fracDigits <= 8) {
        uint64_t whole, fraction;
        std::memcpy(&whole, token + first, sizeof whole);
        std::memcpy(&fraction, token + dotAt + 1, sizeof fraction);
        const uint64_t mantissa =
            (intDigits > 0 ? digitWordValue(whole, intDigits) * kPowersOfTen8[fracDigits] : 0) +
            (fracDigits > 0 ? digitWordValue(fraction, fracDigits) : 0);
        if (decimalToFloat(*token == '-', mantissa, -fracDigits, value)) return true;
      }
    }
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

#if defined(ASTROLUME_X86_LEVELS)
// The same, with the digits of four values at a time in the shape of printf's "%.6e"
// ([sign] d.dddddde±dd) taken out by 64-byte operations: each value's 16 bytes go in one
// lane, are checked for the dot, the 'e' and the exponent's sign, and are multiplied down
// to the mantissa and the exponent, which decimalToFloat's two fast conversions then turn
// into the four floats at once. The batch read has checked every token, so the other
// places hold digits. A value of another shape goes to convertRegionValue, and one with a
// power those conversions don't take to decimalToFloat, in order.
// GCC 12's AVX-512 headers pass an undefined vector as the unused source of some masked
// builtins, which its own uninitialised-value warning then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,bmi2"))) inline int convertValuesAvx512(
    const char* base, const RegionMarks& m, const uint16_t* from, const uint16_t* to, int count,
    float* out) {
  constexpr unsigned kShapeBytes = 12;  // d.dddddde±dd
  constexpr uint64_t kShapePlaces = 0x0302;  // the dot (byte 1), 'e' (8) and sign (9) of a lane
  // Lane constants, written as four 32-bit words, lowest first (set4 lists them from the
  // highest). OR-ed in before the compare: 0x20 at byte 8 ('e' either case) and 6 at byte
  // 9 ('+' and '-', and no digit, become '/'). What the three places must then hold: '.'
  // at byte 1, 'e' at 8, '/' at 9.
  const __m512i foldCase = _mm512_set4_epi32(0, 0x0620, 0, 0);
  const __m512i shape = _mm512_set4_epi32(0, 0x2F65, 0, 0x2E00);
  // The seven mantissa digits behind a zero (bytes -1, 0, 2..7), then the two exponent
  // digits (10, 11); -1 gives a zero byte.
  const __m512i gather =
      _mm512_set4_epi32(-1, static_cast<int>(0xFFFF0B0Au), 0x07060504, 0x030200FF);
  const __m512i tensAndUnits = _mm512_set1_epi16(0x010A);  // bytes 10, 1
  // 16-bit 100, 1, 100, 1, 1, 0, 0, 0 and 32-bit 10000, 1, 1, 0.
  const __m512i hundredsAndUnits = _mm512_set4_epi32(0, 1, 0x00010064, 0x00010064);
  const __m512i joinHalves = _mm512_set4_epi32(0, 1, 1, 10000);
  const __m512i zeroDigit = _mm512_set1_epi8('0');
  const __m512i mantissaPlaces = _mm512_castsi128_si512(_mm_setr_epi32(0, 4, 8, 12));
  const __m512i exponentPlaces = _mm512_castsi128_si512(_mm_setr_epi32(2, 6, 10, 14));
  constexpr uint64_t kExponentSignPlaces = 0x0200020002000200u;  // byte 9 of each lane
  const __m512i minusSign = _mm512_set1_epi8('-');
  const __m512i six = _mm512_set1_epi32(6);  // the six digits after the dot
  const __m512 floatPowers = _mm512_setr_ps(1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f,
                                            1e9f, 1e10f, 0, 0, 0, 0, 0);
  const __m512d negativePowers = _mm512_setr_pd(1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8);
  const __m512i signBit = _mm512_set1_epi32(static_cast<int>(0x80000000u));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const char* mantissa[4];
    bool negative[4];
    unsigned lengthOk = 0;
    for (int j = 0; j < 4; ++j) {
      const char* token = base + from[i + j];
      const unsigned first = (*token == '-') | (*token == '+');
      negative[j] = *token == '-';
      mantissa[j] = token + first;
      lengthOk |= static_cast<unsigned>(to[i + j] - from[i + j] - first == kShapeBytes) << j;
    }
    if (lengthOk == 0) break;  // not this shape: leave the rest of the batch to one by one
    const auto lane = [&](int j) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa[j]));
    };
    __m512i v = _mm512_castsi128_si512(lane(0));
    v = _mm512_inserti32x4(v, lane(1), 1);
    v = _mm512_inserti32x4(v, lane(2), 2);
    v = _mm512_inserti32x4(v, lane(3), 3);
    const uint64_t placesOk = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, foldCase), shape);
    const __m512i digits = _mm512_shuffle_epi8(_mm512_sub_epi8(v, zeroDigit), gather);
    const __m512i pairs = _mm512_maddubs_epi16(digits, tensAndUnits);
    const __m512i groups =
        _mm512_mullo_epi32(_mm512_madd_epi16(pairs, hundredsAndUnits), joinHalves);
    // Per lane: the mantissa in 32-bit element 0, the exponent's digits in element 2. The
    // four of each are gathered into elements 0 to 3.
    const __m512i parts = _mm512_add_epi32(groups, _mm512_srli_epi64(groups, 32));
    const __m512i mantissas = _mm512_permutexvar_epi32(mantissaPlaces, parts);
    const __m512i written = _mm512_permutexvar_epi32(exponentPlaces, parts);
    const __mmask16 negativeExponent = static_cast<__mmask16>(
        _pext_u64(_mm512_cmpeq_epi8_mask(v, minusSign), kExponentSignPlaces));
    const __m512i powers = _mm512_sub_epi32(
        _mm512_mask_sub_epi32(written, negativeExponent, _mm512_setzero_si512(), written), six);
    // The two fast conversions of decimalToFloat, for all four: a float product for the
    // powers 0 to 10, a double one for -8 to -1.
    const __m512 upward = _mm512_mul_ps(_mm512_cvtepi32_ps(mantissas),
                                        _mm512_permutexvar_ps(powers, floatPowers));
    const __m512i downIndex = _mm512_cvtepi32_epi64(
        _mm512_castsi512_si256(_mm512_sub_epi32(_mm512_set1_epi32(-1), powers)));
    const __m512d downward = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(mantissas)),
                                           _mm512_permutexvar_pd(downIndex, negativePowers));
    const __mmask16 up = _mm512_cmpge_epi32_mask(powers, _mm512_setzero_si512()) &
                         _mm512_cmple_epi32_mask(powers, _mm512_set1_epi32(10));
    const __mmask16 down = _mm512_cmpge_epi32_mask(powers, _mm512_set1_epi32(-8)) &
                           _mm512_cmplt_epi32_mask(powers, _mm512_setzero_si512());
    __m512 values = _mm512_mask_blend_ps(
        down, upward, _mm512_castps256_ps512(_mm512_cvtpd_ps(downward)));
    const __mmask16 negativeValue = static_cast<__mmask16>(
        negative[0] | negative[1] << 1 | negative[2] << 2 | negative[3] << 3);
    values = _mm512_castsi512_ps(_mm512_mask_xor_epi32(_mm512_castps_si512(values), negativeValue,
                                                       _mm512_castps_si512(values), signBit));
    alignas(64) float converted[16];
    _mm512_store_ps(converted, values);
    alignas(64) int32_t power[16], digitValue[16];
    const unsigned fast = static_cast<unsigned>(up | down);
    for (int j = 0; j < 4; ++j) {
      const bool shaped =
          (lengthOk >> j & 1) && ((placesOk >> (16 * j)) & kShapePlaces) == kShapePlaces;
      if (shaped && (fast >> j & 1)) {
        out[i + j] = converted[j];
        continue;
      }
      if (shaped) {
        // A power the fast conversions don't take: decimalToFloat's other paths.
        _mm512_store_si512(power, powers);
        _mm512_store_si512(digitValue, mantissas);
        const uint64_t digitsValue = static_cast<uint64_t>(digitValue[j]);
        if (decimalToFloat(negative[j], digitsValue, power[j], &out[i + j])) continue;
      }
      if (!convertRegionValue(base, m, from[i + j], to[i + j], &out[i + j])) return i + j;
    }
  }
  return i + convertValues(base, m, from + i, to + i, count - i, out + i);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

constexpr int kBatchRows = 32;  // rows checked before their values are converted

// The batch read of one region: rows of `columns` values, three kept a row. The rows are
// checked a batch at a time and only then are their kept values converted, back to back:
// each conversion is a long chain of dependent operations, and a loop of nothing else lets
// the processor run several at once.
template <int columns, ByteClasses (*classify)(const char*),
          int (*convert)(const char*, const RegionMarks&, const uint16_t*, const uint16_t*, int,
                         float*) = convertValues>
inline int readPlainRegion(const char** at, const char* end, int maxRows, float* values) {
  const char* base = *at;
  // Whole words only, with kTailBytes of text after them for the conversions' reads.
  const long available = (end - base - static_cast<long>(kTailBytes)) / 64;
  // Enough words for maxRows rows of up to 128 bytes, and one row more.
  const long wanted = 2 * static_cast<long>(maxRows) + 2;
  const int words = static_cast<int>(std::min<long>(kRegionWords, std::min(available, wanted)));
  if (words <= 0) return 0;
  RegionMarks m;
  markRegion<classify>(base, words, maxRows, &m);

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
      if (!(m.commas[comma + columns - 2] < rowEnd && m.commas[comma + columns - 1] > rowEnd)) break;
      const unsigned c0 = m.commas[comma], c1 = m.commas[comma + 1];
      from[3 * batch] = static_cast<uint16_t>(start);
      to[3 * batch] = static_cast<uint16_t>(c0);
      from[3 * batch + 1] = static_cast<uint16_t>(c0 + 1);
      to[3 * batch + 1] = static_cast<uint16_t>(c1);
      from[3 * batch + 2] = static_cast<uint16_t>(c1 + 1);
      to[3 * batch + 2] = static_cast<uint16_t>(columns == 3 ? rowEnd : m.commas[comma + 2]);
      comma += columns - 1;
    }
    const int converted = convert(base, m, from, to, 3 * batch, values + 3 * rows);
    const int done = converted / 3;
    rows += done;
    if (done < kBatchRows) break;
  }
  if (rows > 0) *at = base + m.starts[rows];
  return rows;
}

enum class Level { Baseline, Avx2, Avx512 };

// The processor's best level, lowered by tests through useRowScanCode.
Level levelCap = Level::Avx512;

inline Level scanLevel() {
#if defined(ASTROLUME_X86_LEVELS)
  static const Level supported = [] {
    const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt");
    if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
      return Level::Avx512;
    if (bits && __builtin_cpu_supports("avx2")) return Level::Avx2;
    return Level::Baseline;
  }();
  return supported < levelCap ? supported : levelCap;
#else
  return Level::Baseline;
#endif
}

// The batch read built once for any x86-64 and once more for each wider level, so each
// runs with its own compares and the BMI bit instructions.
template <int columns>
__attribute__((flatten)) int readPlainRegionBaseline(const char** at, const char* end, int maxRows, float* values) {
  return readPlainRegion<columns, classifyBaseline>(at, end, maxRows, values);
}

#if defined(ASTROLUME_X86_LEVELS)
template <int columns>
__attribute__((target("avx2,bmi,bmi2,popcnt"), flatten)) int readPlainRegionAvx2(const char** at,
                                                                        const char* end,
                                                                        int maxRows,
                                                                        float* values) {
  return readPlainRegion<columns, classifyAvx2>(at, end, maxRows, values);
}

template <int columns>
__attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt"), flatten)) int readPlainRegionAvx512(
    const char** at, const char* end, int maxRows, float* values) {
  return readPlainRegion<columns, classifyAvx512, convertValuesAvx512>(at, end, maxRows, values);
}
#endif

template <int columns>
int readPlainRows(const char** at, const char* end, int maxRows, float* values) {
  int rows = 0;
  const Level level = scanLevel();
  while (rows < maxRows) {
    int got;
#if defined(ASTROLUME_X86_LEVELS)
    if (level == Level::Avx512)
      got = readPlainRegionAvx512<columns>(at, end, maxRows - rows, values + 3 * rows);
    else if (level == Level::Avx2)
      got = readPlainRegionAvx2<columns>(at, end, maxRows - rows, values + 3 * rows);
    else
#endif
      got = readPlainRegionBaseline<columns>(at, end, maxRows - rows, values + 3 * rows);
    if (got == 0) break;
    rows += got;
  }
  return rows;
}

}  // namespace

void useRowScanCode(RowScanCode code) {
  levelCap = code == RowScanCode::Baseline ? Level::Baseline
             : code == RowScanCode::Avx2   ? Level::Avx2
                                           : Level::Avx512;
}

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
  if (columns == 7) return readPlainRows<7>(at, end, maxRows, values);
  if (columns == 3) return readPlainRows<3>(at, end, maxRows, values);
  return 0;
}
