// Entry point: the command line, then the computed viewer state (the scan of the run
// folder and its console output), then the viewer. The state is filled here and not by
// a static initialiser, which would run before the constructors of ViewerState.cpp
// (glyphMap among them), in no fixed order, and before the arguments could be read.
#include "app/CommandLine.h"
#include "app/Folders.h"
#include "app/FollowRun.h"
#include "app/Recording.h"
#include "app/RunData.h"
#include "app/Viewer.h"
#include "app/ViewerState.h"
#include "data/scan/Kernels.h"

#include <cstdio>

namespace {

constexpr int kUsageStatus = 2;    // a wrong command line
constexpr int kFailureStatus = 1;  // a run folder, frames or movie that cannot be made

// Folders of a command-line run; false after printing the one line that says why not.
bool useRunFolder(const std::string& folder) {
  const std::string problem = runFolderProblem(folder);
  if (!problem.empty()) {
    std::fprintf(stderr, "astrolume: %s\n", problem.c_str());
    return false;
  }
  runFolder = withoutTrailingSlash(folder);
  assetFolder = findAssetFolder(executableFolder());
  return true;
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
  if (!line.runFolder.empty() && !useRunFolder(line.runFolder)) return kFailureStatus;

  Recording recording;
  recording.frameFolder = line.recordDir;
  recording.moviePath = line.moviePath;
  recording.force = line.force;
  const bool recordingRun = !line.recordDir.empty() || !line.moviePath.empty();
  std::string error;
  if (recordingRun && !prepareRecording(recording, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kFailureStatus;
  }

  initViewerState();
  if (line.follow) toggleFollowRun();
  vsync = line.vsync ? 1 : 0;
  return runViewer(recordingRun ? &recording : nullptr);
}
