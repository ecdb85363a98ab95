// The shared page-aligned read buffer and the whole-file read.
#include "data/FileBuffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/DataFile.h"

namespace {

// Made once and never destroyed: it serves readers up to the process's last moment.
ReadBuffer& shared = *new ReadBuffer;

}  // namespace

ReadBuffer::~ReadBuffer() { std::free(data); }

char* reserveReadBuffer(ReadBuffer* b, std::size_t bytes, std::size_t keep) {
  if (bytes <= b->bytes) return b->data;
  const std::size_t size = roundUpToPage(bytes);
  // Page-aligned: read() into an unaligned buffer costs markedly more.
  char* grown = static_cast<char*>(std::aligned_alloc(kPageBytes, size));
  if (grown == nullptr) return nullptr;
  if (keep > 0) std::memcpy(grown, b->data, keep < b->bytes ? keep : b->bytes);
  std::free(b->data);
  b->data = grown;
  b->bytes = size;
  return b->data;
}

ReadBuffer& sharedFileBuffer() { return shared; }

char* fileBuffer() { return shared.data; }

char* reserveFileBuffer(std::size_t bytes, std::size_t keep) {
  return reserveReadBuffer(&shared, bytes, keep);
}

FileText readFileText(const char* path, ReadBuffer* buffer) {
  ReadBuffer& b = buffer != nullptr ? *buffer : shared;
  struct stat st;
  const int fd = openDataFile(path, &st);
  if (fd < 0) return {nullptr, nullptr, false};
  // Room for the expected size, the sentinel and one byte more, so that the read which
  // reports the end of the file has somewhere to go.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t used = 0;
  if (reserveReadBuffer(&b, expected + 2) != nullptr) {
    // The file may change while it is read (a running simulation rewrites it): read
    // until read() reports the end, growing the buffer if the file grew.
    for (;;) {
      if (used + 2 > b.bytes && reserveReadBuffer(&b, 2 * b.bytes, used) == nullptr) break;
      const ssize_t got = read(fd, b.data + used, b.bytes - 1 - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  if (b.data == nullptr) {
    static char empty[1] = {'\0'};
    return {empty, empty, true};
  }
  b.data[used] = '\0';
  return {b.data, b.data + used, true};
}
