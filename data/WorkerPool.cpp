// The worker pool: threads that sleep on a condition variable between jobs and take the
// pieces of a job from a shared counter, so that a slow thread holds up no other.
#include "data/WorkerPool.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int processorsToRunOn() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

class Pool {
 public:
  Pool() {
    const int workers = processorsToRunOn() - 1;  // the caller is one of the threads
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  int threads() const { return static_cast<int>(threads_.size()) + 1; }

  void run(int pieces, const std::function<void(int)>& work) {
    const std::lock_guard<std::mutex> turn(callers_);
    runHeld(pieces, work);
  }

  void runIfFree(int pieces, const std::function<void(int)>& work) {
    std::unique_lock<std::mutex> turn(callers_, std::try_to_lock);
    if (!turn.owns_lock()) {
      for (int k = 0; k < pieces; ++k) work(k);
      return;
    }
    runHeld(pieces, work);
  }

 private:
  // The job, with the callers' turn held.
  void runHeld(int pieces, const std::function<void(int)>& work) {
    if (threads_.empty() || pieces <= 1) {
      for (int k = 0; k < pieces; ++k) work(k);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      work_ = &work;
      pieces_ = pieces;
      next_.store(0, std::memory_order_relaxed);
      busy_ = static_cast<int>(threads_.size());
      ++job_;
    }
    wake_.notify_all();
    take(work, pieces);
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait(hold, [this] { return busy_ == 0; });
    work_ = nullptr;
  }

  void take(const std::function<void(int)>& work, int pieces) {
    for (int k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < pieces;) work(k);
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
      const std::function<void(int)>& work = *work_;
      const int pieces = pieces_;
      hold.unlock();
      take(work, pieces);
      hold.lock();
      // Every worker reports in, also one that found no piece left: the caller then
      // knows that none still reads this job's work.
      if (--busy_ == 0) finished_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex callers_;  // one job at a time: callers on other threads wait their turn
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  const std::function<void(int)>* work_ = nullptr;  // the job's work, while it runs
  int pieces_ = 0;
  std::atomic<int> next_{0};  // the next piece to take
  int busy_ = 0;              // workers not yet done with the job
  std::uint64_t job_ = 0;     // counts jobs, so that a worker sees a new one
  bool stopping_ = false;
};

Pool& pool() {
  static Pool made;
  return made;
}

}  // namespace

int workerCount() { return pool().threads(); }

void runPieces(int pieces, const std::function<void(int)>& work) { pool().run(pieces, work); }

void runPiecesIfFree(int pieces, const std::function<void(int)>& work) {
  pool().runIfFree(pieces, work);
}
