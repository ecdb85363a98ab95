// The floor of any snapshot load: the whole file read into a reused page-aligned buffer
// and its line feeds found with memchr.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct WholeFileBuffer {
  explicit WholeFileBuffer(long fileBytes)
      : capacity((static_cast<size_t>(fileBytes) + 2 + 4095) / 4096 * 4096),
        data(static_cast<char*>(std::aligned_alloc(4096, capacity))) {}
  ~WholeFileBuffer() { std::free(data); }
  WholeFileBuffer(const WholeFileBuffer&) = delete;
  WholeFileBuffer& operator=(const WholeFileBuffer&) = delete;
  size_t capacity;
  char* data;
};

inline void readMemchr(const std::string& path, WholeFileBuffer& buffer) {
  const int fd = open(path.c_str(), O_RDONLY);
  size_t used = 0;
  ssize_t got;
  while ((got = read(fd, buffer.data + used, buffer.capacity - used)) > 0) used += got;
  close(fd);
  long lines = 0;
  for (const char* at = buffer.data;
       (at = static_cast<const char*>(std::memchr(at, '\n', buffer.data + used - at))) != nullptr;
       ++at)
    ++lines;
  benchmark::DoNotOptimize(lines);
}
