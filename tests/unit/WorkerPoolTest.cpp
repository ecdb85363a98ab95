// The worker pool: every piece of a job runs once and has finished when the call returns,
// over many jobs in a row (workers that wake late must not take a piece of the wrong
// job) and from two callers at once; a job asked for while another runs, when it must
// not wait, runs on the calling thread; a started job runs on the workers alone while
// its caller goes on, even on one processor, and holds off every other job until it ends.
#include "data/WorkerPool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs `jobs` jobs of `pieces` pieces, each piece adding its job's tag to its own slot
// after a little work; false at the first job whose slots are not each its tag once when
// the call returns. Every job's work is a function of its own, kept to the end, so that a
// piece run with an earlier job's work would add the wrong tag.
bool jobsRunEachPieceOnce(int jobs, int pieces) {
  std::vector<std::atomic<int>> slots(static_cast<std::size_t>(pieces));
  std::vector<std::unique_ptr<std::function<void(int)>>> works;
  for (int job = 1; job <= jobs; ++job) {
    for (auto& s : slots) s.store(0);
    works.push_back(std::make_unique<std::function<void(int)>>([&slots, job](int k) {
      volatile unsigned spin = 0;
      for (int i = 0; i < 20000; ++i) spin = spin + static_cast<unsigned>(i);
      slots[k].fetch_add(job);
    }));
    runPieces(pieces, *works.back());
    for (const auto& s : slots)
      if (s.load() != job) return false;
  }
  return true;
}

}  // namespace

TEST(WorkerPool, EveryPieceRunsOnceAndIsDoneWhenTheCallReturns) {
  const struct Case {
    int jobs, pieces;
  } cases[] = {{3, 0}, {3, 1}, {200, 2}, {2000, 3}, {500, 37}, {20, 1000}};
  for (const Case& c : cases)
    EXPECT_TRUE(jobsRunEachPieceOnce(c.jobs, c.pieces)) << c.jobs << " jobs of " << c.pieces;
}

TEST(WorkerPool, TwoCallersTakeTurns) {
  std::atomic<bool> first{false}, second{false};
  std::thread other([&] { first = jobsRunEachPieceOnce(500, 9); });
  second = jobsRunEachPieceOnce(500, 13);
  other.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

// While a job waits on one of its pieces, runPiecesIfFree runs its pieces on its own
// thread at once.
TEST(WorkerPool, AJobThatMustNotWaitRunsOnItsCallerWhileAnotherRuns) {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, release = false;
  std::thread busy([&] {
    runPieces(2, [&](int k) {
      if (k != 0) return;
      std::unique_lock<std::mutex> hold(lock);
      started = true;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    });
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started; });
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(5);
  runPiecesIfFree(5, [&](int k) { ranOn[k] = std::this_thread::get_id(); });
  for (const std::thread::id& id : ranOn) EXPECT_EQ(id, caller);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  busy.join();
  EXPECT_TRUE(jobsRunEachPieceOnce(10, 5)) << "the pool works on after it";
}

namespace {

// Pieces that each record the thread they ran on and may be held at piece 0 until let go.
struct HeldPieces {
  explicit HeldPieces(int pieces, bool hold) : ranOn(static_cast<std::size_t>(pieces)) {
    release = !hold;
  }
  std::function<void(int)> work() {
    return [this](int k) {
      std::unique_lock<std::mutex> hold(lock);
      if (k == 0) {
        started = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
      }
      ranOn[k] = std::this_thread::get_id();
      ++runs;
      changed.notify_all();
    };
  }
  // Waits until `what` holds (a minute at most, then false: the pool never got there).
  template <typename What>
  bool waitFor(What what) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::minutes(1), what);
  }
  void letGo() {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, release = false;
  int runs = 0;
  std::vector<std::thread::id> ranOn;
};

}  // namespace

TEST(WorkerPool, AStartedJobRunsOnTheWorkersWhileItsCallerGoesOn) {
  for (const int pieces : {1, 2, 9, 200}) {
    HeldPieces job(pieces, false);
    const std::uint64_t number = startPieces(pieces, job.work());
    ASSERT_NE(number, 0u) << pieces << " pieces";
    // The caller takes no part, yet every piece runs and the job ends.
    EXPECT_TRUE(job.waitFor([&] { return job.runs == pieces; })) << pieces << " pieces";
    for (int attempt = 0; attempt < 60000 && !piecesEnded(number); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(piecesEnded(number)) << pieces << " pieces";
    finishPieces(number);
    EXPECT_EQ(job.runs, pieces);
    for (const std::thread::id& id : job.ranOn)
      EXPECT_NE(id, std::this_thread::get_id()) << pieces << " pieces";
  }
}

TEST(WorkerPool, AStartedJobHoldsOffOtherJobsUntilItEnds) {
  HeldPieces job(7, true);
  const std::uint64_t number = startPieces(7, job.work());
  ASSERT_NE(number, 0u);
  ASSERT_TRUE(job.waitFor([&] { return job.started; }));
  EXPECT_FALSE(piecesEnded(number));
  // No second job starts, and one that must not wait runs on its caller.
  int ranAnyway = 0;
  EXPECT_EQ(startPieces(3, [&](int) { ++ranAnyway; }), 0u);
  std::vector<std::thread::id> mine(4);
  runPiecesIfFree(4, [&](int k) { mine[k] = std::this_thread::get_id(); });
  for (const std::thread::id& id : mine) EXPECT_EQ(id, std::this_thread::get_id());
  // A job of another caller waits for the started one, taking its free pieces meanwhile.
  std::atomic<int> otherRuns{0};
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    runPieces(5, [&](int) {
      EXPECT_TRUE(piecesEnded(number))
          << "a piece of the next job ran before the started one ended";
      ++otherRuns;
    });
    otherDone = true;
  });
  EXPECT_TRUE(job.waitFor([&] { return job.runs == 6; })) << "the free pieces never ran";
  EXPECT_FALSE(otherDone);
  job.letGo();
  finishPieces(number);
  EXPECT_TRUE(piecesEnded(number));
  EXPECT_EQ(job.runs, 7);
  other.join();
  EXPECT_EQ(otherRuns, 5);
  EXPECT_EQ(ranAnyway, 0);
  EXPECT_TRUE(jobsRunEachPieceOnce(10, 5)) << "the pool works on after it";
}

// On one processor the caller's own jobs run on it alone, and a started job still has a
// worker: a new process (gtest re-runs this binary for the child) limited to one
// processor before the pool is made.
TEST(WorkerPool, OnOneProcessorAStartedJobStillRunsBesideItsCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(3);
        const std::thread::id caller = std::this_thread::get_id();
        bool ownOnCaller = true;
        runPieces(6, [&](int) { ownOnCaller &= std::this_thread::get_id() == caller; });
        HeldPieces job(4, false);
        const std::uint64_t number = startPieces(4, job.work());
        const bool ran = number != 0 && job.waitFor([&] { return job.runs == 4; });
        finishPieces(number);
        bool startedOffCaller = true;
        for (const std::thread::id& id : job.ranOn) startedOffCaller &= id != caller;
        std::fprintf(stderr, "threads=%d own-on-caller=%d started-ran=%d off-caller=%d\n",
                     workerCount(), ownOnCaller, ran, startedOffCaller);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "threads=1 own-on-caller=1 started-ran=1 off-caller=1");
}
