// The temporary folder every kind of test shares: fresh each time, and gone with what was
// written into it when the object goes.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

TEST(TempFolder, IsFreshHoldsWhatIsWrittenAndGoesWithIt) {
  std::string kept;
  {
    const TempFolder one("unit-temp"), two("unit-temp");
    ASSERT_TRUE(one.made());
    ASSERT_TRUE(two.made());
    EXPECT_NE(one.path(), two.path());
    EXPECT_EQ(one.path().rfind("/tmp/astrolume-unit-temp-", 0), 0u) << one.path();
    EXPECT_TRUE(fs::is_empty(one.path()));
    const std::string written = one.write("run/deeper/a.csv", std::string("1,2\0\n", 5));
    EXPECT_EQ(written, one.file("run/deeper/a.csv"));
    std::ifstream in(written, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), std::string("1,2\0\n", 5));
    kept = one.path();
  }
  EXPECT_FALSE(fs::exists(kept));

  const TempFolder nowhere("unit-temp", "/nonexistent-folder");
  EXPECT_FALSE(nowhere.made());
  EXPECT_TRUE(nowhere.path().empty());
}
