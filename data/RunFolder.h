// The run folder: file paths, the line counts that size a run and the count of its
// iteration files. Everything here takes the folder as an argument and prints nothing.
#pragma once

#include "data/DataFile.h"  // the run's files are opened with openDataFile

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A path inside the run folder. Cut at 127 characters when the folder asks for it (the
// default folder's 128-byte buffer); otherwise it keeps its whole length.
class DataPath {
 public:
  explicit DataPath(std::string path) : path_(std::move(path)), text(path_.c_str()) {}
  DataPath(const DataPath& other) : DataPath(other.path_) {}
  DataPath& operator=(const DataPath& other) {
    path_ = other.path_;
    text = path_.c_str();
    return *this;
  }

 private:
  std::string path_;

 public:
  const char* text;  // NUL-terminated; lives as long as the object
};

// Where a run's files lie.
struct RunFiles {
  std::string folder;     // without trailing '/'
  bool cutPaths = false;  // every path is cut at 127 characters, as a 128-byte buffer holds
};

DataPath initialConditionsPath(const RunFiles& run);         // "<folder>/initial_conditions.csv"
DataPath iterationPath(const RunFiles& run, int iteration);  // "<folder>/iteration_<n>.csv"
DataPath energyPath(const RunFiles& run);                    // "<folder>/energy_diagnostics.csv"
// The initial conditions for iteration 1, the iteration file otherwise.
DataPath snapshotPath(const RunFiles& run, int iteration);

// Line feeds in a file opened for reading, counted by the row scanner's active kernel
// (data/scan/Kernels.h); -1 when it cannot be opened or is not a file.
long long countLineFeeds(const char* path);
// What a pass over a file finds: every line feed, and those after its last byte that
// is not white space.
struct LineTally {
  long long lineFeeds = 0;
  long long trailingLineFeeds = 0;
  bool hasText = false;  // some byte is not white space
};
// Adds the next block of a file to its tally.
void tallyBlock(const char* data, std::size_t size, LineTally* tally);
// The rows of a tallied file, as countRows counts them.
long long tallyRows(const LineTally& tally);

// Rows of a file: its lines up to the last one that holds more than white space, that
// one counted whether or not a line feed ends it. -1 as countLineFeeds.
long long countRows(const char* path);

// Particles in a file of `rows` rows (countRows): the int-indexed state holds at most
// INT_MAX, and a file of more is no run.
int particlesOfRows(long long rows);

// Iteration files 1..N that exist without a gap.
int countIterationFiles(const RunFiles& run);
