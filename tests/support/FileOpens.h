// Opens of a file by any process, as the kernel's inotify reports them: a test sees from
// outside that the viewer has looked into a file, without a hook in the viewer.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

class FileOpens {
 public:
  explicit FileOpens(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too: the kernel merges like events that follow one another
    // unread, and an open, a close and an open again are then three.
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileOpens() {
    if (fd_ >= 0) close(fd_);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The opens since the watch began: the events that have come are read first.
  int count() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = fd_ >= 0 ? read(fd_, events, sizeof events) : -1;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_ = -1;
  int opens_ = 0;
};
