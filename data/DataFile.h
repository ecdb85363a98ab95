// Opening a data file: for reading, never blocking, and only when it is a regular file.
// The file buffer, the line counter and every reader open their files through it.
#pragma once

#include <sys/stat.h>

// Opens a data file for reading without ever blocking: a file descriptor, or -1 (errno
// saying why; EISDIR or ENODEV when the path is a folder, a FIFO or a device, anything but
// a regular file). Fills *info when given.
int openDataFile(const char* path, struct stat* info = nullptr);
