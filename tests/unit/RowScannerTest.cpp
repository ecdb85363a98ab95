// The row scanner held against the C library's fscanf reading the same text from a
// real file: converted counts, value bits and stopping points, read after read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/RowScanner.h"
#include "data/scan/Decimal.h"
#include "data/scan/Grammar.h"
#include "data/scan/Kernels.h"
#include "support/RowScannerReference.h"

namespace {

using rowcheck::RowRead;

constexpr int kMaxReads = 400;

// fscanf over `text` written to a real temporary file.
std::vector<RowRead> fscanfReads(const std::string& text, int columns) {
  char name[] = "/tmp/astrolume-rows-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  FILE* file = std::fopen(name, "r");
  std::vector<RowRead> reads = rowcheck::readWithFscanf(file, columns, kMaxReads);
  std::fclose(file);
  unlink(name);
  return reads;
}

std::string describe(const std::vector<RowRead>& reads) {
  std::string s;
  for (const RowRead& r : reads) {
    s += "[" + std::to_string(r.converted) + " @" + std::to_string(r.position);
    for (int c = 0; c < r.converted; ++c) s += " " + std::to_string(r.bits[c]);
    s += "] ";
  }
  return s;
}

// Compares every way the loaders use the scanner: seven columns keeping all or only
// the three positions, and three columns, the batch read with the active kernel.
void expectSameAsFscanf(const std::string& text, const std::string& label) {
  const std::vector<RowRead> seven = fscanfReads(text, 7);
  const std::vector<RowRead> three = fscanfReads(text, 3);
  const std::vector<RowRead> scannedSeven = rowcheck::readWithScanner(text, 7, 7, kMaxReads);
  const std::vector<RowRead> scannedKeep3 = rowcheck::readWithScanner(text, 7, 3, kMaxReads);
  const std::vector<RowRead> scannedThree = rowcheck::readWithScanner(text, 3, 3, kMaxReads);
  EXPECT_TRUE(scannedSeven == seven)
      << label << "\n fscanf:  " << describe(seven) << "\n scanner: " << describe(scannedSeven);
  EXPECT_TRUE(scannedKeep3 == rowcheck::keepOnly(seven, 3))
      << label << " (keeping 3 of 7)\n fscanf:  " << describe(seven)
      << "\n scanner: " << describe(scannedKeep3);
  EXPECT_TRUE(scannedThree == three) << label << " (3 columns)\n fscanf:  " << describe(three)
                                     << "\n scanner: " << describe(scannedThree);
  // The loaders' batch read of the same text takes a prefix of the same rows.
  EXPECT_EQ(rowcheck::batchDisagreement(text, 7, scannedKeep3), "") << label << " (batch of 7)";
  EXPECT_EQ(rowcheck::batchDisagreement(text, 3, scannedThree), "") << label << " (batch of 3)";
}

// The kernels ASTROLUME_REQUIRE_KERNELS names (comma-separated): a machine meant to test
// them fails where one does not run.
std::vector<std::string> requiredKernels() {
  std::vector<std::string> names;
  const char* list = std::getenv("ASTROLUME_REQUIRE_KERNELS");
  std::string name;
  for (const char* c = list != nullptr ? list : "";; ++c) {
    if (*c != ',' && *c != '\0') {
      name += *c;
      continue;
    }
    if (!name.empty()) names.push_back(name);
    name.clear();
    if (*c == '\0') break;
  }
  return names;
}

// The tests below run once for each kernel of the table, with that kernel active. A kernel
// that does not run here is skipped with one line saying why, which scripts/test reports
// in place of counting a failure, unless ASTROLUME_REQUIRE_KERNELS names it.
class RowScannerKernel : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    const scan::Kernel& kernel = scan::kernelAt(GetParam());
    const std::string& why = scan::whyNotRun(kernel);
    if (!why.empty()) {
      const std::string line = std::string("row scanner: ") + kernel.name + " not run here: " + why;
      const std::vector<std::string> required = requiredKernels();
      if (std::find(required.begin(), required.end(), kernel.name) != required.end())
        FAIL() << line << "; ASTROLUME_REQUIRE_KERNELS requires it";
      GTEST_SKIP() << line;
    }
    scan::useKernel(&kernel);
  }
  void TearDown() override { scan::useKernel(nullptr); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, RowScannerKernel,
                         testing::Range<std::size_t>(0, scan::kernelCount()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(scan::kernelAt(info.param).name);
                         });

// A name that is no kernel (a typo) would otherwise require nothing.
TEST(RowScannerKernels, RequiredKernelsAreInTheTable) {
  for (const std::string& name : requiredKernels()) {
    bool found = false;
    for (std::size_t k = 0; k < scan::kernelCount(); ++k) found |= name == scan::kernelAt(k).name;
    EXPECT_TRUE(found) << "ASTROLUME_REQUIRE_KERNELS names " << name
                       << ", which is no kernel of the table";
  }
}

TEST_P(RowScannerKernel, TrickyRowsMatchFscanf) {
  const std::string longDigits = "1." + std::string(80, '3') + "e-3";
  const std::string tricky[] = {
      "",
      " \n\t\r\n",
      "1,2,3,4,5,6,7\n",
      "1,2,3,4,5,6,7",
      "1,2,3,4,5,6,7   \n\t\n\n",
      " \t+1.5,-2.25e-3,3E+2,.5,5.,-.5e1,+7\n",
      "x,y,z,vx,vy,vz,m\n1,2,3,4,5,6,7\n",
      "1,2,3,4,5,6,7\r\n8,9,10,11,12,13,14\r\n",
      "1,2,3\n4,5,6\n7,8,9",
      "1,2,3,4,5,6,7,8\n9,10,11,12,13,14,15\n",
      "\n\n1,2,3,4,5,6,7\n\n\n2,3,4,5,6,7,8\n",
      "1,\n2,\n 3,\r\n4,5,6,7\n",
      "1 ,2,3\n",
      "1, 2 ,3\n",
      "1,,2,3\n",
      ",1,2,3\n",
      "1 2 3\n",
      "1;2;3\n",
      "inf,-inf,infinity,-INFINITY,nan,-nan,NaN\n1,2,3,4,5,6,7\n",
      "+inf,+nan,INF,Infinity,iNfInItY,nAn,-NAN\n",
      "nan(123),2,3\n",
      "nan(),2\n",
      "infin,2,3,4\n",
      "infinx,2,3\n",
      "infinit\n",
      "info,2,3\n",
      "in,2\n",
      "i\n",
      "-i,2\n",
      "na\n",
      "n",
      "0x1.8p3,0X1P-2,0x.8,0xAbC.dEf,-0x1p-149,0x1p128,7\n",
      "0x,1,2\n",
      "0xg,1\n",
      "0x1p,2\n",
      "0x1p+,2\n",
      "0x1pa,2\n",
      "0x.p1,2\n",
      "0x.,2\n",
      "00x1,2\n",
      "1e,2,3\n",
      "1e+,2,3\n",
      "1e-x,2\n",
      "1E\n",
      "1ex,2\n",
      "1.e5,2.E-1,3\n",
      "1e39,1e50,-1e39,1e-50,1e-45,1.4e-45,1.17549435e-38\n",
      "1e-40,-1e-42,3.4028235e38,3.4028236e38,-0,0.0,-0.0e0\n",
      "-,1,2\n",
      "+,1,2\n",
      ".,1,2\n",
      "-.,1,2\n",
      "+.e1,1\n",
      "+-1,2\n",
      "--1,2\n",
      "1.5.5,2\n",
      "1e5.5,2\n",
      "1e5e5,2\n",
      "1e+-5,2\n",
      longDigits + "," + longDigits + ",3\n",
      "9999999999999999999999999999999999999999e-10,0." + std::string(60, '0') + "1e61\n",
      "1e0000000000000000000000000000005,1e-99999999999999999999999,2\n",
      std::string("1,2\0,3\n", 7),
      std::string("\0"
                  "1,2,3\n",
                  7),
      std::string("1,2,3,4,5,6,7\n\0", 15),
      "\xa0"
      "1,2\n",
      "1,\xc2\xa0"
      "2\n",
      "1,2,3,\xff\n",
      "\v\f1,2,3\n",
      std::string(1000, ' ') + "0x1p1,2,3\n",
      "0x1," + std::string(600, ' ') + "2,3,4,5,6,7\n8,9,10\n",
      "1,2,3,4,5,6,0x10" + std::string(3000, '\n') + "4,5,6\n",
      "0x1," + std::string(5000, '7') + ",3\n",
      "-0x1.fffffep127,0x1.ffffffp127,0x1p-150,0x1.8p-149,5,6,7\n",
      // Long rows whose last comma falls near the end of a 64-byte word.
      std::string(117, '1') + ",1,1,1,1,1,2\n",
      std::string(119, '1') + ",1,1,1,1,1,2\n",
  };
  // Each alone (read value by value near the end of the text), and between plain rows
  // with enough text after it for the batch read.
  const std::string plainRows =
      "-1.234567e+00,2.5,+3,0.5e-3,-.25,7.,1E5\n4.000000e+01,-5.500000e-02,6,7,8,9,10\n";
  std::string padding;
  while (padding.size() < 400) padding += plainRows;
  for (const std::string& text : tricky) {
    const std::string label = "\"" + text.substr(0, 60) + "\"";
    expectSameAsFscanf(text, label);
    expectSameAsFscanf(plainRows + text + padding, label + " between rows");
    expectSameAsFscanf(text + padding, label + " before rows");
  }
}

TEST_P(RowScannerKernel, OneOddValueInOtherwisePlainRowsMatchesFscanf) {
  // Rows that the batch read takes up to one value, at every column of both row
  // shapes, with plain rows around them.
  const std::string odd[] = {"1.5.5",
                             "1e5.5",
                             "1e5e5",
                             ".e5",
                             "-.e1",
                             "1.e",
                             "e5",
                             "5e",
                             "+.5",
                             "1.2e3.4",
                             "..5",
                             "1..",
                             "0x10",
                             "0X1p3",
                             "1e+5",
                             "1E-05",
                             "-0.0",
                             "+-1",
                             "-+1",
                             "1-",
                             "1+2",
                             "1e5-",
                             "1e-+5",
                             ".",
                             "-",
                             "+",
                             "",
                             "1.5e",
                             "1.5e+",
                             "inf",
                             "-nan",
                             "infinity",
                             "0",
                             "00x1",
                             "9.e9",
                             "1ee5",
                             "e",
                             "E+5",
                             "1e05e",
                             "5.e-",
                             "12345678901234567890.5",
                             "0.000000000000000000001e-30",
                             "1.7976931348623157e308",
                             "3.4028235e38",
                             "1.4e-45",
                             "1e-46",
                             "1 ",
                             " 1",
                             "1\t"};
  const std::string plain = "-1.234567e+00,2.5,+3,0.5e-3,-.25,7.,1E5\n";
  std::string padding;
  while (padding.size() < 300) padding += plain;
  for (const std::string& token : odd) {
    for (int columns : {3, 7}) {
      for (int at = 0; at < columns; ++at) {
        std::string row;
        for (int c = 0; c < columns; ++c) row += (c ? "," : "") + (c == at ? token : "4.5e-1");
        expectSameAsFscanf(plain + row + "\n" + padding,
                           "\"" + row + "\" in " + std::to_string(columns) + " columns");
      }
    }
  }
}

TEST_P(RowScannerKernel, OddValuesAcrossEveryWordBoundaryMatchFscanf) {
  // Values whose fault shows only with the byte or two before it, or with the rest of
  // the value, moved along a byte at a time: each of their bytes in turn is the first
  // of a 64-byte word of the text, classified with the end of the word before.
  const std::string odd[] = {".e5", "-.e1", "1.e", "9.e9", "+-1",   "1-",    "1e-+5", "",  " 1",
                             "1 ",  ".",    "-",   "e5",   "1.5.5", "1e5.5", "1e5e5", "5e"};
  const std::string plain = "-1.234567e+00,2.5,+3,0.5e-3,-.25,7.,1E5\n";
  std::string padding;
  while (padding.size() < 300) padding += plain;
  for (const std::string& token : odd) {
    for (int columns : {3, 7}) {
      for (int at : {0, columns - 1}) {
        std::string row;
        for (int c = 0; c < columns; ++c) row += (c ? "," : "") + (c == at ? token : "4.5e-1");
        for (int shift = 0; shift < 64; ++shift) {
          const std::string lead = "0." + std::string(1 + shift, '5') + ",2,3,4,5,6,7\n";
          expectSameAsFscanf(lead + plain + row + "\n" + padding,
                             "\"" + row + "\" in " + std::to_string(columns) + " columns, moved " +
                                 std::to_string(shift));
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(RowScanner, GlibcQuirksThatTheLoadersRelyOn) {
  struct Case {
    const char* text;
    int columns;
    int converted;
    std::vector<float> values;
    long position;
  } cases[] = {
      {"1e,2", 3, 2, {1.0f, 2.0f}, 4},  // the 'e' is consumed with the number
      {"1e+,2\n", 3, 2, {1.0f, 2.0f}, 5},
      {"infin,2", 3, 0, {}, 6},  // fails, and takes the comma with it
      {"0x,1", 3, 0, {}, 2},
      {"-x", 3, 0, {}, 1},
      {"+1.5, 2,\t3\n\n", 3, 3, {1.5f, 2.0f, 3.0f}, 12},
      {"1e50,-1e39,1e-45\n", 3, 3, {INFINITY, -INFINITY, 1.4e-45f}, 17},
      {"0x1.8p1,inf,1,2\n", 3, 3, {3.0f, INFINITY, 1.0f}, 13},  // stops at the 4th comma
      {"1,2,3\n4", 7, 3, {1.0f, 2.0f, 3.0f}, 5},                // three values, the line feed left
      {"x,y,z\n", 3, 0, {}, 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const char* at = text.data();
    float v[7] = {-9, -9, -9, -9, -9, -9, -9};
    const int got = scanRow(&at, text.data() + text.size(), c.columns, c.columns, v);
    EXPECT_EQ(got, c.converted) << c.text;
    EXPECT_EQ(at - text.data(), c.position) << c.text;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(v[i], c.values[i]) << c.text << " #" << i;
    EXPECT_EQ(v[c.converted], -9) << c.text << ": wrote past the converted values";
  }
}

namespace {

// A token as a simulation or a damaged file might write it.
std::string randomToken(std::mt19937& rng) {
  static const char* const odd[] = {"inf",
                                    "-inf",
                                    "+infinity",
                                    "nan",
                                    "-nan",
                                    "nan(7)",
                                    "NaN",
                                    "infin",
                                    "in",
                                    "0x1.8p3",
                                    "-0x.8p-2",
                                    "0x",
                                    "0x1p",
                                    "1e",
                                    "1e+",
                                    "-1E-",
                                    "-",
                                    "+",
                                    ".",
                                    "-.",
                                    "1.5.5",
                                    "1e5.5",
                                    "00x1",
                                    "abc",
                                    "",
                                    " ",
                                    "1e39",
                                    "-1e50",
                                    "1e-45",
                                    "3e-40",
                                    "1.17549435e-38",
                                    "+.5",
                                    "5.",
                                    "\t7",
                                    " -2",
                                    "e5",
                                    "0",
                                    "-0",
                                    ",",
                                    "\r",
                                    "\n",
                                    "1e0000009",
                                    "\xa0",
                                    "0x1pa",
                                    "1ee5"};
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> magnitude(-30.0, 30.0);
  std::uniform_int_distribution<int> precision(0, 12);
  char buffer[64];
  const double value = std::pow(10.0, magnitude(rng)) * (kind(rng) < 5 ? -1.0 : 1.0);
  switch (kind(rng)) {
    case 0:
    case 1:
    case 2: std::snprintf(buffer, sizeof buffer, "%.*e", precision(rng), value); return buffer;
    case 3:
    case 4: std::snprintf(buffer, sizeof buffer, "%.*g", precision(rng) + 1, value); return buffer;
    case 5:
      std::snprintf(buffer, sizeof buffer, "%+.*f", precision(rng), value / 1e20);
      return buffer;
    case 6: std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<float>(value)); return buffer;
    default: return odd[std::uniform_int_distribution<size_t>(0, std::size(odd) - 1)(rng)];
  }
}

std::string randomRows(std::mt19937& rng, int rows) {
  static const char* const separators[] = {",", ",", ",", ",", ",", ",", ", ", " ,", ";", ",\n"};
  static const char* const endings[] = {"\n", "\n", "\n", "\r\n", "", "\n\n", " \n", ",\n"};
  std::uniform_int_distribution<int> columns(1, 9);
  std::uniform_int_distribution<int> wellFormed(0, 3);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    const bool clean = wellFormed(rng) != 0;
    const int n = clean ? 7 : columns(rng);
    for (int c = 0; c < n; ++c) {
      if (c > 0) text += clean ? "," : separators[rng() % std::size(separators)];
      if (clean) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6e",
                      std::uniform_real_distribution<double>(-1e3, 1e3)(rng));
        text += buffer;
      } else {
        text += randomToken(rng);
      }
    }
    text += clean ? "\n" : endings[rng() % std::size(endings)];
  }
  return text;
}

}  // namespace

TEST_P(RowScannerKernel, GeneratedRowsMatchFscanf) {
  std::mt19937 rng(20240611);
  for (int file = 0; file < 150; ++file) {
    const std::string text = randomRows(rng, 30);
    expectSameAsFscanf(text, "generated file " + std::to_string(file) + ":\n" + text);
    if (HasFailure()) break;
  }
}

TEST(RowScanner, ReadsWholeFilesAndReusesTheBuffer) {
  char name[] = "/tmp/astrolume-file-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string big(5 * 4096 + 123, 'a');
  big[4096] = '\n';
  ASSERT_EQ(write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
  close(fd);
  const FileText first = readFileText(name);
  ASSERT_TRUE(first.opened);
  EXPECT_EQ(std::string(first.begin, first.end), big);
  EXPECT_EQ(*first.end, '\0');
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.begin) % 4096, 0u);
  // A smaller file lands in the same block.
  FILE* shrink = std::fopen(name, "w");
  std::fputs("1,2,3\n", shrink);
  std::fclose(shrink);
  const FileText second = readFileText(name);
  EXPECT_EQ(second.begin, first.begin);
  EXPECT_EQ(std::string(second.begin, second.end), "1,2,3\n");
  unlink(name);
  EXPECT_FALSE(readFileText(name).opened);
  EXPECT_FALSE(readFileText("/tmp").opened);
}

// Values at and next to the halfway points between two floats, where a conversion that
// rounds twice (to double, then to float) or cuts a long mantissa short goes wrong: short
// integers past 2^24, long mantissas around 1 + 2^-24 and its neighbours, in the shapes
// %g, %.17g and %.18e give them.
TEST_P(RowScannerKernel, ValuesNextToFloatTiesMatchFscanf) {
  const char* const ties[] = {
      "16777217",  // 2^24 + 1, halfway between two floats
      "16777219", "16777217.000001", "16777216.999999", "33554434", "33554438",
      "1.000000059604644775390625",  // 1 + 2^-24, halfway, written in full
      "1.000000059604644775390624", "1.000000059604644775390626", "1.00000005960464477539",
      "1.000000059604644775e+00", "1.0000000596046448e+00", "1.0000000596046447e+00",
      "1.00000005960464478", "1.00000005960464477", "-1.000000059604644775390625",
      "0.500000029802322387695312", "0.5000000298023223876953125", "5.000000298023223877e-01",
      "3.40282356779733661637539395458142568e+38",  // halfway between FLT_MAX and 2^128
      "3.4028235677973366e+38", "3.402823567797336e38", "7.00649232162408535461864791e-46",
      "1.17549428e-38", "1.1754942807573642e-38", "9007199254740993", "9007199254740993e-22",
      "123456789012345678", "0.000000000000000000", "4.999999999999999999e-01",
      // 16 digits a hair off a halfway point: the nearest double is the halfway point.
      "5.198623418807983e+00", "4.767797738313675e-01", "2.542538046836853e+00",
      "3.203177833557129e+01", "5.198623418807983", "0.4767797738313675", "-12.28989553451538"};
  std::string text;
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < std::size(ties); ++i)
      text += ties[i] + std::string(i % 7 == 6 ? "\n" : ",");
    text += "1\n";
  }
  std::string padding;
  while (padding.size() < 400) padding += "1.5,2.5,3.5,4.5,5.5,6.5,7.5\n";
  expectSameAsFscanf(text + padding, "values next to float ties:\n" + text);
}

// Halfway points between two floats that a few digits write exactly: "8388608.5",
// "4194304.25" and on, and the same in %e. Their decimal mantissa times a power of ten
// below one is no exact double product, so a conversion that trusts a rounded product
// next to a tie rounds some of them the wrong way.
TEST_P(RowScannerKernel, ShortHalfwayDecimalsMatchFscanf) {
  std::mt19937 rng(77);
  std::string text;
  int column = 0;
  for (int fraction = 1; fraction <= 7; ++fraction) {
    // Floats in [2^(24 - fraction), 2^(25 - fraction)) are 2^(1 - fraction) apart.
    const double low = std::ldexp(1.0, 24 - fraction);
    for (int i = 0; i < 40; ++i) {
      const double spacing = std::ldexp(1.0, 1 - fraction);
      const double halfway = low + spacing * static_cast<double>(rng() % 1000000) + spacing / 2;
      char number[64];
      const double sign = (i & 1) ? -1.0 : 1.0;
      if (i % 3 == 2) {
        std::snprintf(number, sizeof number, "%.*e", 7 + fraction - 1 + 1, sign * halfway);
      } else {
        std::snprintf(number, sizeof number, "%.*f", fraction, sign * halfway);
      }
      text += number;
      text += ++column % 7 == 0 ? "\n" : ",";
    }
  }
  // Ties whose product with the double nearest 10^-5 rounds to the odd side of the tie.
  const char* const misrounded[] = {
      "1019669.65625", "952288.15625",  "822830.03125",  "784068.15625",  "986705.90625",
      "-909251.15625", "735065.90625",  "766658.03125",  "1033806.53125", "875794.65625",
      "854608.40625",  "-940842.65625", "8.3729628125e5"};
  for (const char* number : misrounded) {
    text += number;
    text += ++column % 7 == 0 ? "\n" : ",";
  }
  text += "1\n";
  std::string padding;
  while (padding.size() < 400) padding += "1.5,2.5,3.5,4.5,5.5,6.5,7.5\n";
  expectSameAsFscanf(text + padding, "short halfway decimals:\n" + text);
}

// printf's %e shape has a conversion of its own, read at fixed places: every power of
// ten a float reaches and a few past it, both signs of values and exponents, zeros, the
// capital E, and neighbours of the shape (one digit more or less, a '+' sign, three
// exponent digits) mixed into the same rows.
TEST_P(RowScannerKernel, ExponentShapeMatchesFscanfOverTheWholeFloatRange) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  const char* const formats[] = {"%.6e", "%.6e", "%.6e", "%.6e", "%.6E", "%+.6e", "%.5e", "%.7e"};
  std::string text;
  for (int power = -47; power <= 40; ++power) {
    for (int c = 0; c < 7; ++c) {
      char number[64];
      const double sign = (rng() & 1) ? -1.0 : 1.0;
      std::snprintf(number, sizeof number, formats[rng() % std::size(formats)],
                    sign * mantissa(rng) * std::pow(10.0, power));
      text += (c ? "," : "") + std::string(number);
    }
    text += "\n";
  }
  text +=
      "0.000000e+00,-0.000000e+00,9.999999e+38,3.402823e+38,1.175494e-38,1.401298e-45,"
      "1.000000e-46\n";
  text +=
      "1.234567e+100,1.000000e-05,-1.000000e-09,1.000000e-10,5.000000e+10,9.999999e+10,"
      "1.000000e+11\n";
  expectSameAsFscanf(text, "exponent shapes:\n" + text);
}

// Exponents of one to six digits, signed or not, in short tokens and in tokens with long
// mantissas, which the batch read takes eight at a time: only the digits after the 'e'
// count, and over four of them go to the full conversion.
TEST_P(RowScannerKernel, ExponentsOfEveryLengthMatchFscanf) {
  const char* const shortTokens[] = {"1e1",        "-1e-1",   "+2.5E+2",    "7e003",
                                     "-7.e-0004",  "1e10001", "1e-10001",   "-3e00038",
                                     "4.2e-0045",  "+.5e+1",  "9.99e+0038", "1.0e00000",
                                     "-5e-000046", "12e-3",   "0.5e9999",   "8e0"};
  const char* const longTokens[] = {
      "1.23456789012345678e1",       "-1.23456789012345678e-1",   "+2.50000000000000001E+2",
      "7.00000000000000000e003",     "-7.0000000000000000e-0004", "1.00000000000000000e10001",
      "1.00000000000000000e-10001",  "-3.0000000000000000e00038", "4.20000000000000000e-0045",
      "+.500000000000000000e+1",     "9.99000000000000000e+0038", "1234567890.1234567e-10",
      "-5.0000000000000000e-000046", "12.000000000000000e-3",     "0.50000000000000000e9999",
      "12345678901234567.5e-5"};
  // Tokens of 17 to 32 bytes whose 'e' may lie in their first 16 bytes, before their last
  // 16, or nowhere, and whose first 16 may hold no dot.
  const char* const middleTokens[] = {"1.2345678901e000000000000000001",
                                      "-2.5e-000000000000000003",
                                      "3e+00000000000000000000012",
                                      "1.25e0000000000001",
                                      "-9.87654321e-0000000000000000002",
                                      "7.0e0000000000000000000000001",
                                      "9.999999999999999e-000000001",
                                      "1234567890123456789",
                                      "-123456789012345.5",
                                      "123456789012345.67",
                                      "0.00000000000000000001",
                                      "-0.0000000000000000000e+0000",
                                      "+1.5e+00000000000000000038",
                                      "5e-0000000000000000000046",
                                      "4.000000000000000000001",
                                      "1.0000000000000000e1"};
  std::string text;
  for (const auto& tokens : {shortTokens, longTokens, middleTokens}) {
    for (std::size_t i = 0; i < std::size(shortTokens); ++i) {
      for (int c = 0; c < 7; ++c)
        text += (c ? "," : "") +
                std::string(tokens[(i + static_cast<std::size_t>(c)) % std::size(shortTokens)]);
      text += "\n";
    }
  }
  expectSameAsFscanf(text, "exponents:\n" + text);
}

TEST_P(RowScannerKernel, BatchReadWritesNoSlotPastTheRowsAsked) {
  // Values converted in groups, some refused by the group read and converted one by one;
  // a read of any number of rows must leave every slot past those asked as it was.
  const char* tokens[] = {"1.5", "-1e00001", "1.234567890123456789e+00",
                          "1.23456789012345678901234567890123"};
  constexpr uint32_t kUntouched = 0x7FC00123;
  for (const char* token : tokens) {
    std::string text;
    for (int r = 0; r < 200; ++r) {
      text += std::string(token) + "," + token + "," + token + ",1,1,1,1\n";
    }
    const uint32_t expected = rowcheck::bitsOf(std::strtof(token, nullptr));
    for (int maxRows = 1; maxRows <= 40; ++maxRows) {
      std::vector<float> values(3 * maxRows + 16);
      for (float& v : values) std::memcpy(&v, &kUntouched, sizeof v);
      const char* at = text.data();
      const int rows = scanPlainRows(&at, text.data() + text.size(), 7, maxRows, values.data());
      EXPECT_EQ(rows, maxRows) << token;
      for (int i = 0; i < 3 * rows; ++i)
        ASSERT_EQ(rowcheck::bitsOf(values[i]), expected) << token << ", slot " << i;
      for (int i = 3 * maxRows; i < static_cast<int>(values.size()); ++i) {
        ASSERT_EQ(rowcheck::bitsOf(values[i]), kUntouched)
            << token << ", " << maxRows << " rows asked, slot " << i;
      }
    }
  }
}

// The batch read must not just agree but do the work: plain rows in the shapes other
// tools write, long ones included, are all taken up to the last ones near the end.
TEST_P(RowScannerKernel, BatchReadTakesPlainRowsOfEveryCommonShape) {
  std::mt19937 rng(7);
  std::normal_distribution<double> value(0.0, 3.0);
  const char* formats[] = {"%.6e", "%.18e", "%f", "%.9g", "%.3f", "%g", "%+.2E"};
  for (const char* format : formats) {
    std::vector<float> expected;
    std::string text;
    constexpr int kRows = 400;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < 7; ++c) {
        char number[64];
        const double v = value(rng);
        std::snprintf(number, sizeof number, format, v);
        if (c < 3) expected.push_back(std::strtof(number, nullptr));
        text += (c ? "," : "") + std::string(number);
      }
      text += r % 3 == 0 ? "\r\n" : "\n";
    }
    const char* at = text.data();
    std::vector<float> values(3 * kRows);
    int rows = 0;
    for (int got; (got = scanPlainRows(&at, text.data() + text.size(), 7, kRows - rows,
                                       values.data() + 3 * rows)) > 0;)
      rows += got;
    // Only rows within the last two hundred bytes may be left to the one-by-one read.
    EXPECT_GE(rows, kRows - 2) << format;
    EXPECT_GT(at - text.data(), static_cast<long>(text.size()) - 200) << format;
    for (int i = 0; i < 3 * rows; ++i) {
      ASSERT_EQ(rowcheck::bitsOf(values[i]), rowcheck::bitsOf(expected[i]))
          << format << " row " << i / 3 << " value " << i % 3;
    }
  }
}

namespace {

// Every string of up to `longest` bytes from `alphabet`, the empty one first.
std::vector<std::string> everyString(const std::string& alphabet, int longest) {
  std::vector<std::string> all{""};
  for (std::size_t from = 0, length = 0; length < static_cast<std::size_t>(longest); ++length) {
    const std::size_t to = all.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) all.push_back(all[i] + c);
    from = to;
  }
  return all;
}

// The bytes of plain tokens, and of the other forms they come close to ('x' of a hex
// float): short strings of them reach every state of a token and every way out of one.
const std::string kTokenBytes = "07+-.eEx";

// Whether the text of a row is plain as the batch read takes rows: `columns` plain tokens,
// as the one-value parser reads them, joined by single commas, blanks only before the
// first and after the last.
bool isPlainRow(const std::string& row, int columns) {
  std::vector<std::string> fields{""};
  for (char c : row) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (static_cast<int>(fields.size()) != columns) return false;
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!fields.front().empty() && blank(fields.front().front())) fields.front().erase(0, 1);
  while (!fields.back().empty() && blank(fields.back().back())) fields.back().pop_back();
  for (const std::string& field : fields) {
    scan::PlainToken token;
    if (!scan::parsePlainToken(field.c_str(), &token) || token.end != field.c_str() + field.size())
      return false;
  }
  return true;
}

}  // namespace

// The one-value parser against glibc and the grammar's automaton on every short string of
// token bytes: a string starts with a plain token exactly when scanf reads a number there, as far
// as strtof does (scanf reads "1e" and "1e+" on, strtof does not) and with no 'x' (a hex float),
// and then the token is what strtof reads and converts to the same bits.
TEST(RowScanner, PlainTokensAreWhatGlibcReadsOnEveryShortString) {
  int plain = 0;
  for (const std::string& s : everyString(kTokenBytes, 6)) {
    float scanned = 0;
    int scanfLength = -1;
    const bool scanfRead = std::sscanf(s.c_str(), "%f%n", &scanned, &scanfLength) == 1;
    char* strtofEnd = nullptr;
    const float value = std::strtof(s.c_str(), &strtofEnd);
    const long strtofLength = strtofEnd - s.c_str();
    const bool expected = scanfRead && scanfLength == strtofLength &&
                          s.find_first_of("xX") >= static_cast<std::size_t>(strtofLength);
    scan::PlainToken token;
    const bool parsed = scan::parsePlainToken(s.c_str(), &token);
    ASSERT_EQ(parsed, expected) << '"' << s << '"';
    // The parser takes the automaton's steps.
    ASSERT_EQ(parsed ? token.end - s.c_str() : -1, scan::grammar::plainTokenLength(s.c_str()))
        << '"' << s << '"';
    if (!parsed) continue;
    ++plain;
    ASSERT_EQ(token.end - s.c_str(), strtofLength) << '"' << s << '"';
    float converted = 0;
    ASSERT_TRUE(scan::convertPlain(s.c_str(), token, &converted, false)) << '"' << s << '"';
    ASSERT_EQ(rowcheck::bitsOf(converted), rowcheck::bitsOf(value)) << '"' << s << '"';
  }
  // Not a vacuous pass: a good share of the strings hold a token.
  EXPECT_GT(plain, 10000);
}

// Each kernel's rules against the one-value parser on every short string of token bytes,
// commas and blanks, and on every byte in a value, at the first, a middle and the last value of
// both row shapes, the row moved along the 64-byte words: the batch read takes a row exactly when
// scanRow's read of it is a plain row by that parser, with scanRow's bits, and else stops before
// it.
TEST_P(RowScannerKernel, EveryShortStringInARowIsTakenExactlyWhenItIsPlain) {
  std::vector<std::string> strings = everyString(kTokenBytes + ", ", 4);
  // And every byte, alone and inside a value: each kernel's classes are the grammar's.
  for (int c = 0; c < 256; ++c) {
    strings.push_back(std::string(1, static_cast<char>(c)) + "5");
    strings.push_back("5" + std::string(1, static_cast<char>(c)) + "5");
  }
  const struct { int columns, at; } places[] = {{3, 0}, {3, 2}, {7, 0}, {7, 3}, {7, 6}};
  int taken = 0, refused = 0;
  for (const auto& place : places) {
    const auto rowOf = [&place](const std::string& first, const std::string& value, int at) {
      std::string row;
      for (int c = 0; c < place.columns; ++c) row += (c ? "," : "") + (c == at ? first : value);
      return row + "\n";
    };
    const std::string plain = rowOf("-1.234567e+00", "2.5", 0);
    std::string padding;
    while (padding.size() < 300) padding += plain;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const std::string& s = strings[i];
      // Two plain rows before, the first 9 to 72 bytes long.
      const std::string first = rowOf("0." + std::string(1 + i % 64, '5'), "2", 0);
      const std::string row = rowOf(s, "4.5e-1", place.at);
      const std::string text = first + plain + row + padding;
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      // scanRow's first four reads, while each is a plain row: all its values read, and
      // the text it took (its line feed matches any blanks) a plain row.
      const char* at = begin;
      float expected[3 * 4];
      long ends[4];
      int plainReads = 0;
      for (; plainReads < 4; ++plainReads) {
        const char* const from = at;
        float v[7];
        if (scanRow(&at, end, place.columns, 3, v) != place.columns ||
            !isPlainRow(std::string(from, at), place.columns))
          break;
        std::memcpy(expected + 3 * plainReads, v, sizeof(float) * 3);
        ends[plainReads] = at - begin;
      }
      const std::string label = "\"" + row.substr(0, row.size() - 1) + "\" after " +
                                std::to_string(first.size()) + "-byte row";
      ASSERT_GE(plainReads, 2) << label << ": the rows before are plain";
      at = begin;
      float values[3 * 3];
      const int rows = scanPlainRows(&at, end, place.columns, 3, values);
      // Three rows asked. A row before one that is not plain may be left to scanRow too:
      // its end is known only from the next row's start.
      if (plainReads == 4) {
        ASSERT_EQ(rows, 3) << label;
      } else {
        ASSERT_TRUE(rows == plainReads || rows == plainReads - 1)
            << label << ": " << rows << " rows taken of " << plainReads << " plain";
      }
      ASSERT_EQ(at - begin, ends[rows - 1]) << label;
      for (int k = 0; k < 3 * rows; ++k)
        ASSERT_EQ(rowcheck::bitsOf(values[k]), rowcheck::bitsOf(expected[k])) << label;
      (rows == 3 ? taken : refused) += 1;
    }
  }
  // Both outcomes are common: the rules neither take nor refuse everything.
  EXPECT_GT(taken, 1000);
  EXPECT_GT(refused, 1000);
}
