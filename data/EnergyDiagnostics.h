// The energy table, read once at start-up.
#pragma once

// Fills energyRows from "<dataFolder>/energy_diagnostics.csv" and sets energyRowCount.
void loadEnergyDiagnostics();
