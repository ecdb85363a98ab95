// The batch read with 32-byte compares, and the byte-shuffle conversion of eight values at
// a time, two to a register, their masks in 16-bit words, one a value. This file alone is
// built with the instruction sets data/scan/InstructionSets.h lists for it, and it runs
// only where the processor has them all.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"
#include "data/scan/Grammar.h"
#include "data/scan/GroupedConversion.h"
#include "data/scan/Kernels.h"

namespace scan {
namespace {

using grammar::codeOf;
using grammar::kCodeCount;

// Each of the grammar's classes looked up by a byte's two nibbles: a byte is of a class when its
// low nibble's entry and its high nibble's share one of the class's bits. A class takes a bit for
// each set of low nibbles it holds under some high nibbles, the digits bit 7, so that their mask
// needs no shift.
struct NibbleClasses {
  uint8_t low[16], high[16];
  uint8_t bits[kCodeCount];
  int used;  // bits taken, from bit 7 down
};

constexpr NibbleClasses makeNibbleClasses() {
  NibbleClasses t{};
  for (int code = grammar::kDigit; code < kCodeCount; ++code) {
    unsigned lowsOf[16] = {};
    for (unsigned c = 0; c < 256; ++c)
      if (codeOf(c) == code) lowsOf[c >> 4] |= 1u << (c & 15);
    uint8_t bitUnder[16] = {};  // the bit of this class under each high nibble
    for (int high = 0; high < 16; ++high) {
      if (lowsOf[high] == 0) continue;
      for (int earlier = 0; earlier < high && bitUnder[high] == 0; ++earlier)
        if (lowsOf[earlier] == lowsOf[high]) bitUnder[high] = bitUnder[earlier];
      if (bitUnder[high] == 0) {
        bitUnder[high] = static_cast<uint8_t>(0x80 >> t.used++);
        for (int low = 0; low < 16; ++low)
          if ((lowsOf[high] >> low) & 1) t.low[low] |= bitUnder[high];
        t.bits[code] |= bitUnder[high];
      }
      t.high[high] |= bitUnder[high];
    }
  }
  return t;
}

constexpr NibbleClasses kNibbleClasses = makeNibbleClasses();

// Every byte's class comes out of the two lookups as the grammar gives it.
constexpr bool nibblesClassifyEveryByte() {
  if (kNibbleClasses.used > 8 || kNibbleClasses.bits[grammar::kDigit] != 0x80) return false;
  for (unsigned c = 0; c < 256; ++c) {
    const uint8_t both = kNibbleClasses.low[c & 15] & kNibbleClasses.high[c >> 4];
    for (int code = grammar::kDigit; code < kCodeCount; ++code)
      if (((both & kNibbleClasses.bits[code]) != 0) != (codeOf(c) == code)) return false;
  }
  return true;
}
static_assert(nibblesClassifyEveryByte(), "the nibble lookups hold every byte's class");

// The bytes of a class, from the nibble lookups' bits of 32 bytes.
template <int code>
__attribute__((always_inline)) inline uint64_t classBits(__m256i both) {
  constexpr uint8_t bits = kNibbleClasses.bits[code];
  constexpr int top = 31 - __builtin_clz(bits);
  if constexpr ((bits & (bits - 1)) == 0) {
    // One bit: moved to bit 7 of its byte (a 16-bit shift moves the high byte's bits
    // within that byte too).
    const __m256i atTop = top == 7 ? both : _mm256_slli_epi16(both, 7 - top);
    return static_cast<uint32_t>(_mm256_movemask_epi8(atTop));
  } else {
    const __m256i none = _mm256_cmpeq_epi8(
        _mm256_and_si256(both, _mm256_set1_epi8(static_cast<char>(bits))), _mm256_setzero_si256());
    return static_cast<uint32_t>(~_mm256_movemask_epi8(none));
  }
}

// A byte's class bit, the one bit of the two lookups (none for a byte of no class).
constexpr bool oneBitEachByte() {
  for (unsigned c = 0; c < 256; ++c)
    if (__builtin_popcount(kNibbleClasses.low[c & 15] & kNibbleClasses.high[c >> 4]) > 1)
      return false;
  return true;
}
static_assert(oneBitEachByte(), "a byte has at most one class bit");

// The local rules by class bits: for a byte's class bit, the class bits of the bytes that may
// come before it, looked up by the class bit's two nibbles. The grammar allows a byte after a
// dot only when a digit comes before that dot for some classes: such a dot takes a spare bit
// as well, which those classes allow.
struct NibbleRules {
  uint8_t low[16], high[16];
  uint8_t dotAfterDigit;  // the spare bit
};

constexpr NibbleRules makeNibbleRules() {
  NibbleRules t{};
  t.dotAfterDigit = static_cast<uint8_t>(0x80 >> kNibbleClasses.used);
  for (int code = grammar::kDigit; code < kCodeCount; ++code) {
    const auto byteCode = static_cast<grammar::ByteCode>(code);
    uint8_t before = 0;
    for (int b = grammar::kDigit; b < kCodeCount; ++b)
      if (grammar::allowedBefore(byteCode) & grammar::bitOf(static_cast<grammar::ByteCode>(b)))
        before |= kNibbleClasses.bits[b];
    if (grammar::allowedAfterDigitOnly(byteCode) & grammar::bitOf(grammar::kDot))
      before |= t.dotAfterDigit;
    for (int bit = 0; bit < 8; ++bit) {
      const unsigned classBit = kNibbleClasses.bits[code] & (1u << bit);
      if (classBit == 0) continue;
      if (classBit < 16)
        t.low[classBit] |= before;
      else
        t.high[classBit >> 4] |= before;
    }
  }
  return t;
}

constexpr NibbleRules kNibbleRules = makeNibbleRules();

// The class bits of the byte before, as the rule lookup takes them.
constexpr uint8_t beforeBits(uint8_t classBit, bool twoBackDigit) {
  return classBit == kNibbleClasses.bits[grammar::kDot] && twoBackDigit
             ? static_cast<uint8_t>(classBit | kNibbleRules.dotAfterDigit)
             : classBit;
}

// The lookups fault a byte exactly where the grammar's local rules do, for every class bit of
// the byte, of the one before and whether the one before that is a digit.
constexpr bool nibbleRulesHoldTheGrammar() {
  if (kNibbleClasses.used >= 8) return false;  // no spare bit
  for (int code = 0; code < kCodeCount; ++code)
    if (grammar::allowedAfterDigitOnly(static_cast<grammar::ByteCode>(code)) &
        ~grammar::bitOf(grammar::kDot))
      return false;  // a rule of two bytes back the spare bit cannot state
  for (int code = grammar::kDigit; code < kCodeCount; ++code)
    for (int before = grammar::kDigit; before < kCodeCount; ++before)
      for (int bit = 0; bit < 8; ++bit)
        for (int bit1 = 0; bit1 < 8; ++bit1) {
          const unsigned classBit = kNibbleClasses.bits[code] & (1u << bit);
          const unsigned classBit1 = kNibbleClasses.bits[before] & (1u << bit1);
          if (classBit == 0 || classBit1 == 0) continue;
          for (const bool twoBackDigit : {false, true}) {
            const uint8_t allowed = static_cast<uint8_t>(kNibbleRules.low[classBit & 15] |
                                                         kNibbleRules.high[classBit >> 4]);
            const bool fault =
                (allowed & beforeBits(static_cast<uint8_t>(classBit1), twoBackDigit)) == 0;
            const bool grammarFault =
                (grammar::ruleBits(twoBackDigit, static_cast<grammar::ByteCode>(before),
                                   static_cast<grammar::ByteCode>(code)) &
                 grammar::kFaultBit) != 0;
            if (fault != grammarFault) return false;
          }
        }
  return kNibbleRules.low[0] == 0 && kNibbleRules.high[0] == 0;  // no class: a fault
}
static_assert(nibbleRulesHoldTheGrammar(), "the nibble rules are the grammar's local rules");

// The token classes' bits.
constexpr uint8_t tokenClassBits() {
  uint8_t bits = 0;
  for (int code = 0; code < kCodeCount; ++code)
    if (grammar::isTokenCode(static_cast<grammar::ByteCode>(code)))
      bits |= kNibbleClasses.bits[code];
  return bits;
}

// The token classes hold the class bits from the lowest of theirs up: adding this, with
// unsigned saturation, sets bit 7 of a token's byte alone.
constexpr uint8_t kLowestTokenBit = tokenClassBits() & -tokenClassBits();
constexpr uint8_t kTokenToTop = 0x80 - kLowestTokenBit;
static_assert(tokenClassBits() == static_cast<uint8_t>(0x100 - kLowestTokenBit),
              "the token classes take the top class bits");

// What the scalar steps of the marks take of 32 bytes, bit i for byte i.
struct HalfMarks {
  uint32_t token, comma, dot, e, fault;
};

// The entries of a 16-byte table for the low (or the high) nibbles of 32 bytes.
__attribute__((always_inline)) inline __m256i nibbleLookup(const uint8_t* table, __m256i bytes,
                                                           bool high) {
  const __m256i entries =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  const __m256i nibbles = high ? _mm256_srli_epi16(bytes, 4) : bytes;
  return _mm256_shuffle_epi8(entries, _mm256_and_si256(nibbles, _mm256_set1_epi8(0x0F)));
}

// The class bits of 32 bytes, and what the marks need of them: the local rules checked
// with the class bits of the bytes one and two before, from `previous`, the last 32 bytes'.
__attribute__((always_inline)) inline HalfMarks markHalf(const char* p, __m256i* previous) {
  // lddqu, not loadu: with loadu GCC 12 stores each half's text and reads it back.
  const __m256i text = _mm256_lddqu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i classBit = _mm256_and_si256(nibbleLookup(kNibbleClasses.low, text, false),
                                            nibbleLookup(kNibbleClasses.high, text, true));
  // The class bits moved on one and two bytes, those of the last 32 bytes coming in.
  const __m256i joined = _mm256_permute2x128_si256(*previous, classBit, 0x21);
  const __m256i oneBack = _mm256_alignr_epi8(classBit, joined, 15);
  const __m256i twoBack = _mm256_alignr_epi8(classBit, joined, 14);
  *previous = classBit;
  // Where the byte before is a dot and the one before that a digit (bit 7), the spare bit.
  const __m256i dotAfterDigit = _mm256_and_si256(
      _mm256_cmpeq_epi8(oneBack,
                        _mm256_set1_epi8(static_cast<char>(kNibbleClasses.bits[grammar::kDot]))),
      _mm256_set1_epi8(static_cast<char>(kNibbleRules.dotAfterDigit)));
  const __m256i before =
      _mm256_blendv_epi8(oneBack, _mm256_or_si256(oneBack, dotAfterDigit), twoBack);
  const __m256i allowed = _mm256_or_si256(nibbleLookup(kNibbleRules.low, classBit, false),
                                          nibbleLookup(kNibbleRules.high, classBit, true));
  const __m256i zero = _mm256_setzero_si256();
  HalfMarks h;
  h.fault = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(allowed, before), zero)));
  h.token = static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_adds_epu8(classBit, _mm256_set1_epi8(static_cast<char>(kTokenToTop)))));
  h.comma = static_cast<uint32_t>(classBits<grammar::kComma>(classBit));
  h.dot = static_cast<uint32_t>(classBits<grammar::kDot>(classBit));
  h.e = static_cast<uint32_t>(classBits<grammar::kE>(classBit));
  return h;
}

__attribute__((always_inline)) inline uint64_t joinHalves(uint32_t low, uint32_t high) {
  return low | static_cast<uint64_t>(high) << 32;
}

// The classify-and-index stage with the local rules looked up by nibbles of each byte's
// class bit, in the vector registers, in place of the shifts and logic of every class word.
// The rules that span a value (a dot or 'e' after its 'e', a second dot) stay borrow chains.
template <class Lists>
struct NibbleRuleMarks {
  template <bool listEnds>
  static void mark(const char* base, int words, int maxRows, RegionMarks* m) {
    // Before the region: white space, as before a row.
    __m256i previous = _mm256_set1_epi8(static_cast<char>(
        kNibbleClasses.low[' ' & 15] & kNibbleClasses.high[static_cast<unsigned>(' ') >> 4]));
    uint64_t lastToken = 0, lastComma = 0, lastDot = 0, lastE = 0;
    unsigned char borrowE = 0, borrowDot = 0;
    ListCounts counts;
    m->firstFault = kRegionBytes;
    int w = 0;
    for (; w < words; ++w) {
      const HalfMarks low = markHalf(base + 64 * w, &previous);
      const HalfMarks high = markHalf(base + 64 * w + 32, &previous);
      const uint64_t token = joinHalves(low.token, high.token);
      const uint64_t comma = joinHalves(low.comma, high.comma);
      const uint64_t dot = joinHalves(low.dot, high.dot);
      const uint64_t e = joinHalves(low.e, high.e);
      uint64_t fault = joinHalves(low.fault, high.fault);
      const uint64_t token1 = oneBefore(token, lastToken);
      const uint64_t valueEnd = ~token & token1;  // the byte after a value
      uint64_t spanE, spanDot;                    // from each 'e' or dot to its value's end
      borrowE = subtractWithBorrow(borrowE, valueEnd, oneBefore(e, lastE), &spanE);
      borrowDot = subtractWithBorrow(borrowDot, valueEnd, oneBefore(dot, lastDot), &spanDot);
      // What the grammar forbids after an 'e' or a dot (Grammar.h asserts these sets).
      fault |= ((dot | e) & spanE) | (dot & spanDot);
      const uint64_t start = token & ~token1 & ~oneBefore(comma, lastComma);
      lastToken = token;
      lastComma = comma;
      lastDot = dot;
      lastE = e;
      if (markWord<Lists, listEnds>(w, comma, start, valueEnd & ~comma, dot, e, fault, maxRows,
                                    &counts, m)) {
        ++w;
        break;
      }
    }
    finishMarks(w, counts, m);
  }
};

// The popcounts of eight 16-bit words, by nibble lookups.
__attribute__((always_inline)) inline __m128i wordPopcounts(__m128i w) {
  const __m128i nibbleCounts = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i bytes =
      _mm_add_epi8(_mm_shuffle_epi8(nibbleCounts, _mm_and_si128(w, low)),
                   _mm_shuffle_epi8(nibbleCounts, _mm_and_si128(_mm_srli_epi16(w, 4), low)));
  return _mm_maddubs_epi16(bytes, _mm_set1_epi8(1));
}

// The bits below each word's lowest set bit (all sixteen for an empty word).
__attribute__((always_inline)) inline __m128i belowLowest(__m128i w) {
  return _mm_andnot_si128(w, _mm_add_epi16(w, _mm_set1_epi16(-1)));
}

// Eight 16-bit words, each all ones or zero, as eight bits.
__attribute__((always_inline)) inline unsigned wordFlags(__m128i w) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(w, _mm_setzero_si128())));
}

// Eight tokens' 16 bytes, two to a register, one in each 128-bit lane: their digit values
// (text less '0', every byte that is no digit cleared), and their classes as 16-bit
// words, one a token.
struct EightTexts {
  __m256i digits[4];
  __m128i digit, minus, e, dot;
};

// The 16 bytes from at[k] of the region for each of eight tokens.
__attribute__((always_inline)) inline EightTexts readTexts(const char* base, const unsigned* at) {
  EightTexts t;
  int digit[4], minus[4], e[4], dot[4];
  for (int h = 0; h < 4; ++h) {
    const __m256i text = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at[2 * h]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at[2 * h + 1])), 1);
    const __m256i lessZero = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
    const __m256i isDigit =
        _mm256_cmpeq_epi8(_mm256_min_epu8(lessZero, _mm256_set1_epi8(9)), lessZero);
    t.digits[h] = _mm256_and_si256(lessZero, isDigit);
    // Bits 0-15 for the low lane's token, 16-31 for the high lane's.
    digit[h] = _mm256_movemask_epi8(isDigit);
    minus[h] = _mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('-')));
    e[h] = _mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_or_si256(text, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('e')));
    dot[h] = _mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('.')));
  }
  t.digit = _mm_setr_epi32(digit[0], digit[1], digit[2], digit[3]);
  t.minus = _mm_setr_epi32(minus[0], minus[1], minus[2], minus[3]);
  t.e = _mm_setr_epi32(e[0], e[1], e[2], e[3]);
  t.dot = _mm_setr_epi32(dot[0], dot[1], dot[2], dot[3]);
  return t;
}

// Shuffle controls that fill lane 0 with byte 2p of a table and lane 1 with byte 2p + 1.
struct LanePicks {
  alignas(32) uint8_t of[8][32];
};

constexpr LanePicks makeLanePicks() {
  LanePicks t{};
  for (int p = 0; p < 8; ++p)
    for (int j = 0; j < 32; ++j) t.of[p][j] = static_cast<uint8_t>(2 * p + j / 16);
  return t;
}

constexpr LanePicks kLanePicks = makeLanePicks();

// For register h (tokens 2h and 2h + 1, one a lane), each lane filled with its token's
// byte of a row of `table`, which holds rows of eight bytes, one a token, in both lanes.
__attribute__((always_inline)) inline __m256i laneEntries(__m256i table, int h, int row) {
  return _mm256_shuffle_epi8(
      table, _mm256_load_si256(reinterpret_cast<const __m256i*>(kLanePicks.of[row / 2 + h])));
}

// The int32 at byte 0 of each lane of four registers: tokens 0 to 7 in order.
__attribute__((always_inline)) inline __m256i laneFirsts(const __m256i* v) {
  const __m256i gathered = _mm256_blend_epi32(
      _mm256_blend_epi32(v[0], _mm256_slli_si256(v[1], 4), 0x22),
      _mm256_blend_epi32(_mm256_slli_si256(v[2], 8), _mm256_slli_si256(v[3], 12), 0x88), 0xCC);
  return _mm256_permutevar8x32_epi32(gathered, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// readShuffled for eight tokens of up to 16 bytes at once, or, when `wide`, up to 32, two
// in each of four registers, with no step taken token by token: the places of each
// token's sign, dot, 'e' and digits are bit masks held as 16-bit words, one a token, all
// eight in one 128-bit register, whose popcounts give the shuffles that right-align its
// mantissa digits without the dot and its exponent digits. A wide read takes the
// mantissa from a token's first 16 bytes and the exponent from its last 16: a mantissa
// longer than its first 16 bytes is cut there, and its upper bound is one more. Sets
// unread's bit for token i + k when its exponent has over four digits, or when a cut
// mantissa has no dot in the bytes taken, or its 'e' lies before the last 16 bytes.
// Stores tokens i to i + 7 of d; false, with nothing stored, when a token is longer:
// readShuffled takes those.
template <bool wide>
__attribute__((always_inline)) inline bool readEight(const char* base, const uint16_t* from,
                                                     const uint16_t* to, BatchDecimals* d, int i) {
  const __m128i ones = _mm_set1_epi16(-1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i sixteen = _mm_set1_epi16(kLaneBytes);
  const __m128i length = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  if (_mm_movemask_epi8(
          _mm_cmpgt_epi16(length, _mm_set1_epi16(wide ? kWideTokenBytes : kLaneBytes))) != 0)
    return false;
  unsigned first[8], last[8];
  for (int k = 0; k < 8; ++k) {
    first[k] = from[k];
    // A token's last 16 bytes, or its first 16 when it is shorter.
    last[k] = to[k] - from[k] > kLaneBytes ? static_cast<unsigned>(to[k] - kLaneBytes) : from[k];
  }
  const EightTexts text = readTexts(base, first);
  const EightTexts tail = wide ? readTexts(base, last) : text;
  // The bytes of the token in its first (and last) 16.
  const __m128i tailLength = wide ? _mm_min_epi16(length, sixteen) : length;
  const __m256i above = _mm256_sllv_epi32(_mm256_set1_epi32(-1), _mm256_cvtepu16_epi32(tailLength));
  const __m256i inToken32 = _mm256_xor_si256(above, _mm256_set1_epi32(-1));
  const __m128i inToken =
      _mm_packus_epi32(_mm256_castsi256_si128(inToken32), _mm256_extracti128_si256(inToken32, 1));
  const __m128i e = _mm_and_si128(text.e, inToken);
  const __m128i beforeE = _mm_and_si128(belowLowest(e), inToken);
  const __m128i dot = _mm_and_si128(text.dot, beforeE);
  const __m128i mantissaEnd = wordPopcounts(beforeE);
  const __m128i dotAt = wordPopcounts(belowLowest(dot));
  const __m128i noDot = _mm_cmpeq_epi16(dot, zero);
  const __m128i hasDot = _mm_sub_epi16(noDot, ones);
  // The mantissa, less its dot, ends at byte 16 of the lane once moved by this shift.
  const __m128i shift = _mm_sub_epi16(_mm_sub_epi16(mantissaEnd, hasDot), sixteen);
  const __m256i mantissaPlaces = _mm256_broadcastsi128_si256(_mm_packs_epi16(shift, dotAt));
  // The exponent's digits, the 'e' and the sign after it, in the last bytes.
  const __m128i tailE = wide ? _mm_and_si128(tail.e, inToken) : e;
  const __m128i tailBeforeE = wide ? _mm_and_si128(belowLowest(tailE), inToken) : beforeE;
  const __m128i exponentDigits =
      wordPopcounts(_mm_andnot_si128(tailBeforeE, _mm_and_si128(tail.digit, inToken)));
  const __m256i laneBytes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                             0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int h = 0; h < 4; h += 2) {
    // Byte j of a lane takes byte r = j + shift of the token, or the one after r from the
    // dot on; r < 0 gives zero.
    __m256i fours[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i r = _mm256_add_epi8(laneBytes, laneEntries(mantissaPlaces, h + k, 0));
      const __m256i fromDot = _mm256_cmpgt_epi8(
          r, _mm256_sub_epi8(laneEntries(mantissaPlaces, h + k, 8), _mm256_set1_epi8(1)));
      const __m256i mantissa = _mm256_shuffle_epi8(text.digits[h + k], _mm256_sub_epi8(r, fromDot));
      fours[k] = _mm256_madd_epi16(_mm256_maddubs_epi16(mantissa, _mm256_set1_epi16(kJoinPairs)),
                                   _mm256_set1_epi32(kJoinFours));
    }
    // Lane 0 holds tokens 2h and 2h + 2, lane 1 tokens 2h + 1 and 2h + 3; in each quadword,
    // the first eight digits' value, then the last eight's.
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packus_epi32(fours[0], fours[1]), _mm256_set1_epi32(kJoinEights));
    const __m256i values = _mm256_add_epi64(
        _mm256_mul_epu32(eights, _mm256_set1_epi64x(kEightDigits)), _mm256_srli_epi64(eights, 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->leading + i + 2 * h),
                        _mm256_permute4x64_epi64(values, 0xD8));
  }
  const __m256i fraction = _mm256_cvtepi16_epi32(
      _mm_andnot_si128(noDot, _mm_add_epi16(_mm_sub_epi16(mantissaEnd, dotAt), ones)));
  __m256i power = _mm256_sub_epi32(_mm256_setzero_si256(), fraction);
  if (!_mm_testz_si128(tailE, tailE)) {
    // Byte k of a lane's first four takes byte length - 4 + k of the token's last 16 where
    // it is one of the exponent's digits, the last `exponentDigits` bytes.
    const __m256i exponentPlaces =
        _mm256_broadcastsi128_si256(_mm_packs_epi16(tailLength, exponentDigits));
    const __m256i fromLast = _mm256_setr_epi8(-4, -3, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              -4, -3, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i inLastFour = _mm256_setr_epi8(
        0, 1, 2, 3, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0, 1, 2,
        3, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i clear = _mm256_set1_epi8(-128);
    __m256i exponents[4];
    for (int h = 0; h < 4; ++h) {
      const __m256i place = _mm256_add_epi8(laneEntries(exponentPlaces, h, 0), fromLast);
      const __m256i kept = _mm256_cmpgt_epi8(
          _mm256_add_epi8(inLastFour, laneEntries(exponentPlaces, h, 8)), _mm256_set1_epi8(3));
      const __m256i written = _mm256_shuffle_epi8(
          tail.digits[h], _mm256_or_si256(place, _mm256_andnot_si256(kept, clear)));
      exponents[h] = _mm256_madd_epi16(_mm256_maddubs_epi16(written, _mm256_set1_epi16(kJoinPairs)),
                                       _mm256_set1_epi32(kJoinFours));
    }
    const __m128i afterE = _mm_slli_epi16(_mm_and_si128(tailE, _mm_sub_epi16(zero, tailE)), 1);
    const __m256i negative = _mm256_cvtepi16_epi32(
        _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(tail.minus, afterE), zero), ones));
    const __m256i exponent =
        _mm256_sub_epi32(_mm256_xor_si256(laneFirsts(exponents), negative), negative);
    power = _mm256_add_epi32(power, exponent);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->power + i), power);
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(d->sign + i),
      _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_and_si128(text.minus, _mm_set1_epi16(1))), 31));
  unsigned refused = wordFlags(_mm_cmpgt_epi16(exponentDigits, _mm_set1_epi16(4)));
  __m128i isCut = zero;
  if (wide) {
    // The whole mantissa's end: where the last 16 bytes start, and their bytes before the
    // 'e' (all of the token's, with none).
    const __m128i wholeEnd =
        _mm_add_epi16(_mm_subs_epu16(length, sixteen), wordPopcounts(tailBeforeE));
    isCut = _mm_cmpgt_epi16(wholeEnd, sixteen);
    refused |= wordFlags(_mm_and_si128(isCut, noDot)) |
               wordFlags(_mm_andnot_si128(_mm_cmpeq_epi16(e, zero), _mm_cmpeq_epi16(tailE, zero)));
  }
  const __m256i one = _mm256_set1_epi64x(1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->cut + i),
                      _mm256_and_si256(_mm256_cvtepi16_epi64(isCut), one));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->cut + i + 4),
                      _mm256_and_si256(_mm256_cvtepi16_epi64(_mm_srli_si128(isCut, 8)), one));
  d->unread[i / 64] |= static_cast<uint64_t>(refused) << (i % 64);
  return true;
}

// Four unsigned 64-bit integers below 2^53 as doubles, exactly: the high and low 32 bits
// each put under a power of two's exponent.
__attribute__((always_inline)) inline __m256d exactDoubles(__m256i v) {
  const __m256i low = _mm256_blend_epi32(v, _mm256_set1_epi64x(0x4330000000000000), 0xAA);  // 2^52
  const __m256i high =
      _mm256_or_si256(_mm256_srli_epi64(v, 32), _mm256_set1_epi64x(0x4530000000000000));  // 2^84
  const __m256d both = _mm256_set1_pd(19342813118337666422669312.0);  // 2^84 + 2^52
  return _mm256_add_pd(_mm256_sub_pd(_mm256_castsi256_pd(high), both), _mm256_castsi256_pd(low));
}

// Four doubles' products near a tie between two floats, as nearestFloat refuses them.
__attribute__((always_inline)) inline __m256i nearTie(__m256d product) {
  const __m256i bits =
      _mm256_and_si256(_mm256_castpd_si256(product), _mm256_set1_epi64x(0x1FFFFFFF));
  // (bits - (0x10000000 - 4)) <= 8 unsigned, as a signed compare with the top bits flipped.
  const __m256i top = _mm256_set1_epi64x(static_cast<long long>(uint64_t{1} << 63));
  const __m256i offset =
      _mm256_xor_si256(_mm256_sub_epi64(bits, _mm256_set1_epi64x(0x10000000 - 4)), top);
  return _mm256_cmpgt_epi64(_mm256_xor_si256(_mm256_set1_epi64x(9), top), offset);
}

// A batch converted in three passes: the tokens read into their decimals eight at a time
// (readEight), else one by one (readShuffled), then four at a time multiplied by their
// powers of ten in double and rounded to float, with the same refusals as nearestFloat,
// then the refused ones converted one by one. The long chains from text to decimal and
// from decimal to float run several tokens wide.
struct EightWide {
  static int batch(const char* base, const RegionMarks& m, const uint16_t* from, const uint16_t* to,
                   int count, float* out) {
    BatchDecimals d;
    readInEights(base, from, to, count, &d,
                 [&](const uint16_t* groupFrom, const uint16_t* groupTo, int i) {
                   return readEight<false>(base, groupFrom, groupTo, &d, i) ||
                          readEight<true>(base, groupFrom, groupTo, &d, i);
                 });
    uint64_t refused[BatchDecimals::kFlagWords] = {};
    const __m256i mostMantissa =
        _mm256_set1_epi64x(static_cast<long long>(kMaxExactDoubleMantissa));
    for (int i = 0; i < count; i += 4) {
      const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(d.leading + i));
      const __m256i cut = _mm256_load_si256(reinterpret_cast<const __m256i*>(d.cut + i));
      const __m256i high = _mm256_add_epi64(low, cut);
      const __m128i index = _mm_add_epi32(
          _mm_load_si128(reinterpret_cast<const __m128i*>(d.power + i)), _mm_set1_epi32(22));
      // Powers outside 10^-22 to 10^22 are refused; the table is read at a clamped index.
      const __m128i clamped = _mm_min_epu32(index, _mm_set1_epi32(44));
      const unsigned inRange =
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(clamped, index))));
      const __m256d scale = _mm256_setr_pd(kScalePowersOfTen[_mm_cvtsi128_si32(clamped)],
                                           kScalePowersOfTen[_mm_extract_epi32(clamped, 1)],
                                           kScalePowersOfTen[_mm_extract_epi32(clamped, 2)],
                                           kScalePowersOfTen[_mm_extract_epi32(clamped, 3)]);
      const __m256d lowProduct = _mm256_mul_pd(exactDoubles(low), scale);
      const __m128 lowFloat = _mm256_cvtpd_ps(lowProduct);
      __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi64(high, mostMantissa), nearTie(lowProduct));
      unsigned same = 0xF;
      if (!_mm256_testz_si256(cut, cut)) {
        // A cut mantissa: the upper bound must round to the same float.
        const __m256d highProduct = _mm256_mul_pd(exactDoubles(high), scale);
        bad = _mm256_or_si256(bad, nearTie(highProduct));
        same = static_cast<unsigned>(
            _mm_movemask_ps(_mm_cmpeq_ps(lowFloat, _mm256_cvtpd_ps(highProduct))));
      }
      const unsigned good =
          inRange & same & ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(bad)));
      const __m128 signed_ =
          _mm_xor_ps(lowFloat, _mm_load_ps(reinterpret_cast<const float*>(d.sign + i)));
      const unsigned lanes = count - i >= 4 ? 0xF : (1u << (count - i)) - 1;
      if (lanes == 0xF) {
        _mm_storeu_ps(out + i, signed_);
      } else {
        const __m128i laneMask =
            _mm_cmpgt_epi32(_mm_set1_epi32(count - i), _mm_setr_epi32(0, 1, 2, 3));
        _mm_maskstore_ps(out + i, laneMask, signed_);
      }
      refused[i / 64] |= static_cast<uint64_t>(lanes & ~good) << (i % 64);
    }
    return convertRefused(base, m, from, to, count, refused, d.unread, out);
  }
};

}  // namespace

// The listing of a word's bits with at most `commas` offsets of commas, and `rowMarks` of
// row starts or ends, written unconditionally: the words of longer rows hold fewer of each,
// and the offsets written past the count are work lost.
template <int commas, int rowMarks>
struct ListsOfAtMost {
  template <int unrolled>
  __attribute__((always_inline)) static void list(uint64_t bits, unsigned offset, uint16_t* out,
                                                  int* count) {
    constexpr int most = unrolled == kCommasUnrolled ? commas : rowMarks;
    listBits<(unrolled < most ? unrolled : most)>(bits, offset, out, count);
  }
};

template <class Lists>
int readRowsListing(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<NibbleRuleMarks<Lists>, EightWide>(at, end, columns, maxRows, values);
}

int readRowsAvx2(const char** at, const char* end, int columns, int maxRows, float* values) {
  // The rows of a file are alike, so the first one's length picks the listing. Rows of
  // seven values and n bytes hold a comma every n / 7 bytes, about 450 / n a word, a few
  // more where the values' lengths differ, and a word of rows over 64 bytes holds one row
  // start or end, at times two; more than those offsets are listed in a loop.
  constexpr long kLongRow = 150;
  const char* lineEnd =
      static_cast<const char*>(std::memchr(*at, '\n', std::min(end - *at, kLongRow)));
  const long length = lineEnd == nullptr ? kLongRow : lineEnd - *at;
  if (length >= kLongRow)
    return readRowsListing<ListsOfAtMost<3, 1>>(at, end, columns, maxRows, values);
  if (length >= 100) return readRowsListing<ListsOfAtMost<4, 1>>(at, end, columns, maxRows, values);
  if (length >= 72) return readRowsListing<ListsOfAtMost<6, 1>>(at, end, columns, maxRows, values);
  return readRowsListing<WordLists>(at, end, columns, maxRows, values);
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
