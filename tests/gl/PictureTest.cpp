// The framebuffer read-back and the PNG writer in a hidden window: what is drawn is
// what the file decodes to, the right way up, and failed writes leave nothing behind.
#include "render/Picture.h"
#include "support/E2e.h"
#include "support/GlContext.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

constexpr int kWidth = 800, kHeight = 600;

// Clears the window to dark blue and paints its top quarter red with a scissored clear.
void drawTopQuarterRed() {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, kHeight * 3 / 4, kWidth, kHeight / 4);  // GL rows count from the bottom
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

bool isRed(const std::uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; }
bool isDarkBlue(const std::uint8_t* p) {
  return p[0] < 40 && p[1] < 40 && p[2] > 100 && p[2] < 160;
}
const std::uint8_t* pixel(const Picture& picture, int x, int y) {
  return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

TEST(Picture, TheFramebufferComesBackTopRowFirstAndSurvivesAPngFile) {
  ASSERT_NE(glTestWindow(), nullptr);
  drawTopQuarterRed();
  const Picture shot = readFramebuffer(kWidth, kHeight);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  EXPECT_TRUE(isRed(pixel(shot, 10, 10)));
  EXPECT_TRUE(isRed(pixel(shot, kWidth - 1, kHeight / 4 - 1)));
  EXPECT_TRUE(isDarkBlue(pixel(shot, 10, kHeight / 4 + 1)));
  EXPECT_TRUE(isDarkBlue(pixel(shot, kWidth / 2, kHeight - 1)));

  e2e::WorkDir dir(false);
  const std::string path = dir.file("shot.png");
  std::string error;
  ASSERT_TRUE(writePng(path, shot, false, &error)) << error;
  const Picture decoded = readPng(path);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  EXPECT_EQ(decoded.rgb, shot.rgb);
}

TEST(Picture, AWriteThatCannotBeDoneFailsWithAReasonAndLeavesNoFile) {
  Picture small;
  small.width = 4;
  small.height = 2;
  small.rgb.assign(4 * 2 * 3, 128);
  e2e::WorkDir dir(false);

  // An existing file is kept unless overwriting is asked for.
  const std::string existing = dir.file("existing.png");
  dir.write("existing.png", "keep me");
  std::string error;
  EXPECT_FALSE(writePng(existing, small, false, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readPng(existing).width, 0);  // still the old bytes
  struct stat info {};
  ASSERT_EQ(stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 7);
  ASSERT_TRUE(writePng(existing, small, true, &error)) << error;
  EXPECT_EQ(readPng(existing).width, 4);

  // A folder that does not exist.
  error.clear();
  EXPECT_FALSE(writePng(dir.file("missing/frame.png"), small, true, &error));
  EXPECT_FALSE(error.empty());

  // A full disk: the device stays, the reason names the lack of space.
  error.clear();
  EXPECT_FALSE(writePng("/dev/full", small, true, &error));
  EXPECT_NE(error.find("space"), std::string::npos) << error;
  EXPECT_EQ(stat("/dev/full", &info), 0);

  // Nothing to write.
  EXPECT_FALSE(writePng(dir.file("empty.png"), Picture{}, true, &error));
  EXPECT_NE(stat(dir.file("empty.png").c_str(), &info), 0);
}

}  // namespace
