// The HDF5 run's side of start-up, the frame, follow mode and the HUD. The readers are in
// data/hdf5; this file hands them the viewer state and prints what they report.
#include "app/Hdf5Run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/ViewerState.h"
#include "data/ChildRun.h"
#include "data/hdf5/GadgetCache.h"

namespace {

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

long long fileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

void printOnce(const std::string& message) {
  if (message == hdf5Message) return;
  hdf5Message = message;
  if (!message.empty()) std::fputs(message.c_str(), stdout);
}

}  // namespace

bool useHdf5Run(const std::string& run, std::string* problem) {
  std::string folder = run;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (isFolder(folder)) {
    if (isFile(folder + "/initial_conditions.csv")) return false;
  } else if (!isFile(folder) || !isGadgetFileName(folder)) {
    return false;
  }
  // The process that reads the files in children is a fork of this one: made now, while
  // this process is small and has no other thread.
  startGadgetReader();
  GadgetSeries series;
  std::string error;
  if (!findGadgetSeries(folder, &series, &error)) {
    // A folder without either kind of run keeps the CSV run's message.
    if (isFolder(folder)) return false;
    *problem = error;
    return true;
  }
  // A first snapshot that is no snapshot of this layout ends the start, as a CSV folder
  // without its initial conditions does.
  GadgetHeader header;
  if (!readGadgetHeader(gadgetSnapshotPath(series, 1), &header, &error)) {
    *problem = error;
    return true;
  }
  hdf5Run = 1;
  hdf5Series = series;
  runFolder = series.folder.empty() ? "." : series.folder;
  return true;
}

void countHdf5Run() {
  GadgetHeader header;
  std::string error;
  const std::string first = gadgetSnapshotPath(hdf5Series, 1);
  long long total = 0;
  if (readGadgetHeader(first, &header, &error)) {
    // A snapshot in pieces: the header of its first piece gives the whole snapshot's totals.
    const std::array<long long, kParticleTypes> totals =
        header.filesPerSnapshot > 1 ? header.totals : header.thisFile;
    for (int t = 0; t < kParticleTypes; ++t)
      if (hdf5Options.types[t]) total += totals[t];
    hdf5Options.stride = gadgetStride(totals, hdf5Options.types, hdf5Options.maxParticles);
  } else {
    printOnce(error + "\n");
    hdf5Options.stride = 1;
  }
  particleCount = total > INT_MAX ? INT_MAX : static_cast<int>(total);
  iterationCount = hdf5Series.count;
  std::printf("Particles: %d\n", particleCount);
  std::printf("Iterations: %d\n", iterationCount);
}

KeptSnapshot loadShownHdf5Snapshot() {
  // Datasets beyond the usual ones are read only while a view needs them.
  hdf5Options.fields = hdf5FieldsWanted();
  KeptSnapshot shown =
      readKeptGadgetSnapshot(gadgetSnapshotPath(hdf5Series, currentIteration), hdf5Options);
  snapshotRowCount = shown.rows;
  printOnce(shown.message);
  shown.message.clear();
  return shown;
}

bool hdf5NextSnapshotReady() {
  const std::string next = gadgetSnapshotPath(hdf5Series, iterationCount + 1);
  const long long bytes = fileBytes(next);
  const bool steady = bytes > 0 && bytes == hdf5FollowBytes;
  hdf5FollowBytes = bytes;
  if (!steady) return false;
  SnapshotData whole;
  std::string error;
  if (!readGadgetSnapshot(next, hdf5Options, &whole, &error)) return false;
  hdf5FollowBytes = -1;
  return true;
}

int shownParticleCount() { return hdf5Run == 1 ? snapshotRowCount : particleCount; }

std::array<int, 5> drawnTypeEnds() {
  std::array<int, 5> ends{};
  const SnapshotData& s = keptGadgetSnapshot();
  long long end = 0;
  for (int t = 0; t < 5; ++t) {
    end += s.typeCounts[t];
    ends[t] = end > INT_MAX ? INT_MAX : static_cast<int>(end);
  }
  return ends;
}

const FieldShape* heldField(const std::string& name) {
  if (hdf5Run == 0) return nullptr;
  for (const FieldShape& f : keptGadgetSnapshot().fieldsHeld)
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<std::string> offeredFields() {
  std::vector<std::string> names;
  if (hdf5Run == 0) return names;
  // Positions, velocities and masses have their sources already (distance, speed, mass);
  // IDs are labels, not quantities.
  static const char* const kShownOtherwise[] = {"Coordinates", "Velocities", "Masses",
                                                "DynamicalMasses", "ParticleIDs"};
  for (const FieldShape& f : keptGadgetSnapshot().fieldsHeld) {
    const auto same = [&](const char* n) { return f.name == n; };
    if (std::none_of(std::begin(kShownOtherwise), std::end(kShownOtherwise), same))
      names.push_back(f.name);
  }
  return names;
}

std::vector<std::string> hdf5FieldsWanted() {
  std::vector<std::string> fields;
  if (colourSource == kFieldColours && !colourField.empty()) fields.push_back(colourField);
  if (densityPicture == 1 && hdf5Options.types[0] && colourField != kGasSmoothingLength)
    fields.push_back(kGasSmoothingLength);
  return fields;
}

std::string colourFieldProblem() {
  if (colourSource != kFieldColours || hdf5Run == 0) return "";
  const std::string option = "--colour field:" + colourField;
  // A first snapshot that can't be read says so on the first frame, as without the option.
  if (loadShownHdf5Snapshot().rows <= 0 || heldField(colourField) != nullptr) return "";
  std::string held;
  for (const std::string& name : offeredFields()) held += (held.empty() ? "" : ", ") + name;
  return option + ": no particle type shown has a dataset " + colourField +
         (held.empty() ? "" : " (there are " + held + ")");
}
