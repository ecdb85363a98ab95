// The children's counters handed to the fuzzer (see ChildCoverage.h). Nothing here is
// instrumented: the coverage pass would name its own references to the counters' section
// apart from these, a counter of this file would count in the child's copy, and the
// sanitizer calls setrlimit before its shadow memory exists.
#include "ChildCoverage.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#define UNCOUNTED __attribute__((no_sanitize("coverage", "address")))

extern "C" {
// The instrumented code's 8-bit counters, which libFuzzer reads after each input.
extern unsigned char __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern unsigned char __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
int __real_setrlimit(__rlimit_resource_t resource, const rlimit* limit);
[[noreturn]] void __real__exit(int status);
}

namespace {

pid_t fuzzer = 0;
unsigned char* shared = nullptr;
std::size_t counters = 0;

// A child of the server, which is the fuzzer's own child.
UNCOUNTED bool inReadingChild() {
  return shared != nullptr && getpid() != fuzzer && getppid() != fuzzer;
}

}  // namespace

UNCOUNTED void shareChildCoverage() {
  counters = static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
  if (counters == 0) std::abort();  // no counters: not the build this is meant for
  void* at = mmap(nullptr, counters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) std::abort();
  shared = static_cast<unsigned char*>(at);
  fuzzer = getpid();
}

UNCOUNTED void takeChildCoverage() {
  for (std::size_t k = 0; k < counters; ++k) {
    if (shared[k] == 0) continue;
    const unsigned sum = __start___sancov_cntrs[k] + shared[k];
    __start___sancov_cntrs[k] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
    shared[k] = 0;
  }
}

extern "C" UNCOUNTED int __wrap_setrlimit(__rlimit_resource_t resource, const rlimit* limit) {
  if (inReadingChild()) {
    std::memset(__start___sancov_cntrs, 0, counters);
    // A read of a fuzzed file of some kilobytes takes milliseconds of work: one on which
    // the library loops is ended after a quarter of a second of it, not at the viewer's
    // limit of five seconds a read, which would make every such input cost a hundred.
    static const itimerval kWork = {{0, 0}, {0, 250000}};
    setitimer(ITIMER_PROF, &kWork, nullptr);
  }
  return __real_setrlimit(resource, limit);
}

extern "C" [[noreturn]] UNCOUNTED void __wrap__exit(int status) {
  if (inReadingChild()) std::memcpy(shared, __start___sancov_cntrs, counters);
  __real__exit(status);
}

// A fault that AddressSanitizer finds in a reading child (the library's, on a damaged
// file) ends the child with the sanitizer's own status, 1, and the coverage up to it, but
// without the report, which goes to /dev/null there: symbolising its stack starts a
// process each time, half a second, more than a hundred reads.
extern "C" UNCOUNTED void __asan_on_error() {
  if (!inReadingChild()) return;
  std::memcpy(shared, __start___sancov_cntrs, counters);
  __real__exit(1);
}
