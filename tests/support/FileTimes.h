// File time stamps for tests of what the viewer keeps between frames: set a file's
// modification time into the past, or to another file's, as a copy that keeps times does.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

constexpr std::int64_t kNsPerSecond = 1000000000;

inline std::int64_t wallClockNowNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// The file's modification time, ns since the epoch; -1 if it has none.
inline std::int64_t modifiedNs(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
}

// Sets the file's access and modification times; its status change time becomes now.
inline bool setModifiedNs(const std::string& path, std::int64_t ns) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
