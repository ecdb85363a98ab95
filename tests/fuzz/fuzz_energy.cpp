// The energy loader on a fuzzed file: it must stay inside the table and store the rows
// a plain fscanf loop reads, bit for bit.
#include <cstring>

#include "FuzzRunFolder.h"
#include "app/RunData.h"
#include "data/EnergyDiagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzRunFolder();
  const int iterations = data[0] % 32;
  const bool table = data[0] < 224;  // now and then no table at all
  const std::string path = writeRunFile("energy_diagnostics.csv", data + 1, size - 1);
  iterationCount = iterations;
  // Exactly iterationCount + 1 rows, so that ASan sees any write past them.
  energyRows =
      table ? static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow) * (iterations + 1))) : nullptr;
  loadEnergyDiagnostics();
  if (energyRowCount < 0 || energyRowCount > iterations + 1 || (!table && energyRowCount != 0))
    fuzzFailure("energy row count", std::to_string(energyRowCount));

  FILE* file = std::fopen(path.c_str(), "r");
  int expectedRows = 0;
  for (; expectedRows <= iterations; ++expectedRows) {
    float v[3] = {0, 0, 0};
    if (std::fscanf(file, "%f,%f,%f\n", &v[0], &v[1], &v[2]) < 1) break;
    if (table && std::memcmp(v, &energyRows[expectedRows], sizeof v) != 0)
      fuzzFailure("energy bits", "row " + std::to_string(expectedRows));
  }
  std::fclose(file);
  if (table && expectedRows != energyRowCount)
    fuzzFailure("energy rows read",
                std::to_string(energyRowCount) + " instead of " + std::to_string(expectedRows));
  std::free(energyRows);
  energyRows = nullptr;
  return 0;
}
