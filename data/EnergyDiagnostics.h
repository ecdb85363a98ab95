// The energy table, read at start-up and, while a run is followed, again for its new rows.
#pragma once

// Fills energyRows from "<dataFolder>/energy_diagnostics.csv" and sets energyRowCount.
void loadEnergyDiagnostics();

// Reads the energy file again for a run still being written and stores the rows the
// table lacks, from energyRowCount up to index iterationCount. Only rows whose line
// feed is written count; nothing is printed.
void reloadEnergyRows();
