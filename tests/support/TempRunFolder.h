// A test fixture whose run folder is a fresh temporary directory: dataFolder points
// at it for the length of one test, and the viewer state starts from its defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/ViewerState.h"
#include "support/TempFolder.h"

class TempRunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    folder_ = std::make_unique<TempFolder>("data");
    root_ = folder_->path();
    std::snprintf(dataFolder, sizeof dataFolder, "%s", root_.c_str());
  }
  void TearDown() override {
    folder_.reset();
    resetViewerState();
    std::snprintf(dataFolder, sizeof dataFolder, "run");
  }
  // Writes a file of the run folder, byte for byte.
  void write(const std::string& name, const std::string& content) { folder_->write(name, content); }
  std::unique_ptr<TempFolder> folder_;
  std::string root_;
};
