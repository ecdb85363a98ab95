// The classify-and-index stage written once, generic over a function that classifies 64
// bytes; each kernel file instantiates it with its own. Included by the kernel files
// only: everything here has internal linkage, so that code built with one kernel's
// instruction set is never shared with another file.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <utility>

#include "data/scan/Grammar.h"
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
#if defined(__BMI__)
    // tzcnt gives 64 for an empty word: no branch, and the offset is never read.
    out[i] = static_cast<uint16_t>(offset + _tzcnt_u64(bits));
#else
    // Bit 63 set as well: no branch for an empty word, whose offset is never read.
    out[i] = static_cast<uint16_t>(offset + __builtin_ctzll(bits | (uint64_t{1} << 63)));
#endif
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

// The offsets of a word's listing written without a test, unless a kernel's listing takes
// fewer: a word of short rows holds up to eight commas, and one or two row starts or ends.
constexpr int kCommasUnrolled = 8;
constexpr int kRowMarksUnrolled = 2;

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
  Lists::template list<kCommasUnrolled>(comma, offset, m->commas, &counts->commas);
  Lists::template list<kRowMarksUnrolled>(start, offset, m->starts, &counts->starts);
  if (listEnds) Lists::template list<kRowMarksUnrolled>(end, offset, m->ends, &counts->ends);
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

// A word of each code's bytes, by code (kOther's is left out: it is what no other holds).
struct CodeWords {
  uint64_t of[grammar::kCodeCount];
};

__attribute__((always_inline)) inline CodeWords codeWords(const ByteClasses& b) {
  return CodeWords{{0, b.digit, b.sign, b.dot, b.e, b.comma, b.space}};
}

// The bytes of any of the codes in `codes` (a bit per code).
template <unsigned codes, std::size_t... code>
__attribute__((always_inline)) inline uint64_t anyOfCodes(const CodeWords& w,
                                                          std::index_sequence<code...>) {
  return (((codes >> code) & 1 ? w.of[code] : uint64_t{0}) | ...);
}

template <unsigned codes>
__attribute__((always_inline)) inline uint64_t anyOf(const CodeWords& w) {
  return anyOfCodes<codes>(w, std::make_index_sequence<grammar::kCodeCount>());
}

constexpr unsigned kClassedCodes =
    ((1u << grammar::kCodeCount) - 1) & ~grammar::bitOf(grammar::kOther);

constexpr int codeCount(unsigned codes) { return __builtin_popcount(codes); }

// The bytes of `code` that break the grammar's local rules, given the codes of the byte
// before each byte and the digits two before. A byte after one of no class needs no rule
// (that byte is the fault), so the befores allowed may be named by those not allowed,
// whichever is shorter.
template <grammar::ByteCode code>
__attribute__((always_inline)) inline uint64_t localFaults(const CodeWords& now,
                                                           const CodeWords& before,
                                                           uint64_t twoBackDigit) {
  constexpr unsigned allowed = grammar::allowedBefore(code);
  constexpr unsigned digitFirst = grammar::allowedAfterDigitOnly(code);
  constexpr unsigned refused = kClassedCodes & ~allowed;
  uint64_t ok =
      codeCount(allowed) <= codeCount(refused) ? anyOf<allowed>(before) : ~anyOf<refused>(before);
  if (digitFirst != 0) ok |= twoBackDigit & anyOf<digitFirst>(before);
  return now.of[code] & ~ok;
}

template <std::size_t... code>
__attribute__((always_inline)) inline uint64_t everyLocalFault(const CodeWords& now,
                                                               const CodeWords& before,
                                                               uint64_t twoBackDigit,
                                                               std::index_sequence<code...>) {
  return (localFaults<static_cast<grammar::ByteCode>(code + 1)>(now, before, twoBackDigit) | ...);
}

// The codes of tokens' bytes, and those that may not come after an 'e' or a dot in one.
constexpr unsigned tokenCodes() {
  unsigned codes = 0;
  for (int c = 0; c < grammar::kCodeCount; ++c)
    if (grammar::isTokenCode(static_cast<grammar::ByteCode>(c)))
      codes |= grammar::bitOf(static_cast<grammar::ByteCode>(c));
  return codes;
}
constexpr unsigned kTokenCodes = tokenCodes();
constexpr unsigned kNeverAfterE = grammar::neverAfter(grammar::kE);
constexpr unsigned kNeverAfterDot = grammar::neverAfter(grammar::kDot);

// The word of the bytes one before: each bit moved up one, the last of the word before
// coming in at bit 0.
__attribute__((always_inline)) inline uint64_t oneBefore(uint64_t word, uint64_t previous) {
  return (word << 1) | (previous >> 63);
}

// And of the bytes two before.
__attribute__((always_inline)) inline uint64_t twoBefore(uint64_t word, uint64_t previous) {
  return (word << 2) | (previous >> 62);
}

// Classifies `words` words of text from `base` and lists what the batch read needs,
// stopping after the first word that holds a fault or once more than maxRows rows have
// started. A fault is a byte at which the text stops being plain rows of plain decimal
// values separated by single commas and ended by white space, as data/scan/Grammar.h
// has it: a byte that breaks its local rules (of a byte, the one before and whether the
// one before that is a digit), or a byte its token may not hold after an 'e' or a dot
// earlier in it. That last rule needs the span from each 'e' or dot to the end of its
// value: subtracting (e << 1) from the value ends sets exactly those bytes, and it
// borrows across words like one long number.
// Row ends are listed only when `listEnds`: a row of seven values is checked by its
// commas before the next row's start, and needs none.
template <ByteClasses (*classify)(const char*), class Lists = WordLists, bool listEnds = true>
inline void markRegionWith(const char* base, int words, int maxRows, RegionMarks* m) {
  // Before the region: white space, as before a row.
  CodeWords previous{};
  previous.of[grammar::kSpace] = ~uint64_t{0};
  unsigned char borrowE = 0, borrowDot = 0;
  ListCounts counts;
  m->firstFault = kRegionBytes;
  int w = 0;
  for (; w < words; ++w) {
    const CodeWords now = codeWords(classify(base + 64 * w));
    CodeWords before;
    for (int c = 0; c < grammar::kCodeCount; ++c)
      before.of[c] = oneBefore(now.of[c], previous.of[c]);
    const uint64_t twoBackDigit = twoBefore(now.of[grammar::kDigit], previous.of[grammar::kDigit]);
    const uint64_t token = anyOf<kTokenCodes>(now);
    const uint64_t token1 = anyOf<kTokenCodes>(before);
    const uint64_t valueEnd = ~token & token1;  // the byte after a value
    uint64_t fault = ~anyOf<kClassedCodes>(now) |
                     everyLocalFault(now, before, twoBackDigit,
                                     std::make_index_sequence<grammar::kCodeCount - 1>());
    uint64_t afterE, afterDot;
    borrowE = subtractWithBorrow(borrowE, valueEnd, before.of[grammar::kE], &afterE);
    borrowDot = subtractWithBorrow(borrowDot, valueEnd, before.of[grammar::kDot], &afterDot);
    fault |= (anyOf<kNeverAfterE>(now) & afterE) | (anyOf<kNeverAfterDot>(now) & afterDot);

    previous = now;
    const uint64_t comma = now.of[grammar::kComma];
    if (markWord<Lists, listEnds>(w, comma, token & ~token1 & ~before.of[grammar::kComma],
                                  valueEnd & ~comma, now.of[grammar::kDot], now.of[grammar::kE],
                                  fault, maxRows, &counts, m)) {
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
