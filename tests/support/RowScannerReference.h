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

// Checks the batch read of `text` against the one-by-one reads of the same text: each
// row it took must be a whole row scanRow read with the same first three values, and
// it must stop where scanRow's read of its last row ended. Empty when they agree.
inline std::string batchDisagreement(const std::string& text, int columns,
                                     const std::vector<RowRead>& scanned) {
  const char* at = text.data();
  std::vector<float> values(3 * scanned.size() + 3);
  const int rows = scanPlainRows(&at, text.data() + text.size(), columns,
                                 static_cast<int>(scanned.size()), values.data());
  if (rows < 0 || rows > static_cast<int>(scanned.size())) return "row count out of range";
  for (int r = 0; r < rows; ++r) {
    if (scanned[r].converted != columns) return "took row " + std::to_string(r) + ", a short one";
    for (int c = 0; c < 3; ++c)
      if (bitsOf(values[3 * r + c]) != scanned[r].bits[c])
        return "row " + std::to_string(r) + " value " + std::to_string(c);
  }
  const long stop = rows == 0 ? 0 : scanned[rows - 1].position;
  if (at - text.data() != stop)
    return "stopped at " + std::to_string(at - text.data()) + " instead of " + std::to_string(stop);
  return "";
}

}  // namespace rowcheck
