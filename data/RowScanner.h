// The row scanner shared by the snapshot and energy loaders: reads rows of
// comma-separated floats from a file held in memory exactly as the C library's
// fscanf reads them with "%f,%f,...\n", only much faster.
#pragma once

// A whole file read into memory. The text stays valid until the next readFileText.
struct FileText {
  const char* begin;  // first byte of the file
  const char* end;    // one past the last byte; *end is always a NUL sentinel
  bool opened;        // false when the path could not be opened or is a folder
};

// Reads the whole file into one page-aligned buffer that is reused across calls,
// so loading the same file every frame allocates nothing once the buffer fits.
FileText readFileText(const char* path);

// Reads one row with the pattern of `columns` "%f" joined by ',' and ended by "\n"
// (columns 1 to 7), starting at *at. Returns the number of values converted, 0 where
// fscanf would return 0 or EOF, and moves *at to where fscanf leaves the stream,
// including the characters fscanf consumes on a failed match. The first `keep`
// converted values are stored in values[0 .. keep); unconverted ones are left alone.
// *end must be readable and hold a NUL byte (FileText and std::string both give that).
int scanRow(const char** at, const char* end, int columns, int keep, float* values);

// Reads up to maxRows rows of `columns` (7 or 3) plain decimal values, storing three
// values a row in values[3 * row ..], exactly as that many scanRow calls would. Stops at
// the first row it can't take whole: one with anything but plain values straight after
// single commas, a value too long or too odd to convert directly, or one that ends near
// `end` (where more text could change the row). Returns the rows read and leaves *at at
// the next one. Slots of rows past those returned, up to maxRows, may have been written.
int scanPlainRows(const char** at, const char* end, int columns, int maxRows, float* values);

// For tests: caps the instruction sets the batch read uses, so that every build of it can
// be checked on one machine. A level the processor lacks falls back to the one below.
enum class RowScanCode { Fastest, Avx2, Baseline };
void useRowScanCode(RowScanCode code);
