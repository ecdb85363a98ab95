// The row scanner against the C library's fscanf on an in-memory stream: for every
// input, every read's converted count, value bits and stopping point must agree; the
// batch read of the loaders' row shapes must agree with the one-by-one reads.
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzRunFolder.h"
#include "RowScannerReference.h"
#include "data/scan/Kernels.h"

namespace {

// Plain rows after the input, so that its own rows also run through the batch read
// (which needs a long enough text after the row).
const char kPlainRows[] =
    "-1.234567e+00,2.5,+3,0.5e-3,-.25,7.,1E5\n4.000000e+01,-5.500000e-02,6,7,8,9,10\n"
    "-1.234567e+00,2.5,+3,0.5e-3,-.25,7.,1E5\n4.000000e+01,-5.500000e-02,6,7,8,9,10\n"
    "1,2,3\n";

std::string describe(const std::vector<rowcheck::RowRead>& reads) {
  std::string s;
  for (const rowcheck::RowRead& r : reads) {
    char part[64];
    std::snprintf(part, sizeof part, "[%d @%ld", r.converted, r.position);
    s += part;
    for (int c = 0; c < r.converted && c < 7; ++c) {
      std::snprintf(part, sizeof part, " %08x", r.bits[c]);
      s += part;
    }
    s += "] ";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: columns 1 to 7, whether to keep only three values, the padding, and
  // which kernel of the table the batch read uses (one this processor lacks is not run).
  const int columns = data[0] % 7 + 1;
  const int keep = (data[0] / 7) % 2 == 0 ? columns : (columns < 3 ? columns : 3);
  const bool padded = (data[0] / 14) % 2 == 1;
  const scan::Kernel& kernel = scan::kernelAt((data[0] / 28) % scan::kernelCount());
  if (!kernel.runs()) return 0;
  scan::useKernel(&kernel);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (padded) text += kPlainRows;
  const int maxReads = 64;

  std::vector<rowcheck::RowRead> expected;
  if (text.empty()) {
    // fmemopen takes no empty buffer; fscanf on an empty stream converts nothing.
    expected = rowcheck::readAll(columns, maxReads, [](float*, long* position) {
      *position = 0;
      return EOF;
    });
  } else {
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    if (stream == nullptr) std::abort();
    expected = rowcheck::keepOnly(rowcheck::readWithFscanf(stream, columns, maxReads), keep);
    std::fclose(stream);
  }
  const std::vector<rowcheck::RowRead> scanned =
      rowcheck::readWithScanner(text, columns, keep, maxReads);
  if (!(scanned == expected)) {
    fuzzFailure("row scanner differs from fscanf",
                "columns " + std::to_string(columns) + ", keep " + std::to_string(keep) +
                    "\n fscanf:  " + describe(expected) + "\n scanner: " + describe(scanned));
  }
  if (keep == 3 && (columns == 3 || columns == 7)) {
    const std::string why = rowcheck::batchDisagreement(text, columns, scanned);
    if (!why.empty()) fuzzFailure("batch read differs from the one-by-one reads", why);
  }
  return 0;
}
