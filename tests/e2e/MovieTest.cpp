// Movies for a talk, made by the real viewer under Xvfb and checked by their pixels and
// by ffprobe: the camera's turn and zoom over a recording, frames between snapshots,
// frames of any size, frames without the HUD, the movie's frame rate, frames of the
// density picture and of colours by a quantity, and a view saved with K that --view
// brings back.
#include "render/ColourMap.h"
#include "support/E2e.h"
#include "support/PngFile.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

Image asImage(const Picture& p) { return Image{p.width, p.height, p.rgb}; }

// A blob of 40 particles within 0.01 of the point, one row each.
std::vector<std::vector<float>> blob(float x, float y, float z) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({x + 0.01f * std::cos(0.7f * i) * (i % 4) / 3.0f,
                    y + 0.01f * std::sin(0.7f * i) * (i % 4) / 3.0f, z});
  return rows;
}

// Rows that lie behind the camera, to put first: the sparkle and the highlight grow the
// sprite of one row after another from the first, and a measured blob's centre would
// move with them.
std::vector<std::vector<float>> behindTheCamera() {
  return std::vector<std::vector<float>>(60, std::vector<float>{0.0f, 0.0f, 50.0f});
}

// Rows "x,y,z,vx,vy,vz,1".
std::string rowsWithVelocity(const std::vector<std::vector<float>>& rows, float vx) {
  std::string text;
  char line[160];
  for (const auto& p : rows) {
    std::snprintf(line, sizeof line, "%.9g,%.9g,%.9g,%.9g,0,0,1\n", p[0], p[1], p[2], vx);
    text += line;
  }
  return text;
}

// Lit pixels of a square of half-size h about a point; their centroid.
Spot spotNear(const Image& image, PixelPoint at, int h) {
  const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
  return spotOf(image, x - h, y - h, x + h + 1, y + h + 1, isLit);
}

// The entries of a movie's video stream as ffprobe decodes it, comma-separated; what
// ffprobe said when it failed.
std::string probeVideo(const std::string& movie, const std::string& entries) {
  int status = 0;
  std::string out = runCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=" +
          entries + " -of csv=p=0 '" + movie + "' 2>&1",
      &status);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return status == 0 ? out : "ffprobe failed: " + out;
}

class Movie : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.ok()); }

  // The same rows in every snapshot of a run of `iterations` iteration files.
  void writeStillRun(const std::string& rows, int iterations) {
    dir_.write("run/initial_conditions.csv", rows);
    std::string energy = "0,0,0\n";
    for (int k = 1; k <= iterations; ++k) {
      dir_.write("run/iteration_" + std::to_string(k) + ".csv", rows);
      energy += std::to_string(k) + ",-1,-0.5\n";
    }
    dir_.write("run/energy_diagnostics.csv", energy);
  }
  // The viewer run to its end with these arguments and the run folder; its status.
  int run(std::vector<std::string> arguments) {
    arguments.push_back(dir_.file("run"));
    viewer_ = std::make_unique<Viewer>(Launch{"", arguments, dir_.path(), x_.name(), {}});
    return viewer_->waitExit(120);
  }
  std::string frame(int n) const {
    char name[40];
    std::snprintf(name, sizeof name, "frames/frame_%06d.png", n);
    return dir_.file(name);
  }
  int frameCount() const {
    int n = 0;
    while (fs::exists(frame(n + 1))) ++n;
    return n;
  }

  XServer x_;
  WorkDir dir_;
  std::unique_ptr<Viewer> viewer_;
};

TEST_F(Movie, OrbitTurnsTheCameraAQuarterFromTheFirstFrameToTheLast) {
  // Blob A on the x axis, blob B nearer on the z axis: from the start-up camera A is to
  // the right and B in the middle. A quarter turn of the camera to the right (as key
  // Right turns it) brings A to the middle and B to the left.
  std::vector<std::vector<float>> rows = behindTheCamera();
  for (const auto& r : blob(0.8f, 0, 0)) rows.push_back(r);
  for (const auto& r : blob(0, 0, 0.5f)) rows.push_back(r);
  writeStillRun(snapshotRows(rows), 4);
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--orbit", "90"}), 0) << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 4);

  const Image first = asImage(readPng(frame(1))), last = asImage(readPng(frame(4)));
  const PixelPoint right = startUpPixel(0.8f, 0, 0), middle = startUpPixel(0, 0, 0),
                   left = startUpPixel(-0.5f, 0, 0);
  EXPECT_GT(spotNear(first, right, 8).pixels, 20) << "A on the right";
  EXPECT_GT(spotNear(first, middle, 8).pixels, 20) << "B in the middle";
  EXPECT_EQ(spotNear(first, left, 8).pixels, 0);
  const Spot b = spotNear(last, left, 8);
  EXPECT_GT(b.pixels, 5) << "B on the left";
  EXPECT_NEAR(b.x, left.x, 1.5);
  EXPECT_GT(spotNear(last, middle, 8).pixels, 20) << "A in the middle";
  EXPECT_EQ(spotNear(last, right, 8).pixels, 0) << "nothing left on the right";

  // Frame 2 of 4 is turned by 30 degrees: the camera's turn is the scene's turn the
  // other way, B going to (0.5 sin -30, 0, 0.5 cos 30) and A to (0.8 cos 30, 0, 0.8 sin 30).
  const Image second = asImage(readPng(frame(2)));
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  for (const PixelPoint p :
       {startUpPixel(static_cast<float>(-0.5 * s), 0, static_cast<float>(0.5 * c)),
        startUpPixel(static_cast<float>(0.8 * c), 0, static_cast<float>(0.8 * s))}) {
    const Spot spot = spotNear(second, p, 8);
    EXPECT_GT(spot.pixels, 20) << p.x;
    EXPECT_NEAR(spot.x, p.x, 1.5);
  }
}

TEST_F(Movie, InterpolationIsExactToThePixelOnUniformMotionAndCountsItsFrames) {
  // Three shown snapshots (initial conditions, iterations 2 and 3), 0.4 apart in x; the
  // velocity 0.8 says they are 0.5 apart in time.
  constexpr float kStep = 0.4f, kVelocity = 0.8f;
  const auto at = [&](float x) {
    // The first rows lie behind the camera: the highlight and the sparkle, which grow the
    // sprite of one row after another from the first, stay out of the picture.
    std::vector<std::vector<float>> rows(20, std::vector<float>{x, 0.0f, 50.0f});
    for (const float y : {-0.5f, 0.0f, 0.5f}) rows.push_back({x, y, 0.0f});
    return rowsWithVelocity(rows, kVelocity);
  };
  const auto writeSnapshots = [&](const std::vector<float>& xs) {
    dir_.remove("run");
    dir_.write("run/initial_conditions.csv", at(xs[0]));
    dir_.write("run/iteration_1.csv", at(xs[0]));  // counted, never shown
    for (size_t k = 1; k < xs.size(); ++k)
      dir_.write("run/iteration_" + std::to_string(k + 1) + ".csv", at(xs[k]));
  };
  // The same motion as nine real snapshots at the quarter steps, recorded one a frame,
  // is where the interpolated frames must put the particles.
  std::vector<float> quarters;
  for (int f = 0; f < 9; ++f) quarters.push_back(-0.4f + kStep * static_cast<float>(f) / 4.0f);
  writeSnapshots(quarters);
  ASSERT_EQ(run({"--record", dir_.file("reference"), "--no-hud"}), 0) << viewer_->errorOutput();

  writeSnapshots({-0.4f, -0.4f + kStep, -0.4f + 2 * kStep});
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--interpolate", "4", "--no-hud"}), 0)
      << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 4 * (3 - 1) + 1);
  EXPECT_NE(viewer_->output().find("Recorded 9 frames"), std::string::npos) << viewer_->output();

  char name[40];
  for (int f = 1; f <= 9; ++f) {
    std::snprintf(name, sizeof name, "reference/frame_%06d.png", f);
    const Image image = asImage(readPng(frame(f))), reference = asImage(readPng(dir_.file(name)));
    const float x = quarters[static_cast<size_t>(f - 1)];
    for (const float y : {-0.5f, 0.0f, 0.5f}) {
      const PixelPoint near = startUpPixel(x, y, 0);
      const Spot s = spotNear(image, near, 12), r = spotNear(reference, near, 12);
      ASSERT_GT(s.pixels, 0) << "frame " << f << ", y " << y;
      ASSERT_GT(r.pixels, 0) << "frame " << f << ", y " << y;
      EXPECT_NEAR(s.x, r.x, 0.5) << "frame " << f << ", y " << y;
      EXPECT_NEAR(s.y, r.y, 0.5) << "frame " << f << ", y " << y;
      EXPECT_NEAR(s.x, near.x, 1.5) << "frame " << f << ", y " << y;
    }
  }
}

TEST_F(Movie, ARunOfOneSnapshotIsOneFrameWhateverTheInterpolation) {
  writeStillRun(snapshotRows(blob(0, 0, 0)), 0);
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--interpolate", "4"}), 0)
      << viewer_->errorOutput();
  EXPECT_EQ(frameCount(), 1);
}

TEST_F(Movie, FramesOfAnySizeWithTheHudStretchedToThem) {
  std::vector<std::vector<float>> rows = behindTheCamera();
  for (const auto& r : blob(0.5f, 0.3f, 0)) rows.push_back(r);
  writeStillRun(snapshotRows(rows), 2);
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--size", "1920x1080"}), 0)
      << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 2);
  for (int f = 1; f <= 2; ++f) {
    const Picture p = readPng(frame(f));
    ASSERT_EQ(p.width, 1920) << f;
    ASSERT_EQ(p.height, 1080) << f;
    const Image image = asImage(p);
    // The stars where the projection of a 16:9 frame puts them.
    const PixelPoint star = startUpPixel(0.5f, 0.3f, 0, 1920, 1080);
    const Spot s = spotNear(image, star, 10);
    EXPECT_GT(s.pixels, 10) << f;
    EXPECT_NEAR(s.x, star.x, 2.0) << f;
    EXPECT_NEAR(s.y, star.y, 2.0) << f;
    // The HUD block keeps its place at the bottom left, 1920 / 800 times wider and
    // 1080 / 600 times taller than in the window: its lines reach past x 200 and span
    // more than the 60 rows they take in an 800 x 600 frame.
    const Spot hud = spotOf(image, 0, 1080 - 160, 960, 1080, isLit);
    EXPECT_GT(hud.pixels, 500) << f;
    int top = 1080, right = 0;
    for (int y = 1080 - 160; y < 1080; ++y)
      for (int x = 0; x < 960; ++x)
        if (isLit(image.at(x, y))) {
          top = std::min(top, y);
          right = std::max(right, x);
        }
    EXPECT_LT(top, 1080 - 65) << "four lines of 10 units, stretched from about 42 pixels";
    EXPECT_GT(right, 300) << "the energy line, stretched";
  }
}

TEST_F(Movie, NoHudFramesHoldTheStarsAlone) {
  writeStillRun(snapshotRows(blob(0, 0, 0)), 3);
  // Slow motion and the rate notice cannot come into a recording; the HUD block, the
  // census lines and the interpolation notice would.
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--no-hud", "--interpolate", "2"}), 0)
      << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 5);
  for (int f = 1; f <= 5; ++f) {
    const Image image = asImage(readPng(frame(f)));
    EXPECT_EQ(spotOf(image, 0, 0, 800, 60, isLit).pixels, 0) << "notices, frame " << f;
    EXPECT_EQ(spotOf(image, 0, 600 - 90, 400, 600, isLit).pixels, 0) << "HUD block, frame " << f;
    EXPECT_GT(spotNear(image, startUpPixel(0, 0, 0), 10).pixels, 10) << "stars, frame " << f;
  }
  // The same run with its HUD has text in both places.
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--force", "--interpolate", "2"}), 0);
  const Image withHud = asImage(readPng(frame(2)));
  EXPECT_GT(spotOf(withHud, 0, 0, 800, 60, isLit).pixels, 50) << "the interpolation notice";
  EXPECT_GT(spotOf(withHud, 0, 600 - 90, 400, 600, isLit).pixels, 200) << "the HUD block";
}

TEST_F(Movie, FpsSetsTheMoviesFrameRateAndFramesAreCountedWithTheInterpolation) {
  writeStillRun(snapshotRows(blob(0.2f, 0, 0)), 3);
  const std::string movie = dir_.file("talk.mp4");
  ASSERT_EQ(run({"--movie", movie, "--fps", "60", "--interpolate", "3", "--size", "640x360"}), 0)
      << viewer_->errorOutput();
  EXPECT_NE(viewer_->output().find("Wrote " + movie + ": 7 frames of H.264 at 60 frames a second"),
            std::string::npos)
      << viewer_->output();
  EXPECT_EQ(probeVideo(movie, "codec_name,width,height,r_frame_rate,nb_read_frames"),
            "h264,640,360,60/1,7");

  // The command printed after --record makes a movie at the same rate.
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--fps", "50"}), 0);
  EXPECT_NE(viewer_->output().find("ffmpeg -framerate 50 -i "), std::string::npos)
      << viewer_->output();
}

TEST_F(Movie, DensityAndColourRecordingsShowTheMapAndMoviesTakeThemWithTheCentre) {
  // A slow blob of 800 on the left and a fast one of 1600 on the right (shrinking spheres
  // stop below 1000 particles); rows behind the camera first, so that the sparkle and the
  // highlight stay off the blobs.
  std::string slow, fast;
  for (int k = 0; k < 20; ++k) slow += rowsWithVelocity(blob(-0.5f, 0, 0), 1);
  for (int k = 0; k < 40; ++k) fast += rowsWithVelocity(blob(0.5f, 0, 0), 10);
  writeStillRun(rowsWithVelocity(behindTheCamera(), 5) + slow + fast, 3);
  const glm::vec3 low = colourMapAt(ColourMapName::viridis, 0),
                  high = colourMapAt(ColourMapName::viridis, 1);
  // The brightest pixel about a point: a blob is a few pixels with gaps between them.
  const auto at = [](const Image& image, const PixelPoint& p) {
    return brightestNear(image, p, 3);
  };
  const PixelPoint slowBlob = startUpPixel(-0.5f, 0, 0), fastBlob = startUpPixel(0.5f, 0, 0);
  const PixelPoint empty = startUpPixel(0, 0.8f, 0), barBottom{777, 600 - 105};

  // The density picture in every frame: the blobs on the map, the empty sky at its
  // lowest colour, the bar beside them.
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--density"}), 0) << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 3);
  for (int f = 1; f <= 3; ++f) {
    SCOPED_TRACE("density frame " + std::to_string(f));
    const Image image = asImage(readPng(frame(f)));
    EXPECT_TRUE(showsTinted(at(image, empty), low, 3));
    EXPECT_FALSE(showsTinted(at(image, slowBlob), low, 20));
    EXPECT_FALSE(showsTinted(at(image, fastBlob), low, 20));
    EXPECT_TRUE(
        showsTinted(at(image, barBottom), colourMapAt(ColourMapName::viridis, 5 / 340.0f), 4));
  }
  // Coloured by speed: each blob at its end of the map.
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--force", "--colour", "speed"}), 0)
      << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 3);
  const Image speeds = asImage(readPng(frame(2)));
  EXPECT_TRUE(showsTinted(at(speeds, slowBlob), low));
  EXPECT_TRUE(showsTinted(at(speeds, fastBlob), high));

  // A movie of all three: the densest blob, the fast one, mid-frame on the density map.
  const std::string movie = dir_.file("all.mp4");
  ASSERT_EQ(run({"--movie", movie, "--colour", "speed", "--density", "--centre", "densest"}), 0)
      << viewer_->errorOutput();
  EXPECT_EQ(probeVideo(movie, "codec_name,width,height,nb_read_frames"), "h264,800,600,3");
  int status = 0;
  const std::string still = dir_.file("still.png");
  runCommand("ffmpeg -v error -i '" + movie + "' -frames:v 1 '" + still + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  const Image picture = asImage(readPng(still));
  // Without the centre the middle would be empty sky.
  const PixelPoint middle{400, 300};
  EXPECT_FALSE(showsTinted(at(picture, middle), low, 30)) << "the fast blob, centred";
  EXPECT_TRUE(showsTinted(at(picture, empty), low, 12));
}

TEST_F(Movie, AnOddSizeForAMovieIsAUsageError) {
  writeStillRun(snapshotRows(blob(0, 0, 0)), 1);
  EXPECT_EQ(run({"--movie", dir_.file("m.mp4"), "--size", "641x360"}), 2);
  EXPECT_EQ(viewer_->errorOutput().rfind("astrolume: --size with --movie needs an even width and "
                                         "height, not 641x360\nUsage: ",
                                         0),
            0u)
      << viewer_->errorOutput();
  EXPECT_FALSE(fs::exists(dir_.file("m.mp4")));
}

// Pixels of two pictures of one size, outside the HUD of an 800 x 600 frame, that differ
// by more than a little in some channel.
int differingPixels(const Image& a, const Image& b) {
  int n = 0;
  for (int y = 30; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (x < 330 && y >= 500) continue;
      const std::uint8_t *p = a.at(x, y), *q = b.at(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > 60) {
          ++n;
          break;
        }
    }
  return n;
}

TEST_F(Movie, KSavesTheViewAndViewBringsBackTheSamePicture) {
  // A lopsided cloud, so that a turn shows. Its first rows lie behind the camera, out of
  // the picture: the sparkle pulses one row after the other from the first, a row each
  // half second, and would swell to a disc in one picture and not in the other.
  std::vector<std::vector<float>> rows(100, std::vector<float>{0.0f, 0.0f, 50.0f});
  for (int i = 0; i < 300; ++i) {
    const float t = static_cast<float>(i) / 300.0f;
    rows.push_back({1.4f * t - 0.3f, 0.6f * std::sin(9.0f * t), 0.8f * std::cos(5.0f * t) - 0.2f});
  }
  writeStillRun(snapshotRows(rows), 3);
  Viewer viewer(dir_, x_.name());
  const Window window = drawingWindow(x_.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  const Image startUp = screenshot(x_.display(), window);
  // Turn and draw back, larger stars, the rings on and a wider inner ring.
  pressAndRelease(x_.display(), window, XK_Right, 0.6);
  pressAndRelease(x_.display(), window, XK_Down, 0.4);
  for (const unsigned long key : {XK_3, XK_f, XK_KP_4, XK_c})
    pressAndRelease(x_.display(), window, key);
  ASSERT_TRUE(tapKey(x_.display(), window, XK_k, [&] {
    return viewer.output().find("View saved to astrolume-view.txt\n") != std::string::npos;
  })) << viewer.output();
  const Image chosen = screenshot(x_.display(), window);
  EXPECT_EQ(closeWithEscape(x_.display(), viewer), 0);
  ASSERT_GT(differingPixels(startUp, chosen), 2000) << "the keys changed the picture";
  ASSERT_TRUE(fs::exists(dir_.file("astrolume-view.txt")));

  // A second viewer started from the file, seen the same way.
  Viewer again(Launch{"", {"--view", dir_.file("astrolume-view.txt")}, dir_.path(), x_.name(), {}});
  const Window second = drawingWindow(x_.display(), again.pid());
  ASSERT_NE(second, 0u) << again.errorOutput();
  const Image restored = screenshot(x_.display(), second);
  EXPECT_EQ(closeWithEscape(x_.display(), again), 0);
  // The same picture up to the particle the highlight grows, a different one each frame.
  EXPECT_LT(differingPixels(chosen, restored), 200);
  EXPECT_GT(differingPixels(startUp, restored), 2000);
}

TEST_F(Movie, AViewFileThatCannotBeUsedStopsTheViewerWithStatusOne) {
  writeStillRun(snapshotRows(blob(0, 0, 0)), 1);
  EXPECT_EQ(run({"--view", dir_.file("none.txt")}), 1);
  EXPECT_EQ(viewer_->errorOutput(), "astrolume: " + dir_.file("none.txt") +
                                        ": cannot be read (No such file or directory)\n");
  EXPECT_EQ(viewer_->output(), "") << "before the run is scanned";
  dir_.write("bad.txt", "camera orbit\nposition 0 0 five\n");
  EXPECT_EQ(run({"--view", dir_.file("bad.txt")}), 1);
  EXPECT_EQ(viewer_->errorOutput(),
            "astrolume: " + dir_.file("bad.txt") + ": line 2: 'position' takes three numbers\n");
}

TEST_F(Movie, ZoomBringsTheCameraNearerByItsFactorOverTheRecording) {
  std::vector<std::vector<float>> rows = behindTheCamera();
  for (const auto& r : blob(0.5f, 0, 0)) rows.push_back(r);
  writeStillRun(snapshotRows(rows), 4);
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--zoom", "2"}), 0) << viewer_->errorOutput();
  ASSERT_EQ(frameCount(), 4);
  // The camera goes from 3 to 1.5 from the origin: as if the blob came 1.5 nearer, by the
  // same ratio each frame (2 to the power (f - 1) / 3).
  for (int f = 1; f <= 4; ++f) {
    const double distance = 3.0 / std::pow(2.0, (f - 1) / 3.0);
    const PixelPoint expected = startUpPixel(0.5f, 0, static_cast<float>(3.0 - distance));
    const Spot s = spotNear(asImage(readPng(frame(f))), expected, 10);
    EXPECT_GT(s.pixels, 5) << "frame " << f;
    EXPECT_NEAR(s.x, expected.x, 2.0) << "frame " << f;
  }
}

TEST_F(Movie, FitAtStartUpFillsTheFrameWithASmallCloud) {
  // A ball of radius 0.01: a dot from the start-up view.
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 400; ++i) {
    const float a = 0.9f * i, b = 0.37f * i, r = 0.01f * std::sqrt((i % 100) / 100.0f);
    rows.push_back({r * std::cos(a) * std::cos(b), r * std::sin(b), r * std::sin(a) * std::cos(b)});
  }
  writeStillRun(snapshotRows(rows), 1);
  const auto litRows = [&](const Image& image) {
    int top = image.height, bottom = -1;
    for (int y = 30; y < image.height - 60; ++y)
      for (int x = 200; x < image.width - 200; ++x)
        if (isLit(image.at(x, y))) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return bottom - top;
  };
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--no-hud"}), 0) << viewer_->errorOutput();
  EXPECT_LT(litRows(asImage(readPng(frame(1)))), 60) << "a dot (and one sparkle round it)";
  ASSERT_EQ(run({"--record", dir_.file("frames"), "--force", "--no-hud", "--fit"}), 0)
      << viewer_->errorOutput();
  EXPECT_GT(litRows(asImage(readPng(frame(1)))), 300) << "the cloud across the frame";
}

TEST_F(Movie, KeyIShowsFramesBetweenSnapshotsWhilePlayingAndSaysSo) {
  // Nine snapshots of one blob, 0.15 apart in x: 22 pixels apart on the screen.
  constexpr int kSnapshots = 9;
  constexpr float kStep = 0.15f;
  const auto xOf = [&](int k) { return -0.6f + kStep * static_cast<float>(k); };
  std::string energy = "0,0,0\n";
  for (int k = 0; k < kSnapshots; ++k) {
    // The first rows sit behind the camera, where the highlight and sparkle start.
    std::vector<std::vector<float>> rows(60, std::vector<float>{0.0f, 0.0f, 50.0f});
    for (const auto& r : blob(xOf(k), 0, 0)) rows.push_back(r);
    const std::string text = rowsWithVelocity(rows, kStep / 0.5f);
    dir_.write(
        k == 0 ? "run/initial_conditions.csv" : "run/iteration_" + std::to_string(k + 1) + ".csv",
        text);
    if (k == 0) dir_.write("run/iteration_1.csv", text);
    energy += "0,0,0\n";
  }
  dir_.write("run/energy_diagnostics.csv", energy);
  Viewer viewer(dir_, x_.name());
  const Window window = drawingWindow(x_.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output();
  // The notice line at the top left, under the frame rate's line.
  const auto notice = [&] {
    return spotOf(screenshot(x_.display(), window), 0, 14, 800, 30, isLit).pixels;
  };
  ASSERT_EQ(notice(), 0) << "no notice at start-up";
  ASSERT_TRUE(tapKey(x_.display(), window, XK_i, [&] { return notice() > 50; }))
      << "the interpolation notice";
  // One snapshot a second: four frames between two snapshots, a quarter of a second each.
  for (int i = 0; i < 7; ++i) pressAndRelease(x_.display(), window, XK_bracketleft);
  pressAndRelease(x_.display(), window, XK_space);
  // Some picture shows the blob where no snapshot has it: a quarter or more of the way
  // from one to the next.
  const double stepPixels = startUpPixel(kStep, 0, 0).x - startUpPixel(0, 0, 0).x;
  double seenAt = 0;
  const bool between = eventually(
      [&] {
        const Image image = screenshot(x_.display(), window);
        const Spot s = spotOf(image, 0, 200, 800, 400, isLit);
        if (s.pixels == 0) return false;
        const double k = (s.x - startUpPixel(xOf(0), 0, 0).x) / stepPixels;
        seenAt = k;
        const double off = std::abs(k - std::round(k));
        return k > 0.1 && k < kSnapshots - 1.1 && off > 0.2;
      },
      15);
  EXPECT_TRUE(between) << "last seen at snapshot " << seenAt;
  EXPECT_EQ(closeWithEscape(x_.display(), viewer), 0);
}

}  // namespace
