// The worker pool: threads that sleep on a condition variable between jobs and take the
// pieces of a job from a shared counter, so that a slow thread holds up no other. A job
// ends when its last piece does, on whichever thread ran it: a worker that wakes late
// (on a loaded machine, many milliseconds late) finds none left and holds up nothing.
#include "data/WorkerPool.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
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
  // One worker a processor besides the caller's; on one processor a worker all the same,
  // for started jobs, while the caller's own jobs run on the caller alone.
  Pool() : processors_(processorsToRunOn()) {
    const int workers = processors_ > 1 ? processors_ - 1 : 1;
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~Pool() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      ended_.wait(hold, [&] { return !active_; });
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  int threads() const { return processors_; }

  void run(int pieces, const std::function<void(int)>& work) {
    if (pieces <= 0) return;
    std::unique_lock<std::mutex> hold(lock_);
    while (active_) {
      // Another job runs: its pieces are work to do while waiting for its end.
      const std::uint64_t other = job_;
      helpHeld(hold, other);
    }
    runHeld(hold, pieces, work);
  }

  void runIfFree(int pieces, const std::function<void(int)>& work) {
    std::unique_lock<std::mutex> hold(lock_);
    if (active_) {
      hold.unlock();
      for (int k = 0; k < pieces; ++k) work(k);
      return;
    }
    runHeld(hold, pieces, work);
  }

  std::uint64_t start(int pieces, std::function<void(int)> work) {
    std::unique_lock<std::mutex> hold(lock_);
    if (active_ || pieces <= 0) return 0;
    started_ = std::move(work);
    const std::uint64_t job = begin(pieces, &started_);
    hold.unlock();
    wake_.notify_all();
    return job;
  }

  bool ended(std::uint64_t job) {
    std::lock_guard<std::mutex> hold(lock_);
    return endedUpTo_ >= job;
  }

  void finish(std::uint64_t job) {
    std::unique_lock<std::mutex> hold(lock_);
    helpHeld(hold, job);
  }

 private:
  // The caller's own job, with the lock held and no job active.
  void runHeld(std::unique_lock<std::mutex>& hold, int pieces,
               const std::function<void(int)>& work) {
    if (processors_ == 1 || pieces == 1) {
      // Held as a job all the same, so that started jobs wait for it.
      const std::uint64_t job = begin(pieces, &work);
      next_.store((job << kJobShift) | static_cast<std::uint64_t>(pieces),
                  std::memory_order_release);
      hold.unlock();
      for (int k = 0; k < pieces; ++k) work(k);
      hold.lock();
      done_ = pieces;
      end();
      return;
    }
    const std::uint64_t job = begin(pieces, &work);
    hold.unlock();
    wake_.notify_all();
    helpHeld(hold, job, /*locked=*/false);
  }

  // Marks a new job of `pieces` pieces of *work active; returns its number. Lock held.
  std::uint64_t begin(int pieces, const std::function<void(int)>* work) {
    active_ = true;
    const std::uint64_t job = ++job_;
    work_ = work;
    pieces_ = pieces;
    done_ = 0;
    next_.store(job << kJobShift, std::memory_order_release);
    return job;
  }

  // The job has ended: the next may start. Lock held.
  void end() {
    active_ = false;
    work_ = nullptr;
    endedUpTo_ = job_;
    ended_.notify_all();
  }

  // Takes pieces of job `job` on this thread while any is left, then waits for its end.
  // With `locked`, the lock is held on entry; it is held on return either way.
  void helpHeld(std::unique_lock<std::mutex>& hold, std::uint64_t job, bool locked = true) {
    if (!locked) hold.lock();
    if (endedUpTo_ >= job) return;
    const std::function<void(int)>* work = work_;
    const int pieces = pieces_;
    hold.unlock();
    take(job, *work, pieces);
    hold.lock();
    ended_.wait(hold, [&] { return endedUpTo_ >= job; });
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
      if (++done_ == pieces) end();
      seen = next_.load(std::memory_order_acquire);
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || (active_ && job_ != seen); });
      if (stopping_) return;
      seen = job_;
      const std::function<void(int)>* work = work_;
      const int pieces = pieces_;
      hold.unlock();
      take(seen, *work, pieces);
      hold.lock();
    }
  }

  const int processors_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, ended_;
  bool active_ = false;                             // a job runs: no other may start
  const std::function<void(int)>* work_ = nullptr;  // the active job's work
  std::function<void(int)> started_;                // the work of a started job, kept here
  int pieces_ = 0;
  int done_ = 0;                        // pieces of the active job finished
  std::atomic<std::uint64_t> next_{0};  // the job's number and its next piece
  std::uint64_t job_ = 0;               // counts jobs, so that a worker sees a new one
  std::uint64_t endedUpTo_ = 0;         // every job up to this number has ended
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

std::uint64_t startPieces(int pieces, std::function<void(int)> work) {
  return pool().start(pieces, std::move(work));
}

bool piecesEnded(std::uint64_t job) { return pool().ended(job); }

void finishPieces(std::uint64_t job) {
  if (job != 0) pool().finish(job);
}
