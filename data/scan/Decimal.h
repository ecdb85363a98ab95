// A plain decimal token read by the grammar's automaton (data/scan/Grammar.h), and its
// conversion to the float glibc's strtof gives: digits taken eight at a time from a word,
// Clinger's fast path, and fast_float for everything else.
#pragma once

#include <fast_float/fast_float.h>

#include <cstdint>
#include <cstring>
#include <system_error>

#include "data/scan/Grammar.h"

namespace scan {

inline bool isSpace(unsigned char c) { return grammar::isCodeByte<grammar::kSpace>(c); }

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
// sign or dot, "1e" without exponent digits, no number at all). The steps are those of
// the grammar's automaton (data/scan/Grammar.h) taken in its order, its byte classes
// tested by their ranges; the unit tests hold it to the automaton on every short string.
// Past a plain token glibc takes no further character into the number either: the next
// one can't continue a mantissa or exponent that is already complete. Relies on the NUL
// sentinel.
inline bool parsePlainToken(const char* p, PlainToken* t) {
  using grammar::isCodeByte;
  using grammar::kDigit;
  const auto at = [](const char* c) { return static_cast<unsigned char>(*c); };
  p += isCodeByte<grammar::kSign>(at(p));                                         // kSigned
  if (grammar::isZeroByte(at(p)) && grammar::isHexMark(at(p + 1))) return false;  // kRefused
  t->intDigits = p;
  while (isCodeByte<kDigit>(at(p))) ++p;  // kLeadingZero, kInteger
  t->intEnd = p;
  const bool dot = isCodeByte<grammar::kDot>(at(p));
  if (dot) {
    ++p;                                    // kBareDot, kPoint
    while (isCodeByte<kDigit>(at(p))) ++p;  // kFraction
  }
  t->fracEnd = p;
  if (p - t->intDigits == dot) return false;  // kStart, kSigned and kBareDot may not end
  t->exponent = nullptr;
  if (isCodeByte<grammar::kE>(at(p))) {
    const char* e = p + 1;                   // kExponentMark
    e += isCodeByte<grammar::kSign>(at(e));  // kExponentSign
    // Neither may end: "1e" and "1e+" are consumed whole by glibc though only "1" converts.
    if (!isCodeByte<kDigit>(at(e))) return false;
    t->exponent = p + 1;
    while (isCodeByte<kDigit>(at(++e))) {
    }
    p = e;  // kExponent
  }
  t->end = p;
  return true;
}

// '0' in every byte of a word: taken from 8 digit characters, it leaves their values.
constexpr uint64_t kZeroCharacters = 0x3030303030303030u;
// Bytes 0 and 4 of a word, where the value of every other pair of digits lies once the
// pairs are joined (the others from the word moved down two bytes).
constexpr uint64_t kPairBytes = 0x000000FF000000FFu;
// Multipliers that weight the pairs in bytes 0 and 4 (10^2 and 10^6 into the high half)
// and those two bytes on (1 and 10^4), so the high half of the sum is the whole value.
constexpr uint64_t kEvenPairWeights = 100 + (1000000ull << 32);
constexpr uint64_t kOddPairWeights = 1 + (10000ull << 32);

// The value of the first n (1 to 8) digits of a word of 8 characters. Bytes past the
// n digits may hold anything: a borrow from them runs only into later bytes.
inline uint64_t digitWordValue(uint64_t w, long n) {
  // Digit values, the n digits moved to the high bytes behind leading zeros.
  w = (w - kZeroCharacters) << (8 * (8 - n));
  w = w * 10 + (w >> 8);  // pairs of digits
  w = (((w & kPairBytes) * kEvenPairWeights) + (((w >> 16) & kPairBytes) * kOddPairWeights)) >> 32;
  return w;
}

// w without its byte k, the bytes above it moved down one: a mantissa without its dot.
__attribute__((always_inline)) inline uint64_t withoutByte(uint64_t w, unsigned k) {
  const uint64_t below = (uint64_t{1} << (8 * k)) - 1;
  return (w & below) | ((w >> 8) & ~below);
}

__attribute__((always_inline)) inline unsigned __int128 withoutByte(unsigned __int128 w,
                                                                    unsigned k) {
  const unsigned __int128 below = (static_cast<unsigned __int128>(1) << (8 * k)) - 1;
  return (w & below) | ((w >> 8) & ~below);
}

constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double kNegativePowersOfTen[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
constexpr uint64_t kPowersOfTen8[] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};
constexpr uint64_t kMaxExactFloatMantissa = uint64_t{1} << 24;
constexpr double kDoublePowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kMaxExactDoubleMantissa = uint64_t{1} << 53;

constexpr int kFloatSignBit = 31;

// A float with the sign bit of `negative`: a branch on the sign would be mispredicted
// half the time.
__attribute__((always_inline)) inline void storeSigned(bool negative, float v, float* value) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= static_cast<uint32_t>(negative) << kFloatSignBit;
  std::memcpy(value, &bits, sizeof bits);
}

// 10^-22 to 10^22 as the nearest doubles, 10^power at index power + kScaleZero: exact
// from 10^0 up.
constexpr int kScaleZero = 22;
// A double's fraction bits beyond a float's 23 (52 - 23 = 29), their pattern at a tie
// between two floats (1 and then zeros), and how near to it a rounded product is refused.
constexpr uint64_t kBeyondFloatBits = (uint64_t{1} << 29) - 1;
constexpr uint64_t kFloatTie = uint64_t{1} << 28;
constexpr uint64_t kTieSlack = 4;
constexpr int kScaleLast = 2 * kScaleZero;
constexpr double kScalePowersOfTen[] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};

// The float nearest to mantissa * 10^power from one multiplication in double, without a
// division or a branch on the value's shape; false when that can't be trusted. The
// mantissa (up to 2^53) is exact in a double and the power of ten is rounded at most
// once, so the product is within 2 units of its last place of the true value. Rounding
// it to float then goes the true value's way unless the product lies within those
// 2 units of a tie between two floats, where its low 29 fraction bits (those a float
// lacks) are near kFloatTie: those few are refused. Every product in this range is a
// normal float.
__attribute__((always_inline)) inline bool nearestFloat(uint64_t mantissa, long power,
                                                        float* value) {
  if (mantissa > kMaxExactDoubleMantissa || power < -kScaleZero || power > kScaleZero) return false;
  const double product =
      static_cast<double>(static_cast<int64_t>(mantissa)) * kScalePowersOfTen[power + kScaleZero];
  uint64_t bits;
  std::memcpy(&bits, &product, sizeof bits);
  if ((bits & kBeyondFloatBits) - (kFloatTie - kTieSlack) <= 2 * kTieSlack) return false;
  *value = static_cast<float>(product);
  return true;
}

// The float nearest to mantissa * 10^power, as glibc's strtof rounds it; false when the
// fast conversions can't settle it. A mantissa and a power of ten that a float or a
// double both hold exactly make one IEEE operation (Clinger's fast path); other values
// go to fast_float's own binary conversion (Eisel-Lemire), whose text parse the caller
// has already done.
__attribute__((always_inline)) inline bool decimalToFloat(bool negative, uint64_t mantissa,
                                                          long power, float* value) {
  float nearest;
  if (nearestFloat(mantissa, power, &nearest)) {
    storeSigned(negative, nearest, value);
    return true;
  }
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
    storeSigned(negative, v, value);
    return true;
  }
  if (mantissa <= kMaxExactDoubleMantissa && power >= -22 && power <= 22) {
    // The double nearest to the value, rounded once more to float. That gives the nearest
    // float unless the double lies exactly halfway between two floats (the low 29 of its
    // fraction bits 1 and then zeros), where the first rounding may have made the tie.
    // The magnitudes here (1e-22 to 1e38) are normal floats, whose ties have that shape.
    const double m = static_cast<double>(mantissa);
    const double d = power >= 0 ? m * kDoublePowersOfTen[power] : m / kDoublePowersOfTen[-power];
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if ((bits & kBeyondFloatBits) != kFloatTie) {
      storeSigned(negative, static_cast<float>(d), value);
      return true;
    }
  }
  const fast_float::adjusted_mantissa am =
      fast_float::compute_float<fast_float::binary_format<float>>(power, mantissa);
  if (am.power2 < 0) return false;
  fast_float::to_float(negative, am, *value);
  return true;
}

// fast_float's full conversion of a plain token, for what the fast paths leave.
__attribute__((noinline)) inline bool convertWithFastFloat(const char* token, const char* end,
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
      if (hasDot) w = withoutByte(w, static_cast<unsigned>(intCount));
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

// The bytes of printf's %e shape after its mantissa ('e', sign, two digits), and its
// shortest and longest mantissa and tail together ("1.e+00" to "1.234567e+00").
constexpr unsigned kExponentShapeTail = 4;
constexpr unsigned kShortestExponentShape = 6;
constexpr unsigned kLongestExponentShape = 12;

// The shape printf's %e writes, read at fixed places: one digit, the dot, up to six
// digits, 'e', a sign and two digits. In a plain token those four bytes settle it; false
// for any other shape. The 8 bytes from the first mantissa byte may be read.
__attribute__((always_inline)) inline bool convertExponentShape(const char* token, unsigned length,
                                                                float* value) {
  const unsigned first = (*token == '-') | (*token == '+');
  const char* const e = token + length - kExponentShapeTail;
  if (!(length >= first + kShortestExponentShape && length - first <= kLongestExponentShape &&
        token[first + 1] == '.' && grammar::isCodeByte<grammar::kE>(e[0]) &&
        grammar::isCodeByte<grammar::kSign>(e[1])))
    return false;
  const char sign = e[1];
  uint64_t w;
  std::memcpy(&w, token + first, sizeof w);
  w = withoutByte(w, 1);  // the dot
  const long digits = static_cast<long>(length - first) - kExponentShapeTail - 1;
  const long written = 10 * (token[length - 2] - '0') + (token[length - 1] - '0');
  const long power = (sign == '-' ? -written : written) - (digits - 1);
  return decimalToFloat(*token == '-', digitWordValue(w, digits), power, value);
}

// Bytes of two words of digits; and of a mantissa longer than those, the leading digits
// taken (those two words hold 15 after a sign and a dot).
constexpr unsigned kTwoWords = 16;
constexpr unsigned kLeadingDigits = 15;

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
  if (mantissaBytes > kTwoWords && hasDot && dotAt - first < kTwoWords) {
    // A long mantissa (%.17g, %.18e): its first 15 digits m bound the value between
    // m and m + 1 units of the 15th digit, and where both bounds round to the same
    // float, so does the value, rounding being monotonic.
    unsigned __int128 w;
    std::memcpy(&w, token + first, sizeof w);
    const unsigned dotByte = dotAt - first;
    w = withoutByte(w, dotByte);
    const uint64_t m = digitWordValue(static_cast<uint64_t>(w), 8) * kPowersOfTen8[7] +
                       digitWordValue(static_cast<uint64_t>(w >> 64), 7);
    long power = -static_cast<long>(kLeadingDigits - dotByte);
    float low, high;
    if ((eBits == 0 || addExponent(token + mantissaEnd + 1, token + length, &power)) &&
        decimalToFloat(false, m, power, &low) && decimalToFloat(false, m + 1, power, &high) &&
        low == high) {
      storeSigned(*token == '-', low, value);
      return true;
    }
    return convertWithFastFloat(token, token + length, value);
  }
  if (mantissaBytes <= kTwoWords) {
    // Up to 16 digits in one or two words: drop the dot, then take 8 digits at a time.
    const long digits = mantissaBytes - hasDot;
    const unsigned dotByte = dotAt - first;
    uint64_t mantissa;
    if (mantissaBytes <= 8) {
      uint64_t w;
      std::memcpy(&w, token + first, sizeof w);
      if (hasDot) w = withoutByte(w, dotByte);
      mantissa = digitWordValue(w, digits);
    } else {
      unsigned __int128 w;
      std::memcpy(&w, token + first, sizeof w);
      if (hasDot) w = withoutByte(w, dotByte);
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

}  // namespace scan
