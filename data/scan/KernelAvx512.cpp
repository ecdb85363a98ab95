// The batch read with 64-byte compares into mask registers, lists made by compressing
// byte offsets, and the byte-shuffle conversion finished eight values at a time. This
// file alone is built with -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512vbmi2
// -mavx2 -mbmi -mbmi2 -mpopcnt, and it runs only where the processor has them all.
#if defined(__x86_64__)
#include <immintrin.h>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"

namespace scan {
namespace {

__attribute__((always_inline)) inline ByteClasses classifyAvx512(const char* p) {
  const __m512i c = _mm512_loadu_si512(p);
  const auto is = [&c](char byte) { return _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(byte)); };
  // Unsigned ranges: c - '0' < 10 for digits, c - '\t' < 5 for \t to \r.
  ByteClasses b;
  b.digit = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
  b.sign = is('+') | is('-');
  b.dot = is('.');
  b.e = _mm512_cmpeq_epi8_mask(_mm512_or_si512(c, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('e'));
  b.comma = is(',');
  b.space = is(' ') |
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
  return b;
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
        at, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, set, 0)),
                             base));
    const int n = __builtin_popcountll(bits);
    if (n > 32)
      _mm512_storeu_si512(
          at + 32, _mm512_add_epi16(
                       _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, set, 1)), base));
    *count += n;
  }
};

// readShuffled for four tokens of up to 16 mantissa bytes at once, one in each 128-bit
// lane: their e and dot found with one compare each, their digits moved and summed
// together. Sets bit `bit` + k of *unread for token k when its exponent has too many
// digits. False, with nothing stored, when a token is longer: readShuffled takes those.
__attribute__((always_inline)) inline bool readFour(const char* base, const uint16_t* from,
                                                    const uint16_t* to, uint64_t* leading,
                                                    int32_t* power, uint32_t* sign, uint64_t* cut,
                                                    uint64_t* unread, int bit) {
  const char* mantissa[4];
  unsigned bytes[4];
  for (int k = 0; k < 4; ++k) {
    const char* token = base + from[k];
    const bool negative = *token == '-';
    sign[k] = static_cast<uint32_t>(negative) << 31;
    mantissa[k] = token + (negative | (*token == '+'));
    bytes[k] = static_cast<unsigned>(base + to[k] - mantissa[k]);
  }
  if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) > 16) return false;
  __m512i text =
      _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa[0])));
  text =
      _mm512_inserti32x4(text, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa[1])), 1);
  text =
      _mm512_inserti32x4(text, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa[2])), 2);
  text =
      _mm512_inserti32x4(text, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mantissa[3])), 3);
  const uint64_t es =
      _mm512_cmpeq_epi8_mask(_mm512_or_si512(text, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('e'));
  const uint64_t dots = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('.'));
  __m128i align[4], drop[4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t lane = static_cast<uint32_t>((1u << bytes[k]) - 1);
    const uint32_t e = static_cast<uint32_t>(es >> (16 * k)) & lane;
    const unsigned mantissaEnd = static_cast<unsigned>(__builtin_ctz(e | (1u << bytes[k])));
    long exponent = 0;
    if (e != 0 && !addExponent(mantissa[k] + mantissaEnd + 1, base + to[k], &exponent))
      *unread |= uint64_t{1} << (bit + k);
    const uint32_t dot = static_cast<uint32_t>(dots >> (16 * k)) & ((1u << mantissaEnd) - 1);
    const unsigned dotAt = static_cast<unsigned>(__builtin_ctz(dot | (1u << mantissaEnd)));
    power[k] = static_cast<int32_t>(exponent - static_cast<long>(mantissaEnd - dotAt - (dot != 0)));
    cut[k] = 0;
    align[k] =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitShuffles.alignRight[mantissaEnd]));
    drop[k] = _mm_load_si128(
        reinterpret_cast<const __m128i*>(kDigitShuffles.dropDot[16 - mantissaEnd + dotAt]));
  }
  const auto four = [](const __m128i(&parts)[4]) {
    __m512i v = _mm512_zextsi128_si512(parts[0]);
    v = _mm512_inserti32x4(v, parts[1], 1);
    v = _mm512_inserti32x4(v, parts[2], 2);
    return _mm512_inserti32x4(v, parts[3], 3);
  };
  __m512i digits = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
  digits = _mm512_shuffle_epi8(digits, four(align));
  digits = _mm512_shuffle_epi8(digits, four(drop));
  const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
  const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
  const __m512i packed = _mm512_packus_epi32(fours, fours);
  const __m512i eights = _mm512_madd_epi16(packed, _mm512_set1_epi32(0x00012710));
  // In each lane's low quadword: the first eight digits' value, then the last eight's.
  const __m512i values =
      _mm512_add_epi64(_mm512_maskz_mul_epu32(0xFF, eights, _mm512_set1_epi64(100000000)),
                       _mm512_maskz_srli_epi64(0xFF, eights, 32));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(leading),
      _mm512_maskz_extracti64x4_epi64(0xFF, _mm512_maskz_compress_epi64(0x55, values), 0));
  return true;
}

// A batch converted in three passes: each token read into its decimal (readShuffled),
// then eight at a time multiplied by their powers of ten in double and rounded to float,
// with the same refusals as nearestFloat, then the refused ones converted one by one.
// The long chain from a mantissa to its float runs eight wide, not token by token.
struct EightWide {
  static int batch(const char* base, const RegionMarks& m, const uint16_t* from, const uint16_t* to,
                   int count, float* out) {
    constexpr int kMost = 3 * kBatchRows + 8;
    alignas(64) uint64_t leading[kMost];
    alignas(64) int32_t power[kMost];
    alignas(64) uint32_t sign[kMost];
    alignas(64) uint64_t cut[kMost];  // 1 for a cut mantissa, whose upper bound is leading + 1
    uint64_t unread[(kMost + 63) / 64] = {};
    const auto readOne = [&](int i) {
      ShuffledDecimal d{0, 0, false, false};
      const bool read = readShuffled(base + from[i], base + to[i], &d);
      leading[i] = d.leading;
      power[i] = static_cast<int32_t>(d.power);
      sign[i] = static_cast<uint32_t>(d.negative) << 31;
      cut[i] = d.cut;
      unread[i / 64] |= static_cast<uint64_t>(!read) << (i % 64);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      if (!readFour(base, from + i, to + i, leading + i, power + i, sign + i, cut + i,
                    &unread[i / 64], i % 64))
        for (int k = 0; k < 4; ++k) readOne(i + k);
    }
    for (; i < count; ++i) readOne(i);
    uint64_t refused[(kMost + 63) / 64] = {};
    const __m512i mostMantissa = _mm512_set1_epi64(static_cast<long long>(kMaxExactDoubleMantissa));
    const __m512i lowBits = _mm512_set1_epi64(0x1FFFFFFF);
    const __m512i nearTie = _mm512_set1_epi64(0x10000000 - 4);
    for (i = 0; i < count; i += 8) {
      const __mmask8 lanes = static_cast<__mmask8>(count - i >= 8 ? 0xFF : (1u << (count - i)) - 1);
      const __m512i low = _mm512_load_si512(leading + i);
      const __m512i high = _mm512_add_epi64(low, _mm512_load_si512(cut + i));
      const __m256i index = _mm256_add_epi32(
          _mm256_load_si256(reinterpret_cast<const __m256i*>(power + i)), _mm256_set1_epi32(22));
      // Powers outside 10^-22 to 10^22 are refused; the gather reads a clamped index.
      const __mmask8 inRange = _mm256_cmple_epu32_mask(index, _mm256_set1_epi32(44));
      const __m512d scale = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF,
                                                     _mm256_min_epu32(index, _mm256_set1_epi32(44)),
                                                     kScalePowersOfTen, 8);
      const __m512d lowProduct = _mm512_mul_pd(_mm512_cvtepu64_pd(low), scale);
      const __m512d highProduct = _mm512_mul_pd(_mm512_cvtepu64_pd(high), scale);
      const auto tie = [&](__m512d product) {
        const __m512i bits = _mm512_and_si512(_mm512_castpd_si512(product), lowBits);
        return _mm512_cmple_epu64_mask(_mm512_sub_epi64(bits, nearTie), _mm512_set1_epi64(8));
      };
      const __m256 lowFloat = _mm512_maskz_cvtpd_ps(0xFF, lowProduct);
      const __m256 highFloat = _mm512_maskz_cvtpd_ps(0xFF, highProduct);
      const __mmask8 good = inRange & _mm512_cmple_epu64_mask(high, mostMantissa) &
                            static_cast<__mmask8>(~(tie(lowProduct) | tie(highProduct))) &
                            _mm256_cmp_ps_mask(lowFloat, highFloat, _CMP_EQ_OQ);
      const __m256 signed_ = _mm256_castsi256_ps(
          _mm256_xor_si256(_mm256_castps_si256(lowFloat),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(sign + i))));
      _mm256_mask_storeu_ps(out + i, lanes, signed_);
      refused[i / 64] |= static_cast<uint64_t>(static_cast<uint8_t>(lanes & ~good)) << (i % 64);
    }
    // The refused and the unread, in order: the first that no conversion takes ends the
    // batch there.
    for (int w = 0; w < (count + 63) / 64; ++w) {
      for (uint64_t left = refused[w] | unread[w]; left != 0; left &= left - 1) {
        const int i = 64 * w + __builtin_ctzll(left);
        if (!convertShuffled(base, m, from[i], to[i], &out[i])) return i;
      }
    }
    return count;
  }
};

}  // namespace

int readRowsAvx512(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<classifyAvx512, EightWide, CompressedLists>(at, end, columns, maxRows,
                                                                  values);
}

}  // namespace scan
#endif
