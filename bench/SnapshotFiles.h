// Snapshot files for the load benchmarks: seven values a row (position, velocity, mass)
// in the number formats that simulation codes write, in a temporary run folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "tools/sim/InitialConditions.h"
#include "tools/sim/RunWriter.h"

// A temporary folder that lives until the benchmark program ends, then goes with all
// the files written into it.
inline const std::string& benchFolder() {
  static const TempFolder folder("bench");
  if (!folder.made()) std::abort();
  return folder.path();
}

// How the page cache holds a file depends on how it was written: in the pieces of each
// write() where they are large, in single pages otherwise. read() and mapping cost about
// twice as much for a file held page by page.
constexpr std::size_t kWholeSnapshotWrites = 1 << 20;  // as astrolume-sim or a copy writes
constexpr std::size_t kLineBufferedWrites = 4096;      // stdio's default buffer, row by row

// Number formats of the files people load: printf formats as C, Fortran and NumPy codes
// write them, and astrolume-sim's own shortest floats.
enum class RowFormat { Sim, E6, E18, F, G, G17 };
struct RowFormatInfo {
  RowFormat format;
  const char* name;    // benchmark label
  const char* printf;  // one value's printf format; null for astrolume-sim's writer
};
constexpr RowFormatInfo kRowFormats[] = {
    {RowFormat::Sim, "astrolume-sim", nullptr},  // shortest float that reads back the same
    {RowFormat::E6, "%.6e", "%.6e"},             // printf's %e, many C and Fortran codes
    {RowFormat::E18, "%.18e", "%.18e"},          // NumPy savetxt's default
    {RowFormat::F, "%f", "%f"},
    {RowFormat::G, "%g", "%g"},
    {RowFormat::G17, "%.17g", "%.17g"},  // 17 significant digits, a double written in full
};

// Writes `rows` particle rows to `path` in `format`, write() by write() of `pieceBytes`;
// returns its size in bytes. The sim format is a real astrolume-sim Plummer sphere.
inline long writeSnapshotFile(const std::string& path, int rows, std::size_t pieceBytes,
                              RowFormat format) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return 0;
  // glibc takes the size of setvbuf only together with a buffer.
  std::vector<char> buffer(pieceBytes);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  if (format == RowFormat::Sim) {
    const std::string text = snapshotText(makeScene(Scene::plummer, rows, 12345));
    std::fwrite(text.data(), 1, text.size(), file);
  } else {
    const char* one = nullptr;
    for (const RowFormatInfo& info : kRowFormats)
      if (info.format == format) one = info.printf;
    std::string row;
    for (int c = 0; c < 7; ++c) row += (c > 0 ? "," : "") + std::string(one);
    row += "\n";
    std::mt19937 rng(12345);
    std::normal_distribution<double> position(0.0, 3.0);
    std::normal_distribution<double> velocity(0.0, 0.5);
    std::uniform_real_distribution<double> mass(0.5, 2.0);
    for (int i = 0; i < rows; ++i) {
      std::fprintf(file, row.c_str(), position(rng), position(rng), position(rng), velocity(rng),
                   velocity(rng), velocity(rng), mass(rng));
    }
  }
  const long bytes = std::ftell(file);
  std::fclose(file);
  return bytes;
}

// The "%.6e" rows of the other load and count benchmarks.
inline long writeSnapshotFile(const std::string& path, int rows,
                              std::size_t pieceBytes = kWholeSnapshotWrites) {
  return writeSnapshotFile(path, rows, pieceBytes, RowFormat::E6);
}
