// The worker pool: threads that sleep on a condition variable between jobs and take the
// pieces of a job from a shared counter, so that a slow thread holds up no other. A job
// ends when its pieces are done: a worker that wakes late (on a loaded machine, many
// milliseconds late) finds none left and holds up nothing.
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

// The job's number in the high half of the piece counter, the next piece in the low
// half: a piece is taken only from the job it was counted for.
constexpr int kJobShift = 32;
constexpr std::uint64_t kPieceMask = (std::uint64_t{1} << kJobShift) - 1;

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
    std::uint64_t job;
    {
      std::lock_guard<std::mutex> hold(lock_);
      job = ++job_;
      work_ = &work;
      pieces_ = pieces;
      done_ = 0;
      next_.store(job << kJobShift, std::memory_order_release);
    }
    wake_.notify_all();
    take(job, work, pieces);
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait(hold, [&] { return done_ == pieces; });
    work_ = nullptr;
  }

  // Takes pieces of job `job` until none is left; a piece taken keeps the job (and its
  // work) alive until it is done, since the job ends only when every piece is.
  void take(std::uint64_t job, const std::function<void(int)>& work, int pieces) {
    std::uint64_t seen = next_.load(std::memory_order_acquire);
    for (;;) {
      if ((seen >> kJobShift) != job || static_cast<int>(seen & kPieceMask) >= pieces) return;
      if (!next_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) continue;
      work(static_cast<int>(seen & kPieceMask));
      std::lock_guard<std::mutex> hold(lock_);
      if (++done_ == pieces) finished_.notify_one();
      seen = next_.load(std::memory_order_acquire);
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || (job_ != seen && work_ != nullptr); });
      if (stopping_) return;
      seen = job_;
      const std::function<void(int)>* work = work_;
      const int pieces = pieces_;
      hold.unlock();
      take(seen, *work, pieces);
      hold.lock();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex callers_;  // one job at a time: callers on other threads wait their turn
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  const std::function<void(int)>* work_ = nullptr;  // the job's work, while it runs
  int pieces_ = 0;
  int done_ = 0;                        // pieces of the job finished
  std::atomic<std::uint64_t> next_{0};  // the job's number and its next piece
  std::uint64_t job_ = 0;               // counts jobs, so that a worker sees a new one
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
