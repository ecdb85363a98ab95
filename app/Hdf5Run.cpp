// The HDF5 run's side of start-up, the frame, follow mode and the HUD. The readers are in
// data/hdf5; this file hands them the viewer state and prints what they report.
#include "app/Hdf5Run.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/ViewerState.h"
#include "data/hdf5/GadgetCache.h"

namespace {

// Names and HUD colours of the six types: gas, dark matter, stars and black holes clearly
// apart (the particle program colours them the same).
struct TypeLook {
  const char* name;
  glm::vec3 colour;
};
const TypeLook kTypeLooks[kParticleTypes] = {
    {"Gas", {1.0f, 0.45f, 0.3f}},        {"Dark matter", {0.45f, 0.6f, 1.0f}},
    {"Boundary 2", {0.6f, 0.6f, 0.65f}}, {"Boundary 3", {0.6f, 0.6f, 0.65f}},
    {"Stars", {1.0f, 0.92f, 0.5f}},      {"Black holes", {0.3f, 1.0f, 0.4f}},
};
const glm::vec3 kTextGrey(0.9f, 0.9f, 0.9f);
constexpr float kColumnX = 640.0f;  // text units: the right-hand column of the HUD
constexpr float kLineStep = 10.0f;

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

std::string shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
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
  runFolder = series.folder;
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

std::vector<HudLine> hdf5HudLines() {
  std::vector<HudLine> lines;
  if (hdf5Run == 0) return lines;
  const SnapshotData& s = keptGadgetSnapshot();
  float y = 5.0f;
  for (int t = kParticleTypes - 1; t >= 0; --t) {
    if (!hdf5Options.types[t] || s.typeTotals[t] == 0) continue;
    lines.push_back({std::string(kTypeLooks[t].name) + ": " + std::to_string(s.typeTotals[t]),
                     kColumnX, y, kTypeLooks[t].colour});
    y += kLineStep;
  }
  if (s.stride > 1) {
    lines.push_back({"1 in " + std::to_string(s.stride) + " shown", kColumnX, y, kTextGrey});
    y += kLineStep;
  }
  if (s.hasRedshift) {
    lines.push_back({"Redshift: " + shortest(s.redshift), kColumnX, y, kTextGrey});
    y += kLineStep;
  }
  if (s.hasTime) lines.push_back({"Time: " + shortest(s.time), kColumnX, y, kTextGrey});
  return lines;
}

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
