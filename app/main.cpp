// Entry point. The computed viewer state, with the scan of the run folder and its
// console output, is filled by the static initialiser below, before main runs.
#include "app/Viewer.h"
#include "app/ViewerState.h"

namespace {

const bool viewerStateReady = (initViewerState(), true);

}  // namespace

int main() {
  (void)viewerStateReady;
  return runViewer();
}
