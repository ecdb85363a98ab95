// A test fixture whose run folder is a fresh temporary directory: dataFolder points
// at it for the length of one test, and the viewer state starts from its defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ViewerState.h"

class TempRunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    char pattern[] = "/tmp/astrolume-data-XXXXXX";
    root_ = mkdtemp(pattern);
    std::snprintf(dataFolder, sizeof dataFolder, "%s", root_.c_str());
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    resetViewerState();
    std::snprintf(dataFolder, sizeof dataFolder, "run");
  }
  // Writes a file of the run folder, byte for byte.
  void write(const std::string& name, const std::string& content) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << content;
  }
  std::string root_;
};
