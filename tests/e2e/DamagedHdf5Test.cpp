// A damaged HDF5 snapshot in a series on the real viewer: a file on which libhdf5 itself
// crashes (tests/files/flipped_header.hdf5) is one message, printed once however many
// frames try it again, and the viewer goes on showing the series' other snapshots.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/E2e.h"
#include "support/GadgetWriter.h"

using namespace e2e;

namespace {

bool isLit(const std::uint8_t* p) { return p[0] > 90 || p[1] > 90 || p[2] > 90; }

// Lit pixels within 14 pixels of where the start-up camera shows a point.
int litNear(const Image& image, float x, float y) {
  const PixelPoint p = startUpPixel(x, y, 0.0f, image.width, image.height);
  // Off the picture (or no picture: a viewer gone) counts nothing, without overflow.
  if (!(p.x >= 0 && p.y >= 0 && p.x < image.width && p.y < image.height)) return 0;
  const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
  return image.count(std::max(0, px - 14), std::max(0, py - 14), std::min(image.width, px + 15),
                     std::min(image.height, py + 15), isLit);
}

// A snapshot of 40 dark-matter particles, all at (x, y).
void writeCluster(const WorkDir& dir, const std::string& base, float x, float y) {
  GadgetFileShape shape;
  shape.counts = {0, 40, 0, 0, 0, 0};
  shape.position = [x, y](int, long long index) {
    return std::array<double, 3>{x, y, 1e-4 * static_cast<double>(index)};
  };
  writeGadgetSnapshot(dir.file(base), shape);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOverflowStops = true;
#else
constexpr bool kOverflowStops = false;
#endif

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DamagedHdf5, AFileThatCrashesTheLibraryIsOneMessageAndTheOtherSnapshotsPlay) {
  WorkDir dir;
  dir.makeDir("run");
  writeCluster(dir, "run/snap_000", -0.6f, 0.4f);
  std::filesystem::copy_file(std::string(ASTROLUME_SOURCE_DIR) + "/tests/files/flipped_header.hdf5",
                             dir.file("run/snap_001.hdf5"));
  writeCluster(dir, "run/snap_002", 0.6f, -0.4f);
  XServer x;
  ASSERT_TRUE(x.ok());
  Launch launch;
  launch.arguments = {"run"};
  launch.workingFolder = dir.path();
  launch.displayName = x.name();
  Viewer viewer(launch);
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  EXPECT_EQ(viewer.output().rfind("Particles: 40\nIterations: 3\n", 0), 0u) << viewer.output();
  const auto shot = [&] { return screenshot(x.display(), window); };
  ASSERT_TRUE(eventually([&] { return litNear(shot(), -0.6f, 0.4f) > 0; })) << "snapshot 1";

  // Under AddressSanitizer the library's over-read stops the child every time; without
  // it the bytes beyond the buffer decide whether the read crashes, fails or goes through.
  const std::string named = "run/snap_001.hdf5: ";
  const std::string message = named + "cannot be read: the HDF5 reader ";
  EXPECT_TRUE(tapKey(x.display(), window, XK_period, [&] {
    return kOverflowStops ? viewer.output().find(message) != std::string::npos
                          : litNear(shot(), -0.6f, 0.4f) == 0;
  })) << viewer.output();
  EXPECT_TRUE(tapKey(x.display(), window, XK_period, [&] {
    const Image image = shot();
    return litNear(image, 0.6f, -0.4f) > 0 && litNear(image, -0.6f, 0.4f) == 0;
  })) << "snapshot 3 after the damaged one";
  // Once, although every frame on it tried the file again.
  if (kOverflowStops) {
    EXPECT_EQ(occurrences(viewer.output(), message), 1u) << viewer.output();
  }
  EXPECT_LE(occurrences(viewer.output(), named), 1u) << viewer.output();
  EXPECT_TRUE(tapKey(x.display(), window, XK_Home, [&] {
    return litNear(shot(), -0.6f, 0.4f) > 0;
  })) << "back to snapshot 1";
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.errorOutput(), "");
}

}  // namespace
