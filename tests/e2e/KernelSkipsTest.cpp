// How scripts/test judges a row-scanner kernel that does not run here: real ctest runs of
// the real unit-test binary in a scratch folder, with kernels treated as absent through the
// table's testing setting, judged by scripts/skipped-tests as scripts/test judges its suites.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/E2e.h"

namespace {

struct SkipCase {
  const char* label;
  const char* absent;    // ASTROLUME_TEST_ABSENT_KERNELS
  const char* required;  // ASTROLUME_REQUIRE_KERNELS
  bool otherSkip;        // a test that is no kernel's skips as well
  bool ctestPasses;
  bool judgedGreen;
  std::vector<std::string> expected;     // in what ctest and the judge print
  std::vector<std::string> notExpected;  // in what the judge prints
};

void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.label; }

std::string ctestBinary() {
  const std::string cmake = ASTROLUME_CMAKE;
  return cmake.substr(0, cmake.rfind('/') + 1) + "ctest";
}

// The lines of the unit tests' own ctest file (as gtest_discover_tests wrote them) that
// add and set up the tests whose names hold one of `names`.
std::string discoveredTests(const std::vector<std::string>& names) {
  std::ifstream in(std::string(ASTROLUME_BINARY_DIR) + "/tests/unit_tests[1]_tests.cmake");
  std::string kept, line;
  while (std::getline(in, line)) {
    const bool entry =
        line.rfind("add_test(", 0) == 0 || line.rfind("set_tests_properties(", 0) == 0;
    for (const std::string& name : names)
      if (entry && line.find(name) != std::string::npos) {
        kept += line + "\n";
        break;
      }
  }
  return kept;
}

class KernelSkips : public testing::TestWithParam<SkipCase> {};

TEST_P(KernelSkips, AreReportedAndJudged) {
  const SkipCase& c = GetParam();
  e2e::WorkDir dir(false);
  std::string tests = discoveredTests({"RowScannerKernel.TrickyRowsMatchFscanf/",
                                       "RowScannerKernel.ExponentsOfEveryLengthMatchFscanf/",
                                       "RowScannerKernels.RequiredKernelsAreInTheTable"});
  ASSERT_NE(tests.find("TrickyRowsMatchFscanf/avx512"), std::string::npos)
      << "the unit tests' ctest file lists no avx512 kernel test (run through ctest)";
  if (c.otherSkip) {
    tests +=
        "add_test(other.Skipped sh -c \"echo '[  SKIPPED ] other.Skipped'\")\n"
        "set_tests_properties(other.Skipped PROPERTIES SKIP_REGULAR_EXPRESSION "
        "\"\\\\[  SKIPPED \\\\]\")\n";
  }
  dir.write("suite/CTestTestfile.cmake", tests);

  int ctestStatus = -1;
  const std::string ctestOutput = e2e::runCommand(
      std::string("ASTROLUME_TEST_ABSENT_KERNELS='") + c.absent + "' ASTROLUME_REQUIRE_KERNELS='" +
          c.required + "' '" + ctestBinary() + "' --test-dir '" + dir.file("suite") +
          "' --output-on-failure --no-tests=error -j4 > '" + dir.file("ctest.log") +
          "' 2>&1; status=$?; cat '" + dir.file("ctest.log") + "'; exit $status",
      &ctestStatus);
  int judgeStatus = -1;
  const std::string verdict =
      e2e::runCommand(std::string("'") + ASTROLUME_SOURCE_DIR + "/scripts/skipped-tests' '" +
                          dir.file("ctest.log") + "' '" + dir.file("suite") + "' 2>&1",
                      &judgeStatus);
  EXPECT_EQ(ctestStatus == 0, c.ctestPasses) << c.label << "\n" << ctestOutput;
  EXPECT_EQ(judgeStatus == 0, c.judgedGreen) << c.label << "\n" << verdict;
  for (const std::string& text : c.expected)
    EXPECT_NE((ctestOutput + verdict).find(text), std::string::npos)
        << c.label << ": no \"" << text << "\" in\n"
        << ctestOutput << verdict;
  for (const std::string& text : c.notExpected)
    EXPECT_EQ(verdict.find(text), std::string::npos) << c.label << ":\n" << verdict;
  // One line a kernel, however many of its tests were skipped.
  const std::string line = "row scanner: avx512 not run here: ";
  const std::size_t first = verdict.find(line);
  if (first != std::string::npos) {
    EXPECT_EQ(verdict.find(line, first + 1), std::string::npos) << c.label << ":\n" << verdict;
  }
}

const SkipCase kSkipCases[] = {
    {"a kernel not run is one line and passes",
     "avx512",
     "",
     false,
     true,
     true,
     {"row scanner: avx512 not run here: "},
     {"row scanner: scalar", "row scanner: sse2", "did not run (a skip is a failure here)"}},
    {"a required kernel not run fails",
     "avx512",
     "avx512",
     false,
     false,
     true,
     {"row scanner: avx512 not run here: ", "ASTROLUME_REQUIRE_KERNELS requires it"},
     {}},
    {"requiring another kernel leaves the skip a report",
     "avx512",
     "scalar",
     false,
     true,
     true,
     {"row scanner: avx512 not run here: "},
     {"did not run"}},
    {"a required name that is no kernel fails",
     "",
     "avx-512",
     false,
     false,
     true,
     {"ASTROLUME_REQUIRE_KERNELS names avx-512, which is no kernel of the table"},
     {}},
    {"any other skip still fails",
     "avx512",
     "",
     true,
     true,
     false,
     {"row scanner: avx512 not run here: ", "1 tests did not run (a skip is a failure here)",
      "other.Skipped (Skipped)"},
     {"RowScannerKernel.TrickyRowsMatchFscanf/avx512"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, KernelSkips, testing::ValuesIn(kSkipCases));

}  // namespace
