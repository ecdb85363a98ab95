// Velocities and masses through the row scanner: the file read whole, then row by row;
// or, for files as people write them, through the table reader the positions take.
#include "data/SnapshotColumns.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "data/RowScanner.h"
#include "data/RunFolder.h"
#include "data/TableRows.h"

namespace {

constexpr int kColumns = 7;  // x, y, z, vx, vy, vz, m
constexpr int kMotion = 4;   // vx, vy, vz, m

int readTableColumns(const char* path, int particles, const TableLayout& layout,
                     SnapshotData* out) {
  const int fd = openDataFile(path);
  if (fd < 0) return -1;
  const TableLayout motion = motionLayout(layout);
  if (*std::max_element(motion.keep, motion.keep + kMotion) >= layout.fields) {
    close(fd);
    return 0;
  }
  std::vector<float> rows(kMotion * out->masses.size());
  const int read = readTableFile(fd, motion, particles, rows.data()).rows;
  for (std::size_t i = 0; i < static_cast<std::size_t>(read); ++i) {
    std::copy(&rows[kMotion * i], &rows[kMotion * i + 3], &out->velocities[3 * i]);
    out->masses[i] = rows[kMotion * i + 3];
  }
  return read;
}

}  // namespace

int readSnapshotColumns(const char* path, int particles, SnapshotData* out,
                        const TableLayout* layout, ReadBuffer* buffer) {
  const std::size_t slots = particles > 0 ? static_cast<std::size_t>(particles) : 0;
  out->velocities.assign(3 * slots, 0.0f);
  out->masses.assign(slots, 0.0f);
  if (layout != nullptr) return readTableColumns(path, particles, *layout, out);
  const FileText text = readFileText(path, buffer);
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
