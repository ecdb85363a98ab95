// The command line of a test: words after the program name, parsed as main parses argv.
#pragma once

#include "app/CommandLine.h"

#include <string>
#include <vector>

inline CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "astrolume");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(words.size()), argv.data());
}
