// A test suite run against the build tree installed once into a temporary prefix, which
// goes when the suite ends.
#pragma once

#include "support/E2e.h"

#include <gtest/gtest.h>

class InstalledSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = new e2e::InstalledPrefix; }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(prefix_->ok()) << prefix_->log(); }

  static inline e2e::InstalledPrefix* prefix_ = nullptr;
};
