// One snapshot of the simulation as an HDF5 file in the GADGET layout: the particles as
// dark matter (PartType1) in single precision, with 64-bit IDs and the snapshot's time.
#pragma once

#include "tools/sim/Particles.h"

#include <string>

// Writes path; false with a message naming it when the library fails. With gzipChunkRows
// above 0 the datasets are stored in chunks of that many rows, shuffled and deflated.
bool writeGadgetFile(const std::string& path, const Particles& p, double time, std::string& error,
                     int gzipChunkRows = 0);

// The file name of snapshot `index` (0 the initial conditions): snapshot_<NNN>.hdf5.
std::string gadgetFileName(int index);
