// A run of GADGET-layout HDF5 snapshots in the viewer: choosing it from the command line,
// its start-up counts, the snapshot of each frame, the look for the next one in follow
// mode, its HUD lines and what the particle draw needs to colour the types.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/SnapshotCache.h"
#include "data/SnapshotData.h"

// Whether RUN names an HDF5 series: a file named <name>_<NNN>.hdf5 or .h5, or a folder
// without initial_conditions.csv that holds such files. Then sets hdf5Run, hdf5Series and
// runFolder (the series' folder) and returns true; *problem is set when RUN names a
// series that cannot be used.
bool useHdf5Run(const std::string& run, std::string* problem);

// The start-up counts of an HDF5 run, printed as for a CSV run: particleCount is the first
// snapshot's total of the types shown, iterationCount the series' length. The stride of
// --max-particles is fixed here from that total, so each snapshot shows the same places
// in its files.
void countHdf5Run();

// The snapshot of currentIteration (kept while unchanged); sets snapshotRowCount and
// prints a read error once, until another error or a good read.
KeptSnapshot loadShownHdf5Snapshot();

// Follow mode: the next snapshot of the series exists, its first file kept its size from
// the last look to this one, and it reads whole.
bool hdf5NextSnapshotReady();

// The particles that the marking keys, the highlight walk and the sparkle run over: the
// current snapshot's in an HDF5 run, whose counts change; particleCount otherwise.
int shownParticleCount();

// The first row after each type's rows in the snapshot drawn (types 0 .. 4), for the
// particle program; and whether types are coloured at all (an HDF5 run).
std::array<int, 5> drawnTypeEnds();

// Gas's own kernel support radius in the GADGET layout, used by the density picture.
constexpr const char* kGasSmoothingLength = "SmoothingLength";

// The shown HDF5 snapshot's per-particle dataset of that name, or null (and always
// null in a CSV run).
const FieldShape* heldField(const std::string& name);
// The datasets key V offers after distance, in name order: those of the shown snapshot's
// types, without the ones shown as distance, speed and mass, and the IDs.
std::vector<std::string> offeredFields();
// The datasets an HDF5 read must bring besides positions, velocities and masses: the
// field coloured by, and gas's SmoothingLength while the density picture is on.
std::vector<std::string> hdf5FieldsWanted();
// With --colour field:NAME, once the run's counts are known: empty when the first
// snapshot's types shown hold that dataset, else the line saying why the run can't start.
// Reads the first snapshot (kept for the first frame) to find out.
std::string colourFieldProblem();
