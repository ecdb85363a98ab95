// Energy table: reads the energy diagnostics file once at start-up into energyRows.
#include "data/EnergyDiagnostics.h"

#include <cstdio>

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
