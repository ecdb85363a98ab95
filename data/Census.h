// The distance census: how many particles of a snapshot lie inside the inner radius and
// outside the outer one, computed from the positions alone.
#pragma once

#include <array>

struct Census {
  int inner = 0;  // strictly closer to the centre than the inner radius
  int outer = 0;  // strictly farther than the outer radius
  Census& operator+=(const Census& o) {
    inner += o.inner;
    outer += o.outer;
    return *this;
  }
};

// What a census is taken for: its radii and centre.
struct CensusQuery {
  float innerRadius = 0.0f;
  float outerRadius = 0.0f;
  std::array<float, 3> centre{0.0f, 0.0f, 0.0f};
  bool operator==(const CensusQuery& o) const {
    return innerRadius == o.innerRadius && outerRadius == o.outerRadius && centre == o.centre;
  }
};

// The census of the first `rows` slots of x, y, z in single precision, about `centre`
// (each coordinate less the centre's, rounded to float, as the positions moved by it
// would hold); a NaN distance counts neither way. A large snapshot is counted on the
// worker pool when it is free.
Census takeCensus(const float* positions, int rows, float innerRadius, float outerRadius,
                  const std::array<float, 3>& centre = {0.0f, 0.0f, 0.0f});
Census takeCensus(const float* positions, int rows, const CensusQuery& query);

// The same on the calling thread alone: for rows a thread of the pool has just read.
Census countCensus(const float* positions, int rows, const CensusQuery& query);
