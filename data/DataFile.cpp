// The one open of the data files.
#include "data/DataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int openDataFile(const char* path, struct stat* info) {
  // O_NONBLOCK: the open of a FIFO would otherwise wait for a writer, for ever, and some
  // devices block in it too. The type is checked on what was opened, not on the name.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // A folder opens for reading on Linux, a FIFO or a device too, but none is a data file.
  // (On the regular file that is left, O_NONBLOCK changes nothing.)
  struct stat st;
  int why = 0;
  if (fstat(fd, &st) != 0)
    why = errno;
  else if (S_ISDIR(st.st_mode))
    why = EISDIR;
  else if (!S_ISREG(st.st_mode))
    why = ENODEV;
  if (why != 0) {
    close(fd);
    errno = why;
    return -1;
  }
  if (info != nullptr) *info = st;
  return fd;
}
