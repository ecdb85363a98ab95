// Colouring by a quantity: the percentile range on linear and log scales, where values
// fall in it, and the per-particle speeds and distances.
#include "data/ColourRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(ColourRange, FirstToNinetyNinthPercentile) {
  std::vector<float> values;
  for (int i = 0; i <= 1000; ++i) values.push_back(static_cast<float>(i));
  values.push_back(1e9f);  // outliers do not stretch the range
  values.push_back(-1e9f);
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  const ColourRange linear = percentileRange(values.data(), values.size(), ColourScale::linear);
  EXPECT_NEAR(linear.low, 10.0f, 1.01f);
  EXPECT_NEAR(linear.high, 990.0f, 1.01f);
  EXPECT_EQ(linear.scale, ColourScale::linear);
  // On a log scale only positive values count: 0 and -1e9 are left out.
  const ColourRange log = percentileRange(values.data(), values.size(), ColourScale::log);
  EXPECT_NEAR(log.low, 11.0f, 1.01f);
  EXPECT_NEAR(log.high, 990.0f, 1.01f);
  EXPECT_EQ(log.scale, ColourScale::log);
}

TEST(ColourRange, OneValueOrNoneIsWidened) {
  const std::vector<float> same(50, 4.0f);
  const ColourRange linear = percentileRange(same.data(), same.size(), ColourScale::linear);
  EXPECT_FLOAT_EQ(linear.low, 2.0f);
  EXPECT_FLOAT_EQ(linear.high, 6.0f);
  const ColourRange log = percentileRange(same.data(), same.size(), ColourScale::log);
  EXPECT_NEAR(log.low * log.high, 16.0f, 1e-4f);  // half a decade each way
  EXPECT_NEAR(log.high / log.low, 10.0f, 1e-4f);
  const std::vector<float> zeros(5, 0.0f);
  const ColourRange zero = percentileRange(zeros.data(), zeros.size(), ColourScale::linear);
  EXPECT_LT(zero.low, 0.0f);
  EXPECT_GT(zero.high, 0.0f);
  const ColourRange none = percentileRange(zeros.data(), zeros.size(), ColourScale::log);
  EXPECT_EQ(none.low, 1.0f);
  EXPECT_EQ(none.high, 10.0f);
}

TEST(ColourRange, LinearAndLogPositions) {
  const ColourRange linear{1.0f, 100.0f, ColourScale::linear};
  const ColourRange log{1.0f, 100.0f, ColourScale::log};
  struct Case {
    float value, linear, log;
  };
  for (const Case c : {Case{1, 0, 0}, Case{10, 9.0f / 99, 0.5f}, Case{100, 1, 1},
                       Case{50.5f, 0.5f, 0.8516f}, Case{0.1f, 0, 0}, Case{1000, 1, 1},
                       Case{-5, 0, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0, 0}}) {
    SCOPED_TRACE(c.value);
    EXPECT_NEAR(rangePosition(c.value, linear), c.linear, 1e-4f);
    EXPECT_NEAR(rangePosition(c.value, log), c.log, 1e-4f);
  }
  // The bar's middle label: the arithmetic middle on one scale, the geometric on the other.
  EXPECT_FLOAT_EQ(rangeValueAt(linear, 0.5f), 50.5f);
  EXPECT_NEAR(rangeValueAt(log, 0.5f), 10.0f, 1e-4f);
  EXPECT_NEAR(rangeValueAt(log, 1.0f), 100.0f, 1e-3f);
  EXPECT_FLOAT_EQ(rangeValueAt(linear, 0.0f), 1.0f);
}

TEST(ColourRange, SpeedsAndDistances) {
  const std::vector<float> v = {3, 4, 0, 0, 0, -2, 1, 2, 2};
  EXPECT_EQ(speedsOf(v.data(), 3), (std::vector<float>{5, 2, 3}));
  EXPECT_EQ(distancesFrom(v.data(), 3, {0, 0, 1}),
            (std::vector<float>{std::sqrt(26.0f), 3, std::sqrt(6.0f)}));
  EXPECT_TRUE(speedsOf(v.data(), 0).empty());
}

}  // namespace
