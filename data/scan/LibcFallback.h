// Rows the plain decimal path does not take, read by the C library's own fscanf on a
// bounded in-memory stream: hex floats, inf, nan and every failed match then behave as
// glibc's by construction.
#pragma once

namespace scan {

constexpr int kMaxColumns = 7;

// Reads the last `remaining` (1 to 7) columns of a row from `from` with fscanf, storing
// the first `keep` converted values. Returns the values converted and moves *at to where
// fscanf stopped. *end must be readable and hold a NUL byte.
int scanWithLibc(const char** at, const char* from, const char* end, int remaining, int keep,
                 float* values);

}  // namespace scan
