// The children come from a small server process, forked once while the viewer is small:
// a fork copies the page tables of everything a process holds, which for a viewer with a
// million particles loaded costs more than the read. The server takes one request at a
// time over a socket (the work, the time limit, the request's bytes and the memory file
// for the result), forks a child for it, waits for its end with a deadline (a pipe whose
// far end closes when the child ends, so poll waits, never a sleep) and sends back the
// wait status. The server itself calls nothing but the system, and what it is given to
// prepare the children with.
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
#include <memory>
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

// The pages the children write their results into: memory files kept from read to read
// and mapped here, so that a result lands in pages already there (in both processes)
// instead of in fresh ones that the kernel must find and clear each time, and is used
// here where it lies. A file starts with its header (where the block is and how long),
// then the arrays the child placed, then the block. A file is given to a child only
// while nothing here views its pages; files grown past kKeptBytes, and free ones beyond
// kFreeKept, are let go before the next read, so that one huge read does not hold its
// memory for the rest of the run. A file cannot shrink (it is sealed so): a child cannot
// take pages from under this process's mapping.
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;
constexpr std::size_t kFreeKept = 2;

// One mapping of a file here; unmapped once neither its file nor a view holds it.
struct Mapping {
  unsigned char* at = nullptr;
  std::size_t bytes = 0;
  Mapping(unsigned char* a, std::size_t n) : at(a), bytes(n) {}
  ~Mapping() { munmap(at, bytes); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
};
struct PageFile {
  int fd = -1;
  std::shared_ptr<Mapping> mapping;
  bool free() const { return mapping == nullptr || mapping.use_count() == 1; }
  std::size_t bytes() const { return mapping == nullptr ? 0 : mapping->bytes; }
};
std::vector<PageFile> pageFiles;  // under serverInUse

void closePageFile(PageFile& f) {
  f.mapping.reset();
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}

// A file no view holds, made when there is none; lets go of those it need not keep.
PageFile* freePageFile(std::string* failure) {
  std::size_t freeSeen = 0;
  for (std::size_t k = pageFiles.size(); k-- > 0;) {
    PageFile& f = pageFiles[k];
    if (!f.free()) continue;
    if (f.bytes() > kKeptBytes || ++freeSeen > kFreeKept) {
      closePageFile(f);
      pageFiles.erase(pageFiles.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (PageFile& f : pageFiles)
    if (f.free()) return &f;
  PageFile made;
  made.fd = memfd_create("astrolume-child", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made.fd < 0) {
    *failure = "could not start (" + systemReason("memfd_create") + ")";
    return nullptr;
  }
  fcntl(made.fd, F_ADD_SEALS, F_SEAL_SHRINK);
  pageFiles.push_back(std::move(made));
  return &pageFiles.back();
}

// The child's side of its pages: mapped on the first placement, as far as the memory
// file may ever grow (a mapping past the file's end costs nothing until it is touched).
constexpr std::size_t kChildReach = std::size_t{1} << 40;
struct ChildPages {
  int fd = -1;
  unsigned char* map = nullptr;
  std::size_t reach = 0;
  std::size_t fileBytes = 0;
  bool written = false;  // the work has written to fd: no more placements
  PlacedPages placed;
};
ChildPages* childPages = nullptr;  // set in a child only

bool growChildFile(ChildPages& c, std::size_t bytes) {
  if (bytes <= c.fileBytes) return true;
  constexpr std::size_t kStep = std::size_t{2} << 20;
  const std::size_t grown = (bytes + kStep - 1) / kStep * kStep;
  if ((c.map != nullptr && grown > c.reach) || ftruncate(c.fd, static_cast<off_t>(grown)) != 0)
    return false;
  c.fileBytes = grown;
  return true;
}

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
  ChildPages pages;
  pages.fd = result;
  struct stat held;
  pages.fileBytes = fstat(result, &held) == 0 ? static_cast<std::size_t>(held.st_size) : 0;
  pages.placed.begin = pages.placed.end = kHeaderBytes;
  childPages = &pages;
  // The header's room, even when the work writes nothing after it.
  if (!growChildFile(pages, kHeaderBytes)) _exit(kWorkFailed);
  BlockReader r(request.data(), request.size());
  if (lseek(result, kHeaderBytes, SEEK_SET) != static_cast<off_t>(kHeaderBytes) || !work(r, result))
    _exit(kWorkFailed);
  const off_t end = lseek(result, 0, SEEK_CUR);
  const std::uint64_t where[2] = {pages.placed.end,
                                  end < 0 ? 0 : static_cast<std::uint64_t>(end) - pages.placed.end};
  _exit(end >= 0 && pwrite(result, where, sizeof where, 0) == sizeof where ? 0 : kWorkFailed);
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
[[noreturn]] void runServer(int socket, pid_t parent, void (*prepare)()) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  const int quiet = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    if (quiet >= 0) dup2(quiet, fd);
  closeAllBut(3, socket);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  if (prepare != nullptr) prepare();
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

void (*serverPreparation)() = nullptr;  // what a server starting now runs first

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
  if (pid == 0) runServer(ends[1], parent, serverPreparation);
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

// The file's mapping here, made again when a result has outgrown it; where the block
// lies, or false when it cannot be told.
bool takeResult(PageFile& f, std::uint64_t* begin, std::uint64_t* length) {
  struct stat written;
  if (fstat(f.fd, &written) != 0 || written.st_size < static_cast<off_t>(kHeaderBytes))
    return false;
  const std::size_t bytes = static_cast<std::size_t>(written.st_size);
  if (bytes > f.bytes()) {
    f.mapping.reset();
    // Populated: the child's pages are all there, and are mapped here in one go.
    // Writable: a value viewing its pages is theirs alone, and may change its elements.
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
    if (at == MAP_FAILED) return false;
#ifdef MADV_POPULATE_READ
    madvise(at, bytes, MADV_POPULATE_READ);
#endif
    f.mapping = std::make_shared<Mapping>(static_cast<unsigned char*>(at), bytes);
  }
  std::uint64_t where[2] = {0, 0};
  std::memcpy(where, f.mapping->at, sizeof where);
  if (where[0] < kHeaderBytes || where[0] % 64 != 0 || where[0] > bytes ||
      where[1] > bytes - where[0])
    return false;
  *begin = where[0];
  *length = where[1];
  return true;
}

}  // namespace

void* placeInChild(std::size_t bytes) {
  if (childPages == nullptr) return nullptr;
  ChildPages& c = *childPages;
  const off_t at = lseek(c.fd, 0, SEEK_CUR);
  if (c.written || at != static_cast<off_t>(c.placed.end)) {
    c.written = true;  // the block has begun: what follows must stay after it
    return nullptr;
  }
  if (c.map == nullptr) {
    for (std::size_t reach = kChildReach; reach >= (std::size_t{1} << 30) && c.map == nullptr;
         reach /= 4) {
      void* m = mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, c.fd, 0);
      if (m != MAP_FAILED) {
        c.map = static_cast<unsigned char*>(m);
        c.reach = reach;
      }
    }
    if (c.map == nullptr) return nullptr;
    c.placed.base = c.map;
  }
  const std::size_t first = (c.placed.end + 63) / 64 * 64;
  if (bytes > c.reach - first - 64) return nullptr;
  const std::size_t end = (first + bytes + 63) / 64 * 64;
  if (!growChildFile(c, end)) return nullptr;
  if (lseek(c.fd, static_cast<off_t>(end), SEEK_SET) != static_cast<off_t>(end)) return nullptr;
  c.placed.end = end;
  return c.map + first;
}

const PlacedPages* childPlacedPages() {
  return childPages == nullptr ? nullptr : &childPages->placed;
}

void startChildServer(void (*prepare)()) {
  const std::lock_guard<std::mutex> hold(serverInUse);
  if (prepare != nullptr) serverPreparation = prepare;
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
  const std::lock_guard<std::mutex> hold(serverInUse);
  PageFile* pages = freePageFile(failure);
  if (pages == nullptr) return false;
  const Ask ask = {reinterpret_cast<std::uintptr_t>(work), limitSeconds};
  Answer answer = {};
  // A server gone since the last call (killed from outside) is started again, once.
  bool answered = false;
  for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
    if (!startServerLocked(failure)) return false;
    answered = sendAsk(ask, request, pages->fd) && receiveAnswer(limitSeconds, &answer);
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

  std::uint64_t begin = 0, length = 0;
  if (!takeResult(*pages, &begin, &length))
    return fail(failure, "left a result that cannot be read");
  PlacedPages placed;
  placed.base = pages->mapping->at;
  placed.begin = kHeaderBytes;
  placed.end = static_cast<std::size_t>(begin);
  placed.mapped = pages->mapping->bytes;
  placed.hold = pages->mapping;
  block->hold(std::move(placed), pages->mapping->at + begin, static_cast<std::size_t>(length));
  return true;
}
