// The real viewer paused on one snapshot file: however long the file stays as it is,
// every frame prints what a fresh read of it prints, and a change shows at once.
#include "support/E2e.h"
#include "support/FileTimes.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace e2e;

namespace {

size_t occurrences(const std::string& text, const std::string& message, size_t from = 0) {
  size_t count = 0;
  for (size_t at = text.find(message, from); at != std::string::npos;
       at = text.find(message, at + message.size()))
    ++count;
  return count;
}

// The text is the message again and again, the last copy perhaps still on its way.
::testing::AssertionResult onlyRepeats(const std::string& text, const std::string& message) {
  size_t at = 0;
  while (text.compare(at, message.size(), message) == 0) at += message.size();
  if (message.compare(0, text.size() - at, text, at, std::string::npos) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "after " << at / message.size() << " copies: \"" << text.substr(at, 200) << "\"";
}

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

TEST(PausedOnOneFile, EveryFramePrintsWhatAFreshReadPrints) {
  WorkDir dir;
  writeRun(dir, 10, 2);
  // Ten rows with an empty line between two: eleven particles by the row count, and row 11
  // missing on every read. Its last change long past, so the viewer may keep its rows.
  const std::string snapshot = "run/initial_conditions.csv";
  std::string content = readText(dir.file(snapshot));
  content.insert(content.find('\n') + 1, "\n");
  const auto writeOldSnapshot = [&] {
    dir.write(snapshot, content);
    ASSERT_TRUE(setModifiedNs(dir.file(snapshot), wallClockNowNs() - 10 * kNsPerSecond));
  };
  writeOldSnapshot();
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  const auto sceneLight = [&] {
    return screenshot(x.display(), window).count(0, 40, 800, 500, isLit);
  };

  // Paused at the start: the same file every frame, one message a frame and no other.
  const std::string startUp = "Particles: 11\nIterations: 2\n";
  const std::string rowError =
      "ERROR - run/" + std::string("initial_conditions.csv") + ": row 11 - Press W to resume \n";
  EXPECT_TRUE(eventually([&] { return occurrences(viewer.output(), rowError) >= 40; }, 60.0))
      << viewer.output().substr(0, 300);
  ASSERT_EQ(viewer.output().rfind(startUp, 0), 0u) << viewer.output().substr(0, 200);
  EXPECT_TRUE(onlyRepeats(viewer.output().substr(startUp.size()), rowError));
  EXPECT_GT(sceneLight(), 0);

  // Deleted: the open error on every frame from now on, and nothing drawn.
  dir.remove(snapshot);
  EXPECT_TRUE(eventually([&] { return sceneLight() == 0; }, 30.0)) << "the particles stay";
  const std::string openError = "Unable to open run/initial_conditions.csv \n";
  ASSERT_TRUE(
      eventually([&] { return viewer.output().find(openError) != std::string::npos; }, 30.0));
  const size_t deleted = viewer.output().find(openError);
  EXPECT_TRUE(
      eventually([&] { return occurrences(viewer.output(), openError, deleted) >= 40; }, 60.0));
  EXPECT_TRUE(onlyRepeats(viewer.output().substr(deleted), openError));

  // Back, with an old time stamp: drawn again, and the row error on every frame again.
  writeOldSnapshot();
  EXPECT_TRUE(eventually([&] { return sceneLight() > 0; }, 30.0)) << "the particles stay away";
  ASSERT_TRUE(eventually(
      [&] { return viewer.output().find(rowError, deleted) != std::string::npos; }, 30.0));
  const size_t back = viewer.output().find(rowError, deleted);
  EXPECT_TRUE(eventually([&] { return occurrences(viewer.output(), rowError, back) >= 40; }, 60.0));
  EXPECT_EQ(occurrences(viewer.output(), openError, back), 0u);

  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0) << viewer.errorOutput();
  const std::string errors = viewer.errorOutput();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

// Stepping through settled files, whose next snapshot is read in the background while a
// frame is drawn: the row error of a snapshot appears only once it is shown, on every
// frame it is, and the step back shows the first one's rows again without it.
TEST(SteppingThroughFiles, MessagesOfTheNextSnapshotAppearOnlyWhenItIsShown) {
  WorkDir dir;
  writeRun(dir, 10, 3);
  const std::string next = "run/iteration_2.csv";
  std::string content = readText(dir.file(next));
  content.erase(content.rfind('\n', content.size() - 2) + 1);  // nine rows of ten
  dir.write(next, content);
  for (const char* name : {"run/initial_conditions.csv", "run/iteration_2.csv"})
    ASSERT_TRUE(setModifiedNs(dir.file(name), wallClockNowNs() - 10 * kNsPerSecond));
  // Left alone for over a second: the reads in the background may be taken.
  sleepSeconds(1.2);
  XServer x;
  ASSERT_TRUE(x.ok());
  Viewer viewer(dir, x.name());
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  const std::string startUp = "Particles: 10\nIterations: 3\n";
  for (int i = 0; i < 10; ++i) waitTwoNewPictures(x.display(), window);
  EXPECT_EQ(viewer.output(), startUp) << "a message of a snapshot not shown";

  focus(x.display(), window);
  pressAndRelease(x.display(), window, XK_period);
  const std::string rowError = "ERROR - run/iteration_2.csv: row 10 - Press W to resume \n";
  EXPECT_TRUE(eventually([&] { return occurrences(viewer.output(), rowError) >= 20; }, 60.0))
      << viewer.output().substr(0, 300);
  EXPECT_TRUE(onlyRepeats(viewer.output().substr(startUp.size()), rowError));

  pressAndRelease(x.display(), window, XK_comma);
  const auto settledCount = [&] {
    const size_t before = occurrences(viewer.output(), rowError);
    waitTwoNewPictures(x.display(), window);
    waitTwoNewPictures(x.display(), window);
    return occurrences(viewer.output(), rowError) == before;
  };
  EXPECT_TRUE(eventually(settledCount, 30.0)) << "the row error goes on after the step back";
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0) << viewer.errorOutput();
  const std::string errors = viewer.errorOutput();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}
