// The grammar of a plain row's values, written once: which bytes make each class, and the
// token automaton that says which class may follow in each state, where a token may start
// and end. The one-value parser runs the automaton; the kernels' rules are derived from it
// at compile time. No instruction-set code here: every kernel includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace scan {
namespace grammar {

// The classes the kernels tell apart, one code a byte (three bits: the rule table of the
// avx512 kernel is indexed by the codes of two bytes and one bit).
enum ByteCode : uint8_t { kOther, kDigit, kSign, kDot, kE, kComma, kSpace };
constexpr int kCodeCount = 7;

// The bytes of each class: a range, or a lower-case letter in either case.
struct ByteRange {
  ByteCode code;
  unsigned char low, high;
  bool eitherCase;
};

constexpr ByteRange kByteRanges[] = {
    {kDigit, '0', '9', false}, {kSign, '+', '+', false},    {kSign, '-', '-', false},
    {kDot, '.', '.', false},   {kE, 'e', 'e', true},        {kComma, ',', ',', false},
    {kSpace, ' ', ' ', false}, {kSpace, '\t', '\r', false},
};

// Bit 5 is the only one in which ASCII's upper and lower case letters differ.
constexpr unsigned char kCaseBit = 0x20;

constexpr bool inRange(const ByteRange& r, unsigned c) {
  if (r.eitherCase) c |= kCaseBit;
  return c >= r.low && c <= r.high;
}

constexpr ByteCode codeOf(unsigned c) {
  for (const ByteRange& r : kByteRanges)
    if (inRange(r, c)) return r.code;
  return kOther;
}

constexpr bool isCode(ByteCode code, unsigned c) { return codeOf(c) == code; }

// Whether byte c is of `code`, by the ranges' compares: for run time, where a call of
// codeOf would walk the table of ranges.
template <ByteCode code, std::size_t... range>
inline bool inRangesOf(unsigned char c, std::index_sequence<range...>) {
  return ((kByteRanges[range].code == code && inRange(kByteRanges[range], c)) | ...);
}

template <ByteCode code>
inline bool isCodeByte(unsigned char c) {
  return inRangesOf<code>(c, std::make_index_sequence<std::size(kByteRanges)>());
}

// The symbols of the token automaton: the codes, and two bytes the parser tells apart
// within them: '0', which may begin a hex form, and the 'x' that makes it one.
enum Symbol : uint8_t { kZero = kCodeCount, kHexMark, kSymbolCount };
constexpr unsigned char kZeroByte = '0';
constexpr unsigned char kHexLetter = 'x';

constexpr bool isZeroByte(unsigned c) { return c == kZeroByte; }
constexpr bool isHexMark(unsigned c) { return (c | kCaseBit) == kHexLetter; }

constexpr uint8_t symbolOf(unsigned c) {
  if (isZeroByte(c)) return kZero;
  if (isHexMark(c)) return kHexMark;
  return codeOf(c);
}

constexpr ByteCode codeOfSymbol(uint8_t symbol) {
  return symbol == kZero ? kDigit : symbol == kHexMark ? kOther : static_cast<ByteCode>(symbol);
}

// Every byte's code and symbol, looked up at run time.
struct ByteTables {
  uint8_t code[256];
  uint8_t symbol[256];
};

constexpr ByteTables makeByteTables() {
  ByteTables t{};
  for (unsigned c = 0; c < 256; ++c) {
    t.code[c] = codeOf(c);
    t.symbol[c] = symbolOf(c);
  }
  return t;
}

inline constexpr ByteTables kByteTables = makeByteTables();

// A token's states: [sign] digits [. digits] [e [sign] digits], with at least one
// mantissa digit. kEnded: the byte is no part of the token, which ends before it;
// kRefused: the text is another form (hex), which glibc reads on, so no plain token.
enum TokenState : uint8_t {
  kStart,
  kSigned,
  kLeadingZero,  // the mantissa's first digit is '0': an 'x' next makes a hex form
  kInteger,
  kBareDot,  // a dot with no digit before it
  kPoint,    // a dot after digits
  kFraction,
  kExponentMark,
  kExponentSign,
  kExponent,
  kTokenStates,
  kEnded = kTokenStates,
  kRefused,
};

// The automaton, by state and then by symbol.
constexpr TokenState kTokenNext[kTokenStates][kSymbolCount] = {
    // Other   Digit      Sign           Dot       E              Comma   Space   '0' 'x'
    {kEnded, kInteger, kSigned, kBareDot, kEnded, kEnded, kEnded, kLeadingZero, kEnded},  // start
    {kEnded, kInteger, kEnded, kBareDot, kEnded, kEnded, kEnded, kLeadingZero, kEnded},   // signed
    {kEnded, kInteger, kEnded, kPoint, kExponentMark, kEnded, kEnded, kInteger, kRefused},  // 0
    {kEnded, kInteger, kEnded, kPoint, kExponentMark, kEnded, kEnded, kInteger, kEnded},
    {kEnded, kFraction, kEnded, kEnded, kEnded, kEnded, kEnded, kFraction, kEnded},  // bare dot
    {kEnded, kFraction, kEnded, kEnded, kExponentMark, kEnded, kEnded, kFraction, kEnded},
    {kEnded, kFraction, kEnded, kEnded, kExponentMark, kEnded, kEnded, kFraction, kEnded},
    {kEnded, kExponent, kExponentSign, kEnded, kEnded, kEnded, kEnded, kExponent, kEnded},
    {kEnded, kExponent, kEnded, kEnded, kEnded, kEnded, kEnded, kExponent, kEnded},
    {kEnded, kExponent, kEnded, kEnded, kEnded, kEnded, kEnded, kExponent, kEnded},
};

// Where a token may end: after a mantissa digit, or a dot after one, or exponent digits.
constexpr bool kTokenMayEnd[kTokenStates] = {false, false, true,  true,  false,
                                             true,  true,  false, false, true};

// The parts of a token, in the order they come; each state belongs to one.
enum TokenPart : uint8_t { kNoPart, kSignPart, kIntegerPart, kFractionPart, kExponentPart };
constexpr TokenPart kPartOf[kTokenStates] = {
    kNoPart,       kSignPart,     kIntegerPart,  kIntegerPart,  kFractionPart,
    kFractionPart, kFractionPart, kExponentPart, kExponentPart, kExponentPart};

constexpr bool isState(TokenState s) { return s < kTokenStates; }

// A state's digit run: every digit keeps it where it is.
constexpr bool loopsOnDigits(TokenState s) {
  return kTokenNext[s][kDigit] == s && kTokenNext[s][kZero] == s;
}

// The length of the plain token at p by the automaton itself, or -1 where none begins
// (a form glibc reads otherwise, or no token): what the one-value parser must find.
constexpr int plainTokenLength(const char* p) {
  TokenState state = kStart;
  for (int length = 0;; ++length) {
    const TokenState next = kTokenNext[state][symbolOf(static_cast<unsigned char>(p[length]))];
    if (!isState(next)) return next == kEnded && kTokenMayEnd[state] ? length : -1;
    state = next;
  }
}

static_assert(plainTokenLength("-1.5e+3,") == 7 && plainTokenLength("0x1") == -1 &&
                  plainTokenLength("1e,") == -1 && plainTokenLength(".5.") == 2 &&
                  plainTokenLength("-.") == -1 && plainTokenLength("00x") == 2,
              "the automaton reads tokens as glibc does");

// Rows as the kernels take them: tokens, a comma straight after a token and straight
// before the next, white space elsewhere. A row state is a token state, or one of these.
enum RowState : uint8_t {
  kBetween = kTokenStates,  // in white space (where every region begins)
  kAfterComma,
  kRowStates,
  kRowFault = kRowStates,  // no plain row holds the byte
};

constexpr uint8_t rowStep(uint8_t state, uint8_t symbol) {
  if (state == kBetween && codeOfSymbol(symbol) == kSpace) return kBetween;
  if (state == kBetween || state == kAfterComma) {
    const TokenState next = kTokenNext[kStart][symbol];
    return isState(next) ? static_cast<uint8_t>(next) : static_cast<uint8_t>(kRowFault);
  }
  const TokenState next = kTokenNext[state][symbol];
  if (isState(next)) return next;
  if (next == kEnded && kTokenMayEnd[state]) {
    if (codeOfSymbol(symbol) == kSpace) return kBetween;
    if (codeOfSymbol(symbol) == kComma) return kAfterComma;
  }
  return kRowFault;
}

// Which codes appear in tokens.
constexpr bool isTokenCode(ByteCode code) {
  for (int state = 0; state < kTokenStates; ++state)
    for (int symbol = 0; symbol < kSymbolCount; ++symbol)
      if (codeOfSymbol(static_cast<uint8_t>(symbol)) == code && isState(kTokenNext[state][symbol]))
        return true;
  return false;
}

// The local rules: whether a byte of `code` may follow one of `before`, itself after a
// digit or not, in some plain text. All the kernels know of the bytes before a byte.
struct LocalRules {
  bool allowed[2][kCodeCount][kCodeCount];  // by [byte two before is a digit][before][code]
};

constexpr LocalRules makeLocalRules() {
  LocalRules r{};
  for (uint8_t from = 0; from < kRowStates; ++from)
    for (uint8_t a = 0; a < kSymbolCount; ++a) {
      const uint8_t q1 = rowStep(from, a);
      if (q1 == kRowFault) continue;
      for (uint8_t b = 0; b < kSymbolCount; ++b) {
        const uint8_t q2 = rowStep(q1, b);
        if (q2 == kRowFault) continue;
        for (uint8_t c = 0; c < kSymbolCount; ++c)
          if (rowStep(q2, c) != kRowFault)
            r.allowed[codeOfSymbol(a) == kDigit][codeOfSymbol(b)][codeOfSymbol(c)] = true;
      }
    }
  return r;
}

constexpr LocalRules kLocalRules = makeLocalRules();

constexpr bool mayFollow(bool twoBackDigit, ByteCode before, ByteCode code) {
  return kLocalRules.allowed[twoBackDigit][before][code];
}

// Whether `later` may come anywhere after `first` in one token. Where it may not, the
// rule spans the token and no look at the bytes next to a byte can check it: the kernels
// check those with a span from each `first` to its token's end.
constexpr bool mayComeLater(ByteCode first, ByteCode later) {
  for (int state = 0; state < kTokenStates; ++state)
    for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
      if (codeOfSymbol(static_cast<uint8_t>(symbol)) != first) continue;
      const TokenState after = kTokenNext[state][symbol];
      if (!isState(after)) continue;
      // Every state reachable from `after`, and whether `later` leads on from one.
      bool reached[kTokenStates] = {};
      reached[after] = true;
      for (bool grew = true; grew;) {
        grew = false;
        for (int s = 0; s < kTokenStates; ++s) {
          if (!reached[s]) continue;
          for (int y = 0; y < kSymbolCount; ++y) {
            const TokenState t = kTokenNext[s][y];
            if (!isState(t)) continue;
            if (codeOfSymbol(static_cast<uint8_t>(y)) == later) return true;
            if (!reached[t]) reached[t] = grew = true;
          }
        }
      }
    }
  return false;
}

// The codes (bit per code) that may not come after `first` in its token.
constexpr unsigned neverAfter(ByteCode first) {
  unsigned codes = 0;
  for (int c = 0; c < kCodeCount; ++c)
    if (isTokenCode(static_cast<ByteCode>(c)) && !mayComeLater(first, static_cast<ByteCode>(c)))
      codes |= 1u << c;
  return codes;
}

constexpr unsigned bitOf(ByteCode code) { return 1u << code; }

// The kernels keep span chains from the 'e' and from the dot alone; the grammar must
// need no other.
static_assert(neverAfter(kE) == (bitOf(kDot) | bitOf(kE)) && neverAfter(kDot) == bitOf(kDot) &&
                  neverAfter(kDigit) == 0 && neverAfter(kSign) == 0,
              "the token rules that span a value are the span chains' rules");

// Whether a byte of `code` may ever follow a digit. Where a byte may not, a rule that
// asks of the byte before it whether a digit came first is moot after one: the byte is
// at fault already.
constexpr bool mayFollowDigit(ByteCode code) {
  return mayFollow(false, kDigit, code) || mayFollow(true, kDigit, code);
}

// The befores (bit per code) after which `code` is allowed, whatever the byte two before
// (where it matters, or is moot); and those after which it is allowed only when that byte
// is a digit.
constexpr unsigned allowedBefore(ByteCode code) {
  unsigned codes = 0;
  for (int b = 0; b < kCodeCount; ++b) {
    const ByteCode before = static_cast<ByteCode>(b);
    if (mayFollow(false, before, code) &&
        (mayFollow(true, before, code) || !mayFollowDigit(before)))
      codes |= bitOf(before);
  }
  return codes;
}

constexpr unsigned allowedAfterDigitOnly(ByteCode code) {
  unsigned codes = 0;
  for (int b = 0; b < kCodeCount; ++b) {
    const ByteCode before = static_cast<ByteCode>(b);
    if (mayFollow(true, before, code) && !mayFollow(false, before, code)) codes |= bitOf(before);
  }
  return codes;
}

// The two sets state every local rule: none is allowed only when the byte two back is no
// digit, where that rule would matter.
constexpr bool rulesAreStated() {
  for (int b = 0; b < kCodeCount; ++b)
    for (int c = 0; c < kCodeCount; ++c) {
      const ByteCode before = static_cast<ByteCode>(b), code = static_cast<ByteCode>(c);
      if (mayFollow(false, before, code) && !mayFollow(true, before, code) &&
          mayFollowDigit(before))
        return false;
    }
  return true;
}
static_assert(rulesAreStated(), "the local rules are stated by the two sets of befores");

// What a byte's entry of the avx512 kernel's rule table says of it.
enum RuleBit : uint8_t {
  kFaultBit = 1,     // a fault by a rule of the byte and those before it
  kStartBit = 2,     // a row's start
  kValueEndBit = 4,  // the byte after a value
  kAfterEBit = 8,    // the byte before is an 'e'
  kAfterDotBit = 16,
  kCommaBit = 32,
  kDotBit = 64,
  kEBit = 128,
};

// The rule table's entry for a byte of `code` after one of `before`, itself after a digit
// or not.
constexpr uint8_t ruleBits(bool twoBackDigit, ByteCode before, ByteCode code) {
  const bool token = isTokenCode(code), token1 = isTokenCode(before);
  const bool allowed = (allowedBefore(code) & bitOf(before)) != 0 ||
                       (twoBackDigit && (allowedAfterDigitOnly(code) & bitOf(before)) != 0);
  return static_cast<uint8_t>(
      (!allowed ? kFaultBit : 0) | (token && !token1 && before != kComma ? kStartBit : 0) |
      (!token && token1 ? kValueEndBit : 0) | (before == kE ? kAfterEBit : 0) |
      (before == kDot ? kAfterDotBit : 0) | (code == kComma ? kCommaBit : 0) |
      (code == kDot ? kDotBit : 0) | (code == kE ? kEBit : 0));
}

// The rule table's index of a byte: its code, the code before, and whether the byte two
// before is a digit.
constexpr unsigned kBeforeShift = 3;
constexpr unsigned kCodeMask = (1u << kBeforeShift) - 1;
constexpr unsigned kTwoBackDigitIndex = 1u << (2 * kBeforeShift);
constexpr unsigned kRuleEntries = 2 * kTwoBackDigitIndex;
static_assert(kCodeCount <= kCodeMask + 1, "a code fits in the index's bits");

struct RuleTables {
  uint8_t code[128];            // by byte, for bytes below 0x80 (those above are kOther)
  uint8_t rules[kRuleEntries];  // by code + 8 * the code before + 64 * two back a digit
};

constexpr RuleTables makeRuleTables() {
  RuleTables t{};
  for (unsigned c = 0; c < 128; ++c) t.code[c] = codeOf(c);
  for (unsigned i = 0; i < kRuleEntries; ++i) {
    const unsigned before = (i >> kBeforeShift) & kCodeMask, code = i & kCodeMask;
    t.rules[i] = before < kCodeCount && code < kCodeCount
                     ? ruleBits(i >= kTwoBackDigitIndex, static_cast<ByteCode>(before),
                                static_cast<ByteCode>(code))
                     : static_cast<uint8_t>(kFaultBit);
  }
  return t;
}

}  // namespace grammar
}  // namespace scan
