// The reference for rows separated by blanks: the line cut into fields at spaces, tabs,
// CR, VT and FF, and strtof on each field, which must take it whole. Shared by the unit
// tests and the fuzzer, which hold scanSpacedRow to it bit for bit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/SpacedRows.h"

namespace spacedcheck {

// One row read: the counts, the bits of the kept values, where the next row starts.
struct SpacedRead {
  int numbers = 0;
  int fields = 0;
  uint32_t bits[3] = {0, 0, 0};
  long next = 0;
  bool operator==(const SpacedRead& o) const {
    return numbers == o.numbers && fields == o.fields && next == o.next &&
           std::memcmp(bits, o.bits, sizeof bits) == 0;
  }
};

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Reads every line of text with strtof; kept values are those of fields keep[0..2].
inline std::vector<SpacedRead> readWithStrtof(const std::string& text, const int keep[3]) {
  std::vector<SpacedRead> reads;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lineEnd = text.find('\n', at);
    const std::size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    if (lineEnd == std::string::npos) lineEnd = text.size();
    SpacedRead r;
    bool numbers = true;
    std::size_t p = at;
    for (;;) {
      while (p < lineEnd && isBlank(text[p])) ++p;
      if (p == lineEnd) break;
      std::size_t stop = p;
      while (stop < lineEnd && !isBlank(text[stop])) ++stop;
      const std::string field = text.substr(p, stop - p);
      char* parsed = nullptr;
      const float v = std::strtof(field.c_str(), &parsed);
      if (numbers && parsed == field.c_str() + field.size() && !field.empty()) {
        for (int k = 0; k < 3; ++k)
          if (keep[k] == r.fields) r.bits[k] = bitsOf(v);
        ++r.numbers;
      } else {
        numbers = false;
      }
      ++r.fields;
      p = stop;
    }
    r.next = static_cast<long>(next);
    reads.push_back(r);
    at = next;
  }
  return reads;
}

// The same lines through scanSpacedRow.
inline std::vector<SpacedRead> readWithScanner(const std::string& text, const int keep[3]) {
  std::vector<SpacedRead> reads;
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at < end) {
    float v[3];
    std::memset(v, 0, sizeof v);
    const SpacedRow row = scanSpacedRow(&at, end, keep, 3, v);
    SpacedRead r;
    r.numbers = row.numbers;
    r.fields = row.fields;
    for (int k = 0; k < 3; ++k)
      if (keep[k] < row.numbers) r.bits[k] = bitsOf(v[k]);
    r.next = at - text.c_str();
    reads.push_back(r);
  }
  return reads;
}

inline std::string describe(const std::vector<SpacedRead>& reads) {
  std::string s;
  for (const SpacedRead& r : reads) {
    s += "[" + std::to_string(r.numbers) + "/" + std::to_string(r.fields) + " @" +
         std::to_string(r.next);
    for (uint32_t b : r.bits) s += " " + std::to_string(b);
    s += "] ";
  }
  return s;
}

}  // namespace spacedcheck
