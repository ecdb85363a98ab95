// The distance census: how many particles of a snapshot lie inside the inner radius and
// outside the outer one, computed from the positions alone.
#pragma once

#include <array>

struct Census {
  int inner = 0;  // strictly closer to the centre than the inner radius
  int outer = 0;  // strictly farther than the outer radius
};

// The census of the first `rows` slots of x, y, z in single precision, about `centre`
// (each coordinate less the centre's, rounded to float, as the positions moved by it
// would hold); a NaN distance counts neither way. A large snapshot is counted on the
// worker pool when it is free.
Census takeCensus(const float* positions, int rows, float innerRadius, float outerRadius,
                  const std::array<float, 3>& centre = {0.0f, 0.0f, 0.0f});
