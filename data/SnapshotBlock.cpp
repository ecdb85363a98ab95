// The one list of SnapshotData's parts for both ways of the block. A part added to the
// value without being added here would silently not reach the viewer: the size check
// below stops the build instead.
#include "data/SnapshotBlock.h"

namespace {

static_assert(sizeof(SnapshotData) == 496 && sizeof(ParticleField) == 64 &&
                  sizeof(FieldShape) == 40,
              "SnapshotData or a part of it changed: carry every new part below");

template <typename Io, typename Field>
void carryField(Io& io, Field& f) {
  carry(io, f.name);
  carry(io, f.components);
  carry(io, f.values);
}

template <typename Io, typename Shape>
void carryShape(Io& io, Shape& f) {
  carry(io, f.name);
  carry(io, f.components);
}

template <typename Io, typename Snapshot>
void carrySnapshot(Io& io, Snapshot& s) {
  carry(io, s.positions);
  carry(io, s.velocities);
  carry(io, s.masses);
  carry(io, s.ids);
  carry(io, s.types);
  carry(io, s.fields);
  carry(io, s.fieldsHeld);
  carry(io, s.typeCounts);
  carry(io, s.typeTotals);
  carry(io, s.stride);
  carry(io, s.time);
  carry(io, s.redshift);
  carry(io, s.hasTime);
  carry(io, s.hasRedshift);
}

}  // namespace

void carry(BlockWriter& w, const ParticleField& f) { carryField(w, f); }
void carry(BlockReader& r, ParticleField& f) { carryField(r, f); }
void carry(BlockWriter& w, const FieldShape& f) { carryShape(w, f); }
void carry(BlockReader& r, FieldShape& f) { carryShape(r, f); }
void carry(BlockWriter& w, const SnapshotData& s) { carrySnapshot(w, s); }
void carry(BlockReader& r, SnapshotData& s) { carrySnapshot(r, s); }
