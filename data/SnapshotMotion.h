// Motion between two snapshots: a snapshot file read with its velocities, the time
// between two snapshots estimated from them, and the positions in between by cubic
// Hermite interpolation (linear where there is no velocity to go by).
#pragma once

#include <vector>

// Positions and velocities of one snapshot file, row by row.
struct SnapshotMotion {
  std::vector<float> positions;   // rows records of x, y, z
  std::vector<float> velocities;  // rows records of vx, vy, vz; 0 where a row gave none
  int rows = 0;                   // rows the file supplied, at most the rows asked for
};

// Reads up to maxRows rows of x,y,z,vx,vy,vz,m as the snapshot loader reads them (the
// same scanner, the same positions); a file that cannot be opened gives no rows.
// Prints nothing: the loader reports the file's problems when it shows it.
SnapshotMotion readSnapshotMotion(const char* path, int maxRows);

// The time from snapshot a to snapshot b that best explains the positions' change by
// the mean of the two velocities, over the rows both have: the least-squares dt of
// sum |(b - a) - dt (va + vb) / 2|^2. NaN when the velocities are all zero (or absent)
// or the sums are not finite.
double leastSquaresInterval(const SnapshotMotion& a, const SnapshotMotion& b);

// Positions at the fraction u (0 .. 1) of the way from a to b, into *out (3 floats a
// row); returns the rows. A row both have is interpolated: cubic Hermite with the
// tangents dt * v when dt is finite and not 0 and the row has a velocity in either
// snapshot, else linear. A row only one of them has is drawn where that one has it.
int interpolatePositions(const SnapshotMotion& a, const SnapshotMotion& b, double dt, double u,
                         std::vector<float>* out);
