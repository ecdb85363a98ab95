// Energy table: reads the energy diagnostics file at start-up into energyRows, and
// re-reads it for the rows a run still being written has added since.
#include "data/EnergyDiagnostics.h"

#include <cstdio>
#include <string>

#include "app/ViewerState.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"

namespace {

constexpr int kEnergyColumns = 3;

}  // namespace

void loadEnergyDiagnostics() {
  energyRowCount = 0;
  const DataPath path = energyPath();
  const FileText file = readFileText(path.text);
  if (!file.opened) {
    std::printf("Unable to open %s/energy_diagnostics.csv \n", dataFolder);
    return;
  }
  // Reading stops once the table is full. Without a table nothing is stored, but the
  // rows are still counted so that a short file is reported all the same. A row that
  // converts fewer than three values keeps 0 for the values it lacks.
  const int tableRows = iterationCount + 1;
  int rowsRead = 0;
  const char* at = file.begin;
  while (rowsRead < tableRows) {
    float values[kEnergyColumns] = {0.0f, 0.0f, 0.0f};
    if (scanRow(&at, file.end, kEnergyColumns, kEnergyColumns, values) < 1) break;
    if (energyRows != nullptr) {
      energyRows[rowsRead] = EnergyRow(values[0], values[1], values[2]);
      energyRowCount = rowsRead + 1;
    }
    ++rowsRead;
  }
  if (rowsRead < iterationCount) {
    std::printf("ERROR - %s/energy_diagnostics.csv: row %i\n", dataFolder, rowsRead + 1);
  }
}

void reloadEnergyRows() {
  if (energyRows == nullptr) return;
  const DataPath path = energyPath();
  const FileText file = readFileText(path.text);
  if (!file.opened) return;
  // The writer may be half-way through its last row: keep the text up to the last
  // line feed. The copy also gives the scanner the NUL it needs after the end.
  const char* lastLineFeed = file.end;
  while (lastLineFeed > file.begin && lastLineFeed[-1] != '\n') --lastLineFeed;
  const std::string complete(file.begin, lastLineFeed);
  const int tableRows = iterationCount + 1;
  const char* at = complete.c_str();
  const char* end = at + complete.size();
  for (int row = 0; row < tableRows; ++row) {
    float values[kEnergyColumns] = {0.0f, 0.0f, 0.0f};
    if (scanRow(&at, end, kEnergyColumns, kEnergyColumns, values) < 1) break;
    if (row < energyRowCount) continue;  // already in the table
    energyRows[row] = EnergyRow(values[0], values[1], values[2]);
    energyRowCount = row + 1;
  }
}
