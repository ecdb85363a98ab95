// The worker pool: every piece of a job runs once and has finished when the call returns,
// over many jobs in a row (workers that wake late must not take a piece of the wrong
// job) and from two callers at once; and a job asked for while another runs, when it
// must not wait, runs on the calling thread.
#include "data/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
