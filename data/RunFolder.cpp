// Run-folder scan: path building, the line count of the initial conditions and the
// count of consecutive iteration files.
#include "data/RunFolder.h"

#include "data/FileBuffer.h"
#include "data/scan/Kernels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;  // bytes per read() while counting lines
constexpr std::size_t kCutPathLength = 127;  // characters; a 128-byte buffer holds them

// "<folder>/<name>", the name formatted, cut at 127 characters when the run asks for it.
__attribute__((format(printf, 2, 3))) DataPath formatPath(const RunFiles& run,
                                                          const char* nameFormat, ...) {
  char name[64];  // the longest name is "iteration_-2147483648.csv"
  va_list args;
  va_start(args, nameFormat);
  std::vsnprintf(name, sizeof name, nameFormat, args);
  va_end(args);
  const std::string path = run.folder + "/" + name;
  return DataPath(run.cutPaths ? path.substr(0, kCutPathLength) : path);
}

std::size_t countBlockNewlines(const char* data, std::size_t size) {
  return scan::activeKernel().countLineFeeds(data, size);
}

}  // namespace

DataPath initialConditionsPath(const RunFiles& run) {
  return formatPath(run, "initial_conditions.csv");
}

DataPath iterationPath(const RunFiles& run, int iteration) {
  return formatPath(run, "iteration_%i.csv", iteration);
}

DataPath energyPath(const RunFiles& run) { return formatPath(run, "energy_diagnostics.csv"); }

DataPath snapshotPath(const RunFiles& run, int iteration) {
  return iteration == 1 ? initialConditionsPath(run) : iterationPath(run, iteration);
}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the file block by block; false when it cannot be opened or is not a file.
bool tallyLines(const char* path, LineTally* tally) {
  const int fd = openDataFile(path);
  if (fd < 0) return false;
  char* const block = reserveFileBuffer(kReadBlock);
  if (block == nullptr) {
    close(fd);
    return false;
  }
  for (;;) {
    const ssize_t got = read(fd, block, kReadBlock);
    if (got <= 0) break;
    tallyBlock(block, static_cast<std::size_t>(got), tally);
  }
  close(fd);
  return true;
}

}  // namespace

void tallyBlock(const char* data, std::size_t size, LineTally* tally) {
  tally->lineFeeds += static_cast<long long>(countBlockNewlines(data, size));
  // Only the white space at the block's end is walked, so this costs next to nothing.
  long long blankLineFeeds = 0;
  std::size_t i = size;
  while (i > 0 && isBlank(data[i - 1])) blankLineFeeds += data[--i] == '\n' ? 1 : 0;
  if (i > 0) {
    tally->hasText = true;
    tally->trailingLineFeeds = blankLineFeeds;
  } else {
    tally->trailingLineFeeds += blankLineFeeds;
  }
}

long long tallyRows(const LineTally& tally) {
  // The line holding the last text counts with or without its line feed; the blank
  // lines after it are no rows.
  return tally.hasText ? tally.lineFeeds - tally.trailingLineFeeds + 1 : 0;
}

long long countLineFeeds(const char* path) {
  LineTally tally;
  return tallyLines(path, &tally) ? tally.lineFeeds : -1;
}

long long countRows(const char* path) {
  LineTally tally;
  return tallyLines(path, &tally) ? tallyRows(tally) : -1;
}

int particlesOfRows(long long rows) { return rows > INT_MAX ? INT_MAX : static_cast<int>(rows); }

int countIterationFiles(const RunFiles& run) {
  int n = 1;
  struct stat st;
  for (;;) {
    const DataPath path = iterationPath(run, n);
    if (stat(path.text, &st) != 0) break;
    ++n;
  }
  return n - 1;
}
