// The children come from a small server process, forked once while the viewer is small:
// a fork copies the page tables of everything a process holds, which for a viewer with a
// million particles loaded costs more than the read. The server takes one request at a
// time over a socket (the work, the time limit, the request's bytes and the memory file
// for the result), forks a child for it, waits for its end with a deadline (a pipe whose
// far end closes when the child ends, so poll waits, never a sleep) and sends back the
// wait status. The server itself calls nothing but the system.
#include "data/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// Present in a sanitizer build: what it calls as it dies.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

constexpr int kWorkFailed = 3;       // the child's status when its work could not write its result
constexpr double kServerGrace = 10;  // seconds the server may take beyond a child's limit

// What the parent asks and the server answers; the request's bytes follow the ask.
struct Ask {
  std::uintptr_t work;
  double limitSeconds;
};
struct Answer {
  int started;  // 0: the child could not be forked (errno in status)
  int status;   // its wait status
  int stoppedForTime;
};

struct Server {
  pid_t pid = -1;
  int socket = -1;
  unsigned long long children = 0;
};
Server server;
std::mutex serverInUse;

bool fail(std::string* failure, const std::string& why) {
  *failure = why;
  return false;
}

std::string systemReason(const char* call, int error = errno) {
  return std::string(call) + ": " + std::strerror(error);
}

// Closes every descriptor from `from` on, but `keep`.
void closeAllBut(int from, int keep) {
  if (close_range(static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0) == 0 &&
      close_range(static_cast<unsigned>(keep + 1), UINT_MAX, 0) == 0)
    return;
  const long most = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = from; fd < most; ++fd)
    if (fd != keep) close(fd);
}

// The buffer the children write their results into: one memory file kept from read to
// read, mapped here, so that a result lands in pages already there instead of in fresh
// ones that the kernel must find and clear each time. It grows to the largest result.
// A result is its length (8 bytes), then its bytes. A buffer grown past kKeptBytes is
// let go after its result has been taken, so that one huge read does not hold its
// memory for the rest of the run (it goes at the next run).
constexpr std::size_t kLengthBytes = 8;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;
struct Shared {
  int fd = -1;
  unsigned char* map = nullptr;
  std::size_t mapped = 0;
};
Shared shared;
std::mutex bufferInUse;

// The child's side: quiet, no core file, first in line for the kernel's out-of-memory
// killer (a damaged size can make the library ask for gigabytes, and then the child
// should go, not the viewer), the work, then _exit.
[[noreturn]] void runChild(ChildWork work, const std::vector<unsigned char>& request, int result) {
  // A crash here is the parent's message, not the crash of a fuzzer around the parent:
  // its handlers, which would record the input as its own crash, are not the child's.
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
  for (const int deadly : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) signal(deadly, SIG_DFL);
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
  BlockReader r(request.data(), request.size());
  if (lseek(result, kLengthBytes, SEEK_SET) != static_cast<off_t>(kLengthBytes) || !work(r, result))
    _exit(kWorkFailed);
  const off_t end = lseek(result, 0, SEEK_CUR);
  const std::uint64_t length = end < 0 ? 0 : static_cast<std::uint64_t>(end) - kLengthBytes;
  _exit(end >= 0 && pwrite(result, &length, sizeof length, 0) == sizeof length ? 0 : kWorkFailed);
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
      return true;  // cannot wait on it: reap it, whatever became of it
    }
  }
}

// Receives one ask, its request and the result's memory file into `message`, which is
// kept from ask to ask: a fresh megabyte each time would, under AddressSanitizer's
// quarantine, grow the server by as much per read, and every fork copies its page tables.
// False when the parent has gone (or sent something that is no ask).
bool receiveAsk(int socket, std::vector<unsigned char>* message, Ask* ask,
                std::vector<unsigned char>* request, int* result) {
  iovec part = {message->data(), message->size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr m = {};
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  const cmsghdr* c = CMSG_FIRSTHDR(&m);
  if (got < static_cast<ssize_t>(sizeof(Ask)) || c == nullptr || c->cmsg_type != SCM_RIGHTS)
    return false;
  std::memcpy(result, CMSG_DATA(c), sizeof(int));
  std::memcpy(ask, message->data(), sizeof(Ask));
  request->assign(message->begin() + sizeof(Ask), message->begin() + got);
  return true;
}

// One child for one ask, waited for; the answer for the parent.
Answer serve(const Ask& ask, const std::vector<unsigned char>& request, int result) {
  Answer answer = {0, 0, 0};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    answer.status = errno;
    return answer;
  }
  const pid_t child = fork();
  if (child < 0) {
    answer.status = errno;
    close(ends[0]);
    close(ends[1]);
    return answer;
  }
  if (child == 0) {
    close(ends[0]);
    runChild(reinterpret_cast<ChildWork>(ask.work), request, result);
  }
  close(ends[1]);
  answer.started = 1;
  if (!childEnded(ends[0], ask.limitSeconds)) {
    kill(child, SIGKILL);
    answer.stoppedForTime = 1;
  }
  close(ends[0]);
  while (waitpid(child, &answer.status, 0) < 0 && errno == EINTR) {
  }
  return answer;
}

// The server: quiet, alone with its socket, gone with its parent, serving until the
// parent closes its end.
[[noreturn]] void runServer(int socket, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  const int quiet = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    if (quiet >= 0) dup2(quiet, fd);
  closeAllBut(3, socket);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  std::vector<unsigned char> message(sizeof(Ask) + (1 << 20));
  std::vector<unsigned char> request;
  for (;;) {
    Ask ask;
    int result = -1;
    if (!receiveAsk(socket, &message, &ask, &request, &result)) _exit(0);
    const Answer answer = serve(ask, request, result);
    close(result);
    if (send(socket, &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer) _exit(0);
  }
}

// The server's end: reaped, its socket closed; the next call starts another.
void dropServer() {
  if (server.socket >= 0) close(server.socket);
  if (server.pid > 0) {
    kill(server.pid, SIGKILL);
    while (waitpid(server.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  server.socket = -1;
  server.pid = -1;
}

bool startServerLocked(std::string* failure) {
  if (server.socket >= 0) return true;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return fail(failure, "could not start (" + systemReason("socketpair") + ")");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return fail(failure, "could not start (" + systemReason("fork") + ")");
  }
  if (pid == 0) runServer(ends[1], parent);
  close(ends[1]);
  server.pid = pid;
  server.socket = ends[0];
  return true;
}

// Sends one ask with its request and the result's memory file.
bool sendAsk(const Ask& ask, const std::string& request, int result) {
  std::vector<unsigned char> message(sizeof(Ask) + request.size());
  std::memcpy(message.data(), &ask, sizeof ask);
  std::memcpy(message.data() + sizeof ask, request.data(), request.size());
  iovec part = {message.data(), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr m = {};
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &result, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(server.socket, &m, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

// Waits for the server's answer, a little longer than it takes to stop a child.
bool receiveAnswer(double limitSeconds, Answer* answer) {
  pollfd p = {server.socket, POLLIN, 0};
  const double waitMs = (limitSeconds + kServerGrace) * 1000;
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(std::min(waitMs, 2e9)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  ssize_t got;
  do {
    got = recv(server.socket, answer, sizeof *answer, 0);
  } while (got < 0 && errno == EINTR);
  return got == sizeof *answer;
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

// The shared buffer's mapping, made again when a result has outgrown it; the result's
// bytes, or false when they cannot be told.
bool takeResult(const unsigned char** data, std::size_t* size) {
  struct stat written;
  if (fstat(shared.fd, &written) != 0 || written.st_size < static_cast<off_t>(kLengthBytes))
    return false;
  const std::size_t bytes = static_cast<std::size_t>(written.st_size);
  if (bytes > shared.mapped) {
    if (shared.map != nullptr) munmap(shared.map, shared.mapped);
    shared.mapped = 0;
    void* at = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, shared.fd, 0);
    if (at == MAP_FAILED) return false;
    shared.map = static_cast<unsigned char*>(at);
    shared.mapped = bytes;
  }
  std::uint64_t length = 0;
  std::memcpy(&length, shared.map, sizeof length);
  if (length > bytes - kLengthBytes) return false;
  *data = shared.map + kLengthBytes;
  *size = static_cast<std::size_t>(length);
  return true;
}

}  // namespace

void startChildServer() {
  const std::lock_guard<std::mutex> hold(serverInUse);
  std::string failure;
  startServerLocked(&failure);
}

unsigned long long childrenStarted() {
  const std::lock_guard<std::mutex> hold(serverInUse);
  return server.children;
}

pid_t childServerPid() {
  const std::lock_guard<std::mutex> hold(serverInUse);
  return server.pid;
}

bool runInChild(ChildWork work, const std::string& request, double limitSeconds, ChildBlock* block,
                std::string* failure, bool* stoppedForTime) {
  if (stoppedForTime != nullptr) *stoppedForTime = false;
  std::unique_lock<std::mutex> buffer(bufferInUse);
  const std::lock_guard<std::mutex> hold(serverInUse);
  if (shared.mapped > kKeptBytes) {
    munmap(shared.map, shared.mapped);
    close(shared.fd);
    shared = Shared();
  }
  if (shared.fd < 0) shared.fd = memfd_create("astrolume-child", MFD_CLOEXEC);
  if (shared.fd < 0) return fail(failure, "could not start (" + systemReason("memfd_create") + ")");
  const Ask ask = {reinterpret_cast<std::uintptr_t>(work), limitSeconds};
  Answer answer = {};
  // A server gone since the last call (killed from outside) is started again, once.
  bool answered = false;
  for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
    if (!startServerLocked(failure)) return false;
    answered = sendAsk(ask, request, shared.fd) && receiveAnswer(limitSeconds, &answer);
    if (!answered) dropServer();
  }
  if (!answered) return fail(failure, "could not start (the process that starts it has gone)");
  if (answer.started == 0)
    return fail(failure, "could not start (" + systemReason("fork", answer.status) + ")");
  ++server.children;
  if (answer.stoppedForTime != 0) {
    if (stoppedForTime != nullptr) *stoppedForTime = true;
    return fail(failure, "took more than " + secondsText(limitSeconds) + " s and was stopped");
  }
  const int status = answer.status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(failure, verdict(status));

  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!takeResult(&data, &size)) return fail(failure, "left a result that cannot be read");
  block->hold(std::move(buffer), data, size);
  return true;
}
