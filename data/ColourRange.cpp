// Percentile ranges by selection (two nth_element passes, no full sort) and the linear
// and log mappings onto the colour map.
#include "data/ColourRange.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLowPercentile = 0.01;
constexpr double kHighPercentile = 0.99;
constexpr float kLogWiden = 3.16227766f;  // a one-value log range spans half a decade each way

// The value at fraction q of the sorted values, by selection (reorders them).
float quantile(std::vector<float>& values, double q) {
  // Rounds to the nearest index: 101 values give 1 and 99 for the two percentiles, while 10 values
  // give 0 and 9, the extremes. values must not be empty, or size() - 1 wraps round.
  const std::size_t at =
      static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

}  // namespace

ColourRange percentileRange(const float* values, std::size_t count, ColourScale scale) {
  const bool log = scale == ColourScale::log;
  std::vector<float> taken;
  taken.reserve(count);
  // NaN has no place in the ordering nth_element relies on, and the logarithm needs values above
  // 0, so both are dropped before the selection.
  for (std::size_t i = 0; i < count; ++i)
    if (std::isfinite(values[i]) && (!log || values[i] > 0)) taken.push_back(values[i]);
  ColourRange range;
  range.scale = scale;
  if (taken.empty()) {
    range.low = log ? 1.0f : 0.0f;
    range.high = log ? 10.0f : 1.0f;
    return range;
  }
  range.low = quantile(taken, kLowPercentile);
  // The first selection has reordered taken, which does no harm: the value at a sorted index does
  // not depend on the order it starts from.
  range.high = quantile(taken, kHighPercentile);
  // Equal percentiles can also come from varied data, when all but a few outliers share one value.
  if (range.high > range.low) return range;
  const float v = range.low;
  if (log) {
    range.low = v / kLogWiden;
    range.high = v * kLogWiden;
  } else {
    // The fabs keeps low below high for a negative v: -4 gives [-6, -2], and 0 gives [-0.5, 0.5].
    const float half = v != 0 ? 0.5f * std::fabs(v) : 0.5f;
    range.low = v - half;
    range.high = v + half;
  }
  return range;
}

float rangePosition(float value, const ColourRange& range) {
  float t;
  if (range.scale == ColourScale::log) {
    // Written as a negation so that NaN returns here too.
    if (!(value > 0)) return 0.0f;
    t = (std::log10(value) - std::log10(range.low)) /
        (std::log10(range.high) - std::log10(range.low));
  } else {
    t = (value - range.low) / (range.high - range.low);
  }
  // std::clamp would hand a NaN back unchanged.
  if (std::isnan(t)) return 0.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

float rangeValueAt(const ColourRange& range, float position) {
  if (range.scale == ColourScale::log) {
    const float a = std::log10(range.low), b = std::log10(range.high);
    // Interpolates between the exponents: halfway along [1, 100] is 10. The position is not
    // clamped.
    return std::pow(10.0f, a + position * (b - a));
  }
  return range.low + position * (range.high - range.low);
}

std::vector<float> speedsOf(const float* velocities, int count) {
  // A negative count gives an empty result, and velocities is then never read.
  std::vector<float> speeds(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    const float* v = velocities + 3 * i;
    speeds[i] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  return speeds;
}

std::vector<float> distancesFrom(const float* positions, int count,
                                 const std::array<float, 3>& centre) {
  std::vector<float> distances(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    const float* p = positions + 3 * i;
    const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
    distances[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return distances;
}
