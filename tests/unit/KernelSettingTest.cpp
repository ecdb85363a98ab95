// The environment setting that picks the row scanner's kernel: which names it takes,
// which it refuses and why, and that a fresh process reads it before its first load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/scan/Kernels.h"

namespace {

// The widest kernel of the table that this processor runs.
const scan::Kernel* widestRunning() {
  const scan::Kernel* widest = nullptr;
  for (std::size_t i = 0; i < scan::kernelCount(); ++i)
    if (scan::runsHere(scan::kernelAt(i))) widest = &scan::kernelAt(i);
  return widest;
}

}  // namespace

TEST(KernelSetting, EachNameOfTheTablePicksItsKernelWhereItRuns) {
  for (std::size_t i = 0; i < scan::kernelCount(); ++i) {
    const scan::Kernel& kernel = scan::kernelAt(i);
    std::string problem = "stale";
    const scan::Kernel* picked = scan::kernelNamed(kernel.name, &problem);
    if (scan::runsHere(kernel)) {
      EXPECT_EQ(picked, &kernel) << kernel.name;
      EXPECT_EQ(problem, "") << kernel.name;
    } else {
      EXPECT_EQ(picked, nullptr) << kernel.name;
      EXPECT_EQ(problem,
                std::string("ASTROLUME_KERNEL=") + kernel.name + ": " + scan::whyNotRun(kernel));
    }
  }
}

TEST(KernelSetting, UnsetOrEmptyPicksTheWidestAndOtherNamesAreRefused) {
  std::string problem = "stale";
  EXPECT_EQ(scan::kernelNamed(nullptr, &problem), widestRunning());
  EXPECT_EQ(problem, "");
  EXPECT_EQ(scan::kernelNamed("", &problem), widestRunning());
  EXPECT_EQ(problem, "");
  // Names are exact: no case folding, no prefix, no trailing space.
  std::string names;
  for (std::size_t i = 0; i < scan::kernelCount(); ++i)
    names += (i > 0 ? ", " : "") + std::string(scan::kernelAt(i).name);
  for (const char* wrong : {"SCALAR", "avx", "scalar ", "neon"}) {
    EXPECT_EQ(scan::kernelNamed(wrong, &problem), nullptr) << wrong;
    EXPECT_EQ(problem,
              std::string("ASTROLUME_KERNEL=") + wrong + ": no such kernel (" + names + ")");
  }
}

// A new process (gtest re-runs this binary for the child) sets the variable before its
// first load and reports the kernel the batch read then uses, on standard error.
TEST(KernelSetting, AFreshProcessLoadsWithTheKernelTheSettingNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::size_t i = 0; i < scan::kernelCount(); ++i) {
    const scan::Kernel& kernel = scan::kernelAt(i);
    if (!scan::runsHere(kernel)) continue;
    EXPECT_EXIT(
        {
          setenv(scan::kKernelVariable, kernel.name, 1);
          std::fprintf(stderr, "active=%s problem=%s\n", scan::activeKernel().name,
                       scan::kernelSettingProblem() ? "yes" : "none");
          std::exit(0);
        },
        testing::ExitedWithCode(0), std::string("active=") + kernel.name + " problem=none");
  }
  // A refused name leaves the widest kernel in use and says why.
  EXPECT_EXIT(
      {
        setenv(scan::kKernelVariable, "neon", 1);
        std::fprintf(stderr, "active=%s problem=%s\n", scan::activeKernel().name,
                     scan::kernelSettingProblem());
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      std::string("active=") + widestRunning()->name + " problem=ASTROLUME_KERNEL=neon: no such");
}
