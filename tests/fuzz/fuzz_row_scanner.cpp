// The row scanner against the C library's fscanf on an in-memory stream: for every
// input, every read's converted count, value bits and stopping point must agree; the
// batch read of the loaders' row shapes must agree with the one-by-one reads.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzRunFolder.h"
#include "data/scan/Kernels.h"
#include "support/RowScannerReference.h"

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

// Inputs run with each kernel of the table, told at exit: which kernels the run exercised
// on this processor, and why the others were not.
constexpr std::size_t kMostKernels = 8;
long inputsByKernel[kMostKernels] = {};

void tellKernelsExercised() {
  std::string ran, notRun;
  for (std::size_t k = 0; k < scan::kernelCount() && k < kMostKernels; ++k) {
    const scan::Kernel& kernel = scan::kernelAt(k);
    if (scan::runsHere(kernel)) {
      ran += std::string(ran.empty() ? "" : ", ") + kernel.name + " (" +
             std::to_string(inputsByKernel[k]) + " inputs)";
    } else {
      notRun += std::string(notRun.empty() ? "" : ", ") + kernel.name + " (" +
                scan::whyNotRun(kernel) + ")";
    }
  }
  std::printf("row scanner kernels exercised: %s%s%s\n", ran.c_str(),
              notRun.empty() ? "" : "; not run here: ", notRun.c_str());
  std::fflush(stdout);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(tellKernelsExercised);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: columns 1 to 7, whether to keep only three values, the padding, and
  // which kernel of the table the batch read uses (one this processor lacks is not run).
  const int columns = data[0] % 7 + 1;
  const int keep = (data[0] / 7) % 2 == 0 ? columns : (columns < 3 ? columns : 3);
  const bool padded = (data[0] / 14) % 2 == 1;
  const std::size_t kernelIndex = (data[0] / 28) % scan::kernelCount();
  const scan::Kernel& kernel = scan::kernelAt(kernelIndex);
  if (!scan::runsHere(kernel)) return 0;
  if (kernelIndex < kMostKernels) ++inputsByKernel[kernelIndex];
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
