// The line counter on a fuzzed file: the number of line-feed bytes, nothing else.
#include <algorithm>

#include "FuzzRunFolder.h"
#include "data/RunFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeRunFile("initial_conditions.csv", data, size);
  const long long expected = std::count(data, data + size, static_cast<uint8_t>('\n'));
  const long long counted = countLineFeeds(path.c_str());
  if (counted != expected)
    fuzzFailure("line feeds", std::to_string(counted) + " instead of " + std::to_string(expected));
  return 0;
}
