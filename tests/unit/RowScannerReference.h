// Runs the row scanner and the C library's fscanf side by side over the same text:
// every call's converted count, value bits and stream position. Shared by the unit
// tests (a real temporary file) and the fuzzer (an in-memory stream).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/RowScanner.h"

namespace rowcheck {

// One read of one row: what it converted and where it left the text.
struct RowRead {
  int converted;     // values converted; EOF counts as 0
  uint32_t bits[7];  // bit patterns of the converted values, 0 beyond them
  long position;     // offset of the next unread character
  bool operator==(const RowRead& o) const {
    return converted == o.converted && position == o.position &&
           std::memcmp(bits, o.bits, sizeof bits) == 0;
  }
};

inline const char* pattern(int columns) { return &"%f,%f,%f,%f,%f,%f,%f\n"[3 * (7 - columns)]; }

inline uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Reads rows until one converts nothing without moving on (or maxReads is reached),
// so reads after a failed match that consumed characters are compared too.
template <typename ReadOne>
std::vector<RowRead> readAll(int columns, int maxReads, ReadOne readOne) {
  std::vector<RowRead> reads;
  long last = -1;
  for (int i = 0; i < maxReads; ++i) {
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    RowRead r{};
    r.converted = readOne(v, &r.position);
    if (r.converted < 0) r.converted = 0;
    for (int c = 0; c < r.converted && c < columns; ++c) r.bits[c] = bitsOf(v[c]);
    reads.push_back(r);
    if (r.converted == 0 && r.position == last) break;
    last = r.position;
  }
  return reads;
}

// fscanf with the row pattern on an open stream positioned at its start.
inline std::vector<RowRead> readWithFscanf(FILE* stream, int columns, int maxReads) {
  return readAll(columns, maxReads, [&](float* v, long* position) {
    const int got =
        std::fscanf(stream, pattern(columns), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    *position = std::ftell(stream);
    return got;
  });
}

// The scanner over the same text, keeping the first `keep` values; only those are compared.
inline std::vector<RowRead> readWithScanner(const std::string& text, int columns, int keep,
                                            int maxReads) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  return readAll(columns, maxReads, [&](float* v, long* position) {
    const int got = scanRow(&at, end, columns, keep, v);
    *position = at - text.data();
    return got;
  });
}

// Clears the bits of values past `keep`, which the scanner does not convert.
inline std::vector<RowRead> keepOnly(std::vector<RowRead> reads, int keep) {
  for (RowRead& r : reads)
    for (int c = keep; c < 7; ++c) r.bits[c] = 0;
  return reads;
}

}  // namespace rowcheck
