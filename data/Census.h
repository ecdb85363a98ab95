// The distance census: how many particles of a snapshot lie inside the inner radius and
// outside the outer one, computed from the positions alone.
#pragma once

struct Census {
  int inner = 0;  // strictly closer to the origin than the inner radius
  int outer = 0;  // strictly farther than the outer radius
};

// The census of the first `rows` slots of x, y, z in single precision; a NaN distance
// counts neither way.
Census takeCensus(const float* positions, int rows, float innerRadius, float outerRadius);
