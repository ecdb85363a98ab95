// The batch read with plain byte tests: it runs on any processor, and the others are held
// against it.
#include "data/scan/BatchRead.h"

namespace scan {
namespace {

__attribute__((always_inline)) inline ByteClasses classifyScalar(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    b.digit |= static_cast<unsigned>(c - '0') < 10 ? bit : 0;
    b.sign |= c == '+' || c == '-' ? bit : 0;
    b.dot |= c == '.' ? bit : 0;
    b.e |= (c | 0x20) == 'e' ? bit : 0;
    b.comma |= c == ',' ? bit : 0;
    b.space |= c == ' ' || static_cast<unsigned>(c - '\t') < 5 ? bit : 0;
  }
  return b;
}

}  // namespace

int readRowsScalar(const char** at, const char* end, int columns, int maxRows, float* values) {
  return readRowsWith<ClassifiedMarks<classifyScalar>, OneByOne<convertMarked>>(at, end, columns,
                                                                                maxRows, values);
}

std::size_t countLineFeedsScalar(const char* data, std::size_t size) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  return lines;
}

}  // namespace scan
