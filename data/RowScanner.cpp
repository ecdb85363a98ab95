// The row scanner's driver: reads "%f,%f,...\n" rows in memory with fscanf's exact
// results. Runs of plain rows go through the batch read of the active kernel
// (data/scan/Kernels.h), which classifies and indexes 8 KB of text at a time and
// converts only the kept values of the rows it lists. Any other row is read value by
// value (data/scan/Decimal.h), and a value that is no plain decimal sends the rest of its
// row to the C library (data/scan/LibcFallback.h).
#include "data/RowScanner.h"

#include "data/scan/Decimal.h"
#include "data/scan/Kernels.h"
#include "data/scan/LibcFallback.h"

using scan::isSpace;
using scan::kMaxColumns;

int scanRow(const char** at, const char* end, int columns, int keep, float* values) {
  if (columns < 1 || columns > kMaxColumns) return 0;
  const char* p = *at;
  while (isSpace(*p)) ++p;
  for (int k = 0; k < columns; ++k) {
    while (isSpace(*p)) ++p;
    if (p == end) {
      *at = p;
      return k;
    }
    const char* token = p;
    scan::PlainToken plain;
    if (!scan::parsePlainToken(token, &plain) ||
        (k < keep && !scan::convertPlain(token, plain, &values[k], end - plain.intDigits >= 8))) {
      const int rest = keep > k ? keep - k : 0;
      return k +
             scan::scanWithLibc(at, token, end, columns - k, rest, rest > 0 ? values + k : nullptr);
    }
    p = plain.end;
    if (k + 1 < columns) {
      // A comma must follow straight away; anything else (the end included) ends the
      // row after this value, and fscanf leaves that character unread.
      if (*p != ',' || p == end) {
        *at = p;
        return k + 1;
      }
      ++p;
    }
  }
  while (isSpace(*p)) ++p;
  *at = p;
  return columns;
}

int scanPlainRows(const char** at, const char* end, int columns, int maxRows, float* values) {
  return scan::activeKernel().readRows(at, end, columns, maxRows, values);
}
