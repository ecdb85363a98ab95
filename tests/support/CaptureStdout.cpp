// Redirects file descriptor 1 into a temporary file for the length of one call.
#include "support/CaptureStdout.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

std::string captureStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  std::cout.flush();
  char name[] = "/tmp/astrolume-stdout-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "<capture failed>";
  const int saved = dup(1);
  dup2(fd, 1);
  body();
  std::fflush(stdout);
  std::cout.flush();
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  unlink(name);
  return text.str();
}
