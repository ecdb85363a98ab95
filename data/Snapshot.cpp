// PLACEHOLDER: replaced by the module's real implementation.
#include "data/Snapshot.h"
int loadSnapshotInto(float*) { return 0; }
float* loadSnapshot() { return nullptr; }
