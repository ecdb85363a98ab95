// The row scanner shared by the snapshot and energy loaders: reads rows of
// comma-separated floats from a file held in memory exactly as the C library's
// fscanf reads them with "%f,%f,...\n", only much faster.
#pragma once

#include "data/FileBuffer.h"  // readFileText, for the loaders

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
