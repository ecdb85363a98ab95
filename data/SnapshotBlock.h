// A snapshot value as a flat block (data/Block.h), every part of SnapshotData carried,
// so that a reading child hands the viewer the whole of what a read returns.
#pragma once

#include "data/Block.h"
#include "data/SnapshotData.h"

void carry(BlockWriter& w, const ParticleField& f);
void carry(BlockReader& r, ParticleField& f);
void carry(BlockWriter& w, const FieldShape& f);
void carry(BlockReader& r, FieldShape& f);
void carry(BlockWriter& w, const SnapshotData& s);
void carry(BlockReader& r, SnapshotData& s);
