// Row scanner: whole-file reads into a reused page-aligned buffer, and a scanner
// that reads "%f,%f,...\n" rows in memory with fscanf's exact results. Plain decimal
// tokens take a fast path converted by fast_float; any other form sends the rest of
// the row to the C library's own fscanf on a bounded in-memory stream, so hex floats,
// inf, nan and every failed match behave as glibc by construction.
#include "data/RowScanner.h"

#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kFirstWindowBytes = 256;  // text handed to the C library at first
constexpr int kMaxColumns = 7;

// The pattern for the last n columns of a row is a suffix of the seven-column one,
// 3 characters ("%f,") per column skipped.
constexpr char kSevenColumnPattern[] = "%f,%f,%f,%f,%f,%f,%f\n";

// The one file buffer, reused by every read: it grows to the largest file seen and
// is never shrunk, so a snapshot read every frame allocates nothing.
char* fileBuffer = nullptr;
std::size_t fileBufferBytes = 0;

std::size_t roundUpToPage(std::size_t bytes) {
  return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// Makes room for at least `bytes`, keeping the first `used` bytes. False if memory ran out.
bool reserveFileBuffer(std::size_t bytes, std::size_t used) {
  if (bytes <= fileBufferBytes) return true;
  const std::size_t size = roundUpToPage(bytes);
  // Page-aligned: read() into an unaligned buffer is markedly slower here.
  char* grown = static_cast<char*>(std::aligned_alloc(kPageBytes, size));
  if (grown == nullptr) return false;
  if (used > 0) std::memcpy(grown, fileBuffer, used);
  std::free(fileBuffer);
  fileBuffer = grown;
  fileBufferBytes = size;
  return true;
}

inline bool isSpace(unsigned char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }
inline bool isDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }

// End of the plain decimal token at p ([sign] digits [. digits] [e [sign] digits], at
// least one mantissa digit), or null for any other form. Past the returned end glibc
// would not take another character into the number either: the next one can't
// continue a mantissa or exponent that is already complete. Relies on a NUL sentinel.
inline const char* plainTokenEnd(const char* p) {
  if (*p == '-' || *p == '+') ++p;
  if (*p == '0' && (p[1] | 0x20) == 'x') return nullptr;  // hex float
  const char* digits = p;
  while (isDigit(*p)) ++p;
  bool anyDigit = p != digits;
  if (*p == '.') {
    const char* fraction = ++p;
    while (isDigit(*p)) ++p;
    anyDigit |= p != fraction;
  }
  if (!anyDigit) return nullptr;  // inf, nan, a lone sign or dot, or no number at all
  if ((*p | 0x20) == 'e') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    // "1e" and "1e+" are consumed whole by glibc though only "1" converts.
    if (!isDigit(*e)) return nullptr;
    while (isDigit(*++e)) {
    }
    p = e;
  }
  return p;
}

// Converts a plain token; fast_float and glibc both round correctly, so the bits agree.
inline bool convertPlain(const char* token, const char* tokenEnd, float* value) {
  if (*token == '+') ++token;  // fast_float takes '-' but not '+'
  const fast_float::from_chars_result r = fast_float::from_chars(token, tokenEnd, *value);
  return r.ec == std::errc() && r.ptr == tokenEnd;
}

// Reads the last `remaining` columns of a row starting at `from` with the C library's
// fscanf on an in-memory stream over a window of the text. When fscanf ran into the
// end of a window that is not the end of the text, the window was too small for this
// row and the read is repeated on a larger one; otherwise nothing past the window
// could have changed the result. Returns the values converted and moves *at.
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

}  // namespace

FileText readFileText(const char* path) {
  const FileText closed = {nullptr, nullptr, false};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return closed;
  struct stat st;
  // A folder opens for reading on Linux but is no file to read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return closed;
  }
  // Room for the expected size, the sentinel and one byte more, so that the read which
  // reports the end of the file has somewhere to go.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t used = 0;
  if (reserveFileBuffer(expected + 2, 0)) {
    // The file may change under us (a running simulation rewrites it): read until
    // read() says the end has come, growing the buffer if the file grew.
    for (;;) {
      if (used + 2 > fileBufferBytes && !reserveFileBuffer(2 * fileBufferBytes, used)) break;
      const ssize_t got = read(fd, fileBuffer + used, fileBufferBytes - 1 - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  if (fileBuffer == nullptr) {
    static char empty[1] = {'\0'};
    return {empty, empty, true};
  }
  fileBuffer[used] = '\0';
  return {fileBuffer, fileBuffer + used, true};
}

int scanRow(const char** at, const char* end, int columns, int keep, float* values) {
  if (columns < 1 || columns > kMaxColumns) return 0;
  const char* p = *at;
  for (int k = 0; k < columns; ++k) {
    while (isSpace(*p)) ++p;
    if (p == end) {
      *at = p;
      return k;
    }
    const char* token = p;
    const char* tokenEnd = plainTokenEnd(token);
    if (tokenEnd == nullptr || (k < keep && !convertPlain(token, tokenEnd, &values[k]))) {
      const int rest = keep > k ? keep - k : 0;
      return k + scanWithLibc(at, token, end, columns - k, rest, rest > 0 ? values + k : nullptr);
    }
    p = tokenEnd;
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
