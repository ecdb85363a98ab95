// PLACEHOLDER: replaced by the module's real implementation.
#include "data/EnergyDiagnostics.h"
void loadEnergyDiagnostics() {}
