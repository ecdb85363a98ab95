// The GADGET-layout snapshot shown, kept with its first file's identity: a frame that
// shows the same, unchanged snapshot uses the kept value instead of reading it again.
#pragma once

#include <string>

#include "data/SnapshotCache.h"
#include "data/SnapshotData.h"
#include "data/hdf5/GadgetSnapshot.h"

// The snapshot whose file or first piece is at path: kept from an earlier call when that
// file is unchanged since a settled read of it, read afresh otherwise. A read that fails
// keeps nothing (the next call tries again) and gives the reader's message with a line
// feed; the positions and the value stay valid until the next call.
KeptSnapshot readKeptGadgetSnapshot(const std::string& path, const GadgetReadOptions& options);

// The value behind the last KeptSnapshot given: types, IDs, fields and the header's time.
const SnapshotData& keptGadgetSnapshot();

// Drops the kept value: the next call reads its file.
void forgetKeptGadgetSnapshot();
