// Frames between HDF5 snapshots on the real viewer: particles are matched by ParticleIDs,
// so a code that stores them in another order in each snapshot still shows every particle
// moving on its own path, never one drawn from the place of another.
#include "support/E2e.h"
#include "support/GadgetWriter.h"
#include "support/PngFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// Three marked particles on lines y = -0.5, 0 and 0.5, each moving along x at its own
// speed, after rows behind the camera (the highlight and the sparkle grow the sprite of
// one row after another from the first, which would move a measured spot).
constexpr int kBehind = 20;
constexpr int kMarked = 3;
const double kStartX[kMarked] = {-0.6, 0.3, -0.2};
const double kSpeed[kMarked] = {4.0, -2.4, 2.0};  // scene units per unit of header Time
const double kLineY[kMarked] = {-0.5, 0.0, 0.5};

double timeOf(int snapshot) { return gadgetTestTime(snapshot); }
double xOf(int marked, double time) {
  return kStartX[marked] + kSpeed[marked] * (time - timeOf(0));
}

// Snapshot s, its marked particles stored in the reverse order in snapshot 1, with IDs
// that say which is which.
GadgetFileShape motionShape(int snapshot) {
  GadgetFileShape shape;
  shape.counts = {0, kBehind + kMarked, 0, 0, 0, 0};
  shape.snapshot = snapshot;
  shape.redshift = false;  // Time is the time: the interval is the Times' difference
  const auto markedAt = [snapshot](long long index) {
    const int k = static_cast<int>(index - kBehind);
    return snapshot == 0 ? k : kMarked - 1 - k;
  };
  shape.position = [=](int, long long index) -> std::array<double, 3> {
    if (index < kBehind) return {0.0, 0.0, 50.0};
    const int m = markedAt(index);
    return {xOf(m, timeOf(snapshot)), kLineY[m], 0.0};
  };
  shape.velocity = [=](int, long long index) -> std::array<double, 3> {
    if (index < kBehind) return {0.0, 0.0, 0.0};
    return {kSpeed[markedAt(index)], 0.0, 0.0};
  };
  shape.id = [=](int, long long index) -> std::uint64_t {
    return index < kBehind ? static_cast<std::uint64_t>(index)
                           : 1000 + static_cast<std::uint64_t>(markedAt(index));
  };
  return shape;
}

TEST(Hdf5Motion, FramesBetweenSnapshotsFollowEachParticleByItsId) {
  XServer x;
  ASSERT_TRUE(x.ok());
  WorkDir dir;
  std::filesystem::create_directories(dir.file("box"));
  for (int s = 0; s < 2; ++s)
    writeGadgetSnapshot(dir.file("box/snap_00" + std::to_string(s)), motionShape(s));
  constexpr int kFrames = 4;  // frames a snapshot interval
  Viewer viewer(Launch{
      "",
      {"--record", dir.file("frames"), "--interpolate", std::to_string(kFrames), "--no-hud", "box"},
      dir.path(),
      x.name(),
      {}});
  ASSERT_EQ(viewer.waitExit(120), 0) << viewer.output() << viewer.errorOutput();
  EXPECT_NE(viewer.output().find("Recorded 5 frames"), std::string::npos) << viewer.output();

  for (int f = 1; f <= kFrames + 1; ++f) {
    char name[40];
    std::snprintf(name, sizeof name, "frames/frame_%06d.png", f);
    const Picture picture = readPng(dir.file(name));
    const Image image{picture.width, picture.height, picture.rgb};
    const double time = timeOf(0) + (timeOf(1) - timeOf(0)) * (f - 1) / kFrames;
    for (int m = 0; m < kMarked; ++m) {
      SCOPED_TRACE("frame " + std::to_string(f) + ", particle " + std::to_string(m));
      const PixelPoint at =
          startUpPixel(static_cast<float>(xOf(m, time)), static_cast<float>(kLineY[m]), 0.0f,
                       image.width, image.height);
      const int px = static_cast<int>(std::lround(at.x)), py = static_cast<int>(std::lround(at.y));
      const Spot near = spotOf(image, px - 8, py - 8, px + 9, py + 9, isLit);
      ASSERT_GT(near.pixels, 0) << "nothing where the particle should be";
      EXPECT_NEAR(near.x, at.x, 1.5);
      EXPECT_NEAR(near.y, at.y, 1.5);
      // Along its line nothing else is lit: no particle drawn from another's place.
      EXPECT_EQ(spotOf(image, 0, py - 8, image.width, py + 9, isLit).pixels, near.pixels);
    }
  }
}

}  // namespace
