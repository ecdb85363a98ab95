// The forked child: a memory file for its result, a pipe whose far end closes when the
// child ends (so the parent waits on poll with a deadline, never on a sleep), and the
// child's end turned into a verdict from its wait status.
#include "data/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWorkFailed = 3;  // the child's status when its work could not write its result

bool fail(std::string* failure, const std::string& why) {
  *failure = why;
  return false;
}

std::string systemReason(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The child's side: quiet, no core file, first in line for the kernel's out-of-memory
// killer (a damaged size can make the library ask for gigabytes, and then the child
// should go, not the viewer), the work, then _exit without the parent's exit handlers
// or stdio flushes.
[[noreturn]] void runChild(const std::function<bool(int)>& work, int result) {
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, 2);
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const int killer = open("/proc/self/oom_score_adj", O_WRONLY);
  if (killer >= 0) {
    const char first[] = "1000";
    if (write(killer, first, sizeof first - 1) < 0) {
      // Not allowed here: the kernel's own choice stands.
    }
    close(killer);
  }
  _exit(work(result) ? 0 : kWorkFailed);
}

// Waits until the pipe's write end closes (the child has ended) or the deadline passes.
bool childEnded(int ended, double limitSeconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
  for (;;) {
    const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p = {ended, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::ceil(std::min(left, 1e9))));
    if (ready > 0) {
      char byte;
      // Only the end of the pipe counts; the child writes nothing to it.
      if (read(ended, &byte, 1) <= 0) return true;
    } else if (ready < 0 && errno != EINTR) {
      return true;  // cannot wait on it: reap it below, whatever became of it
    }
  }
}

std::string verdict(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "crashed (signal " + std::to_string(signal) + ": " + strsignal(signal) + ")";
  }
  if (WIFEXITED(status)) return "failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
  return "ended in an unknown way";
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

ChildBlock::~ChildBlock() { release(); }

void ChildBlock::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool ChildBlock::map(int fd, std::size_t size) {
  release();
  if (size == 0) return true;
  void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) return false;
  data_ = static_cast<unsigned char*>(at);
  size_ = size;
  return true;
}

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

bool runInChild(const std::function<bool(int fd)>& work, double limitSeconds, ChildBlock* block,
                std::string* failure) {
  Descriptor result;
  result.fd = memfd_create("astrolume-child", MFD_CLOEXEC);
  if (result.fd < 0) return fail(failure, "could not start (" + systemReason("memfd_create") + ")");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return fail(failure, "could not start (" + systemReason("pipe") + ")");
  Descriptor ended, ending;
  ended.fd = ends[0];
  ending.fd = ends[1];

  const pid_t child = fork();
  if (child < 0) return fail(failure, "could not start (" + systemReason("fork") + ")");
  if (child == 0) {
    close(ended.fd);
    runChild(work, result.fd);
  }
  close(ending.fd);
  ending.fd = -1;

  const bool inTime = childEnded(ended.fd, limitSeconds);
  if (!inTime) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(failure, "ended unseen (" + systemReason("waitpid") + ")");
  }
  if (!inTime)
    return fail(failure, "took more than " + secondsText(limitSeconds) + " s and was stopped");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(failure, verdict(status));

  struct stat written;
  if (fstat(result.fd, &written) != 0)
    return fail(failure, "left no result (" + systemReason("fstat") + ")");
  if (!block->map(result.fd, static_cast<std::size_t>(written.st_size)))
    return fail(failure, "left a result that cannot be mapped (" + systemReason("mmap") + ")");
  return true;
}
