// The conversion of a batch's tokens in groups of eight, for kernels that read eight
// tokens' decimals at once: the grouping, the one-by-one read of groups the wide read
// cannot take, and the last pass over the tokens the fast steps refused. Included by the
// kernel files only, for the same reason as Classify.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "data/scan/BatchRead.h"
#include "data/scan/DecimalShuffle.h"

namespace scan {
namespace {

// What a batch's tokens read into: token i is leading[i] * 10^power[i], its sign bit in
// sign[i]; cut[i] is 1 for a cut mantissa, whose upper bound is leading + 1. Bit i of
// unread is set for one whose decimal was not read.
struct BatchDecimals {
  static constexpr int kMost = 3 * kBatchRows + 8;  // a batch's tokens and one group more
  static constexpr int kFlagWords = (kMost + 63) / 64;
  alignas(64) uint64_t leading[kMost];
  alignas(64) int32_t power[kMost];
  alignas(64) uint32_t sign[kMost];
  alignas(64) uint64_t cut[kMost];
  uint64_t unread[kFlagWords];
};

// Reads tokens [0, count) of a batch into *d with readEight(groupFrom, groupTo, i), which
// reads tokens i to i + 7 or returns false, else one by one with readShuffled. Groups
// start at multiples of eight, so that their bits of `unread` lie in one word. The last
// few are read as a group of eight, the first of them standing in for the missing, whose
// bits are then cleared.
template <class ReadEight>
__attribute__((always_inline)) inline void readInEights(const char* base, const uint16_t* from,
                                                        const uint16_t* to, int count,
                                                        BatchDecimals* d, ReadEight&& readEight) {
  std::fill(std::begin(d->unread), std::end(d->unread), 0);
  uint16_t lastFrom[8], lastTo[8];
  for (int i = 0; i < count; i += 8) {
    const uint16_t* groupFrom = from + i;
    const uint16_t* groupTo = to + i;
    if (i + 8 > count) {
      for (int k = 0; k < 8; ++k) {
        lastFrom[k] = from[i + k < count ? i + k : i];
        lastTo[k] = to[i + k < count ? i + k : i];
      }
      groupFrom = lastFrom;
      groupTo = lastTo;
    }
    if (readEight(groupFrom, groupTo, i)) continue;
    for (int k = i; k < count && k < i + 8; ++k) {
      ShuffledDecimal one{0, 0, false, false};
      const bool read = readShuffled(base + from[k], base + to[k], &one);
      d->leading[k] = one.leading;
      d->power[k] = static_cast<int32_t>(one.power);
      d->sign[k] = static_cast<uint32_t>(one.negative) << 31;
      d->cut[k] = one.cut;
      d->unread[k / 64] |= static_cast<uint64_t>(!read) << (k % 64);
    }
  }
  if (count % 64 != 0) d->unread[count / 64] &= (uint64_t{1} << (count % 64)) - 1;
}

// Converts one by one, in order, the tokens whose bit is set in refused or unread; the
// first that no conversion takes ends the batch there. Returns how many converted.
__attribute__((always_inline)) inline int convertRefused(const char* base, const RegionMarks& m,
                                                         const uint16_t* from, const uint16_t* to,
                                                         int count, const uint64_t* refused,
                                                         const uint64_t* unread, float* out) {
  for (int w = 0; w < (count + 63) / 64; ++w) {
    for (uint64_t left = refused[w] | unread[w]; left != 0; left &= left - 1) {
      const int i = 64 * w + __builtin_ctzll(left);
      if (!convertShuffled(base, m, from[i], to[i], &out[i])) return i;
    }
  }
  return count;
}

}  // namespace
}  // namespace scan
