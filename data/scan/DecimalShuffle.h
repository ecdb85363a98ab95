// The conversion of a plain decimal token with byte shuffles (SSSE3 and SSE4.1): the
// mantissa's digits are moved into place with two table shuffles and summed with
// multiply-adds, so a token's length and the place of its dot cost no branch. Included
// only by kernel files built with those instruction sets.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "data/scan/Classify.h"
#include "data/scan/Decimal.h"

namespace scan {
namespace {

// Bytes a 128-bit register holds: the digits one shuffle moves, and the most read of a
// token at a time.
constexpr int kLaneBytes = 16;
// The longest token the shuffles read: its first and its last 16 bytes.
constexpr int kWideTokenBytes = 2 * kLaneBytes;
// A shuffle control byte with its top bit set writes a zero.
constexpr uint8_t kShuffleZero = 0x80;

// Multiply-add weights that join digit values: pairs (10, 1), then fours (100, 1), then
// eights (10000, 1), each the higher first; and 10^8, which joins two eights.
constexpr short kJoinPairs = 0x010A;
constexpr int kJoinFours = 0x00010064;
constexpr int kJoinEights = 0x00012710;
constexpr long long kEightDigits = 100000000;
constexpr uint64_t kLowDword = 0xFFFFFFFFu;

// printf's %e shape, read at fixed places: one digit and the dot, up to six more digits,
// then 'e', a sign and two exponent digits.
constexpr unsigned kMostShapeMantissa = 8;  // the digit, the dot and six digits
constexpr long kShapeExponentBytes = 3;     // the sign and two digits

// Shuffle controls: alignRight[n] moves the first n bytes of 16 to the end and clears the
// others; dropDot[p] takes out byte p, moving the bytes before it one place on (p = 16:
// none taken out).
struct DigitShuffles {
  alignas(16) uint8_t alignRight[kLaneBytes + 1][kLaneBytes];
  alignas(16) uint8_t dropDot[kLaneBytes + 1][kLaneBytes];
};

constexpr DigitShuffles makeDigitShuffles() {
  DigitShuffles t{};
  for (int n = 0; n <= kLaneBytes; ++n)
    for (int j = 0; j < kLaneBytes; ++j) {
      const int from = j - (kLaneBytes - n);
      t.alignRight[n][j] = from >= 0 ? static_cast<uint8_t>(from) : kShuffleZero;
    }
  for (int p = 0; p <= kLaneBytes; ++p)
    for (int j = 0; j < kLaneBytes; ++j)
      t.dropDot[p][j] = j > p || p == kLaneBytes ? static_cast<uint8_t>(j)
                        : j == 0                 ? kShuffleZero
                                                 : static_cast<uint8_t>(j - 1);
  return t;
}

constexpr DigitShuffles kDigitShuffles = makeDigitShuffles();

// The value of 16 digit bytes (0 to 9 each), the first the most significant.
__attribute__((always_inline)) inline uint64_t sixteenDigits(__m128i digits) {
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(kJoinPairs));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(kJoinFours));
  const __m128i packed = _mm_packus_epi32(fours, fours);
  const __m128i eights = _mm_madd_epi16(packed, _mm_set1_epi32(kJoinEights));
  const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & kLowDword) * kEightDigits + (both >> 32);
}

__attribute__((always_inline)) inline uint32_t eBitsOf(__m128i bytes) {
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(grammar::kCaseBit)), _mm_set1_epi8('e'))));
}

// A plain token read as leading * 10^power: its whole mantissa, or the first digits of a
// longer one (`cut`), in which case the value lies between leading and leading + 1.
struct ShuffledDecimal {
  uint64_t leading;
  long power;
  bool negative;
  bool cut;
};

// Reads the plain token [token, end) into *d; false for one the full conversion must take
// (longer than 32 bytes, an exponent of over four digits, or a long mantissa whose dot is
// past its first 16 bytes). Reads up to 16 bytes past the token's end, as the batch read
// allows.
__attribute__((always_inline)) inline bool readShuffled(const char* token, const char* end,
                                                        ShuffledDecimal* d) {
  d->negative = *token == '-';
  d->cut = false;
  const char* mantissa = token + (d->negative | (*token == '+'));
  const unsigned bytes = static_cast<unsigned>(end - mantissa);
  if (bytes > kWideTokenBytes) return false;
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa));
  uint32_t eBits = eBitsOf(text);
  if (bytes > kLaneBytes)
    eBits |= eBitsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa + kLaneBytes)))
             << kLaneBytes;
  eBits &= bytes == kWideTokenBytes ? ~0u : (1u << bytes) - 1;
  const unsigned mantissaEnd = eBits != 0 ? static_cast<unsigned>(__builtin_ctz(eBits)) : bytes;
  long power = 0;
  if (eBits != 0) {
    const char* exponent = mantissa + mantissaEnd + 1;
    if (mantissaEnd <= kMostShapeMantissa && mantissa[1] == '.' &&
        end - exponent == kShapeExponentBytes && (*exponent == '-' || *exponent == '+')) {
      // printf's %e shape (one digit, the dot, up to six digits, a signed two-digit
      // exponent) read at fixed places: cheaper than the shuffles.
      uint64_t w;
      std::memcpy(&w, mantissa, sizeof w);
      w = withoutByte(w, 1);  // the dot dropped
      const long written = 10 * (exponent[1] - '0') + (exponent[2] - '0');
      d->power = (*exponent == '-' ? -written : written) - static_cast<long>(mantissaEnd - 2);
      d->leading = digitWordValue(w, mantissaEnd - 1);
      return true;
    }
    if (!addExponent(exponent, end, &power)) return false;
  }
  // The first 16 bytes of a longer mantissa hold its leading digits.
  const unsigned taken = mantissaEnd < kLaneBytes ? mantissaEnd : kLaneBytes;
  const uint32_t dotBits =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('.')))) &
      ((1u << taken) - 1);
  const unsigned dotAt = static_cast<unsigned>(__builtin_ctz(dotBits | (1u << taken)));
  const unsigned hasDot = dotBits != 0;
  __m128i digits = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  digits = _mm_shuffle_epi8(
      digits, _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitShuffles.alignRight[taken])));
  digits = _mm_shuffle_epi8(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                        kDigitShuffles.dropDot[kLaneBytes - taken + dotAt])));
  d->leading = sixteenDigits(digits);
  d->power = power - static_cast<long>(taken - dotAt - hasDot);
  d->cut = mantissaEnd > kLaneBytes;
  return !d->cut || hasDot;
}

// Converts the plain token in bytes [from, to) of the region.
__attribute__((always_inline)) inline bool convertShuffled(const char* base, const RegionMarks&,
                                                           unsigned from, unsigned to,
                                                           float* value) {
  const char* token = base + from;
  const char* end = base + to;
  ShuffledDecimal d;
  if (!readShuffled(token, end, &d)) return convertWithFastFloat(token, end, value);
  float low;
  if (!d.cut) {
    if (nearestFloat(d.leading, d.power, &low)) {
      storeSigned(d.negative, low, value);
      return true;
    }
    return decimalToFloat(d.negative, d.leading, d.power, value) ||
           convertWithFastFloat(token, end, value);
  }
  // A cut mantissa (%.17g, %.18e): where both bounds round to the same float, so does the
  // value, rounding being monotonic.
  float high;
  if (nearestFloat(d.leading, d.power, &low) && nearestFloat(d.leading + 1, d.power, &high) &&
      low == high) {
    storeSigned(d.negative, low, value);
    return true;
  }
  return convertWithFastFloat(token, end, value);
}

}  // namespace
}  // namespace scan
