// The energy table loader on real files in a temporary run folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/EnergyDiagnostics.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

namespace fs = std::filesystem;

namespace {

// Checks loadEnergyDiagnostics, which takes no arguments and works on globals: the table
// energyRows, its size from iterationCount, and the folder to read. A test therefore writes the
// file, sets up the table and only then calls load, which returns what was printed. The stored
// rows and energyRowCount are compared afterwards. Table rows start out as this marker, so any row
// the loader should have left alone can be recognised.
const EnergyRow kUntouched(-111.0f, -222.0f, -333.0f);

class EnergyDiagnostics : public TempRunFolder {
 protected:
  void writeEnergy(const std::string& content) { write("energy_diagnostics.csv", content); }
  // A table of iterations + 1 rows, as start-up allocates it, pre-filled with a marker.
  void allocate(int iterations) {
    // The count and the table must change together, because the loader takes the number of rows
    // from the count: 2 iterations mean 3 rows.
    iterationCount = iterations;
    std::free(energyRows);
    energyRows = static_cast<EnergyRow*>(std::malloc(sizeof(EnergyRow) * (iterations + 1)));
    // malloc leaves the memory unset, so each row, the last one included, needs a value before it
    // can be compared.
    for (int i = 0; i <= iterations; ++i) energyRows[i] = kUntouched;
  }
  std::string load() {
    return captureStdout([] { loadEnergyDiagnostics(); });
  }
  // Rows in messages count from 1, while the table's indices count from 0.
  std::string rowError(int row) const {
    return "ERROR - " + root_ + "/energy_diagnostics.csv: row " + std::to_string(row) + "\n";
  }
};

}  // namespace

// A table one row short passes without a message. With 2 iterations, 2 stored rows are accepted in
// silence, but 1 stored row brings a message naming row 2. A fourth value on a line does not spoil
// its first three, yet reading ends there.
TEST_F(EnergyDiagnostics, FillsTheTableAndReportsShortFiles) {
  struct Case {
    const char* name;
    std::string content;
    int iterations;
    int stored;
    bool rowError;  // the first row not read is named
    std::vector<EnergyRow> rows;
  } cases[] = {
      {"a full table", "1,2,3\n4,5,6\n7,8,9\n", 2, 3, false, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"more rows than the table",
       "1,2,3\n4,5,6\n7,8,9\n1,1,1\n",
       1,
       2,
       false,
       {{1, 2, 3}, {4, 5, 6}}},
      {"one row short: the last index, no message",
       "1,2,3\n4,5,6\n",
       2,
       2,
       false,
       {{1, 2, 3}, {4, 5, 6}}},
      {"two rows short", "-1.5e3,+2,.25\n", 2, 1, true, {{-1500, 2, 0.25f}}},
      {"a header line", "kinetic,potential,total\n1,2,3\n", 2, 0, true, {}},
      {"an empty file", "", 3, 0, true, {}},
      {"four values end at the next row", "1,2,3,4\n5,6,7\n8,9,1\n", 2, 1, true, {{1, 2, 3}}},
      {"a row of two values keeps 0", "1,2\n3,4,5\n", 1, 2, false, {{1, 2, 0}, {3, 4, 5}}},
      {"CRLF and empty lines", "1,2,3\r\n\r\n4,5,6\r\n", 1, 2, false, {{1, 2, 3}, {4, 5, 6}}},
      {"no iterations: one row", "1,2,3\n4,5,6\n", 0, 1, false, {{1, 2, 3}}},
      {"no iterations and no rows: no message", "x\n", 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    writeEnergy(c.content);
    allocate(c.iterations);
    const std::string out = load();
    EXPECT_EQ(out, c.rowError ? rowError(c.stored + 1) : "") << c.name;
    EXPECT_EQ(energyRowCount, c.stored) << c.name;
    // Stops the test if a case lists too few rows, since the loop below indexes c.rows up to the
    // stored count.
    ASSERT_EQ(c.rows.size(), static_cast<size_t>(c.stored)) << c.name;
    for (int i = 0; i < c.stored; ++i)
      EXPECT_EQ(energyRows[i], c.rows[i]) << c.name << " row " << i;
    for (int i = c.stored; i <= c.iterations; ++i)
      EXPECT_EQ(energyRows[i], kUntouched) << c.name << " unread row " << i;
  }
}

TEST_F(EnergyDiagnostics, MissingFileOrFolder) {
  allocate(2);
  EXPECT_EQ(load(), "Unable to open " + root_ + "/energy_diagnostics.csv \n");
  EXPECT_EQ(energyRowCount, 0);
  EXPECT_EQ(energyRows[0], kUntouched);
  // A folder in the file's place must give the same message as no file.
  fs::create_directory(root_ + "/energy_diagnostics.csv");
  EXPECT_EQ(load(), "Unable to open " + root_ + "/energy_diagnostics.csv \n");
}

// Given a RUN_FOLDER, the messages name the file in it as the user gave it, not the
// default folder's file.
TEST_F(EnergyDiagnostics, MessagesNameTheRunFolderGiven) {
  const std::string given = root_ + "/given run";
  fs::create_directory(given);
  runFolder = given;
  // The default folder gets a different name, so a message built from it would not match.
  std::snprintf(dataFolder, sizeof dataFolder, "run");
  allocate(2);
  EXPECT_EQ(load(), "Unable to open " + given + "/energy_diagnostics.csv \n");
  std::ofstream(given + "/energy_diagnostics.csv") << "1,2,3\n";
  // A RUN_FOLDER's files are read as people write them: the short file is one line.
  EXPECT_EQ(load(), given + "/energy_diagnostics.csv: 1 of 3 rows\n");
  EXPECT_EQ(energyRowCount, 1);
  // runFolder is a global, so a value left here would send later tests in the same process to this
  // folder.
  runFolder.clear();
}

TEST_F(EnergyDiagnostics, WithoutATableStoresNothingButStillReports) {
  iterationCount = 3;
  energyRows = nullptr;
  writeEnergy("1,2,3\n4,5,6\n");
  // Rows are counted even with nowhere to store them: the file has 2, so row 3 is named although
  // energyRowCount stays 0.
  EXPECT_EQ(load(), rowError(3));
  EXPECT_EQ(energyRowCount, 0);
  // Four rows are just what 3 iterations need, so nothing is reported.
  writeEnergy("1,2,3\n4,5,6\n7,8,9\n1,2,3\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(energyRowCount, 0);
}
