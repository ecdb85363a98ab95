// Following a run while it is written: at the last snapshot, a look for the next
// iteration file about twice a second; each complete one found joins the run.
#pragma once

#include <cstddef>

constexpr double kFollowLookPeriod = 0.5;  // s between looks while nothing new turns up
// Bytes of a new snapshot counted per frame: about a millisecond from the page cache,
// so a huge file is taken in over several frames instead of stalling one.
constexpr std::size_t kFollowFrameBudget = 4u << 20;

// Key L: following on or off. Off again leaves the run as found so far.
void toggleFollowRun();

// This frame's part of following, at timer value now (s). Without key L, nothing.
void followRunStep(double now);
