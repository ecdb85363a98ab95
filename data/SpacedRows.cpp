// The blank-separated row read: fields cut at blanks, plain decimals converted by the row
// scanner's grammar and conversion (data/scan/Decimal.h), every other field handed to
// strtof on a NUL-ended copy, so that hex, inf, nan and the odd forms read as it reads them.
#include "data/SpacedRows.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/scan/Decimal.h"

namespace {

constexpr std::size_t kShortFieldBytes = 128;  // fields copied on the stack for strtof
constexpr long kSpanBytes = 48;                // fields converted from their dot and 'e' positions
constexpr long kSpanReadBytes = 32;            // text convertSpan may read from a field's start

// A plain token's value, as strtof gives it. Where the text after it allows, from the
// positions of its dot and 'e' (the batch read's conversion: whole words of digits, and
// for long mantissas such as %.18e's the first 15 digits alone where they settle it).
inline bool convertField(const char* field, const scan::PlainToken& plain, const char* end,
                         float* v) {
  const long length = plain.end - field;
  if (length <= kSpanBytes && end - field >= kSpanReadBytes) {
    const uint64_t dot = *plain.intEnd == '.' ? uint64_t{1} << (plain.intEnd - field) : 0;
    const uint64_t e = plain.exponent != nullptr ? uint64_t{1} << (plain.fracEnd - field) : 0;
    return scan::convertSpan(field, static_cast<unsigned>(length), dot, e, v);
  }
  return scan::convertPlain(field, plain, v, end - plain.intDigits >= 8);
}

inline bool isBlank(unsigned char c) { return c != '\n' && scan::isSpace(c); }

// strtof of the field; false unless it takes the whole field.
bool strtofWhole(const char* field, std::size_t length, float* value) {
  if (length == 0) return false;
  char shortCopy[kShortFieldBytes];
  std::string longCopy;
  char* text = shortCopy;
  if (length < kShortFieldBytes) {
    std::memcpy(shortCopy, field, length);
    shortCopy[length] = '\0';
  } else {
    longCopy.assign(field, length);
    text = longCopy.data();
  }
  char* stop = nullptr;
  const float v = std::strtof(text, &stop);
  if (stop != text + length) return false;
  *value = v;
  return true;
}

}  // namespace

SpacedRow scanSpacedRow(const char** at, const char* end, const int* keep, int keepCount,
                        float* values) {
  const char* p = *at;
  SpacedRow row{0, 0};
  bool numbersSoFar = true;
  for (;;) {
    while (p != end && isBlank(*p)) ++p;
    if (p == end || *p == '\n') break;
    const char* field = p;
    int slot = -1;
    for (int k = 0; k < keepCount; ++k)
      if (keep[k] == row.fields) slot = k;
    bool number;
    float v = 0.0f;
    scan::PlainToken plain;
    // A plain token read up to a blank, the line's end or the text's end is the whole
    // field; anything else goes to strtof, which then decides.
    if (scan::parsePlainToken(field, &plain) &&
        (plain.end == end || *plain.end == '\n' || isBlank(*plain.end))) {
      p = plain.end;
      number = true;
      if (numbersSoFar && slot >= 0 && !convertField(field, plain, end, &v))
        number = strtofWhole(field, static_cast<std::size_t>(p - field), &v);
    } else {
      while (p != end && *p != '\n' && !isBlank(*p)) ++p;
      number = numbersSoFar && strtofWhole(field, static_cast<std::size_t>(p - field), &v);
    }
    if (numbersSoFar && number) {
      ++row.numbers;
      if (slot >= 0) values[slot] = v;
    } else {
      numbersSoFar = false;
    }
    ++row.fields;
  }
  if (p != end) ++p;  // the line feed
  *at = p;
  return row;
}
