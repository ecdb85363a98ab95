// Following a run while it is written, on a real folder: iteration files that appear,
// are half written, grow in place and are renamed in; the look's cadence on a given
// clock; the run and its energy table growing with what is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/FollowRun.h"
#include "app/Hud.h"
#include "app/Pacing.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/EnergyDiagnostics.h"
#include "data/RunFollower.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

namespace {

const char* const kRow = "0.5,0.25,0,0,0,0,1\n";

std::string rows(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kRow;
  return text;
}

std::string iterationName(int n) { return "iteration_" + std::to_string(n) + ".csv"; }

const char* checkName(SnapshotCheck check) {
  switch (check) {
    case SnapshotCheck::missing: return "missing";
    case SnapshotCheck::incomplete: return "incomplete";
    case SnapshotCheck::counting: return "counting";
    case SnapshotCheck::complete: return "complete";
  }
  return "?";
}

class RunFollowerTest : public TempRunFolder {
 protected:
  // Adds text to the end of a file of the run folder, in place.
  void append(const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((root_ + "/" + name).c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // Writes a file beside the run's files and renames it over `name`, as a writer
  // that never shows half a file does.
  void renameIn(const std::string& name, const std::string& content) {
    write(name + ".part", content);
    ASSERT_EQ(std::rename((root_ + "/" + name + ".part").c_str(), (root_ + "/" + name).c_str()), 0);
  }
  std::string check(int iteration, int particles, std::size_t budget = 1 << 20) {
    return checkName(
        checkSnapshotFile(iterationPath(iteration).text, iteration, particles, budget, progress_));
  }
  SnapshotProgress progress_;
};

// A viewer that has played a run of `iterations` snapshots of `particles` rows to its
// end and follows it, with the energy rows the file held at start-up.
class FollowStepTest : public RunFollowerTest {
 protected:
  void startAtTheEnd(int particles, int iterations, const std::string& energy) {
    write("initial_conditions.csv", rows(particles));
    for (int n = 1; n <= iterations; ++n) write(iterationName(n), rows(particles));
    write("energy_diagnostics.csv", energy);
    particleCount = particles;
    iterationCount = iterations;
    ASSERT_TRUE(resizeEnergyRows(iterationCount));
    energyRowCount = 0;
    const std::string printed = captureStdout([] { loadEnergyDiagnostics(); });
    (void)printed;  // a short table is reported at start-up; following adds to it silently
    currentIteration = iterationCount;
    endOfData = 1;
    followRun = 1;
  }
  std::string energyLine() {
    for (const HudLine& line : hudBlockLines())
      if (line.text.rfind("Energy: ", 0) == 0) return line.text;
    return "";
  }
};

}  // namespace

TEST_F(RunFollowerTest, FileThatAppearsHalfWrittenCountsOnceItsRowsAreComplete) {
  const int particles = 3;
  EXPECT_EQ(check(4, particles), "missing");
  write(iterationName(4), "");
  EXPECT_EQ(check(4, particles), "incomplete") << "created, nothing written yet";
  append(iterationName(4), std::string(kRow) + kRow + "0.5,0.2");
  EXPECT_EQ(check(4, particles), "incomplete") << "the third row has no line feed yet";
  append(iterationName(4), "5,0,0,0,0,1");
  EXPECT_EQ(check(4, particles), "incomplete") << "all seven values, still no line feed";
  append(iterationName(4), "\n");
  EXPECT_EQ(check(4, particles), "complete");
  EXPECT_EQ(completeRows(progress_), 3);
}

TEST_F(RunFollowerTest, CompleteRowsAreTheLineFeedsWhateverTheRowsHold) {
  struct Case {
    const char* name;
    std::string text;
    int particles;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"exactly the particles", rows(4), 4, "complete"},
      {"more rows than particles", rows(6), 4, "complete"},
      {"one row short", rows(3), 4, "incomplete"},
      {"last row without its line feed", rows(3) + "1,2,3,4,5,6,7", 4, "incomplete"},
      {"no particles: an empty file is a whole snapshot", "", 0, "complete"},
      {"rows with carriage returns", "1,2,3,0,0,0,1\r\n1,2,3,0,0,0,1\r\n", 2, "complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renameIn(iterationName(2), c.text);
    progress_ = SnapshotProgress{};
    EXPECT_EQ(check(2, c.particles), c.expected);
  }
}

TEST_F(RunFollowerTest, LastRowWithoutALineFeedCountsOnceTheFileStopsGrowing) {
  struct Case {
    const char* name;
    std::string text;
    const char* second;  // the second look at the unchanged file
  };
  const std::vector<Case> cases = {
      {"the last row without its line feed", rows(3) + "1,2,3,4,5,6,7", "complete"},
      {"two rows short, the last without its line feed", rows(2) + "1,2,3,4,5,6,7", "incomplete"},
      {"only blanks after the last line feed", rows(3) + " \t ", "incomplete"},
      {"a blank line after the last line feed", rows(3) + "\n", "incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress_ = SnapshotProgress{};
    renameIn(iterationName(2), c.text);
    EXPECT_EQ(check(2, 4), "incomplete") << "the writer may be in the middle of that row";
    EXPECT_EQ(check(2, 4), c.second);
  }

  // Growing between two looks: still being written.
  progress_ = SnapshotProgress{};
  write(iterationName(3), rows(3) + "1,2,3");
  EXPECT_EQ(check(3, 4), "incomplete");
  append(iterationName(3), ",4,5,6,7");
  EXPECT_EQ(check(3, 4), "incomplete");
  EXPECT_EQ(check(3, 4), "complete");
}

// A run named on the command line: header and '#' lines are no rows, so a file is whole
// only once it holds a row for every particle besides them.
TEST_F(RunFollowerTest, HeaderAndCommentLinesAreNoRowsOfARunNamedOnTheCommandLine) {
  const std::string header = "x,y,z,vx,vy,vz,m\n";
  struct Case {
    const char* name;
    std::string text;
    bool skipLines;
    const char* expected;
    long long rows;  // complete rows counted
  };
  const std::vector<Case> cases = {
      {"a header and every row", header + rows(3), true, "complete", 3},
      {"a header and all but the last row", header + rows(2), true, "incomplete", 2},
      {"NumPy's # header and a # line among the rows",
       "# x y z\n" + rows(1) + "  # note\n" + rows(1), true, "incomplete", 2},
      {"a # footer after every row", rows(3) + "# end\n", true, "complete", 3},
      {"a # line and a header", "# a run\n" + header + rows(3), true, "complete", 3},
      {"the header still being written", "x,y,z,v", true, "incomplete", 0},
      {"only the header", header, true, "incomplete", 0},
      {"blank lines before the header and the rows, all rows", "\n  \n" + header + "\r\n" + rows(3),
       true, "complete", 3},
      {"a blank line before the rows, a row short", "\n" + rows(2), true, "incomplete", 2},
      {"a blank line among the rows, a row short", rows(1) + "\n" + rows(1), true, "incomplete", 2},
      {"blank lines of white space among the rows, all rows", rows(1) + " \t\r\n\n" + rows(2), true,
       "complete", 3},
      {"run/ without arguments counts every line", header + rows(2), false, "complete", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renameIn(iterationName(2), c.text);
    progress_ = SnapshotProgress{};
    EXPECT_EQ(
        checkName(checkSnapshotFile(iterationPath(2).text, 2, 3, 1 << 20, progress_, c.skipLines)),
        std::string(c.expected));
    EXPECT_EQ(completeRows(progress_), c.rows);
  }

  // Written a piece at a time, in looks of a few bytes each: the header in two pieces,
  // then rows, a comment and the last row.
  progress_ = SnapshotProgress{};
  // A look, and the next ones while the count goes on (each reads at most 16 bytes).
  auto look = [&] {
    std::string found = "counting";
    for (int i = 0; i < 100 && found == "counting"; ++i)
      found = checkName(checkSnapshotFile(iterationPath(4).text, 4, 3, 16, progress_, true));
    return found;
  };
  write(iterationName(4), "x,y,z,");
  EXPECT_EQ(look(), "incomplete");
  append(iterationName(4), "vx,vy,vz,m\n");
  EXPECT_EQ(look(), "incomplete");
  append(iterationName(4), rows(2) + "# between\n");
  EXPECT_EQ(look(), "incomplete");
  EXPECT_EQ(completeRows(progress_), 2);
  append(iterationName(4), rows(1));
  EXPECT_EQ(look(), "complete");
  EXPECT_EQ(completeRows(progress_), 3);
  EXPECT_EQ(progress_.skippedLines, 2);
}

TEST_F(RunFollowerTest, BlankLinesAtTheEndSoFarAreNoRowsUntilTextFollowsThem) {
  // Looks of a few bytes each, as a writer adds to the file: blank lines at the end are
  // trailing ones, no rows, and count as skipped only once a row follows them.
  auto look = [&] {
    std::string found = "counting";
    for (int i = 0; i < 100 && found == "counting"; ++i)
      found = checkName(checkSnapshotFile(iterationPath(3).text, 3, 3, 16, progress_, true));
    return found;
  };
  write(iterationName(3), rows(1));
  EXPECT_EQ(look(), "incomplete");
  append(iterationName(3), "\n  \n");
  EXPECT_EQ(look(), "incomplete");
  EXPECT_EQ(completeRows(progress_), 1);
  append(iterationName(3), "\r\n" + rows(1));
  EXPECT_EQ(look(), "incomplete");
  EXPECT_EQ(completeRows(progress_), 2);
  EXPECT_EQ(progress_.skippedLines, 3);
  append(iterationName(3), rows(1));
  EXPECT_EQ(look(), "complete");
  EXPECT_EQ(completeRows(progress_), 3);
}

TEST_F(RunFollowerTest, GrowingFileIsCountedOnFromWhereTheLastLookStopped) {
  write(iterationName(7), rows(2));
  EXPECT_EQ(check(7, 5), "incomplete");
  EXPECT_EQ(completeRows(progress_), 2);
  EXPECT_EQ(progress_.offset, static_cast<long long>(rows(2).size()));
  append(iterationName(7), rows(2));
  EXPECT_EQ(check(7, 5), "incomplete");
  EXPECT_EQ(completeRows(progress_), 4) << "rows counted once each";
  append(iterationName(7), rows(1));
  EXPECT_EQ(check(7, 5), "complete");
}

TEST_F(RunFollowerTest, AnotherFileRenamedOverAHalfCountedOneIsCountedAfresh) {
  write(iterationName(3), rows(3));
  EXPECT_EQ(check(3, 4), "incomplete");
  // The new file is shorter than what was counted of the old one: its own two rows
  // are all it has, not three and more.
  renameIn(iterationName(3), rows(2));
  EXPECT_EQ(check(3, 4), "incomplete");
  EXPECT_EQ(completeRows(progress_), 2);
  renameIn(iterationName(3), rows(4));
  EXPECT_EQ(check(3, 4), "complete");
  EXPECT_EQ(completeRows(progress_), 4);

  // As long as what was counted, but with fewer rows in those bytes.
  progress_ = SnapshotProgress{};
  write(iterationName(6), rows(3));
  EXPECT_EQ(check(6, 4), "incomplete");
  renameIn(iterationName(6),
           "1.25,2.25,3.25,4.25,5.25,6.25,7.25,1.25,2.25,3.25,4.25,5.25,6.25,7.25\n");
  EXPECT_EQ(check(6, 4), "incomplete");
  EXPECT_EQ(completeRows(progress_), 1);
}

TEST_F(RunFollowerTest, FileCutShorterInPlaceIsCountedAfresh) {
  write(iterationName(5), rows(3));
  EXPECT_EQ(check(5, 4), "incomplete");
  write(iterationName(5), std::string(kRow));  // the writer started over: truncated
  EXPECT_EQ(check(5, 4), "incomplete");
  EXPECT_EQ(completeRows(progress_), 1);
}

TEST_F(RunFollowerTest, CountForAnotherIterationStartsAfresh) {
  write(iterationName(8), rows(3));
  write(iterationName(9), rows(1));
  EXPECT_EQ(check(8, 4), "incomplete");
  EXPECT_EQ(check(9, 4), "incomplete");
  EXPECT_EQ(completeRows(progress_), 1);
}

TEST_F(RunFollowerTest, BudgetSpreadsALargeFileOverSeveralLooks) {
  const int particles = 2000;
  const std::string text = rows(particles);  // 19 bytes a row
  write(iterationName(2), text);
  const std::size_t budget = 4096;  // not a whole number of rows: rows cross the cut
  std::vector<std::string> looks;
  for (int i = 0; i < 100; ++i) {
    looks.push_back(check(2, particles, budget));
    if (looks.back() != "counting") break;
  }
  const std::size_t expectedLooks = (text.size() - 1) / budget + 1;
  ASSERT_EQ(looks.size(), expectedLooks);
  EXPECT_EQ(looks.back(), "complete");
  EXPECT_EQ(completeRows(progress_), particles);
  EXPECT_EQ(progress_.offset, static_cast<long long>(text.size()));
}

TEST_F(RunFollowerTest, FolderUnderTheNameIsNotASnapshot) {
  ASSERT_EQ(mkdir((root_ + "/" + iterationName(2)).c_str(), 0700), 0);
  EXPECT_EQ(check(2, 0), "missing");
}

TEST_F(FollowStepTest, NextSnapshotIsLookedForAboutTwiceASecondOnTheGivenClock) {
  startAtTheEnd(2, 3, "0,0,0\n1,1,1\n2,2,2\n3,3,3\n");
  followRunStep(10.0);  // the first look: nothing there yet
  EXPECT_EQ(iterationCount, 3);
  write(iterationName(4), rows(2));
  followRunStep(10.2);
  followRunStep(10.49);
  EXPECT_EQ(iterationCount, 3) << "no look before half a second has passed";
  followRunStep(10.5);
  EXPECT_EQ(iterationCount, 4);
  EXPECT_EQ(endOfData, 0) << "more to play";
}

TEST_F(FollowStepTest, SnapshotFoundJoinsTheRunAndPlaybackGoesOnOntoIt) {
  startAtTheEnd(2, 3, "0,0,0\n1,1,1\n2,2,2\n3,3,3\n4,4,4\n");
  playing = 1;
  write(iterationName(4), rows(2));
  followRunStep(10.0);
  ASSERT_EQ(iterationCount, 4);
  EXPECT_EQ(energyRowCount, 5) << "the energy row of the new iteration";
  EXPECT_EQ(energyRows[4], EnergyRow(4, 4, 4));
  followRunStep(10.01);  // a run that has just grown is looked at again straight away
  EXPECT_EQ(iterationCount, 4) << "but only once playback has caught up";
  playbackStep();
  EXPECT_EQ(currentIteration, 4);
  EXPECT_EQ(endOfData, 0);
}

TEST_F(FollowStepTest, RunThatGrewIsLookedAtAgainAtOnceWhilePlaybackKeepsUp) {
  startAtTheEnd(1, 2, "");
  for (int n = 3; n <= 6; ++n) write(iterationName(n), rows(1));
  double now = 20.0;
  for (int frame = 0; frame < 4; ++frame) {
    followRunStep(now);
    currentIteration = iterationCount;  // playback reaches each one as it is found
    now += 0.016;
  }
  EXPECT_EQ(iterationCount, 6) << "one a frame, not one a half second";
}

TEST_F(FollowStepTest, HalfWrittenSnapshotWaitsUntilItsRowsAreComplete) {
  startAtTheEnd(3, 2, "");
  write(iterationName(3), std::string(kRow) + "1,2,");
  followRunStep(5.0);
  EXPECT_EQ(iterationCount, 2);
  EXPECT_EQ(endOfData, 1);
  append(iterationName(3), "3,4,5,6,7\n" + std::string(kRow));
  followRunStep(5.5);
  EXPECT_EQ(iterationCount, 3);
}

TEST_F(FollowStepTest, NoLookWhilePlaybackIsBeforeTheEndOrFollowingIsOff) {
  startAtTheEnd(1, 4, "");
  write(iterationName(5), rows(1));
  currentIteration = 2;
  followRunStep(1.0);
  EXPECT_EQ(iterationCount, 4) << "not at the last snapshot";
  currentIteration = 4;
  toggleFollowRun();
  EXPECT_EQ(followRun, 0);
  followRunStep(2.0);
  EXPECT_EQ(iterationCount, 4) << "following off";
  EXPECT_EQ(endOfData, 1);
  toggleFollowRun();
  followRunStep(3.0);
  EXPECT_EQ(iterationCount, 5);
}

TEST_F(FollowStepTest, EnergyTableGrowsWithTheRunAndRowsNotYetWrittenShowNotAvailable) {
  // The writer puts each snapshot in place before its energy row.
  startAtTheEnd(1, 1, "0,0,0\n1.5,-3,-1.5\n");
  write(iterationName(2), rows(1));
  followRunStep(1.0);
  ASSERT_EQ(iterationCount, 2);
  currentIteration = 2;
  EXPECT_EQ(energyRowCount, 2);
  EXPECT_EQ(energyLine(), "Energy: n/a") << "row 2 not written yet";

  append("energy_diagnostics.csv", "2.5,-5,-2");  // half a row: no line feed yet
  followRunStep(1.5);
  EXPECT_EQ(energyLine(), "Energy: n/a") << "a row counts once its line feed is written";
  append("energy_diagnostics.csv", ".5\n");
  followRunStep(2.0);
  EXPECT_EQ(energyRowCount, 3);
  EXPECT_EQ(energyLine(), "Energy: 2.500000 , -5.000000 , -2.500000");

  currentIteration = 1;
  EXPECT_EQ(energyLine(), "Energy: 1.500000 , -3.000000 , -1.500000") << "earlier rows kept";
}

TEST_F(FollowStepTest, EnergyRowsBeyondTheRunAreNotStored) {
  startAtTheEnd(1, 1, "0,0,0\n1,1,1\n");
  append("energy_diagnostics.csv", "2,2,2\n3,3,3\n4,4,4\n");
  followRunStep(1.0);  // nothing new to show: the table keeps its two rows
  EXPECT_EQ(energyRowCount, 2);
  write(iterationName(2), rows(1));
  followRunStep(1.5);
  EXPECT_EQ(iterationCount, 2);
  EXPECT_EQ(energyRowCount, 3);
  EXPECT_EQ(energyRows[2], EnergyRow(2, 2, 2));
}

TEST_F(FollowStepTest, HugeSnapshotIsTakenInOverSeveralFramesWithoutWaiting) {
  // More than one frame's budget of rows: the count goes on in the next frames, not
  // at the next half-second look.
  const int particles = static_cast<int>(kFollowFrameBudget / 19) + 1000;
  startAtTheEnd(particles, 1, "");
  write(iterationName(2), rows(particles));
  int frames = 0;
  for (double now = 3.0; iterationCount == 1 && frames < 10; now += 0.01) {
    followRunStep(now);
    ++frames;
  }
  EXPECT_EQ(iterationCount, 2);
  EXPECT_EQ(frames, 2);
}
