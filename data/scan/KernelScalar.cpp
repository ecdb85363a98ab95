// The batch read with plain byte tests: it runs on any processor, and the others are held
// against it.
#include "data/scan/BatchRead.h"
#include "data/scan/Grammar.h"

namespace scan {
namespace {

// Each byte's code from the grammar's table of bytes.
__attribute__((always_inline)) inline ByteClasses classifyScalar(const char* p) {
  ByteClasses b{0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const uint8_t code = grammar::kByteTables.code[static_cast<unsigned char>(p[i])];
    b.digit |= code == grammar::kDigit ? bit : 0;
    b.sign |= code == grammar::kSign ? bit : 0;
    b.dot |= code == grammar::kDot ? bit : 0;
    b.e |= code == grammar::kE ? bit : 0;
    b.comma |= code == grammar::kComma ? bit : 0;
    b.space |= code == grammar::kSpace ? bit : 0;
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
