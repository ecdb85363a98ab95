// Rows whose values are separated by runs of spaces or tabs, as NumPy's savetxt and many
// Fortran codes write them. Each field is read as strtof reads it, and must be taken by
// it whole; plain decimal fields take the row scanner's fast conversion to the same float.
#pragma once

// What one row held.
struct SpacedRow {
  int numbers;  // leading fields that are numbers, as strtof takes them whole
  int fields;   // fields on the line
};

// Reads the line at *at (up to its line feed or `end`) as fields separated by blanks
// (space, tab, CR, VT, FF). For each of the `keepCount` field indexes in keep (0-based),
// stores that field's value in values[k] when it is one of the leading numbers; other
// slots are left alone. Moves *at past the line feed. *end must be readable and NUL.
SpacedRow scanSpacedRow(const char** at, const char* end, const int* keep, int keepCount,
                        float* values);
