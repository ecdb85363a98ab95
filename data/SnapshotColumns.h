// The columns of a snapshot file that the position loader leaves out: each particle's
// velocity and mass, read when a view needs them (colour by speed or mass, density).
#pragma once

#include <vector>

struct SnapshotColumns {
  std::vector<float> velocities;  // vx, vy, vz records, `particles` of them
  std::vector<float> masses;      // one a particle
  int rows = 0;                   // rows that gave all seven values; the rest hold 0
  bool opened = false;            // false when the file could not be read
};

// Reads the velocities and masses of the first `particles` rows of a snapshot file of
// x,y,z,vx,vy,vz,m rows. Reading stops at the first row without all seven values.
// Prints nothing: the position loader reports the file's faults.
SnapshotColumns readSnapshotColumns(const char* path, int particles);
