// The snapshot loader on a fuzzed file, read in small blocks and in pieces: it must stay inside its
// slots, read the same rows with the same bits as a plain fscanf loop, and count a
// consistent census.
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzRunFolder.h"
#include "app/RunData.h"
#include "data/Snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzRunFolder();
  const int particles = data[0] % 48;
  const std::string path = writeRunFile("initial_conditions.csv", data + 1, size - 1);
  // Read blocks of 1 to 67 bytes, so that rows cross block ends at every place.
  useSnapshotBlockBytes(1 + size % 67);
  // And cut into 1 to 6 pieces read at once, so that cuts fall at every place too.
  useSnapshotPieces(1 + static_cast<int>(size / 67 % 6));
  particleCount = particles;
  currentIteration = 1;
  innerDistance = 1.0f;
  outerDistance = 2.0f;

  // Exactly particleCount slots, so that ASan sees any write past them.
  std::vector<float> positions(3 * static_cast<size_t>(particles) + (particles == 0));
  const int rows = loadSnapshotInto(positions.data());
  if (rows != snapshotRowCount || rows < 0 || rows > particles)
    fuzzFailure("row count", std::to_string(rows) + " of " + std::to_string(particles));
  if (innerCount + outerCount > rows) fuzzFailure("census larger than the rows read", "");

  // The reference: one fscanf call a row, missing coordinates left at 0.
  FILE* file = std::fopen(path.c_str(), "r");
  int expectedRows = 0;
  for (; expectedRows < particles; ++expectedRows) {
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    if (std::fscanf(file, "%f,%f,%f,%f,%f,%f,%f\n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6]) < 1)
      break;
    if (std::memcmp(v, &positions[3 * static_cast<size_t>(expectedRows)], 3 * sizeof(float)) != 0)
      fuzzFailure("position bits", "row " + std::to_string(expectedRows));
  }
  std::fclose(file);
  if (expectedRows != rows)
    fuzzFailure("rows read", std::to_string(rows) + " instead of " + std::to_string(expectedRows));
  for (size_t i = 3 * static_cast<size_t>(rows); i < 3 * static_cast<size_t>(particles); ++i)
    if (positions[i] != 0.0f) fuzzFailure("an unread slot is not zero", std::to_string(i));
  return 0;
}
