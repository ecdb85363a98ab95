// The one read buffer of the data files: page-aligned, grown to the largest need and
// reused, so that reading a snapshot every frame allocates nothing. The whole-file read,
// the snapshot loader's blocks and the line counter all read into it, one at a time.
#pragma once

#include <cstddef>

constexpr std::size_t kPageBytes = 4096;

inline std::size_t roundUpToPage(std::size_t bytes) {
  return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// A page-aligned read buffer that grows to the largest need and is then reused.
struct ReadBuffer {
  char* data = nullptr;
  std::size_t bytes = 0;
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();
};

// Makes *b at least `bytes` long, keeping its first `keep` bytes, and returns its data:
// it may have moved. Null when memory ran out; *b is then left as it was.
char* reserveReadBuffer(ReadBuffer* b, std::size_t bytes, std::size_t keep = 0);

// The shared buffer of the data files, which reserveFileBuffer grows.
ReadBuffer& sharedFileBuffer();

// The buffer; null before its first use.
char* fileBuffer();

// Makes the buffer at least `bytes` long, keeping its first `keep` bytes, and returns it:
// it may have moved. Null when memory ran out; the old buffer is then left as it was.
char* reserveFileBuffer(std::size_t bytes, std::size_t keep = 0);

// A whole file read into a buffer. The text stays valid until that buffer's next use.
struct FileText {
  const char* begin;  // first byte of the file
  const char* end;    // one past the last byte; *end is always a NUL sentinel
  bool opened;        // false when the path could not be opened or is a folder
};

// Reads the whole file, however it grows while being read, into *buffer: the shared buffer
// unless given one. A thread other than the frame's passes a buffer of its own.
FileText readFileText(const char* path, ReadBuffer* buffer = nullptr);
