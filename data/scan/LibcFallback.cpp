// The C-library fallback: fscanf over a window of the text through fmemopen.
#include "data/scan/LibcFallback.h"

#include <cstddef>
#include <cstdio>

namespace scan {

namespace {

constexpr std::size_t kFirstWindowBytes = 256;  // text handed to the C library at first

// The pattern for the last n columns of a row is a suffix of the seven-column one,
// 3 characters ("%f,") per column skipped.
constexpr char kSevenColumnPattern[] = "%f,%f,%f,%f,%f,%f,%f\n";

}  // namespace

// When fscanf ran into the end of a window that is not the end of the text, the window
// was too small for this row and the read is repeated on a larger one; otherwise nothing
// past the window could have changed the result.
int scanWithLibc(const char** at, const char* from, const char* end, int remaining, int keep,
                 float* values) {
  const std::size_t available = static_cast<std::size_t>(end - from);
  std::size_t window = kFirstWindowBytes;
  for (;;) {
    const std::size_t length = window < available ? window : available;
    FILE* stream = fmemopen(const_cast<char*>(from), length, "r");
    if (stream == nullptr) {
      *at = end;  // out of memory: end the file here
      return 0;
    }
    float read[kMaxColumns];
    const int got =
        std::fscanf(stream, kSevenColumnPattern + 3 * (kMaxColumns - remaining), &read[0], &read[1],
                    &read[2], &read[3], &read[4], &read[5], &read[6]);
    const bool ranIntoEnd = std::feof(stream) != 0;
    const long consumed = std::ftell(stream);
    std::fclose(stream);
    if (ranIntoEnd && length < available) {
      window *= 8;
      continue;
    }
    const int converted = got > 0 ? got : 0;
    for (int i = 0; i < converted && i < keep; ++i) values[i] = read[i];
    *at = from + (consumed > 0 ? consumed : 0);
    return converted;
  }
}

}  // namespace scan
