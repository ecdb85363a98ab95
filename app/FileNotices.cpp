// The file messages of a RUN_FOLDER run: what was printed last for each cause, so that
// a paused short snapshot says so once and not on every frame.
#include "app/FileNotices.h"

#include <cstdio>
#include <set>

namespace {

struct Notices {
  std::string snapshotProblem;  // the shown snapshot's message as printed; "" for none
  std::string snapshotSkipped;  // its skipped-lines text; "" for none
  std::string energyProblem;
  std::string energySkipped;
  std::set<std::string> skipsSaid;  // skipped-lines texts printed already, one a file
};
Notices notices;

// Prints message when it is new for the cause held in *current, and keeps it there.
void setCause(std::string* current, const std::string& message) {
  if (message == *current) return;
  *current = message;
  if (!message.empty()) {
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
  }
}

// A file's skipped lines, printed the first time they are seen.
void setSkipped(std::string* current, const std::string& skipped) {
  *current = skipped;
  if (!skipped.empty() && notices.skipsSaid.insert(skipped).second) {
    std::printf("%s\n", skipped.c_str());
    std::fflush(stdout);
  }
}

// A message as a notice line: without its line end and the blank before it.
std::string noticeText(const std::string& message) {
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

void noteSnapshotMessages(const std::string& message, const std::string& skipped) {
  setSkipped(&notices.snapshotSkipped, skipped);
  setCause(&notices.snapshotProblem, message);
}

void noteEnergyMessages(const std::string& message, const std::string& skipped) {
  setSkipped(&notices.energySkipped, skipped);
  setCause(&notices.energyProblem, message);
}

std::vector<std::string> fileNoticeTexts() {
  std::vector<std::string> texts;
  for (const std::string* text : {&notices.snapshotProblem, &notices.snapshotSkipped,
                                  &notices.energyProblem, &notices.energySkipped})
    if (!text->empty()) texts.push_back(noticeText(*text));
  return texts;
}

void resetFileNotices() { notices = Notices(); }
