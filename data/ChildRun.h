// Work run in a child process, for calls into a library that a damaged input can crash
// or hang: the child writes its result into a memory file, the parent maps it once the
// child has ended whole, and a child that dies, fails or overruns its time is a message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "data/Block.h"

// The bytes a child wrote, in pages shared with the children, and the arrays it placed
// ahead of them. While a block, or an array viewed from it, lives it holds those pages:
// later children are given others.
class ChildBlock {
 public:
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The placed arrays and the hold on their pages, for a BlockReader of data().
  const PlacedPages* pages() const { return &pages_; }
  void hold(PlacedPages pages, const unsigned char* data, std::size_t size) {
    pages_ = std::move(pages);
    data_ = data;
    size_ = size;
  }

 private:
  PlacedPages pages_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// What a child runs: it takes its request from the block and writes its result to fd;
// false when it could not write it.
using ChildWork = bool (*)(BlockReader& request, int fd);

// In a child's work, before it writes to fd: room for `bytes` bytes (at a multiple of 64)
// in the pages the parent will read, where the work can make an array in its final place
// (a BlockWriter given childPlacedPages() then writes only its place). Null outside a
// child, after the work has written to fd, or when the pages cannot grow.
void* placeInChild(std::size_t bytes);
const PlacedPages* childPlacedPages();

// Starts the process that forks the children, if it is not running: a fork of this
// process as it is now, so call it while this process is small (the viewer does at its
// first read); a child forked from a big process costs the copy of its page tables.
// runInChild starts it when needed. Given prepare, the server runs it once as it starts,
// so that each child begins from what it made (a library set up, its calls bound); a
// server already running without it is left as it is.
void startChildServer(void (*prepare)() = nullptr);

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
