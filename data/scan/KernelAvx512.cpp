// The batch read with 64-byte compares into mask registers, lists made by compressing
// byte offsets, and the byte-shuffle conversion. This file alone is built with
// -mavx512f -mavx512bw -mavx512vbmi2 -mavx2 -mbmi -mbmi2 -mpopcnt, and it runs only where
// the processor has them all.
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

}  // namespace

int readRowsAvx512(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<classifyAvx512, convertShuffled, CompressedLists>(at, end, columns, maxRows,
                                                                        values);
}

}  // namespace scan
#endif
