// The batch read, built once per instruction set. A kernel classifies 64 bytes of text at
// a time into one bit a byte per character class, checks every rule of a plain row that
// looks only at a byte and its neighbours on those words, lists the commas and row starts
// of a region (and the row ends, for rows of three values), and converts the kept values
// of the rows it lists. The kernels are chosen from one table, which the tests iterate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scan {

constexpr int kRegionWords = 128;  // text classified per call: 8 KB
constexpr int kRegionBytes = 64 * kRegionWords;
constexpr uint16_t kNoPosition = 0xFFFF;

// Character classes of 64 bytes of text, bit i for byte i.
struct ByteClasses {
  uint64_t digit, sign, dot, e, comma, space;
};

// Room past the most entries a list can hold, for the listings' unconditional writes.
constexpr int kListSlack = 64;

// What one call finds in its region: positions are offsets from the region's start.
struct RegionMarks {
  // Every comma, then kNoPosition; room for a comma at every byte.
  uint16_t commas[kRegionBytes + kListSlack];
  // Row starts (a value's first byte that follows no comma) and row ends (the byte after a
  // row's last value; listed for rows of three values only), each followed by kNoPosition.
  uint16_t starts[kRegionBytes / 2 + kListSlack];
  uint16_t ends[kRegionBytes / 2 + kListSlack];
  uint64_t dot[kRegionWords + 1];  // the dot and 'e' classes, for the conversions
  uint64_t e[kRegionWords + 1];
  int commaCount, startCount, endCount;
  unsigned firstFault;  // offset of the first byte no plain row may hold (or past the region)
};

// Reads up to maxRows plain rows of `columns` (7 or 3) values from *at, as scanPlainRows
// (data/RowScanner.h) describes.
using ReadRows = int (*)(const char** at, const char* end, int columns, int maxRows, float* values);

// The line feeds in a block of text, for the line counts of a run's files.
using CountLineFeeds = std::size_t (*)(const char* data, std::size_t size);

struct Kernel {
  const char* name;        // the instruction set it is built for
  std::string (*lacks)();  // the sets of its build this processor lacks ("AVX-512 VBMI2, ...")
  ReadRows readRows;       // the batch read built with it
  CountLineFeeds countLineFeeds;  // the line-feed count built with it
};

// The table: every kernel built in, plainest first.
std::size_t kernelCount();
const Kernel& kernelAt(std::size_t index);

// Why `kernel` is not run here ("this processor lacks AVX-512 VBMI2"); empty when it runs.
// For testing the paths of a processor without some kernel, ASTROLUME_TEST_ABSENT_KERNELS
// (kernel names, comma-separated) makes the table treat the kernels it names as absent.
const std::string& whyNotRun(const Kernel& kernel);
inline bool runsHere(const Kernel& kernel) { return whyNotRun(kernel).empty(); }

// The environment setting that picks a kernel by name, so that any kernel of the table
// can be measured and tested on a processor that has a wider one.
constexpr const char* kKernelVariable = "ASTROLUME_KERNEL";

// The kernel a value of that setting picks: the widest that runs when value is null or
// empty; null, with *problem saying why, when it names none of the table or one this
// processor lacks.
const Kernel* kernelNamed(const char* value, std::string* problem);

// The kernel the batch read uses: the one the setting picks, else the last in the table
// that this processor runs, unless useKernel chose another. The setting is read once.
const Kernel& activeKernel();
// Null when the setting is unset or usable; else the line that says why it is not.
const char* kernelSettingProblem();
// For tests and benchmarks: makes `kernel` the active one; it must be one that runs.
// Null goes back to the default.
void useKernel(const Kernel* kernel);

// The kernels' entry points, one file each.
int readRowsScalar(const char** at, const char* end, int columns, int maxRows, float* values);
std::size_t countLineFeedsScalar(const char* data, std::size_t size);
#if defined(__x86_64__)
int readRowsSse2(const char** at, const char* end, int columns, int maxRows, float* values);
int readRowsAvx2(const char** at, const char* end, int columns, int maxRows, float* values);
int readRowsAvx512(const char** at, const char* end, int columns, int maxRows, float* values);
std::size_t countLineFeedsSse2(const char* data, std::size_t size);
std::size_t countLineFeedsAvx2(const char* data, std::size_t size);
std::size_t countLineFeedsAvx512(const char* data, std::size_t size);
#endif

}  // namespace scan
