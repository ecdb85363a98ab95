// Work run in a forked child process, for calls into a library that a damaged input can
// crash or hang: the child writes its result into a memory file, the parent maps it once
// the child has ended whole, and a child that dies, fails or overruns its time is a message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The bytes a child wrote, mapped read-only in the parent while this lives.
class ChildBlock {
 public:
  ChildBlock() = default;
  ~ChildBlock();
  ChildBlock(const ChildBlock&) = delete;
  ChildBlock& operator=(const ChildBlock&) = delete;
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Maps the first `size` bytes of fd; false when it cannot.
  bool map(int fd, std::size_t size);

 private:
  void release();
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Runs work(fd) in a forked child with standard error sent to /dev/null and no core dump;
// work writes its result to fd and says whether it could. The child ends with _exit, so
// nothing of the parent's (stdio buffers, atexit handlers) runs twice. True with *block
// holding what it wrote when the child returned true in time; false with *failure saying
// what became of it ("crashed (signal 11: ...)", "failed (status 1)", "took more than
// 5 s and was stopped", "could not start (...)"). A child past limitSeconds is killed.
// Between the fork and _exit the child must touch nothing another thread may hold.
bool runInChild(const std::function<bool(int fd)>& work, double limitSeconds, ChildBlock* block,
                std::string* failure);

// Writes all `size` bytes to fd, going on after short writes; false when it cannot.
bool writeWhole(int fd, const void* data, std::size_t size);
