// The ends of a real initial-conditions file: a last row without a line feed is a
// particle, counted and drawn; blank lines after the last row are none.
#include "support/E2e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;  // 1000 particles on a grid, about 15 pixels apart

// Particle i of the grid, row by row from the bottom left; the last one is top right.
std::vector<float> gridPosition(int i) {
  return {-1.2f + 2.4f * static_cast<float>(i % kColumns) / (kColumns - 1),
          -0.8f + 1.6f * static_cast<float>(i / kColumns) / (kRows - 1), 0.0f};
}

std::string gridRows() {
  std::vector<std::vector<float>> positions;
  for (int i = 0; i < kColumns * kRows; ++i) positions.push_back(gridPosition(i));
  return snapshotRows(positions);
}

// Grid particles with no lit pixel within two pixels of where they belong.
std::vector<int> unlitParticles(const Image& image) {
  std::vector<int> unlit;
  for (int i = 0; i < kColumns * kRows; ++i) {
    const std::vector<float> p = gridPosition(i);
    const PixelPoint at = startUpPixel(p[0], p[1], p[2]);
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    if (image.count(x - 2, y - 2, x + 3, y + 3, isLit) == 0) unlit.push_back(i);
  }
  return unlit;
}

TEST(LastRow, IsCountedAndDrawnAndBlankLinesAfterItAreNot) {
  std::string rows = gridRows();
  rows.pop_back();  // the last line feed
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"no line feed after the last row", rows},
      {"a blank line after the last row", rows + "\n\n"},
      {"CRLF rows and blank lines of white space",
       [] {
         std::string crlf;
         for (const char c : gridRows())
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf + "  \r\n\t\r\n";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    dir.write("run/initial_conditions.csv", c.content);
    dir.write("run/iteration_1.csv", c.content);
    dir.write("run/energy_diagnostics.csv", "0,0,0\n1,1,1\n");
    XServer x;
    ASSERT_TRUE(x.ok());
    Viewer viewer(dir, x.name());
    const Window window = drawingWindow(x.display(), viewer.pid());
    ASSERT_NE(window, 0u) << viewer.output();
    std::vector<int> unlit;
    const bool allDrawn = eventually([&] {
      unlit = unlitParticles(screenshot(x.display(), window));
      return unlit.empty();
    });
    EXPECT_TRUE(allDrawn) << unlit.size() << " of 1000 stars not drawn, the first "
                          << (unlit.empty() ? -1 : unlit[0]);
    EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
    // Standard output reaches the pipe at exit.
    const std::string out = viewer.output();
    const std::string counts = "Particles: 1000\nIterations: 1\n";
    EXPECT_EQ(out.substr(0, counts.size()), counts);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 300);
  }
}

}  // namespace
