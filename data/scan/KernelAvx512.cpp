// The batch read with each byte's class and the rules of a plain row looked up by byte
// permutes, lists made by compressing byte offsets, and the byte-shuffle conversion of
// eight values at a time, its masks in 16-bit words, one a value. This
// file alone is built with the instruction sets data/scan/InstructionSets.h lists for it,
// and it runs only where the processor has them all.
#if defined(__x86_64__)
#include <immintrin.h>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"
#include "data/scan/Grammar.h"
#include "data/scan/GroupedConversion.h"
#include "data/scan/Kernels.h"

namespace scan {
namespace {

// Every element of a mask of eight or sixteen, and of four in a 128-bit register.
constexpr __mmask8 kAllEight = 0xFF;
constexpr __mmask16 kAllSixteen = 0xFFFF;
constexpr __mmask8 kAllFour = 0xF;

// The bytes of text equal to `byte`.
__attribute__((always_inline)) inline uint64_t bytesEqual(__m512i text, char byte) {
  return _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8(byte));
}

// The digits among text's bytes less '0' (an unsigned compare: below 10).
__attribute__((always_inline)) inline uint64_t digitValues(__m512i lessZero) {
  return _mm512_cmplt_epu8_mask(lessZero, _mm512_set1_epi8(10));
}

// The 'e' and 'E' bytes of text.
__attribute__((always_inline)) inline uint64_t eBytes(__m512i text) {
  return bytesEqual(_mm512_or_si512(text, _mm512_set1_epi8(grammar::kCaseBit)), 'e');
}

// The offsets of a word's set bits compressed out of the offsets 0 to 63, widened and
// written 32 at a time: no loop over the bits. Entries past the count are overwritten
// by the next word's, or left unread.
struct CompressedLists {
  template <int>
  __attribute__((always_inline)) static void list(uint64_t bits, unsigned offset, uint16_t* out,
                                                  int* count) {
    const __m512i offsets = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
        40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i set = _mm512_maskz_compress_epi8(bits, offsets);
    const __m512i base = _mm512_set1_epi16(static_cast<short>(offset));
    uint16_t* at = out + *count;
    _mm512_storeu_si512(
        at, _mm512_add_epi16(
                _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(kAllEight, set, 0)), base));
    const int n = __builtin_popcountll(bits);
    if (n > 32)
      _mm512_storeu_si512(
          at + 32,
          _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(kAllEight, set, 1)),
                           base));
    *count += n;
  }
};

// The classify-and-index stage with each byte's class as a small code, and the local
// rules of data/scan/Grammar.h looked up in its rule table by the codes of a byte, of the
// byte before it and whether the byte two before is a digit: a byte permute a word in
// place of the shifts and logic of every class word, done in the scalar registers. The
// rules that span a whole value (a dot or 'e' after its 'e', a second dot) stay borrow
// chains.
using grammar::kAfterDotBit;
using grammar::kAfterEBit;
using grammar::kCommaBit;
using grammar::kDigit;
using grammar::kDotBit;
using grammar::kEBit;
using grammar::kFaultBit;
using grammar::kSpace;
using grammar::kStartBit;
using grammar::kValueEndBit;
using grammar::RuleBit;

// Bytes from 0x80 on are of no class: the code table holds the 128 below.
constexpr char kHighByteBit = static_cast<char>(0x80);

alignas(64) constexpr grammar::RuleTables kRuleTables = grammar::makeRuleTables();

struct RuleTableMarks {
  template <bool listEnds>
  static void mark(const char* base, int words, int maxRows, RegionMarks* m) {
    // Each table in two registers, its first and last 64 entries, as the byte permute
    // of two registers takes them.
    const __m512i codeLow = _mm512_load_si512(kRuleTables.code);
    const __m512i codeHigh = _mm512_load_si512(kRuleTables.code + 64);
    const __m512i rulesLow = _mm512_load_si512(kRuleTables.rules);
    const __m512i rulesHigh = _mm512_load_si512(kRuleTables.rules + 64);
    // Permutes of (previous word, word) that move the codes one and two bytes on.
    __m512i oneBack, twoBack;
    {
      alignas(64) uint8_t one[64], two[64];
      for (int j = 0; j < 64; ++j) {
        one[j] = static_cast<uint8_t>(j >= 1 ? 64 + j - 1 : 63);
        two[j] = static_cast<uint8_t>(j >= 2 ? 64 + j - 2 : 62 + j);
      }
      oneBack = _mm512_load_si512(one);
      twoBack = _mm512_load_si512(two);
    }
    // Before the region: as white space.
    __m512i before = _mm512_set1_epi8(kSpace);
    unsigned char borrowE = 0, borrowDot = 0;
    ListCounts counts;
    m->firstFault = kRegionBytes;
    int w = 0;
    for (; w < words; ++w) {
      const __m512i text = _mm512_loadu_si512(base + 64 * w);
      const __m512i code = _mm512_maskz_permutex2var_epi8(
          _mm512_testn_epi8_mask(text, _mm512_set1_epi8(kHighByteBit)), codeLow, text, codeHigh);
      const __m512i code1 = _mm512_permutex2var_epi8(before, oneBack, code);
      const __m512i code2 = _mm512_permutex2var_epi8(before, twoBack, code);
      // The codes are below 8, so the shift moves no bit into the next byte.
      const __m512i pair = _mm512_or_si512(code, _mm512_slli_epi16(code1, grammar::kBeforeShift));
      const __m512i index =
          _mm512_mask_add_epi8(pair, _mm512_cmpeq_epi8_mask(code2, _mm512_set1_epi8(kDigit)), pair,
                               _mm512_set1_epi8(static_cast<char>(grammar::kTwoBackDigitIndex)));
      const __m512i rules = _mm512_permutex2var_epi8(rulesLow, index, rulesHigh);
      const auto bits = [rules](RuleBit bit) {
        return static_cast<uint64_t>(
            _mm512_test_epi8_mask(rules, _mm512_set1_epi8(static_cast<char>(bit))));
      };
      const uint64_t dot = bits(kDotBit), e = bits(kEBit), comma = bits(kCommaBit);
      const uint64_t valueEnd = bits(kValueEndBit);
      uint64_t fault = bits(kFaultBit);
      uint64_t spanE, spanDot;  // from each 'e' or dot to its value's end
      borrowE = subtractWithBorrow(borrowE, valueEnd, bits(kAfterEBit), &spanE);
      borrowDot = subtractWithBorrow(borrowDot, valueEnd, bits(kAfterDotBit), &spanDot);
      // What the grammar forbids after an 'e' or a dot (Grammar.h asserts these sets).
      fault |= ((dot | e) & spanE) | (dot & spanDot);

      before = code;
      if (markWord<CompressedLists, listEnds>(w, comma, bits(kStartBit), valueEnd & ~comma, dot, e,
                                              fault, maxRows, &counts, m)) {
        ++w;
        break;
      }
    }
    finishMarks(w, counts, m);
  }
};

// The most exponent digits the eight-token read converts (as addExponent does).
constexpr int kMostExponentDigits = 4;

// The first 16 bytes of v in each of the four 128-bit lanes.
__attribute__((always_inline)) inline __m512i everyLane(__m128i v) {
  const __m512i low = _mm512_zextsi128_si512(v);
  return _mm512_maskz_shuffle_i32x4(kAllSixteen, low, low, 0);
}

// Bytes 0 to 15 of a lane.
__attribute__((always_inline)) inline __m512i laneBytes() {
  return _mm512_set4_epi32(0x0F0E0D0C, 0x0B0A0908, 0x07060504, 0x03020100);
}

// In every byte of lane k of register h, the number of its token, 4h + k: a shuffle by it
// takes the token's byte of a row of eight bytes, one a token.
__attribute__((always_inline)) inline __m512i laneTokens(int h) {
  return _mm512_add_epi8(
      _mm512_set_epi64(0x0303030303030303, 0x0303030303030303, 0x0202020202020202,
                       0x0202020202020202, 0x0101010101010101, 0x0101010101010101, 0, 0),
      _mm512_set1_epi8(static_cast<char>(4 * h)));
}

// The shuffle that right-aligns a lane's mantissa digits without its dot: byte j takes
// byte r = j + shift of the token, or the one after r from the dot on; r < 0 gives zero.
__attribute__((always_inline)) inline __m512i mantissaPick(__m512i laneShift, __m512i laneDot) {
  const __m512i r = _mm512_add_epi8(laneBytes(), laneShift);
  return _mm512_mask_sub_epi8(r, _mm512_cmpge_epi8_mask(r, laneDot), r, _mm512_set1_epi8(-1));
}

// The low quadword of each lane (of eight), and the low dword of each (of sixteen).
constexpr __mmask8 kLaneLowQuadwords = 0x55;
constexpr __mmask16 kLaneLowDwords = 0x1111;

// Stores the values of four lanes of right-aligned digits (0 to 9 a byte, 16 a lane).
__attribute__((always_inline)) inline void storeFourMantissas(__m512i digits, uint64_t* leading) {
  const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(kJoinPairs));
  const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(kJoinFours));
  const __m512i packed = _mm512_packus_epi32(fours, fours);
  const __m512i eights = _mm512_madd_epi16(packed, _mm512_set1_epi32(kJoinEights));
  // In each lane's low quadword: the first eight digits' value, then the last eight's.
  const __m512i values =
      _mm512_add_epi64(_mm512_maskz_mul_epu32(kAllEight, eights, _mm512_set1_epi64(kEightDigits)),
                       _mm512_maskz_srli_epi64(kAllEight, eights, 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(leading),
                      _mm512_maskz_extracti64x4_epi64(
                          kAllEight, _mm512_maskz_compress_epi64(kLaneLowQuadwords, values), 0));
}

// The values of four lanes' first four bytes of digits, the first the most significant.
__attribute__((always_inline)) inline __m128i fourExponents(__m512i digits) {
  const __m512i value = _mm512_madd_epi16(
      _mm512_maddubs_epi16(digits, _mm512_set1_epi16(kJoinPairs)), _mm512_set1_epi32(kJoinFours));
  return _mm512_maskz_extracti32x4_epi32(kAllFour,
                                         _mm512_maskz_compress_epi32(kLaneLowDwords, value), 0);
}

// A class of both registers' bytes as 16-bit words, one a token, and a register's half
// of such words back.
__attribute__((always_inline)) inline __m128i tokenWords(uint64_t first, uint64_t second) {
  return _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
}

__attribute__((always_inline)) inline uint64_t registerHalf(__m128i words, int h) {
  return static_cast<uint64_t>(h == 0 ? _mm_cvtsi128_si64(words) : _mm_extract_epi64(words, 1));
}

// The bits below each word's lowest set bit (all of a word with none).
__attribute__((always_inline)) inline __m128i belowLowest(__m128i words) {
  return _mm_andnot_si128(words, _mm_add_epi16(words, _mm_set1_epi16(-1)));
}

// Eight tokens of a batch, one in each 128-bit lane of two registers, and the places of
// each token's sign, dot, 'e' and digits, as bit masks of its bytes held as 16-bit words,
// one a token, all eight in one 128-bit register. A wide read also takes each token's
// last 16 bytes ("tail", its first 16 when it is shorter), for the exponent of a token
// longer than a lane.
struct EightTokens {
  __m128i length;
  __m512i text[2], tail[2];
  __m512i values[2], tailValues[2];  // the bytes less '0': a digit's value
  // Masks. dot: only before the 'e'; beforeE: the token's bytes before its 'e' (all of
  // them without one).
  __m128i inToken, minus, digit, e, dot, beforeE;
  __m128i mantissaEnd, dotAt, noDot;  // counts of bytes as 16-bit words; noDot all ones
  __m128i tailE, tailMinus, tailBeforeE, exponentDigits;
};

// Where the eight read decimals go: leading digits, power of ten, sign bit, and whether
// the mantissa was cut; and the word of bits for tokens left unread, with the first's.
struct EightSlots {
  uint64_t* leading;
  int32_t* power;
  uint32_t* sign;
  uint64_t* cut;
  uint64_t* unread;
  int bit;
};

// Finds the eight tokens [from[k], to[k]) of base and loads them, one a lane; false when
// one is longer than the read takes.
template <bool wide>
__attribute__((always_inline)) inline bool loadEight(const char* base, const uint16_t* from,
                                                     const uint16_t* to, EightTokens* t) {
  t->length = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  if (_mm_cmpgt_epu16_mask(t->length, _mm_set1_epi16(wide ? kWideTokenBytes : kLaneBytes)) != 0)
    return false;
  const auto load = [base](unsigned at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
  };
  const auto tailAt = [from, to](int k) {
    return to[k] - from[k] > kLaneBytes ? static_cast<unsigned>(to[k]) - kLaneBytes : from[k];
  };
  const auto lanes = [load](unsigned a, unsigned b, unsigned c, unsigned d) {
    __m512i v = _mm512_zextsi128_si512(load(a));
    v = _mm512_inserti32x4(v, load(b), 1);
    v = _mm512_inserti32x4(v, load(c), 2);
    return _mm512_inserti32x4(v, load(d), 3);
  };
  for (int h = 0; h < 2; ++h) {
    const int k = 4 * h;
    t->text[h] = lanes(from[k], from[k + 1], from[k + 2], from[k + 3]);
    t->tail[h] = wide ? lanes(tailAt(k), tailAt(k + 1), tailAt(k + 2), tailAt(k + 3)) : t->text[h];
  }
  return true;
}

// The masks of the eight tokens' classes and parts.
template <bool wide>
__attribute__((always_inline)) inline void classifyEight(EightTokens* t) {
  const __m128i ones = _mm_set1_epi16(-1);
  for (int h = 0; h < 2; ++h) {
    t->values[h] = _mm512_sub_epi8(t->text[h], _mm512_set1_epi8('0'));
    t->tailValues[h] = wide ? _mm512_sub_epi8(t->tail[h], _mm512_set1_epi8('0')) : t->values[h];
  }
  t->inToken = _mm_andnot_si128(_mm_sllv_epi16(ones, t->length), ones);
  t->minus = tokenWords(bytesEqual(t->text[0], '-'), bytesEqual(t->text[1], '-'));
  t->digit =
      _mm_and_si128(tokenWords(digitValues(t->values[0]), digitValues(t->values[1])), t->inToken);
  t->e = _mm_and_si128(tokenWords(eBytes(t->text[0]), eBytes(t->text[1])), t->inToken);
  t->beforeE = _mm_and_si128(belowLowest(t->e), t->inToken);
  t->dot = _mm_and_si128(tokenWords(bytesEqual(t->text[0], '.'), bytesEqual(t->text[1], '.')),
                         t->beforeE);
  t->mantissaEnd = _mm_popcnt_epi16(t->beforeE);
  t->dotAt = _mm_popcnt_epi16(belowLowest(t->dot));
  t->noDot = _mm_cmpeq_epi16(t->dot, _mm_setzero_si128());
  // The exponent's digits, the 'e' and the sign after it, in the last bytes.
  const __m128i tailDigit =
      wide ? _mm_and_si128(tokenWords(digitValues(t->tailValues[0]), digitValues(t->tailValues[1])),
                           t->inToken)
           : t->digit;
  t->tailE =
      wide ? _mm_and_si128(tokenWords(eBytes(t->tail[0]), eBytes(t->tail[1])), t->inToken) : t->e;
  t->tailMinus =
      wide ? tokenWords(bytesEqual(t->tail[0], '-'), bytesEqual(t->tail[1], '-')) : t->minus;
  t->tailBeforeE = wide ? _mm_and_si128(belowLowest(t->tailE), t->inToken) : t->beforeE;
  t->exponentDigits = _mm_andnot_si128(t->tailBeforeE, tailDigit);
}

// Gathers each token's mantissa digits without its dot, right-aligned in its lane, and
// stores their values: eight leading decimals.
__attribute__((always_inline)) inline void gatherMantissas(const EightTokens& t,
                                                           uint64_t* leading) {
  const __m128i hasDot = _mm_sub_epi16(t.noDot, _mm_set1_epi16(-1));
  // The mantissa, less its dot, ends at byte 16 of the lane once moved by this shift.
  const __m128i shift =
      _mm_sub_epi16(_mm_sub_epi16(t.mantissaEnd, hasDot), _mm_set1_epi16(kLaneBytes));
  // Rows of eight bytes, one a token: the shifts, then (from byte 8) the dots' places.
  const __m512i shiftsAndDots = everyLane(_mm_packs_epi16(shift, t.dotAt));
  const __m512i dotRow = _mm512_set1_epi8(8);
  const __m128i mantissaDigits = _mm_and_si128(t.digit, t.beforeE);
  for (int h = 0; h < 2; ++h) {
    const __m512i token = laneTokens(h);
    const __m512i pick =
        mantissaPick(_mm512_shuffle_epi8(shiftsAndDots, token),
                     _mm512_shuffle_epi8(shiftsAndDots, _mm512_add_epi8(token, dotRow)));
    storeFourMantissas(
        _mm512_shuffle_epi8(_mm512_maskz_mov_epi8(registerHalf(mantissaDigits, h), t.values[h]),
                            pick),
        leading + 4 * h);
  }
}

// Gathers the last four bytes of each token's exponent digits (zeros where it has fewer),
// and converts them: the eight written exponents, unsigned, as 32-bit words.
template <bool wide>
__attribute__((always_inline)) inline __m256i gatherExponents(const EightTokens& t) {
  const __m128i tailLength = wide ? _mm_min_epu16(t.length, _mm_set1_epi16(kLaneBytes)) : t.length;
  const __m512i lengths = everyLane(_mm_packs_epi16(tailLength, tailLength));
  // Added to the length, bytes 0 to 3 of a lane pick bytes length - 4 to length - 1; the
  // others, with their high bit set, pick zeros.
  const __m512i lastFour =
      _mm512_set4_epi32(static_cast<int>(0x80808080), static_cast<int>(0x80808080),
                        static_cast<int>(0x80808080), static_cast<int>(0xFFFEFDFC));
  __m128i written[2];
  for (int h = 0; h < 2; ++h) {
    const __m512i pick = _mm512_add_epi8(_mm512_shuffle_epi8(lengths, laneTokens(h)), lastFour);
    written[h] = fourExponents(_mm512_shuffle_epi8(
        _mm512_maskz_mov_epi8(registerHalf(t.exponentDigits, h), t.tailValues[h]), pick));
  }
  return _mm256_inserti128_si256(_mm256_castsi128_si256(written[0]), written[1], 1);
}

// Scatters each token's power of ten (its signed exponent less its fraction digits) and
// sign bit to their slots.
__attribute__((always_inline)) inline void scatterPowersAndSigns(const EightTokens& t,
                                                                 __m256i written,
                                                                 const EightSlots& slots) {
  const __m128i ones = _mm_set1_epi16(-1);
  const __m128i zero = _mm_setzero_si128();
  // The byte after the 'e', where its sign would be.
  const __m128i afterE = _mm_slli_epi16(_mm_and_si128(t.tailE, _mm_sub_epi16(zero, t.tailE)), 1);
  const __m256i negative = _mm256_cvtepi16_epi32(
      _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(t.tailMinus, afterE), zero), ones));
  const __m256i fraction = _mm256_cvtepi16_epi32(
      _mm_andnot_si128(t.noDot, _mm_add_epi16(_mm_sub_epi16(t.mantissaEnd, t.dotAt), ones)));
  const __m256i exponent = _mm256_sub_epi32(_mm256_xor_si256(written, negative), negative);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots.power),
                      _mm256_sub_epi32(exponent, fraction));
  // A token's '-' is its first byte, bit 0 of its word.
  constexpr int kSignBit = 31;
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(slots.sign),
      _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_and_si128(t.minus, _mm_set1_epi16(1))),
                        kSignBit));
}

// The tokens the read can't settle, and (wide) whose mantissas it cut, stored in the
// slots: an exponent of over four digits; a cut mantissa with no dot in the bytes taken;
// an 'e' before the last 16 bytes.
template <bool wide>
__attribute__((always_inline)) inline __mmask8 checkEight(const EightTokens& t, uint64_t* cut) {
  const __m128i zero = _mm_setzero_si128();
  __mmask8 refused =
      _mm_cmpgt_epu16_mask(_mm_popcnt_epi16(t.exponentDigits), _mm_set1_epi16(kMostExponentDigits));
  if (wide) {
    // The whole mantissa's end: where the last 16 bytes start, and their bytes before the
    // 'e' (all of the token's, with none).
    const __m128i sixteen = _mm_set1_epi16(kLaneBytes);
    const __m128i wholeEnd =
        _mm_add_epi16(_mm_subs_epu16(t.length, sixteen), _mm_popcnt_epi16(t.tailBeforeE));
    const __mmask8 isCut = _mm_cmpgt_epu16_mask(wholeEnd, sixteen);
    _mm512_storeu_si512(cut, _mm512_maskz_set1_epi64(isCut, 1));
    refused |= (isCut & _mm_cmpeq_epi16_mask(t.dot, zero)) |
               (_mm_cmpneq_epi16_mask(t.e, zero) & _mm_cmpeq_epi16_mask(t.tailE, zero));
  } else {
    _mm512_storeu_si512(cut, _mm512_setzero_si512());
  }
  return refused;
}

// readShuffled for eight tokens of up to 16 bytes at once, or, when `wide`, up to 32,
// with no step taken token by token: the masks of each token's parts give, by their
// popcounts, the shuffles that right-align its mantissa digits without the dot and its
// exponent digits. A wide read takes the mantissa from a token's first 16 bytes and the
// exponent from its last 16: a mantissa longer than its first 16 bytes is cut there (the
// digits the sign leaves room for), and its upper bound is one more. Sets the unread
// bit of each token checkEight refuses. False, with nothing stored, when a token is
// longer: readShuffled takes those.
template <bool wide>
__attribute__((always_inline)) inline bool readEight(const char* base, const uint16_t* from,
                                                     const uint16_t* to, const EightSlots& slots) {
  EightTokens t;
  if (!loadEight<wide>(base, from, to, &t)) return false;
  classifyEight<wide>(&t);
  gatherMantissas(t, slots.leading);
  scatterPowersAndSigns(t, gatherExponents<wide>(t), slots);
  *slots.unread |= static_cast<uint64_t>(checkEight<wide>(t, slots.cut)) << slots.bit;
  return true;
}

// A batch converted in three passes: the tokens read into their decimals eight at a time
// (readEight), else one by one (readShuffled), then eight at a time
// multiplied by their powers of ten in double and rounded to float, with the same
// refusals as nearestFloat, then the refused ones converted one by one. The long chains
// from text to decimal and from decimal to float run several tokens wide.
struct EightWide {
  static int batch(const char* base, const RegionMarks& m, const uint16_t* from, const uint16_t* to,
                   int count, float* out) {
    BatchDecimals d;
    readInEights(base, from, to, count, &d,
                 [&](const uint16_t* groupFrom, const uint16_t* groupTo, int i) {
                   const EightSlots slots{d.leading + i, d.power + i,       d.sign + i,
                                          d.cut + i,     &d.unread[i / 64], i % 64};
                   return readEight<false>(base, groupFrom, groupTo, slots) ||
                          readEight<true>(base, groupFrom, groupTo, slots);
                 });
    uint64_t refused[BatchDecimals::kFlagWords] = {};
    const __m512i mostMantissa = _mm512_set1_epi64(static_cast<long long>(kMaxExactDoubleMantissa));
    const __m512i beyondFloat = _mm512_set1_epi64(static_cast<long long>(kBeyondFloatBits));
    const __m512i nearTie = _mm512_set1_epi64(static_cast<long long>(kFloatTie - kTieSlack));
    for (int i = 0; i < count; i += 8) {
      const __mmask8 lanes =
          static_cast<__mmask8>(count - i >= 8 ? kAllEight : (1u << (count - i)) - 1);
      const __m512i low = _mm512_load_si512(d.leading + i);
      const __m512i high = _mm512_add_epi64(low, _mm512_load_si512(d.cut + i));
      const __m256i index =
          _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(d.power + i)),
                           _mm256_set1_epi32(kScaleZero));
      // Powers outside 10^-22 to 10^22 are refused; the gather reads a clamped index.
      const __m256i last = _mm256_set1_epi32(kScaleLast);
      const __mmask8 inRange = _mm256_cmple_epu32_mask(index, last);
      const __m512d scale =
          _mm512_mask_i32gather_pd(_mm512_setzero_pd(), kAllEight, _mm256_min_epu32(index, last),
                                   kScalePowersOfTen, sizeof(double));
      const __m512d lowProduct = _mm512_mul_pd(_mm512_cvtepu64_pd(low), scale);
      const __m512d highProduct = _mm512_mul_pd(_mm512_cvtepu64_pd(high), scale);
      const auto tie = [&](__m512d product) {
        const __m512i bits = _mm512_and_si512(_mm512_castpd_si512(product), beyondFloat);
        return _mm512_cmple_epu64_mask(_mm512_sub_epi64(bits, nearTie),
                                       _mm512_set1_epi64(2 * kTieSlack));
      };
      const __m256 lowFloat = _mm512_maskz_cvtpd_ps(kAllEight, lowProduct);
      const __m256 highFloat = _mm512_maskz_cvtpd_ps(kAllEight, highProduct);
      const __mmask8 good = inRange & _mm512_cmple_epu64_mask(high, mostMantissa) &
                            static_cast<__mmask8>(~(tie(lowProduct) | tie(highProduct))) &
                            _mm256_cmp_ps_mask(lowFloat, highFloat, _CMP_EQ_OQ);
      const __m256 signed_ = _mm256_castsi256_ps(
          _mm256_xor_si256(_mm256_castps_si256(lowFloat),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(d.sign + i))));
      _mm256_mask_storeu_ps(out + i, lanes, signed_);
      refused[i / 64] |= static_cast<uint64_t>(static_cast<uint8_t>(lanes & ~good)) << (i % 64);
    }
    return convertRefused(base, m, from, to, count, refused, d.unread, out);
  }
};

}  // namespace

int readRowsAvx512(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<RuleTableMarks, EightWide>(at, end, columns, maxRows, values);
}

// 64 bytes a step: the line feeds' mask of each block, counted.
std::size_t countLineFeedsAvx512(const char* data, std::size_t size) {
  std::size_t lines = 0;
  std::size_t i = 0;
  const __m512i newline = _mm512_set1_epi8('\n');
  for (; i + 64 <= size; i += 64) {
    const __m512i bytes = _mm512_loadu_si512(data + i);
    lines += static_cast<std::size_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(bytes, newline)));
  }
  return lines + countLineFeedsScalar(data + i, size - i);
}

}  // namespace scan
#endif
