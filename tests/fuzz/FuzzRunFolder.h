// Shared by the loader fuzz targets: a temporary run folder for the whole run, quiet
// standard output, and writing one input as a file of that folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ViewerState.h"
#include "support/TempFolder.h"

// Makes the folder once, points dataFolder at it and sends the loaders' messages to
// /dev/null (libFuzzer reports on standard error).
inline const std::string& fuzzRunFolder() {
  // Under TMPDIR when set, so that scripts/fuzz can sweep up after the runs.
  static const TempFolder temp(
      "fuzz", std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  static const std::string folder = [] {
    if (!temp.made()) std::abort();
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    close(quiet);
    return temp.path();
  }();
  resetViewerState();
  std::snprintf(dataFolder, sizeof dataFolder, "%s", folder.c_str());
  return folder;
}

inline std::string writeRunFile(const char* name, const uint8_t* data, size_t size) {
  const std::string path = fuzzRunFolder() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// Reports a broken check with the input's first bytes and stops the run.
[[noreturn]] inline void fuzzFailure(const char* what, const std::string& detail) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, detail.c_str());
  std::abort();
}
