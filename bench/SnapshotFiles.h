// Snapshot files for the load benchmarks: rows as a simulation writes them, seven
// "%.6e" values (position, velocity, mass), in a temporary run folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// A temporary folder that lives until the benchmark program ends, then goes with all
// the files written into it.
inline const std::string& benchFolder() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/astrolume-bench-XXXXXX";
      if (mkdtemp(pattern) == nullptr) std::abort();
      path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
  };
  static const Folder folder;
  return folder.path;
}

// How the page cache holds a file depends on how it was written: in the pieces of each
// write() where they are large, in single pages otherwise. read() and mapping cost about
// twice as much for a file held page by page.
constexpr std::size_t kWholeSnapshotWrites = 1 << 20;  // as astrolume-sim or a copy writes
constexpr std::size_t kLineBufferedWrites = 4096;      // stdio's default buffer, row by row

// Writes `rows` particle rows to `path`, write() by write() of `pieceBytes`; returns its
// size in bytes.
inline long writeSnapshotFile(const std::string& path, int rows,
                              std::size_t pieceBytes = kWholeSnapshotWrites) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return 0;
  // glibc takes the size of setvbuf only together with a buffer.
  std::vector<char> buffer(pieceBytes);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  std::mt19937 rng(12345);
  std::normal_distribution<double> position(0.0, 3.0);
  std::normal_distribution<double> velocity(0.0, 0.5);
  std::uniform_real_distribution<double> mass(0.5, 2.0);
  for (int i = 0; i < rows; ++i) {
    std::fprintf(file, "%.6e,%.6e,%.6e,%.6e,%.6e,%.6e,%.6e\n", position(rng), position(rng),
                 position(rng), velocity(rng), velocity(rng), velocity(rng), mass(rng));
  }
  const long bytes = std::ftell(file);
  std::fclose(file);
  return bytes;
}
