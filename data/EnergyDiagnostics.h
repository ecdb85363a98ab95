// The energy table, read at start-up and, while a run is followed, again for its new rows.
#pragma once

#include <glm/glm.hpp>

#include <string>

// Kinetic, potential and total energy of one iteration, in file column order.
using EnergyRow = glm::vec3;

// What the start-up read of the energy file gives.
struct EnergyRead {
  int storedRows = 0;   // rows put in the table, from index 0
  std::string message;  // the open error or the row error, to print; empty when all is well
  std::string skipped;  // read as people write files: "<path>: 1 header line skipped", or ""
  bool opened = true;   // false when the file could not be opened
};

// Reads the energy file at path into table (iterations + 1 rows; null: the rows are
// only counted, so that a short file is reported all the same). A row that converts
// fewer than three values keeps 0 for the values it lacks. Messages name the file as
// shownPath.
// asPeopleWrite: header and '#' lines are skipped, values may be parted by blanks, and the
// layout is the file's own, from its first row (data/TableRows.h).
EnergyRead readEnergyRows(const char* path, const char* shownPath, int iterations, EnergyRow* table,
                          bool asPeopleWrite = false);

// Reads the energy file again for a run still being written and stores the rows the
// table lacks, from storedRows up to index iterations. Only rows whose line feed is
// written count. Returns the rows the table holds now.
int readNewEnergyRows(const char* path, int iterations, EnergyRow* table, int storedRows,
                      bool asPeopleWrite = false);
