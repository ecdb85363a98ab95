// The range a per-particle quantity is coloured over: its 1st to 99th percentile, on a
// linear or a log scale, and where a value falls in it. Also the quantities themselves.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

enum class ColourScale { linear, log };

struct ColourRange {
  float low = 0.0f;   // value at the bottom of the colour map (> 0 on a log scale)
  float high = 1.0f;  // value at the top (> low)
  ColourScale scale = ColourScale::linear;
};

// The 1st and 99th percentiles of the finite values (of the positive ones on a log
// scale). A range of one value is widened about it; with no value to take, [0, 1] or, on
// a log scale, [1, 10].
ColourRange percentileRange(const float* values, std::size_t count, ColourScale scale);

// Where a value falls in the range, 0 at low to 1 at high, clamped; on a log scale
// by its logarithm, and 0 for a value of 0 or less. 0 for NaN.
float rangePosition(float value, const ColourRange& range);

// The value at a position 0..1 of the range: the inverse of rangePosition.
float rangeValueAt(const ColourRange& range, float position);

// |v| of each particle from x, y, z velocity records.
std::vector<float> speedsOf(const float* velocities, int count);

// Each particle's distance from a centre.
std::vector<float> distancesFrom(const float* positions, int count,
                                 const std::array<float, 3>& centre);
