// The readers of data/ given everything as arguments, on real files: they print nothing
// and touch no viewer state, and hand back their messages as values for the caller.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ViewerState.h"
#include "data/EnergyDiagnostics.h"
#include "data/RunFolder.h"
#include "data/Snapshot.h"
#include "data/SnapshotCache.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

namespace fs = std::filesystem;

namespace {

// Calls the file readers directly on small files in a temporary folder and checks the rows, counts
// and messages they return. Before each test the fixture gives the viewer's global counts odd
// values, and expectStateUntouched, called at the end of a test, shows whether a reader wrote to
// them. Output is captured around many of the calls and must be empty, so a message can reach the
// caller only through the returned value.
class DataReaders : public TempRunFolder {
 protected:
  // The base set-up runs first, so the values assigned below are the ones a test starts with.
  void SetUp() override {
    TempRunFolder::SetUp();
    // Values no reader may write: the viewer state stays the caller's.
    particleCount = 99;
    currentIteration = 5;
    // No row count can be negative, so storing any real count here, even 0, would show.
    innerCount = outerCount = snapshotRowCount = -7;
    energyRowCount = -7;
  }
  void expectStateUntouched() const {
    EXPECT_EQ(particleCount, 99);
    EXPECT_EQ(currentIteration, 5);
    EXPECT_EQ(innerCount, -7);
    EXPECT_EQ(outerCount, -7);
    EXPECT_EQ(snapshotRowCount, -7);
    EXPECT_EQ(energyRowCount, -7);
  }
  std::string path(const char* name) const { return root_ + "/" + name; }
};

}  // namespace

TEST_F(DataReaders, ASnapshotReadReturnsItsRowsAndItsMessage) {
  // On Linux a folder can be opened for reading like a file and fails only at the first read. The
  // reader must still report it as not opened.
  fs::create_directory(path("folder.csv"));
  write("two.csv", "1,2,3,4,5,6,7\n-4,-5,-6,0,0,0,1\n");
  struct Case {
    const char* name;
    int particles;
    // The smaller of the rows in the file and the particles asked for. Two rows for 4 particles
    // give 2 and a message naming row 3, the first one lacking; two rows for 1 particle give 1 and
    // no message.
    int rows;
    bool opened;
    std::string message;
  } cases[] = {
      {"two.csv", 2, 2, true, ""},
      {"two.csv", 1, 1, true, ""},
      {"two.csv", 4, 2, true, "ERROR - " + path("two.csv") + ": row 3 - Press W to resume \n"},
      {"missing.csv", 2, 0, false, "Unable to open " + path("missing.csv") + " \n"},
      {"folder.csv", 2, 0, false, "Unable to open " + path("folder.csv") + " \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " for " << c.particles << " particles");
    // Three floats for each particle, filled with -1 so that a slot the reader zeroes differs from
    // one it leaves alone.
    std::vector<float> positions(3 * static_cast<size_t>(c.particles), -1.0f);
    SnapshotRead read;
    EXPECT_EQ(captureStdout([&] {
                read = readSnapshot(path(c.name).c_str(), c.particles, positions.data());
              }),
              "");
    EXPECT_EQ(read.rows, c.rows);
    EXPECT_EQ(read.opened, c.opened);
    EXPECT_EQ(read.message, c.message);
    if (c.rows > 0) {
      EXPECT_EQ(positions[0], 1.0f);
    }
    // Slots past the rows read are zeroed.
    if (c.particles > c.rows && c.opened) {
      // The last float of the last particle: for 4 particles index 11, well past the two rows
      // read.
      EXPECT_EQ(positions[3 * c.particles - 1], 0.0f);
    }
    expectStateUntouched();
  }
}

// The same file is asked for three times, so a later call may be answered from what was kept. The
// message has to come back with it and not only on the first read.
TEST_F(DataReaders, AKeptSnapshotGivesItsMessageOnEveryCall) {
  write("one.csv", "3,0,0,0,0,0,1\n");
  const std::string message = "ERROR - " + path("one.csv") + ": row 2 - Press W to resume \n";
  for (int call = 0; call < 3; ++call) {
    KeptSnapshot kept;
    EXPECT_EQ(captureStdout([&] { kept = readKeptSnapshot(path("one.csv").c_str(), 2); }), "");
    EXPECT_EQ(kept.rows, 1) << "call " << call;
    EXPECT_EQ(kept.message, message) << "call " << call;
    EXPECT_EQ(kept.positions[0], 3.0f) << "call " << call;
  }
  // The same path with a count of 1 is a different request: one row is now enough, and the message
  // kept for 2 particles must not return.
  const KeptSnapshot whole = readKeptSnapshot(path("one.csv").c_str(), 1);
  EXPECT_EQ(whole.rows, 1);
  EXPECT_EQ(whole.message, "");
  const KeptSnapshot missing = readKeptSnapshot(path("none.csv").c_str(), 1);
  EXPECT_EQ(missing.rows, 0);
  EXPECT_EQ(missing.message, "Unable to open " + path("none.csv") + " \n");
  expectStateUntouched();
}

TEST_F(DataReaders, TheEnergyReadNamesTheFileAsItIsShown) {
  write("energy.csv", "1,2,3\n4,5,6\n");
  // One row more than the read below asks for, each holding a marker that shows whether it was
  // written.
  std::vector<EnergyRow> table(4, EnergyRow(-1.0f));
  EnergyRead read;
  EXPECT_EQ(captureStdout([&] {
              read = readEnergyRows(path("energy.csv").c_str(), "shown/e.csv", 3, table.data());
            }),
            "");
  EXPECT_EQ(read.storedRows, 2);
  EXPECT_EQ(read.message, "ERROR - shown/e.csv: row 3\n");
  EXPECT_EQ(table[1], EnergyRow(4.0f, 5.0f, 6.0f));
  // Unlike a snapshot's positions, table rows the file does not fill keep their old values.
  EXPECT_EQ(table[2], EnergyRow(-1.0f));

  // Without a table the rows are counted all the same, and nothing is stored.
  const EnergyRead counted = readEnergyRows(path("energy.csv").c_str(), "e", 2, nullptr);
  EXPECT_EQ(counted.storedRows, 0);
  EXPECT_EQ(counted.message, "");
  const EnergyRead missing = readEnergyRows(path("none.csv").c_str(), "shown/none", 2, nullptr);
  EXPECT_EQ(missing.storedRows, 0);
  EXPECT_EQ(missing.message, "Unable to open shown/none \n");

  // A later read adds only rows the table lacks and whose line feed is written.
  write("energy.csv", "1,2,3\n4,5,6\n7,8,9\n1,1");
  // Row 0 now differs from the file, so reading it again would overwrite the -5 and be seen.
  table[0] = EnergyRow(-5.0f);
  // Two rows are already held, so only 7,8,9 is added and the new total, 3, is returned.
  EXPECT_EQ(readNewEnergyRows(path("energy.csv").c_str(), 3, table.data(), 2), 3);
  EXPECT_EQ(table[0], EnergyRow(-5.0f));
  EXPECT_EQ(table[2], EnergyRow(7.0f, 8.0f, 9.0f));
  EXPECT_EQ(table[3], EnergyRow(-1.0f));
  // With the file missing, the count passed in comes back unchanged.
  EXPECT_EQ(readNewEnergyRows(path("none.csv").c_str(), 3, table.data(), 3), 3);
  expectStateUntouched();
}

TEST_F(DataReaders, PathsAndCountsComeFromTheFolderGiven) {
  std::string longFolder = root_;
  while (longFolder.size() < 150) longFolder += "/deeper";
  const RunFiles cut{longFolder, true};
  const RunFiles whole{longFolder, false};
  // The folder alone has at least 150 characters, so the cut at 127 falls inside it and the file
  // name is lost entirely.
  EXPECT_EQ(std::string(initialConditionsPath(cut).text),
            (longFolder + "/initial_conditions.csv").substr(0, 127));
  EXPECT_EQ(std::string(iterationPath(whole, 12).text), longFolder + "/iteration_12.csv");
  EXPECT_EQ(std::string(energyPath(whole).text), longFolder + "/energy_diagnostics.csv");
  // Snapshot 1 is the initial conditions file; from snapshot 2 on, the number is that of the
  // iteration file.
  EXPECT_EQ(std::string(snapshotPath(whole, 1).text), longFolder + "/initial_conditions.csv");
  EXPECT_EQ(std::string(snapshotPath(whole, 2).text), longFolder + "/iteration_2.csv");

  const RunFiles run{root_, false};
  EXPECT_EQ(countIterationFiles(run), 0);
  write("iteration_1.csv", "");
  write("iteration_2.csv", "");
  write("iteration_4.csv", "");
  // Counting stops at the first gap: with files 1, 2 and 4 the answer is 2. The files are empty,
  // so their content plays no part.
  EXPECT_EQ(captureStdout([&] { EXPECT_EQ(countIterationFiles(run), 2); }), "");

  EXPECT_EQ(particlesOfRows(0), 0);
  EXPECT_EQ(particlesOfRows(12), 12);
  EXPECT_EQ(particlesOfRows(INT_MAX), INT_MAX);
  // The cast comes before the addition, since INT_MAX + 5 in int would overflow. Counts beyond an
  // int are held at INT_MAX.
  EXPECT_EQ(particlesOfRows(static_cast<long long>(INT_MAX) + 5), INT_MAX);
  expectStateUntouched();
}
