// Run-folder scan: path building, the line count of the initial conditions and the
// count of consecutive iteration files.
#include "data/RunFolder.h"

#include "data/FileBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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

// Line feeds in a block, 16 bytes a step: each compare gives -1 per line feed, summed
// in byte lanes and folded into the total before a lane can overflow.
std::size_t countNewlines(const char* data, std::size_t size) {
  std::size_t lines = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  while (i + 16 <= size) {
    __m128i lanes = _mm_setzero_si128();
    const std::size_t stop = std::min(size - 15, i + 255 * 16);
    for (; i < stop; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    lines += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  return lines;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ASTROLUME_COUNT_AVX2 1
// The same count 32 bytes a step, on processors that have AVX2.
__attribute__((target("avx2"))) std::size_t countNewlinesAvx2(const char* data, std::size_t size) {
  std::size_t lines = 0;
  std::size_t i = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  while (i + 32 <= size) {
    __m256i lanes = _mm256_setzero_si256();
    const std::size_t stop = std::min(size - 31, i + 255 * 32);
    for (; i < stop; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(bytes, newline));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    lines += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
  }
  return lines + countNewlines(data + i, size - i);
}
#endif

#if defined(ASTROLUME_COUNT_AVX2)
bool processorHasAvx2() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2;
}
#endif

std::size_t countBlockNewlines(const char* data, std::size_t size) {
#if defined(ASTROLUME_COUNT_AVX2)
  if (processorHasAvx2()) return countNewlinesAvx2(data, size);
#endif
  return countNewlines(data, size);
}

}  // namespace

std::vector<LineFeedCounter> lineFeedCounters() {
  std::vector<LineFeedCounter> counters = {{"16 bytes a step", true, countNewlines}};
#if defined(ASTROLUME_COUNT_AVX2)
  counters.push_back({"32 bytes a step (AVX2)", processorHasAvx2(), countNewlinesAvx2});
#endif
  return counters;
}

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
