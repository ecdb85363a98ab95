// The worker pool: workers sleep on a condition variable between loops.
#include "tools/sim/WorkerPool.h"

#include <sched.h>

namespace {

// Cores this process may run on: fewer than the machine has under taskset or a
// container's CPU set, where hardware_concurrency would oversubscribe.
int usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  if (threads < 1) threads = usableCores();
  // hardware_concurrency may return 0 when the count is unknown.
  if (threads < 1) threads = 1;
  // Index 0 is the caller's share, so 4 threads means workers 1 to 3.
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

WorkerPool::~WorkerPool() {
  {
    // Setting the flag under the lock keeps a worker from missing the wake between its check and
    // its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::runShare(int index) {
  const long long threads = threadCount();
  // Multiplying in 64 bits avoids overflow, and neighbours share a bound: n = 10 on 4 threads
  // gives [0,2), [2,5), [5,7), [7,10).
  const int begin = static_cast<int>(n_ * static_cast<long long>(index) / threads);
  const int end = static_cast<int>(n_ * static_cast<long long>(index + 1) / threads);
  if (begin < end) (*body_)(begin, end);
}

void WorkerPool::parallelFor(int n, const std::function<void(int, int)>& body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
    n_ = n;
    pending_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  runShare(0);
  std::unique_lock<std::mutex> lock(mutex_);
  // body_ points at the caller's function, so every worker must finish before this returns.
  done_.wait(lock, [this] { return pending_ == 0; });
  body_ = nullptr;
}

void WorkerPool::workerLoop(int index) {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing generations ignores spurious wakes and stops a worker from running the same loop
      // twice.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    runShare(index);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) done_.notify_one();
  }
}
