// The columns of a snapshot file that the position loader leaves out: each particle's
// velocity and mass, read when a view needs them (colour by speed or mass, density).
#pragma once

#include "data/SnapshotData.h"

// Reads the velocities and masses of the first `particles` rows of a snapshot file of
// x,y,z,vx,vy,vz,m rows into out's velocities and masses (`particles` slots each; the
// slots of rows not read hold 0). Reading stops at the first row without all seven
// values. Returns the rows read, -1 when the file cannot be read. Prints nothing: the
// position loader reports the file's faults.
int readSnapshotColumns(const char* path, int particles, SnapshotData* out);
