// The leak check of a sanitizer build, as the e2e harness runs the viewer: a valid run
// exits 0 with the check on, and a leak of the project's own code still fails it.
#include "support/E2e.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e;

// The viewer's exits under the leak check are the other e2e tests' own (each expects its
// status); here it is one leak of ours, in a program that drives the GL driver as the
// viewer does. Only the sanitizer build has the leak check and so the probe.
#if defined(ASTROLUME_LEAK_PROBE)
TEST(LeakCheck, ALeakOfOurOwnFailsAndTheGlDriversBlocksDoNot) {
  XServer x;
  ASSERT_TRUE(x.ok());
  WorkDir dir(false);
  Viewer probe(Launch{ASTROLUME_LEAK_PROBE, {}, dir.path(), x.name(), {}});
  EXPECT_NE(probe.waitExit(), 0) << "the leak must fail the run\n" << probe.errorOutput();
  const std::string report = probe.errorOutput();
  EXPECT_NE(probe.output().find("leak probe: done"), std::string::npos) << probe.output();
  EXPECT_NE(report.find("LeakSanitizer: detected memory leaks"), std::string::npos) << report;
  EXPECT_NE(report.find("LeakProbe.cpp"), std::string::npos) << report;
  // Only ours: the driver's blocks are neither unnamed nor reported.
  EXPECT_NE(report.find("leaked in 1 allocation(s)"), std::string::npos) << report;
  EXPECT_EQ(report.find("<unknown module>"), std::string::npos) << report;
}
#endif
