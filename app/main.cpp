// Entry point: the command line, then the computed viewer state (the scan of the run
// folder and its console output), then the viewer. The state is filled here and not by
// a static initialiser, which would run before the constructors of ViewerState.cpp
// (glyphMap among them), in no fixed order, and before the arguments could be read.
#include "app/CommandLine.h"
#include "app/Folders.h"
#include "app/FollowRun.h"
#include "app/Hdf5Run.h"
#include "app/Recording.h"
#include "app/RunData.h"
#include "app/ViewFile.h"
#include "app/ViewOptions.h"
#include "app/Viewer.h"
#include "app/ViewerState.h"
#include "data/TableRows.h"
#include "data/scan/Kernels.h"

#include <cstdio>

namespace {

constexpr int kUsageStatus = 2;    // a wrong command line
constexpr int kFailureStatus = 1;  // a run folder, frames or movie that cannot be made

// Folders of a command-line run and how its files are written; false after printing the
// one line that says why not.
bool useRunFolder(const std::string& folder, const std::string& columns) {
  std::string problem;
  if (useHdf5Run(folder, &problem)) {
    if (!problem.empty()) {
      std::fprintf(stderr, "astrolume: %s\n", problem.c_str());
      return false;
    }
    if (!columns.empty()) {
      std::fprintf(stderr, "astrolume: --columns is for runs of CSV files\n");
      return false;
    }
    assetFolder = findAssetFolder(executableFolder());
    return true;
  }
  problem = runFolderProblem(folder);
  if (!problem.empty()) {
    std::fprintf(stderr, "astrolume: %s\n", problem.c_str());
    return false;
  }
  runFolder = withoutTrailingSlash(folder);
  assetFolder = findAssetFolder(executableFolder());
  runLayout = readTableLayout(initialConditionsPath().text);
  ColumnMap map;
  std::string error;
  if (!columns.empty() &&
      (!parseColumnMap(columns, &map, &error) || !applyColumnMap(map, &runLayout, &error))) {
    std::fprintf(stderr, "astrolume: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The options that shape what is drawn, into the viewer state.
void applyPictureOptions(const CommandLine& line, bool recordingRun) {
  orbitDegrees = line.orbitDegrees;
  zoomFactor = line.zoomFactor;
  if (line.interpolate > 0) {
    interpolation = 1;
    interpolationFrames = line.interpolate;
  }
  // In a recording nothing but the stars; on screen the HUD starts hidden, as after D.
  if (line.noHud && recordingRun) starsOnly = 1;
  if (line.noHud && !recordingRun) showInfo = 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine line = parseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::help: std::fputs(usageText().c_str(), stdout); return 0;
    case CommandLine::Action::version: std::fputs(versionText().c_str(), stdout); return 0;
    case CommandLine::Action::usageError:
      std::fprintf(stderr, "%s\n%s", line.error.c_str(), usageText().c_str());
      return kUsageStatus;
    case CommandLine::Action::view: break;
  }
  // A kernel setting that can't be honoured is refused: a figure or a test taken with
  // another kernel than the one asked for would mislead.
  if (const char* problem = scan::kernelSettingProblem()) {
    std::fprintf(stderr, "astrolume: %s\n", problem);
    return kUsageStatus;
  }
  if (!line.runFolder.empty() && !useRunFolder(line.runFolder, line.columns)) return kFailureStatus;
  if (hdf5Run == 0 && (line.typesGiven || line.maxParticles > 0)) {
    std::fprintf(stderr, "astrolume: --types and --max-particles need a run of HDF5 snapshots\n");
    return kUsageStatus;
  }
  // Named fields are datasets of HDF5 snapshots; a CSV row has none to colour by.
  if (hdf5Run == 0 && line.colour.rfind("field:", 0) == 0) {
    std::fprintf(stderr, "astrolume: --colour %s needs a run of HDF5 snapshots\n",
                 line.colour.c_str());
    return kFailureStatus;
  }
  hdf5Options.types = line.types;
  hdf5Options.maxParticles = line.maxParticles;

  std::string error;
  ViewSettings view;
  if (!line.viewFile.empty() && !readViewFile(line.viewFile, &view, &error)) {
    std::fprintf(stderr, "astrolume: %s\n", error.c_str());
    return kFailureStatus;
  }

  Recording recording;
  recording.frameFolder = line.recordDir;
  recording.moviePath = line.moviePath;
  recording.force = line.force;
  recording.framesPerSecond = line.fps;
  recording.width = line.width;
  recording.height = line.height;
  const bool recordingRun = !line.recordDir.empty() || !line.moviePath.empty();
  if (recordingRun && !prepareRecording(recording, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kFailureStatus;
  }

  initViewerState();
  if (line.follow) toggleFollowRun();
  vsync = line.vsync ? 1 : 0;
  applyPictureOptions(line, recordingRun);
  applyViewOptions(line);
  const std::string fieldProblem = colourFieldProblem();
  if (!fieldProblem.empty()) {
    std::fprintf(stderr, "astrolume: %s\n", fieldProblem.c_str());
    return kFailureStatus;
  }
  StartView start;
  start.view = line.viewFile.empty() ? nullptr : &view;
  start.fit = line.fit;
  return runViewer(recordingRun ? &recording : nullptr, start);
}
