// Entry point. The computed viewer state, with the scan of the run folder and its
// console output, is filled as main's first step: a static initialiser here would run
// before the constructors of ViewerState.cpp (glyphMap among them), in no fixed order.
#include "app/Viewer.h"
#include "app/ViewerState.h"

int main() {
  initViewerState();
  return runViewer();
}
