// Messages about a run's files when a RUN_FOLDER is given: each is printed once when its
// cause starts or changes, not on every frame, and shown as a HUD notice while it lasts.
#pragma once

#include <string>
#include <vector>

// What the read of the snapshot shown said: its open or row error (as a reader returns
// it, line end included; empty when all is well) and its skipped header lines (said once
// for each file).
void noteSnapshotMessages(const std::string& message, const std::string& skipped);
// The same for the energy file, read at start-up.
void noteEnergyMessages(const std::string& message, const std::string& skipped);

// The notices of the causes that last, for the HUD: the snapshot's, then the energy file's.
std::vector<std::string> fileNoticeTexts();

// Forgets every cause and what was printed. For tests.
void resetFileNotices();
