// The columns of a snapshot file that the position loader leaves out: each particle's
// velocity and mass, read when a view needs them (colour by speed or mass, density).
#pragma once

#include "data/SnapshotData.h"

struct ReadBuffer;
struct TableLayout;

// Reads the velocities and masses of the first `particles` rows of a snapshot file into
// out's velocities and masses (`particles` slots each; the slots of rows not read hold
// 0). Without a layout the rows are x,y,z,vx,vy,vz,m and reading stops at the first row
// without all seven values. With one the file is read as the position loader reads it
// with that layout (data/TableRows.h): the same lines skipped, the same separator, the
// same bad row, and vx, vy, vz and m from the layout's columns; rows without all four of
// those columns give none. Returns the rows read, -1 when the file cannot be read. Prints
// nothing: the position loader reports the file's faults. The file is read into `buffer`
// (the shared one when null): a read off the frame's thread passes one of its own.
int readSnapshotColumns(const char* path, int particles, SnapshotData* out,
                        const TableLayout* layout = nullptr, ReadBuffer* buffer = nullptr);
