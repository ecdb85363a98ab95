// Writes a run folder the viewer plays: initial_conditions.csv, iteration_<n>.csv
// and energy_diagnostics.csv, rows of comma-separated numbers ending in a line feed.
// Everything goes into a temporary sibling folder that is renamed into place only
// when the run is complete, so a failed or interrupted run never looks finished. A
// live run instead puts each file into the run folder as it is made, through a
// temporary name, so that a reader never finds half a file.
#pragma once

#include "tools/sim/Particles.h"

#include <functional>
#include <string>
#include <vector>

// Kinetic, potential and total energy of one snapshot.
struct EnergyRecord {
  double kinetic, potential, total;
};

// One snapshot file's text: x,y,z,vx,vy,vz,m per row, each the shortest decimal
// that reads back as the same single-precision number.
std::string snapshotText(const Particles& p);

// The energy file's text, one "kinetic,potential,total" row per record.
std::string energyText(const std::vector<EnergyRecord>& rows);

class RunWriter {
 public:
  RunWriter() = default;
  ~RunWriter();  // removes the temporary folder unless the run was committed
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;

  // Checks the destination and creates the temporary folder beside it. With
  // replace, an existing folder that holds nothing but run files may be replaced.
  // On failure returns false with a message in error.
  bool open(const std::string& output, bool replace, std::string& error);
  // The same for a live run: creates the run folder itself (with replace, after
  // removing the earlier run's files) and writes every file straight into it.
  bool openLive(const std::string& output, bool replace, std::string& error);

  // Snapshots as HDF5 files in the GADGET layout (snapshot_<NNN>.hdf5) from now on,
  // snapshot n at time n * snapshotTime.
  void useHdf5(double snapshotTime);

  // Snapshot 0 is the initial conditions, n >= 1 iteration file n.
  bool writeSnapshot(int index, const Particles& p, std::string& error);
  bool writeEnergies(const std::vector<EnergyRecord>& rows, std::string& error);
  // Adds one row to the energy file written so far and writes it anew (live runs).
  bool appendEnergy(const EnergyRecord& row, std::string& error);

  // Moves the finished run into place (replacing the old run if allowed); a live
  // run is in place already.
  bool commit(std::string& error);

  // Removes the temporary folder and everything in it; of a live run, only a file
  // left half written.
  void discard();

  const std::string& temporaryFolder() const { return temporary_; }
  bool live() const { return live_; }

 private:
  // Sets the destination and checks that it may be written (or replaced).
  bool checkOutput(const std::string& output, bool replace, std::string& error);
  bool writeFile(const std::string& name, const std::string& text, std::string& error);
  // Writes a file through write(path) under the rules of writeFile.
  bool placeFile(const std::string& name, std::string& error,
                 const std::function<bool(const std::string& path)>& write);

  std::string output_;     // destination folder, without trailing slashes
  std::string temporary_;  // the folder being written, empty when none
  bool replace_ = false;
  bool live_ = false;                 // files go into output_ as they are made
  std::string part_;                  // live: the file being written under its temporary name
  std::string energies_;              // live: the energy file's text so far
  std::vector<std::string> written_;  // file names inside temporary_
  bool hdf5_ = false;                 // snapshots in the GADGET layout
  double snapshotTime_ = 0.0;         // time between two snapshots, for their headers
};
