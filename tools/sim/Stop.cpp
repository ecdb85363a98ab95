// The stop flag, a lock-free atomic so that a signal handler may set it.
#include "tools/sim/Stop.h"

#include <atomic>

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to set it");

}  // namespace

void requestStop() { stopFlag.store(true, std::memory_order_relaxed); }

bool stopRequested() { return stopFlag.load(std::memory_order_relaxed); }
