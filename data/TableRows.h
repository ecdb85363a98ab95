// Files as people write them, for a run named on the command line: header and '#' lines
// skipped, values separated by commas (", " too) or by runs of spaces or tabs, more
// columns than seven, columns picked by number or by header name, and rows that hold
// another number of values than the first reported as bad rows.
#pragma once

#include <string>
#include <vector>

// The quantities a --columns map can name, in a snapshot row's usual order.
constexpr const char* kQuantities[] = {"x", "y", "z", "vx", "vy", "vz", "m"};
constexpr int kQuantityCount = 7;

// How the rows of a run's files are written, found from the first row of a file.
struct TableLayout {
  bool spaced = false;  // runs of spaces or tabs between values, not commas
  int fields = 0;       // values in the first row; 0 when the file has no row
  // 0-based fields of x, y, z, vx, vy, vz and m (the energy's three first); the first
  // keepCount of them are stored for each row.
  int keep[kQuantityCount] = {0, 1, 2, 3, 4, 5, 6};
  int keepCount = 3;
  std::vector<std::string> names;  // the header line's names, when one came before the row
};

// The layout that stores a snapshot row's vx, vy, vz and m (four values a row) in place
// of its position.
TableLayout motionLayout(const TableLayout& layout);

// A --columns map as written: for each quantity, a 1-based column number, a header
// name, or nothing (the quantity keeps its usual column).
struct ColumnMap {
  std::string column[kQuantityCount];  // empty: not named
};

// Parses "x=2,y=3,z=4,m=8" (or names: "x=px"); false with a one-line reason in *error.
bool parseColumnMap(const std::string& text, ColumnMap* map, std::string* error);

// Puts the map's columns into layout.keep, checking every named column against the
// layout's fields and header names; false with a one-line reason.
bool applyColumnMap(const ColumnMap& map, TableLayout* layout, std::string* error);

// Whether the line at p begins, after blanks, with a number as a row's first field does.
bool lineStartsWithNumber(const char* p, const char* end);

// What a file's lines before its first row hold: '#' lines and header lines (a first
// field that is not a number). Looks only at complete lines of [begin, end).
struct Preamble {
  const char* firstRow;    // where the first row begins (end when no row was seen)
  int skippedLines;        // lines skipped before it
  std::string headerLine;  // the last header line that was not a '#' line, without its end
  bool complete;           // a row was found, or the text ended
  // Blank lines with a line after them, before the first row: the reader passes over them
  // as white space, while a count of lines takes each for a row.
  int blankLines = 0;
};
Preamble readPreamble(const char* begin, const char* end, bool textEnds);

// The layout of a file from the text of its first row and the header before it.
TableLayout layoutOf(const char* firstRow, const char* end, const std::string& headerLine);

// What reading one file's rows gave.
struct TableRead {
  int rows = 0;            // rows stored
  int skippedLines = 0;    // header and '#' lines skipped
  int badRow = 0;          // 1-based number of the bad row that ended the reading; 0 if none
  std::string badRowText;  // what that row holds, said for a message
};

// The reading of one file's rows, resumable over pieces of text that end at line ends.
struct TableScan {
  const TableLayout* layout;
  int maxRows;
  float* values;  // layout->keepCount a row
  bool pastPreamble = false;
  bool stopped = false;  // a bad row or maxRows: nothing more is read
  TableRead read;
};

// Reads the rows of [*at, end), where end is the end of a line or of the file and *end
// is a NUL, moving *at to where reading stopped.
void scanTableText(TableScan* scan, const char** at, const char* end);

// Reads the rows of an open file block by block into values (layout.keepCount a row, up
// to maxRows rows), then closes it.
TableRead readTableFile(int fd, const TableLayout& layout, int maxRows, float* values);

// Reads the start of a run's initial conditions for its layout; a file that can't be
// read gives the usual one (seven comma-separated values).
TableLayout readTableLayout(const char* path);

// '#' lines that begin in [begin, end): a '#' with only blanks before it on its line.
// *lineStart says whether only blanks stand between begin and its line's start, and is
// set so for end, for the next piece of the same file.
long long countCommentLines(const char* begin, const char* end, bool* lineStart);

// Lines of white space alone after the first row, as the reader passes over them, counted
// once text follows them: those after the last text are no rows in the particle count.
struct BlankLines {
  bool open = false;      // the text so far ends in white space after a line feed
  long long pending = 0;  // blank lines in that white space, counted once text follows
};
// Blank lines that end in [begin, end) or before it and have text after them by end; the
// state carries those still waiting for text to the next piece of the same file. The
// first piece begins at the first row.
long long countBlankLines(const char* begin, const char* end, BlankLines* state);

// Rows of a file as countRows counts them, less its header, '#' and blank lines. -1 when
// it cannot be opened.
long long countTableRows(const char* path);

// "<path>: 5000 of 8000 rows", and what the bad row held when one ended the reading.
std::string shortFileText(const std::string& path, const TableRead& read, int expectedRows);
// "<path>: 1 header line skipped", or "" when none was.
std::string skippedLinesText(const std::string& path, int skippedLines);
