// A fixed set of threads that run one parallel loop at a time. The calling thread
// takes part, so a pool of 1 runs everything inline.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // threads < 1 means one per core this process may use.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls body(begin, end) on disjoint ranges covering [0, n), one per thread, and
  // returns when all are done. The split depends only on n and the thread count.
  void parallelFor(int n, const std::function<void(int, int)>& body);

 private:
  void workerLoop(int index);
  void runShare(int index);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int, int)>* body_ = nullptr;
  int n_ = 0;
  unsigned long generation_ = 0;  // bumped for each loop handed out
  int pending_ = 0;               // workers still busy with the current loop
  bool stopping_ = false;
};
