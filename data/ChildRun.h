// Work run in a child process, for calls into a library that a damaged input can crash
// or hang: the child writes its result into a memory file, the parent maps it once the
// child has ended whole, and a child that dies, fails or overruns its time is a message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "data/Block.h"

// The bytes a child wrote, in a buffer shared with the children. While a block lives it
// holds the buffer: the next runInChild waits for it, so keep one block at a time.
class ChildBlock {
 public:
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  void hold(std::unique_lock<std::mutex> buffer, const unsigned char* data, std::size_t size) {
    buffer_ = std::move(buffer);
    data_ = data;
    size_ = size;
  }

 private:
  std::unique_lock<std::mutex> buffer_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// What a child runs: it takes its request from the block and writes its result to fd;
// false when it could not write it.
using ChildWork = bool (*)(BlockReader& request, int fd);

// Starts the process that forks the children, if it is not running: a fork of this
// process as it is now, so call it while this process is small (the viewer does at its
// first read); a child forked from a big process costs the copy of its page tables.
// runInChild starts it when needed.
void startChildServer();

// Runs work(request, fd) in a child with standard error sent to /dev/null, no core dump
// and first in line for the out-of-memory killer. The child ends with _exit, so nothing
// of the parent's runs twice. True with *block holding what it wrote when work returned
// true in time; false with *failure saying what became of it ("crashed (signal 11:
// ...)", "failed (status 1)", "took more than 5 s and was stopped", "could not start
// (...)"), and *stoppedForTime, when given, whether it was killed for its time. One call
// at a time from any thread; the calls queue.
bool runInChild(ChildWork work, const std::string& request, double limitSeconds, ChildBlock* block,
                std::string* failure, bool* stoppedForTime = nullptr);

// How many children have been started for this process (the tests see from it whether a
// read ran), and the process that starts them (-1 before the first).
unsigned long long childrenStarted();
pid_t childServerPid();
