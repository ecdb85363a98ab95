// Velocities and masses through the row scanner: the file read whole, then row by row.
#include "data/SnapshotColumns.h"

#include "data/RowScanner.h"

namespace {

constexpr int kColumns = 7;  // x, y, z, vx, vy, vz, m

}  // namespace

int readSnapshotColumns(const char* path, int particles, SnapshotData* out) {
  const std::size_t slots = particles > 0 ? static_cast<std::size_t>(particles) : 0;
  out->velocities.assign(3 * slots, 0.0f);
  out->masses.assign(slots, 0.0f);
  const FileText text = readFileText(path);
  if (!text.opened) return -1;
  const char* at = text.begin;
  float row[kColumns];
  int rows = 0;
  while (rows < particles && at < text.end) {
    if (scanRow(&at, text.end, kColumns, kColumns, row) != kColumns) break;
    const std::size_t i = static_cast<std::size_t>(rows);
    out->velocities[3 * i] = row[3];
    out->velocities[3 * i + 1] = row[4];
    out->velocities[3 * i + 2] = row[5];
    out->masses[i] = row[6];
    ++rows;
  }
  return rows;
}
