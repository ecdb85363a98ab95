// Writing a block through a descriptor.
#include "data/Block.h"

#include <unistd.h>

#include <cerrno>

// An interrupted write is retried from the same byte; a return of 0 counts as failure, so the loop
// cannot spin. After false, the descriptor may already hold a leading part of the data.
bool writeWhole(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = write(fd, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}
