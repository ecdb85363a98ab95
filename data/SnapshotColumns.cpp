// Velocities and masses through the row scanner: the file read whole, then row by row.
#include "data/SnapshotColumns.h"

#include "data/RowScanner.h"

namespace {

constexpr int kColumns = 7;  // x, y, z, vx, vy, vz, m

}  // namespace

SnapshotColumns readSnapshotColumns(const char* path, int particles) {
  SnapshotColumns columns;
  const std::size_t slots = particles > 0 ? static_cast<std::size_t>(particles) : 0;
  columns.velocities.assign(3 * slots, 0.0f);
  columns.masses.assign(slots, 0.0f);
  const FileText text = readFileText(path);
  columns.opened = text.opened;
  if (!text.opened) return columns;
  const char* at = text.begin;
  float row[kColumns];
  while (columns.rows < particles && at < text.end) {
    if (scanRow(&at, text.end, kColumns, kColumns, row) != kColumns) break;
    const std::size_t i = static_cast<std::size_t>(columns.rows);
    columns.velocities[3 * i] = row[3];
    columns.velocities[3 * i + 1] = row[4];
    columns.velocities[3 * i + 2] = row[5];
    columns.masses[i] = row[6];
    ++columns.rows;
  }
  return columns;
}
