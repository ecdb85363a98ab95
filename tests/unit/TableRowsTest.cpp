// Files as people write them: blank-separated rows held to strtof, comma rows of the
// lenient reader held to fscanf on each line, header and '#' lines, layouts, the
// --columns map, and the row count of the initial conditions, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/EnergyDiagnostics.h"
#include "data/RunFolder.h"
#include "data/Snapshot.h"
#include "data/SnapshotCache.h"
#include "data/TableRows.h"
#include "support/RowScannerReference.h"
#include "support/SpacedRowsReference.h"
#include "support/TempRunFolder.h"

namespace {

// Columns counted from 0 that become x, y and z: the first three of a row.
const int kUsualKeep[3] = {0, 1, 2};

// Reads the same text with both readers and compares the whole results, so a difference in where
// they stop shows as well as one in a value. On a mismatch both results are printed.
void expectSpacedSameAsStrtof(const std::string& text, const int keep[3],
                              const std::string& label) {
  const auto expected = spacedcheck::readWithStrtof(text, keep);
  const auto scanned = spacedcheck::readWithScanner(text, keep);
  EXPECT_TRUE(scanned == expected) << label << "\n strtof:  " << spacedcheck::describe(expected)
                                   << "\n scanner: " << spacedcheck::describe(scanned);
}

// Reads text (all of it, as one piece) with the lenient reader.
TableRead readText(const std::string& text, const TableLayout& layout, int maxRows,
                   std::vector<float>* values) {
  // Room for maxRows rows of three floats and three spare ones, all set to a marker: 200 rows take
  // 603 floats. A slot that no row filled still holds -7.
  values->assign(3 * static_cast<std::size_t>(maxRows) + 3, -7.0f);
  TableScan scan{&layout, maxRows, values->data(), false, false, TableRead()};
  // The scanner gets the address of this pointer and may move it; the end is worked out from the
  // start of the text before the call is made.
  const char* at = text.c_str();
  scanTableText(&scan, &at, at + text.size());
  return scan.read;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Takes the layout the way a file's is found: the preamble gives the first data row and the header
// line before it, and the layout follows from both. With a header alone the result is the default
// comma layout.
TableLayout layoutOfText(const std::string& text) {
  const Preamble preamble = readPreamble(text.c_str(), text.c_str() + text.size(), true);
  return layoutOf(preamble.firstRow, text.c_str() + text.size(), preamble.headerLine);
}

}  // namespace

TEST(SpacedRows, TrickyFieldsMatchStrtof) {
  // Whole numbers, broken numbers and the edges of float. 1e39 overflows to infinity and 1e-46
  // underflows to zero, while 1.4e-45 still gives the smallest subnormal. The value just below the
  // tie must round down to 1 + 2^-23; as a double it becomes the tie itself, which then rounds to
  // the even neighbour 1 + 2^-22.
  const std::string fields[] = {
      "1",
      "-2.5",
      "+3",
      ".5",
      "5.",
      "-.5e1",
      "1e5",
      "1E-05",
      "1e",
      "1e+",
      "1.5.5",
      "--1",
      "0x1p3",
      "0X1.8P-2",
      "0x",
      "inf",
      "-INFINITY",
      "infin",
      "nan",
      "nan(12ab)",
      "nan(",
      "1e39",
      "-1e50",
      "1e-46",
      "1.4e-45",
      "3.4028235e38",
      "x",
      "1,2",
      "1;",
      "\xa0"
      "1",
      "-0",
      "00012",
      "1e0000000000000000000005",
      std::string(70, '7') + ".5e-60",
      "-1.234567890123456789e+00",
      // Just below a tie between two floats: rounding through double would make the tie.
      "1.00000017881393432617187499",
      "9.999999999999999999e-01",
      "1.000000000000000055511151231257827e-01",
  };
  for (const std::string& field : fields) {
    // Puts the field alone at the end of the text, then first, in the middle, last before a CRLF,
    // and three times in one row with mixed blanks and extra columns. What follows a number
    // decides where its scan must end, so each place can fail by itself.
    for (const std::string& row :
         {field, field + " 2 3", "1 " + field + " 3\n", "1\t2\t" + field + "\r\n",
          "  " + field + "   " + field + "\t\t" + field + " 4 5 6 7\n"}) {
      expectSpacedSameAsStrtof(row, kUsualKeep, "\"" + row + "\"");
      // The added row shows whether both readers go on, or stop, at the same place after the
      // field.
      expectSpacedSameAsStrtof(row + "\n1 2 3\n", kUsualKeep, "\"" + row + "\" then a row");
    }
  }
  // Columns out of order: the first row must give 7, 1, 4 and the second 14, 8, 11. The row "1 2"
  // has neither column 6 nor column 3.
  const int picked[3] = {6, 0, 3};
  expectSpacedSameAsStrtof("1 2 3 4 5 6 7\n8 9 10 11 12 13 14 15\n1 2\n\n \n", picked, "picked");
  // The length of 12 is needed: built from the literal alone, the string would end at the NUL and
  // hold just "1 2".
  expectSpacedSameAsStrtof(std::string("1 2\0 3\n4 5 6", 12), kUsualKeep, "a NUL in a field");
}

TEST(SpacedRows, GeneratedRowsMatchStrtof) {
  // The formats that codes write, with the separators people use.
  const char* formats[] = {"%.18e", "%.6e", "%g", "%f", "%.17g", "%a", "%.9g"};
  const char* separators[] = {" ", "\t", "  ", " \t ", "   "};
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // With a mantissa of up to 10 the values reach 1e41, past the largest float of about 3.4e38, and
  // go down below the smallest normal one, so overflow and subnormal rounding are both covered.
  std::uniform_int_distribution<int> exponent(-45, 40);
  std::uniform_int_distribution<int> pick(0, 1000);
  std::string text;
  for (int row = 0; row < 3000; ++row) {
    // The 7 here and the 5 below are the lengths of the two arrays; change them together.
    const char* format = formats[pick(rng) % 7];
    const char* separator = separators[pick(rng) % 5];
    for (int c = 0; c < 7; ++c) {
      // The longest text comes from %f: 1e41 has 42 digits, and with a sign, the point and six
      // decimals that makes 50 characters and the NUL.
      char value[64];
      std::snprintf(value, sizeof value, format, mantissa(rng) * std::pow(10.0, exponent(rng)));
      text += (c ? separator : "") + std::string(value);
    }
    // About one row in nine ends in CRLF, so the line ends are mixed within one text.
    text += pick(rng) % 9 == 0 ? "\r\n" : "\n";
  }
  expectSpacedSameAsStrtof(text, kUsualKeep, "generated rows");
}

TEST(TableRows, CommaRowsMatchFscanfOnEachLine) {
  // Rows of the lenient comma reader hold what fscanf with the row pattern reads from
  // the row's own line, bit for bit, whether the batch read or scanRow takes them.
  const std::string lines[] = {
      "1,2,3,4,5,6,7",
      "-1.5e0, +2.5, .5, 0,0,0,1",
      "0x1p1,inf,-0,1,2,3,4",
      "1e39,nan,1e-46,1,1,1,1",
      "1.000000000000000055511151231257827e-01,2,3,4,5,6,7",
      "  7,8,9,10,11,12,13\r",
      "1,2,3,4,5,6,7   ",
  };
  std::string text;
  // The seven lines take turns, so 200 rows hold each of them at least 28 times, next to different
  // neighbours.
  for (int i = 0; i < 200; ++i) text += lines[i % 7] + "\n";
  TableLayout layout;
  // Each of the lines above holds seven values; a row with another count would end the read.
  layout.fields = 7;
  std::vector<float> values;
  const TableRead read = readText(text, layout, 200, &values);
  // Rows that were not read would leave markers to be compared below, so the test stops here and
  // shows the reader's reason.
  ASSERT_EQ(read.rows, 200) << read.badRowText;
  for (int i = 0; i < 200; ++i) {
    // A copy, because fmemopen takes a writable buffer. The stream holds this one line only, so
    // the line feed in the row pattern, which matches any white space, cannot run on into the next
    // row.
    std::string line = lines[i % 7] + "\n";
    FILE* stream = fmemopen(line.data(), line.size(), "r");
    const auto reads = rowcheck::readWithFscanf(stream, 7, 1);
    std::fclose(stream);
    // Bits are compared rather than values: a NaN is unequal to itself, and -0 equals 0, so ==
    // would fail on the one and miss a lost sign on the other.
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(rowcheck::bitsOf(values[3 * i + c]), reads[0].bits[c]) << lines[i % 7] << " " << c;
  }
}

TEST(TableRows, SkipsHeaderAndCommentLinesAndStopsAtTheFirstBadRow) {
  struct Case {
    const char* name;
    std::string text;
    // Rows taken before the read ended.
    int rows;
    int skipped;
    // Number of the row that ended the read, counted from 1 over the rows, or 0 if there was none.
    // It is one more than the rows taken.
    int badRow;
    std::string badText;  // a part of the message
    // Expected values from the start of the block, three to a row; it may cover fewer rows than
    // were read.
    std::vector<float> first;
  } cases[] = {
      {"pandas header",
       "x,y,z,vx,vy,vz,m\n1,2,3,4,5,6,7\n8,9,10,11,12,13,14\n",
       2,
       1,
       0,
       "",
       {1, 2, 3, 8, 9, 10}},
      {"NumPy header and footer",
       "# x y z vx vy vz m\n1 2 3 4 5 6 7\n4 5 6 7 8 9 1\n# end\n",
       2,
       2,
       0,
       "",
       {1, 2, 3, 4, 5, 6}},
      {"comments between rows",
       "1,2,3\n# here\n  # and here\n4,5,6\n",
       2,
       2,
       0,
       "",
       {1, 2, 3, 4, 5, 6}},
      {"tabs and CRLF", "a\tb\tc\r\n1\t2\t3\r\n4\t5\t6\r\n", 2, 1, 0, "", {1, 2, 3, 4, 5, 6}},
      {"comma and spaces", "1, 2, 3\n4,  5,\t6\n", 2, 0, 0, "", {1, 2, 3, 4, 5, 6}},
      {"extra columns", "1,2,3,4,5,6,7,8,9\n4,5,6,7,8,9,1,2,3\n", 2, 0, 0, "", {1, 2, 3, 4, 5, 6}},
      {"a short row",
       "1,2,3,4,5,6,7\n1,2,3,4,5\n7,7,7,7,7,7,7\n",
       1,
       0,
       2,
       "row 2 holds 5 values, not 7: \"1,2,3,4,5\"",
       {1, 2, 3}},
      {"a long row", "1 2 3\n4 5 6 7\n", 1, 0, 2, "row 2 holds 4 values, not 3", {1, 2, 3}},
      {"a word in a row", "1,2,3\n4,abc,6\n", 1, 0, 2, "row 2: value 2 is not a number", {1, 2, 3}},
      {"a header after the first row",
       "1 2 3\nx y z\n",
       1,
       0,
       2,
       "value 1 is not a number",
       {1, 2, 3}},
      {"two values a row", "1,2\n3,4\n", 0, 0, 1, "row 1 holds 2 values, fewer than three", {}},
      {"a space before a comma", "1,2,3\n4 ,5,6\n", 1, 0, 2, "row 2", {1, 2, 3}},
      // Enough plain rows for the batch read, which must not take two rows of one line.
      {"two rows on one line",
       repeated("1,2,3\n", 40) + "4,5,6 7,8,9\n" + repeated("1,2,3\n", 40),
       40,
       0,
       41,
       "row 41: value 3 is not a number",
       {1, 2, 3}},
      {"CRLF rows for the batch read", repeated("1,2,3,4,5,6,7\r\n", 50), 50, 0, 0, "", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // The layout comes from the case's own first row, which sets how many values the later rows
    // must hold: after seven values in row 1, the five in row 2 are an error.
    const TableLayout layout = layoutOfText(c.text);
    std::vector<float> values;
    // 100 rows of room are more than any case supplies, so a read ends at a bad row or at the end
    // of the text, not because the block is full.
    const TableRead read = readText(c.text, layout, 100, &values);
    EXPECT_EQ(read.rows, c.rows) << c.name << ": " << read.badRowText;
    EXPECT_EQ(read.skippedLines, c.skipped) << c.name;
    EXPECT_EQ(read.badRow, c.badRow) << c.name;
    EXPECT_NE(read.badRowText.find(c.badText), std::string::npos)
        << c.name << ": " << read.badRowText;
    for (std::size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(values[i], c.first[i]) << c.name << " value " << i;
  }
}

TEST(TableRows, LayoutComesFromTheFirstRowAndTheHeader) {
  // Two lines could serve as the header here. The names come from the one next to the first row,
  // not from the '#' line above it.
  TableLayout layout = layoutOfText("# made by numpy\nid x y z\n1 0.5 0.25 2\n");
  EXPECT_TRUE(layout.spaced);
  EXPECT_EQ(layout.fields, 4);
  EXPECT_EQ(layout.names, (std::vector<std::string>{"id", "x", "y", "z"}));

  // The quotes are not part of the names, and a blank after a comma does not make the row a
  // blank-separated one.
  layout = layoutOfText("\"x\",\"y\",\"z\"\n1, 2, 3\n");
  EXPECT_FALSE(layout.spaced);
  EXPECT_EQ(layout.fields, 3);
  EXPECT_EQ(layout.names, (std::vector<std::string>{"x", "y", "z"}));

  layout = layoutOfText("# x y z vx vy vz m\n1 2 3 4 5 6 7\n");
  // The '#' is not taken as a name of its own; otherwise there would be eight and each name would
  // sit one column too far right.
  EXPECT_EQ(layout.names.size(), 7u);
  EXPECT_EQ(layout.names[6], "m");

  layout = layoutOfText("x,y,z\n");  // a header alone: the usual seven commas
  EXPECT_FALSE(layout.spaced);
  EXPECT_EQ(layout.fields, 7);
}

TEST(TableRows, ColumnMapsByNumberAndByName) {
  TableLayout layout = layoutOfText("id,px,py,pz,vx,vy,vz,mass\n9,1,2,3,4,5,6,7\n");
  ColumnMap map;
  std::string error;
  // The map counts columns from 1 and keep counts from 0, so x=2, y=3, z=4 become 1, 2, 3. Column
  // m is accepted too, although keep holds positions only.
  ASSERT_TRUE(parseColumnMap("x=2,y=3,z=4,m=8", &map, &error)) << error;
  ASSERT_TRUE(applyColumnMap(map, &layout, &error)) << error;
  EXPECT_EQ(std::vector<int>(layout.keep, layout.keep + 3), (std::vector<int>{1, 2, 3}));

  // Overwrites what the first map left, so that the second one has to set x itself.
  layout.keep[0] = 0;
  // By name and in another order: px, py and pz are columns 1, 2 and 3 from 0, so x=pz, y=py, z=px
  // give keep {3, 2, 1}.
  ASSERT_TRUE(parseColumnMap("z=px,x=pz,y=py", &map, &error)) << error;
  ASSERT_TRUE(applyColumnMap(map, &layout, &error)) << error;
  EXPECT_EQ(std::vector<int>(layout.keep, layout.keep + 3), (std::vector<int>{3, 2, 1}));

  std::vector<float> values;
  // Reads through the mapped layout: the row 8,10,20,30,... must come out as 30, 20, 10.
  const TableRead read = readText("9,1,2,3,4,5,6,7\n8,10,20,30,4,5,6,7\n", layout, 2, &values);
  EXPECT_EQ(read.rows, 2);
  EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 6),
            (std::vector<float>{3, 2, 1, 30, 20, 10}));

  struct Bad {
    const char* text;
    const char* error;  // a part of the message
  } bad[] = {
      {"x=2,y", "'y' is not QUANTITY=COLUMN"},
      {"w=2", "'w' is none of x, y, z, vx, vy, vz, m"},
      {"x=2,x=3", "x is given twice"},
      {"x=0", "numbered from 1"},
      {"m=9", "hold 8 values"},
      {"x=posx", "no column named 'posx' in initial_conditions.csv (its header names id, px"},
      {"", "'' is not QUANTITY=COLUMN"},
  };
  for (const Bad& b : bad) {
    // Emptied first, so that the message of the case before cannot satisfy this one.
    error.clear();
    // A map may fail while it is parsed or only when it meets the layout, as m=9 does with eight
    // columns. The && leaves out the second step after a failed first, so the message of the first
    // stays.
    const bool ok = parseColumnMap(b.text, &map, &error) && applyColumnMap(map, &layout, &error);
    EXPECT_FALSE(ok) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << ": " << error;
  }
}

// Gives these tests a suite name of their own on the shared temporary run folder.
class TableFiles : public TempRunFolder {};

TEST_F(TableFiles, CountsRowsWithoutHeaderAndCommentLines) {
  struct Case {
    const char* name;
    std::string text;
    long long rows;
    // False where the count and the reader part ways: "1,2,3 # note" counts as a row, but the
    // reader refuses it as a bad one.
    bool readThrough = true;  // the reader takes every row, with no bad row
  } cases[] = {
      {"no header", "1,2,3\n4,5,6\n", 2},
      {"pandas header", "x,y,z\n1,2,3\n4,5,6\n", 2},
      {"NumPy header and footer", "# x y z\n1 2 3\n4 5 6\n# footer\n", 2},
      {"comment lines inside", "1 2 3\n  # one\n4 5 6\n#two\n7 8 9", 3},
      {"a '#' inside a row's line is no comment line", "1,2,3 # note\n4,5,6\n", 2, false},
      {"only a header", "x,y,z\n", 0},
      {"a blank line before the first row", "\n1,2,3\n4,5,6\n", 2},
      {"blank lines around a header", " \n# x y z\n\t\n\n1 2 3\n4 5 6\n", 2},
      {"a Windows blank line and header", "\r\nx,y,z\r\n1,2,3\r\n", 1},
      {"blank lines between header lines, no row", "x\n\ny\n\n\n", 0},
      {"a blank line between rows", "1,2,3\n\n4,5,6\n", 2},
      {"lines of white space between rows", "1,2,3\n \t\n\v\f\n4,5,6\n7,8,9\n", 3},
      {"Windows blank lines between rows", "1,2,3\r\n\r\n\r\n4,5,6\r\n", 2},
      {"blank lines after the last row", "1,2,3\n4,5,6\n\n \n\n", 2},
      {"a blank line before a footer", "# x y z\n1 2 3\n\n# footer\n", 1},
      {"rows that begin with white space", "1,2,3\n  4,5,6\n\t7,8,9", 3},
  };
  const std::string path = root_ + "/initial_conditions.csv";
  for (const Case& c : cases) {
    write("initial_conditions.csv", c.text);
    EXPECT_EQ(countTableRows(path.c_str()), c.rows) << c.name;
    // The count is the rows the reader takes from the same file.
    std::vector<float> values(3 * 16);
    // The 16 rows of room exceed every case, so a count that is too low shows as extra rows read
    // instead of being hidden by a full block.
    const TableRead read =
        readTableFile(openDataFile(path.c_str()), readTableLayout(path.c_str()), 16, values.data());
    if (c.readThrough) {
      EXPECT_EQ(read.rows, c.rows) << c.name;
      EXPECT_EQ(read.badRow, 0) << c.name;
    } else {
      EXPECT_GT(read.badRow, 0) << c.name;
    }
  }
  // A file that cannot be opened gives -1, apart from the 0 of a file that holds a header but no
  // row.
  EXPECT_EQ(countTableRows((root_ + "/missing.csv").c_str()), -1);
}

// The count of blank lines in pieces, cut anywhere, is that of the whole text: lines of
// white space alone with text after them.
TEST(BlankLines, AreCountedAlikeWhereverTheTextIsCut) {
  const std::string text =
      "1,2,3\n\n4,5,6\r\n\r\n \t \n7,8,9   \n\n\n  10,11,12\n\v\n#c\n13,14,15\n"
      "16,17,18,19,20,21,22,23,24\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n25\n\n  \n";
  // Lines of white space alone, before the last line with text.
  long long wanted = 0;
  // Blank lines after this position have no text after them and do not count, such as the ones
  // behind 25.
  std::size_t lastText = text.find_last_not_of(" \t\r\n\v\f");
  for (std::size_t start = 0; start < lastText;) {
    const std::size_t lineFeed = text.find('\n', start);
    // Also ends the loop when no line feed is left, since npos is larger than any position.
    if (lineFeed > lastText) break;
    // The line feed is missing from this set on purpose: the search then halts at the end of the
    // line at the latest, and reaching it means that the line held white space alone.
    if (text.find_first_not_of(" \t\r\v\f", start) >= lineFeed && start > 0) ++wanted;
    start = lineFeed + 1;
  }
  // Guards the plain count above: if the text is edited so that it no longer holds its 23 blank
  // lines, this fails before any cut is tried.
  ASSERT_EQ(wanted, 23);
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // Begins at the first cut, so the middle piece may be empty, and moves in steps of 7 to keep
    // the number of pairs small.
    for (std::size_t second = cut; second <= text.size(); second += 7) {
      // A new state for each pair of cuts, so nothing carries over from the pair before.
      BlankLines state;
      const long long got = countBlankLines(begin, begin + cut, &state) +
                            countBlankLines(begin + cut, begin + second, &state) +
                            countBlankLines(begin + second, end, &state);
      EXPECT_EQ(got, wanted) << "cut at " << cut << " and " << second;
    }
  }
}

TEST_F(TableFiles, ReadsFilesLongerThanABlockAndLinesLongerThanOne) {
  // 60000 rows cross many block ends; one row of 300 KB holds more than a block.
  std::string text = "# x y z\n";
  // Seven values a row, which fixes the layout that the long row then breaks.
  for (int i = 0; i < 60000; ++i) text += std::to_string(i) + " 0.5 -2 1 1 1 1\n";
  std::string longRow = "1 2 3";
  while (longRow.size() < 300 * 1024) longRow += " 7";
  // The short row after the long one must not be reached, as the read ends at the bad row.
  write("initial_conditions.csv", text + longRow + "\n9 9 9\n");
  const TableLayout layout = readTableLayout((root_ + "/initial_conditions.csv").c_str());
  EXPECT_TRUE(layout.spaced);
  EXPECT_EQ(layout.fields, 7);
  // Five rows more than the good ones, so that the bad row ends the read and not the lack of room.
  std::vector<float> values(3 * 60005, -1.0f);
  const int fd = openDataFile((root_ + "/initial_conditions.csv").c_str());
  ASSERT_GE(fd, 0);
  const TableRead read = readTableFile(fd, layout, 60005, values.data());
  EXPECT_EQ(read.rows, 60000);
  EXPECT_EQ(read.skippedLines, 1);
  EXPECT_EQ(read.badRow, 60001);
  EXPECT_NE(read.badRowText.find("not 7"), std::string::npos) << read.badRowText;
  // A sample spread over the whole file is enough to show rows lost or shifted at a block end. The
  // row numbers are below 2^24, so a float holds them exactly.
  for (int i = 0; i < 60000; i += 997) {
    EXPECT_EQ(values[3 * i], static_cast<float>(i));
    EXPECT_EQ(values[3 * i + 2], -2.0f);
  }
}

TEST_F(TableFiles, TheReadersTakeTheLayoutTheViewerHandsThem) {
  write("pandas.csv", "x,y,z,vx,vy,vz,m\n1,2,3,4,5,6,7\n4,5,6,7,8,9,1\n");
  const std::string path = root_ + "/pandas.csv";
  const TableLayout layout = readTableLayout(path.c_str());
  // Room for three rows where the file has two; the marker shows that the reader itself sets the
  // unfilled third row to zeros.
  std::vector<float> positions(9, -1.0f);
  SnapshotRead read = readSnapshot(path.c_str(), 3, positions.data(), &layout);
  EXPECT_EQ(read.rows, 2);
  EXPECT_EQ(read.message, path + ": 2 of 3 rows\n");
  EXPECT_EQ(read.skipped, path + ": 1 header line skipped");
  EXPECT_EQ(positions, (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
  // The strict reader of the same file stops at its header, as fscanf does.
  read = readSnapshot(path.c_str(), 3, positions.data());
  EXPECT_EQ(read.rows, 0);
  EXPECT_EQ(read.skipped, "");

  // A kept read gives the same messages as the read that filled it. The file is kept once
  // its last change is a second old: until then every call reads it again.
  write("old.csv", "# x y z\n1 2 3\n");
  const std::string old = root_ + "/old.csv";
  const TableLayout spaced = readTableLayout(old.c_str());
  KeptSnapshot first = readKeptSnapshot(old.c_str(), 2, &spaced);
  // Waits for at most 100 * 50 ms, about 5 seconds. Two calls with the same readCount mean that
  // the second was answered from the kept read; otherwise the newer read becomes the one to
  // compare with.
  for (int tries = 0; tries < 100; ++tries) {
    const KeptSnapshot again = readKeptSnapshot(old.c_str(), 2, &spaced);
    if (again.readCount == first.readCount) break;
    first = again;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const KeptSnapshot kept = readKeptSnapshot(old.c_str(), 2, &spaced);
  // Fails if the loop ran out of tries, and makes sure that the messages checked below come from a
  // kept read.
  EXPECT_EQ(kept.readCount, first.readCount) << "never kept";
  EXPECT_EQ(kept.rows, 1);
  EXPECT_EQ(kept.message, old + ": 1 of 2 rows\n");
  EXPECT_EQ(kept.skipped, old + ": 1 header line skipped");
  // What is kept lasts from call to call, outside the fixture, so it is dropped before the test
  // ends.
  forgetKeptSnapshot();
}

TEST_F(TableFiles, EnergyFilesWithAHeaderAndBlanks) {
  // Blanks, tabs and a CRLF in one file, below a header of names.
  write("energy.csv", "kinetic potential total\n0.5 -1 -0.5\n0.25\t-0.75\t-0.5\r\n1 2 3\n");
  const std::string path = root_ + "/energy.csv";
  std::vector<EnergyRow> table(4, EnergyRow(-9.0f));
  // Three rows are enough for a last argument of 3 here, while 5 below gives the message that 3 of
  // 6 are there.
  EnergyRead read = readEnergyRows(path.c_str(), "shown.csv", 3, table.data(), true);
  EXPECT_EQ(read.storedRows, 3);
  EXPECT_EQ(read.message, "");
  EXPECT_EQ(read.skipped, "shown.csv: 1 header line skipped");
  EXPECT_EQ(table[1], EnergyRow(0.25f, -0.75f, -0.5f));
  // The file has no fourth row, so the marker in the fourth slot must still be there.
  EXPECT_EQ(table[3], EnergyRow(-9.0f));
  // Too few rows for the iterations: one line naming them; the strict read finds none.
  read = readEnergyRows(path.c_str(), "shown.csv", 5, table.data(), true);
  EXPECT_EQ(read.message, "shown.csv: 3 of 6 rows\n");
  EXPECT_EQ(readEnergyRows(path.c_str(), "shown.csv", 3, table.data()).storedRows, 0);
  // Following a run: the rows past those stored are added.
  table.assign(4, EnergyRow(-9.0f));
  // Row 0 counts as stored already and keeps its marker, while rows 1 and 2 are filled in. The
  // result is the total now stored, 3, not the two that were added.
  EXPECT_EQ(readNewEnergyRows(path.c_str(), 3, table.data(), 1, true), 3);
  EXPECT_EQ(table[0], EnergyRow(-9.0f));
  EXPECT_EQ(table[2], EnergyRow(1.0f, 2.0f, 3.0f));
}
