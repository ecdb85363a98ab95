// The file messages of a RUN_FOLDER run: printed when their cause starts or changes, never
// again while it lasts, and shown in the HUD's notices for as long as it does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FileNotices.h"
#include "app/Hud.h"
#include "app/ViewerState.h"
#include "support/CaptureStdout.h"

namespace {

class FileNotices : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  void TearDown() override { resetViewerState(); }
};

std::vector<std::string> noticeTexts() {
  std::vector<std::string> texts;
  for (const HudLine& line : noticeLines()) texts.push_back(line.text);
  return texts;
}

}  // namespace

TEST_F(FileNotices, ACausePrintsOnceAndShowsWhileItLasts) {
  const std::string shortRead = "r/iteration_10.csv: 5000 of 8000 rows\n";
  const std::string skipped = "r/iteration_10.csv: 1 header line skipped";
  EXPECT_EQ(captureStdout([&] {
              for (int frame = 0; frame < 50; ++frame) noteSnapshotMessages(shortRead, skipped);
            }),
            skipped + "\n" + shortRead);
  EXPECT_EQ(noticeTexts(), (std::vector<std::string>{"r/iteration_10.csv: 5000 of 8000 rows",
                                                     "r/iteration_10.csv: 1 header line skipped"}));

  // Another row count is another cause; the same file's skipped lines are not said again.
  const std::string fewer = "r/iteration_10.csv: 4000 of 8000 rows\n";
  EXPECT_EQ(captureStdout([&] {
              noteSnapshotMessages(fewer, skipped);
              noteSnapshotMessages(fewer, skipped);
            }),
            fewer);
  // Gone: nothing printed, no notice; back again: said again.
  EXPECT_EQ(captureStdout([&] { noteSnapshotMessages("", ""); }), "");
  EXPECT_TRUE(noticeTexts().empty());
  EXPECT_EQ(captureStdout([&] { noteSnapshotMessages(fewer, skipped); }), fewer);

  // The energy file's notices come after the snapshot's, below the other notices.
  endOfData = 1;
  EXPECT_EQ(captureStdout([&] {
              noteEnergyMessages("", "r/energy_diagnostics.csv: 2 header lines skipped");
            }),
            "r/energy_diagnostics.csv: 2 header lines skipped\n");
  const std::vector<HudLine> lines = noticeLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "End of data reached - press R to reset");
  EXPECT_EQ(lines[3].text, "r/energy_diagnostics.csv: 2 header lines skipped");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i].y, lines[i - 1].y);
}
