// Files as people write them, on fuzzed text: blank-separated rows must read as strtof
// reads each field, and the lenient comma reader must store exactly the rows that fscanf
// with the row pattern reads whole from their own lines, up to the first bad one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzRunFolder.h"
#include "data/TableRows.h"
#include "data/scan/Kernels.h"
#include "support/RowScannerReference.h"
#include "support/SpacedRowsReference.h"

namespace {

bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the lenient reader must store for comma rows of `fields` (3 to 7) values: line by
// line, blank and '#' lines skipped, lines before the first row skipped while their first
// field is no number, then every line a row that fscanf reads whole, until one is not.
struct Expected {
  std::vector<uint32_t> bits;  // three a row
  int rows = 0;
  int skipped = 0;
  bool bad = false;
};

Expected expectedCommaRows(const std::string& text, int fields, int maxRows) {
  Expected e;
  bool pastPreamble = false;
  std::size_t at = 0;
  while (at < text.size() && e.rows < maxRows) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t first = 0;
    while (first < line.size() && isSpaceByte(line[first])) ++first;
    if (first == line.size()) continue;
    if (line[first] == '#') {
      ++e.skipped;
      continue;
    }
    if (!pastPreamble) {
      std::size_t stop = first;
      while (stop < line.size() && line[stop] != ',' && !isSpaceByte(line[stop])) ++stop;
      const std::string field = line.substr(first, stop - first);
      char* parsed = nullptr;
      std::strtof(field.c_str(), &parsed);
      if (field.empty() || parsed != field.c_str() + field.size()) {
        ++e.skipped;
        continue;
      }
      pastPreamble = true;
    }
    line += '\n';  // fmemopen wants a buffer of at least one byte and the pattern ends in "\n"
    FILE* stream = fmemopen(line.data(), line.size(), "r");
    if (stream == nullptr) std::abort();
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    const int got = std::fscanf(stream, rowcheck::pattern(fields), &v[0], &v[1], &v[2], &v[3],
                                &v[4], &v[5], &v[6]);
    const long consumed = std::ftell(stream);
    std::fclose(stream);
    int commas = 0;
    for (char c : line) commas += c == ',';
    if (got != fields || consumed != static_cast<long>(line.size()) || commas + 1 != fields) {
      e.bad = true;
      break;
    }
    for (int c = 0; c < 3; ++c) e.bits.push_back(rowcheck::bitsOf(v[c]));
    ++e.rows;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the comma rows' length (3 to 7), the kept spaced fields, and the kernel.
  const int fields = data[0] % 5 + 3;
  const int keeps[2][3] = {{0, 1, 2}, {4, 0, 2}};
  const int* keep = keeps[(data[0] / 5) % 2];
  const scan::Kernel& kernel = scan::kernelAt((data[0] / 10) % scan::kernelCount());
  if (!scan::runsHere(kernel)) return 0;
  scan::useKernel(&kernel);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto spacedExpected = spacedcheck::readWithStrtof(text, keep);
  const auto spacedScanned = spacedcheck::readWithScanner(text, keep);
  if (!(spacedScanned == spacedExpected))
    fuzzFailure("blank-separated rows differ from strtof",
                " strtof:  " + spacedcheck::describe(spacedExpected) +
                    "\n scanner: " + spacedcheck::describe(spacedScanned));

  const int maxRows = 64;
  const Expected expected = expectedCommaRows(text, fields, maxRows);
  TableLayout layout;
  layout.fields = fields;
  std::vector<float> values(3 * maxRows);
  TableScan tableScan{&layout, maxRows, values.data(), false, false, TableRead()};
  const char* at = text.c_str();
  scanTableText(&tableScan, &at, text.c_str() + text.size());
  const TableRead& read = tableScan.read;
  if (read.rows != expected.rows)
    fuzzFailure("comma rows read", std::to_string(read.rows) + " instead of " +
                                       std::to_string(expected.rows) + ", fields " +
                                       std::to_string(fields));
  if ((read.badRow > 0) != expected.bad)
    fuzzFailure("bad row", read.badRowText.empty() ? "none found" : read.badRowText);
  if (read.skippedLines != expected.skipped)
    fuzzFailure("skipped lines", std::to_string(read.skippedLines) + " instead of " +
                                     std::to_string(expected.skipped));
  for (int i = 0; i < 3 * read.rows; ++i)
    if (rowcheck::bitsOf(values[i]) != expected.bits[i])
      fuzzFailure("comma row value bits", "value " + std::to_string(i));
  return 0;
}
