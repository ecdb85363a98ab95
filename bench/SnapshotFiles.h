// Snapshot files for the load benchmarks: rows as a simulation writes them, seven
// "%.6e" values (position, velocity, mass), in a temporary run folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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

// Writes `rows` particle rows to `path` once; returns its size in bytes.
inline long writeSnapshotFile(const std::string& path, int rows) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return 0;
  // Written in 1 MB pieces, as a simulation that writes a whole snapshot at once (such as
  // astrolume-sim) or a copy leaves it. Files written 4 KB at a time sit in the page cache
  // in small pieces, and read() of them is then about 2.5 times slower here for every reader.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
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
