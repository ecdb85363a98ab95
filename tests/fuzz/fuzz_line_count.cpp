// The line counter on a fuzzed file: the number of line-feed bytes, nothing else; and
// the row count, the lines up to the last one that holds more than white space.
#include <algorithm>
#include <cctype>

#include "FuzzRunFolder.h"
#include "app/RunData.h"
#include "data/RunFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeRunFile("initial_conditions.csv", data, size);
  const long long expected = std::count(data, data + size, static_cast<uint8_t>('\n'));
  const long long counted = countLineFeeds(path.c_str());
  if (counted != expected)
    fuzzFailure("line feeds", std::to_string(counted) + " instead of " + std::to_string(expected));

  // The plain way: cut the white space off the end, then count the lines that remain.
  size_t end = size;
  while (end > 0 && std::isspace(data[end - 1])) --end;
  const long long expectedRows =
      end == 0 ? 0 : std::count(data, data + end, static_cast<uint8_t>('\n')) + 1;
  const long long rows = countRows(path.c_str());
  if (rows != expectedRows)
    fuzzFailure("rows", std::to_string(rows) + " instead of " + std::to_string(expectedRows));
  return 0;
}
