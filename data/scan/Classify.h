// The classify-and-index stage written once, generic over a function that classifies 64
// bytes; each kernel file instantiates it with its own. Included by the kernel files
// only: everything here has internal linkage, so that code built with one kernel's
// instruction set is never shared with another file.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>

#include "data/scan/Kernels.h"

namespace scan {
namespace {

__attribute__((always_inline)) inline unsigned lowBit(uint64_t bits) {
  return bits != 0 ? static_cast<unsigned>(__builtin_ctzll(bits)) : 64;
}

__attribute__((always_inline)) inline int bitCount(uint64_t bits) {
  return __builtin_popcountll(bits);
}

// *difference = a - b - borrow; returns the borrow out.
__attribute__((always_inline)) inline unsigned char subtractWithBorrow(unsigned char borrow,
                                                                       uint64_t a, uint64_t b,
                                                                       uint64_t* difference) {
#if defined(__x86_64__)
  unsigned long long d;
  const unsigned char out = _subborrow_u64(borrow, a, b, &d);
  *difference = d;
  return out;
#else
  uint64_t d;
  const bool first = __builtin_sub_overflow(a, b, &d);
  const bool second = __builtin_sub_overflow(d, static_cast<uint64_t>(borrow), difference);
  return static_cast<unsigned char>(first | second);
#endif
}

// Appends the offsets of the set bits of a word. The first `unrolled` are written
// without a test of how many there are (the lists have room for that, and the next word's
// offsets overwrite those past the count): a loop bound or a test for an empty word that
// changes from word to word would be mispredicted every word.
template <int unrolled>
__attribute__((always_inline)) inline void listBits(uint64_t bits, unsigned offset, uint16_t* list,
                                                    int* count) {
  const int n = bitCount(bits);
  uint16_t* out = list + *count;
  for (int i = 0; i < unrolled; ++i) {
    // Bit 63 set as well: no branch for an empty word, whose offset is never read.
    out[i] = static_cast<uint16_t>(offset + __builtin_ctzll(bits | (uint64_t{1} << 63)));
    bits &= bits - 1;
  }
  for (int i = unrolled; i < n; ++i) {
    out[i] = static_cast<uint16_t>(offset + lowBit(bits));
    bits &= bits - 1;
  }
  *count += n;
}

// The listing of bits above, for any kernel; a kernel may bring its own with the same
// results.
struct WordLists {
  template <int unrolled>
  __attribute__((always_inline)) static void list(uint64_t bits, unsigned offset, uint16_t* out,
                                                  int* count) {
    listBits<unrolled>(bits, offset, out, count);
  }
};

// How many commas, starts and ends a region has listed: counted in locals, as the lists'
// stores could otherwise be taken to change counts held in the marks.
struct ListCounts {
  int commas = 0, starts = 0, ends = 0;
};

// Lists a classified word's commas, row starts and (when listEnds) row ends, and keeps
// its dot and 'e' classes. True when the region ends with this word: at its first fault,
// or once more than maxRows rows have started.
template <class Lists, bool listEnds>
__attribute__((always_inline)) inline bool markWord(int w, uint64_t comma, uint64_t start,
                                                    uint64_t end, uint64_t dot, uint64_t e,
                                                    uint64_t fault, int maxRows, ListCounts* counts,
                                                    RegionMarks* m) {
  const unsigned offset = 64 * static_cast<unsigned>(w);
  Lists::template list<8>(comma, offset, m->commas, &counts->commas);
  Lists::template list<2>(start, offset, m->starts, &counts->starts);
  if (listEnds) Lists::template list<2>(end, offset, m->ends, &counts->ends);
  m->dot[w] = dot;
  m->e[w] = e;
  if (fault != 0) {
    m->firstFault = offset + lowBit(fault);
    return true;
  }
  return counts->starts > maxRows;
}

// Closes the marks of a region once `words` words are classified and listed.
__attribute__((always_inline)) inline void finishMarks(int words, const ListCounts& counts,
                                                       RegionMarks* m) {
  m->commaCount = counts.commas;
  m->startCount = counts.starts;
  m->endCount = counts.ends;
  m->dot[words] = m->e[words] = 0;
  // Bytes past the last word classified are unknown: no row may reach them.
  const unsigned classified = 64 * static_cast<unsigned>(words);
  if (m->firstFault > classified) m->firstFault = classified;
  // Past each list's end, positions that no row reaches: a row's check reads up to six
  // commas ahead.
  for (int i = 0; i < 8; ++i) {
    m->commas[counts.commas + i] = kNoPosition;
    m->starts[counts.starts + i] = kNoPosition;
    m->ends[counts.ends + i] = kNoPosition;
  }
}

// Classifies `words` words of text from `base` and lists what the batch read needs,
// stopping after the first word that holds a fault or once more than maxRows rows have
// started. A fault is a byte at which the text stops being plain rows of plain decimal
// values separated by single commas and ended by white space:
//  - a byte of no class, a comma not straight after a value, or a byte after a comma
//    that does not begin a value;
//  - a sign that is neither a value's first byte nor right after its 'e';
//  - an 'e', or a value's end, not right after a digit or a dot that follows a digit
//    (no mantissa digit, "1e", "1e+", ".");
//  - a dot or 'e' after the value's 'e', or a second dot.
// The last rule needs the span from each 'e' or dot to the end of its value: subtracting
// (e << 1) from the value ends sets exactly those bytes, and it borrows across words like
// one long number.
// Row ends are listed only when `listEnds`: a row of seven values is checked by its
// commas before the next row's start, and needs none.
template <ByteClasses (*classify)(const char*), class Lists = WordLists, bool listEnds = true>
inline void markRegionWith(const char* base, int words, int maxRows, RegionMarks* m) {
  uint64_t prevToken = 0, prevDigit = 0, prevDot = 0, prevE = 0, prevComma = 0;
  unsigned char borrowE = 0, borrowDot = 0;
  ListCounts counts;
  m->firstFault = kRegionBytes;
  int w = 0;
  for (; w < words; ++w) {
    const ByteClasses b = classify(base + 64 * w);
    const uint64_t token = b.digit | b.sign | b.dot | b.e;
    // "1" suffixed: the class of the byte before; "2": two bytes before.
    const uint64_t token1 = (token << 1) | (prevToken >> 63);
    const uint64_t digit1 = (b.digit << 1) | (prevDigit >> 63);
    const uint64_t digit2 = (b.digit << 2) | (prevDigit >> 62);
    const uint64_t dot1 = (b.dot << 1) | (prevDot >> 63);
    const uint64_t e1 = (b.e << 1) | (prevE >> 63);
    const uint64_t comma1 = (b.comma << 1) | (prevComma >> 63);
    const uint64_t valueEnd = ~token & token1;  // the byte after a value
    const uint64_t afterMantissaDigit = digit1 | (dot1 & digit2);
    uint64_t fault = ~(token | b.comma | b.space);
    fault |= b.comma & ~token1;
    fault |= comma1 & ~token;
    fault |= b.sign & ~((token & ~token1) | e1);
    fault |= (b.e | valueEnd) & ~afterMantissaDigit;
    uint64_t afterE, afterDot;
    borrowE = subtractWithBorrow(borrowE, valueEnd, e1, &afterE);
    borrowDot = subtractWithBorrow(borrowDot, valueEnd, dot1, &afterDot);
    fault |= ((b.dot | b.e) & afterE) | (b.dot & afterDot);

    prevToken = token;
    prevDigit = b.digit;
    prevDot = b.dot;
    prevE = b.e;
    prevComma = b.comma;
    if (markWord<Lists, listEnds>(w, b.comma, token & ~token1 & ~comma1, valueEnd & ~b.comma, b.dot,
                                  b.e, fault, maxRows, &counts, m)) {
      ++w;
      break;
    }
  }
  finishMarks(w, counts, m);
}

// The classify-and-index stage of a kernel that brings only its classifier of 64 bytes.
template <ByteClasses (*classify)(const char*), class Lists = WordLists>
struct ClassifiedMarks {
  template <bool listEnds>
  __attribute__((always_inline)) static void mark(const char* base, int words, int maxRows,
                                                  RegionMarks* m) {
    markRegionWith<classify, Lists, listEnds>(base, words, maxRows, m);
  }
};

}  // namespace
}  // namespace scan
