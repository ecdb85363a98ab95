// The series of GADGET-layout snapshots in a folder: <name>_<NNN>.hdf5 or .h5, or a
// snapshot in pieces <name>_<NNN>.<k>.hdf5, beside each other or each snapshot in a folder
// snapdir_<NNN> of its own (GADGET-4, AREPO), played from the lowest number up to a gap.
#pragma once

#include <string>

struct GadgetSeries {
  std::string folder;            // without a trailing '/'; empty: the working folder
  std::string name;              // the part before "_<NNN>"
  std::string extension;         // ".hdf5" or ".h5"
  int digits = 3;                // width of the zero-padded number
  int firstNumber = 0;           // the number of iteration 1
  int count = 0;                 // snapshots from firstNumber without a gap
  bool snapshotFolders = false;  // iteration 1 lies in snapdir_<NNN>/, as later ones may
};

// Whether a path names a file of the layout (a whole snapshot or one of its pieces).
bool isGadgetFileName(const std::string& path);

// Finds the series in a folder, or the one a file of the folder belongs to. A folder with
// several names takes the one that starts with "snap", else the one with the most
// snapshots. A snapshot's own folder snapdir_<NNN>, or a file in it, stands for the run
// folder that holds it. False, with a message, when there is none.
bool findGadgetSeries(const std::string& folderOrFile, GadgetSeries* series, std::string* error);

// The file to read for iteration `iteration` (1 = firstNumber): the snapshot's file, or
// its first piece when it is split, in the run folder or in the snapshot's own folder;
// when there is none yet, the name the series' first snapshot has the form of.
std::string gadgetSnapshotPath(const GadgetSeries& series, int iteration);

// Whether iteration `iteration` has a file (or a first piece) yet.
bool gadgetSnapshotExists(const GadgetSeries& series, int iteration);
