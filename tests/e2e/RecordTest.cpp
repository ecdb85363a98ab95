// Recording with the installed viewer under Xvfb: frame files decoded and checked by
// their pixels, refusals of what is already there, movies read back by ffprobe, and
// failed writes that must end with a message and a failing status.
#include "support/E2e.h"
#include "support/InstalledSuite.h"
#include "support/PngFile.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kSnapshots = 5;

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mean x of the lit pixels of the window's middle band, where the stars are and the
// HUD is not; -1 when nothing there is lit.
double litCentreX(const Picture& p) {
  double sum = 0;
  long n = 0;
  for (int y = 100; y < 500; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      if (px[0] > 40 || px[1] > 40 || px[2] > 40) {
        sum += x;
        ++n;
      }
    }
  return n > 0 ? sum / static_cast<double>(n) : -1;
}

int litPixels(const Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1 && y < p.height; ++y)
    for (int x = x0; x < x1 && x < p.width; ++x) {
      const std::uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      n += (px[0] > 40 || px[1] > 40 || px[2] > 40) ? 1 : 0;
    }
  return n;
}

// "codec,frames" of a movie's video stream as ffprobe decodes it.
std::string probe(const std::string& movie) {
  int status = 0;
  std::string out = runCommand(
      "ffprobe -v error -count_frames -select_streams v:0 "
      "-show_entries stream=codec_name,width,height,nb_read_frames "
      "-of csv=p=0 '" +
          movie + "' 2>&1",
      &status);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

std::string framePathFor(const std::string& folder, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
  return folder + name;
}

class RecordRun : public InstalledSuite {
 protected:
  void SetUp() override {
    InstalledSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(x_.ok());
    // Five snapshots of a small cloud that moves right by 0.15 a snapshot.
    std::string energy;
    for (int k = 0; k <= kSnapshots; ++k) {
      energy += std::to_string(k) + ",-1,-0.5\n";
      std::vector<std::vector<float>> positions;
      for (int i = 0; i < 30; ++i)
        positions.push_back({-0.4f + 0.15f * k + 0.02f * (i % 5), 0.05f * (i / 5) - 0.15f, 0.0f});
      data_.write(k == 0 ? "my run/initial_conditions.csv"
                         : "my run/iteration_" + std::to_string(k) + ".csv",
                  snapshotRows(positions));
    }
    data_.write("my run/energy_diagnostics.csv", energy);
  }

  // Runs the installed viewer to its end; its exit status.
  int run(const std::vector<std::string>& arguments,
          std::vector<std::pair<std::string, std::string>> environment = {}) {
    viewer_ = std::make_unique<Viewer>(
        Launch{prefix_->viewer(), arguments, elsewhere_.path(), x_.name(), std::move(environment)});
    return viewer_->waitExit(120);
  }
  std::string out() { return viewer_->output(); }
  std::string err() { return viewer_->errorOutput(); }
  std::string runFolder() const { return data_.file("my run"); }

  XServer x_;
  WorkDir elsewhere_{false};
  WorkDir data_{false};
  std::unique_ptr<Viewer> viewer_;
};

TEST_F(RecordRun, WritesOneFrameOfTheWindowPerSnapshotAndSaysHowToMakeAMovie) {
  const std::string frames = data_.file("frames of my run");  // missing: made by the viewer
  ASSERT_EQ(run({"--record", frames, runFolder()}), 0) << err();
  EXPECT_EQ(err(), "");
  const std::vector<std::string> expected = {"frame_000001.png", "frame_000002.png",
                                             "frame_000003.png", "frame_000004.png",
                                             "frame_000005.png"};
  ASSERT_EQ(filesIn(frames), expected);

  double previousX = -1;
  std::vector<std::uint8_t> firstCensus;
  for (int i = 0; i < kSnapshots; ++i) {
    const Picture frame = readPng(frames + "/" + expected[i]);
    ASSERT_EQ(frame.width, 800) << expected[i];
    ASSERT_EQ(frame.height, 600) << expected[i];
    EXPECT_GT(litPixels(frame, 0, 600 - 40, 200, 600), 100) << expected[i] << ": HUD drawn in";
    // A recorded frame's rate means nothing: no frame-rate line at the top left.
    EXPECT_EQ(litPixels(frame, 0, 0, 200, 20), 0) << expected[i] << ": no frame rate";
    // Every snapshot has all 30 stars inside the inner radius, and each frame's census
    // is its own, the first frame's too: the census lines look the same in every frame.
    // (rows 555 to 577: the energy line, which changes, begins at row 579)
    const auto begin = frame.rgb.begin() + 800 * 3 * 555;
    const std::vector<std::uint8_t> census(begin, begin + 800 * 3 * 23);
    if (i == 0) firstCensus = census;
    EXPECT_TRUE(census == firstCensus) << expected[i] << ": the census lines of frame 1";
    const double x = litCentreX(frame);
    EXPECT_GT(x, previousX + 5) << expected[i] << ": the stars move right from frame to frame";
    previousX = x;
  }

  const std::string command = "Make a movie of them with: ";
  const std::string& said = out();
  EXPECT_EQ(said.rfind("Particles: 30\nIterations: 5\nRecorded 5 frames in " + frames + "\n", 0),
            0u)
      << said;
  const size_t at = said.find(command);
  ASSERT_NE(at, std::string::npos) << said;
  // The command as printed, run by a shell from the working folder, makes the movie.
  std::string line = said.substr(at + command.size());
  line = line.substr(0, line.find('\n'));
  int status = 0;
  runCommand("cd '" + data_.path() + "' && " + line + " -loglevel error -y 2>&1", &status);
  EXPECT_EQ(status, 0) << line;
  EXPECT_EQ(probe(data_.file("movie.mp4")), "h264,800,600,5") << line;
}

TEST_F(RecordRun, FramesAlreadyThereAreRefusedUnlessForcedAndForceReplacesThemAll) {
  const std::string frames = data_.file("frames");
  ASSERT_EQ(run({"--record", frames, runFolder()}), 0) << err();
  // An older, longer recording's frames, and a frame file that is not a picture.
  data_.write("frames/frame_000002.png", "not a picture");
  data_.write("frames/frame_000009.png", "left from a longer run");

  EXPECT_EQ(run({runFolder(), "--record", frames}), 1);
  EXPECT_EQ(err(),
            "astrolume: " + frames +
                " already holds frames (frame_000001.png ...); give --force to replace them\n");
  EXPECT_EQ(out(), "") << "refused before the run is scanned";
  EXPECT_EQ(readFile(frames + "/frame_000002.png"), "not a picture") << "left alone";

  ASSERT_EQ(run({"--force", "--record", frames, runFolder()}), 0) << err();
  const std::vector<std::string> expected = {"frame_000001.png", "frame_000002.png",
                                             "frame_000003.png", "frame_000004.png",
                                             "frame_000005.png"};
  EXPECT_EQ(filesIn(frames), expected) << "frame 9 would run on into a movie";
  EXPECT_EQ(readPng(frames + "/frame_000002.png").width, 800);
}

TEST_F(RecordRun, AMovieIsFiveFramesOfH264AndAnExistingOneIsRefusedUnlessForced) {
  const std::string movie = data_.file("my movie.mp4");
  ASSERT_EQ(run({"--movie", movie, runFolder()}), 0) << err();
  EXPECT_EQ(probe(movie), "h264,800,600,5");
  EXPECT_NE(out().find("Wrote " + movie + ": 5 frames of H.264"), std::string::npos) << out();

  EXPECT_EQ(run({"--movie", movie, runFolder()}), 1);
  EXPECT_EQ(err(), "astrolume: " + movie + " already exists; give --force to replace it\n");
  data_.write("my movie.mp4", "old");
  ASSERT_EQ(run({"--movie", movie, "--force", runFolder()}), 0) << err();
  EXPECT_EQ(probe(movie), "h264,800,600,5");
}

TEST_F(RecordRun, FramesAndAMovieComeFromOneRecording) {
  const std::string frames = data_.file("frames"), movie = data_.file("both.mp4");
  ASSERT_EQ(run({"--record", frames, "--movie", movie, runFolder()}), 0) << err();
  EXPECT_EQ(filesIn(frames).size(), 5u);
  EXPECT_EQ(probe(movie), "h264,800,600,5");
  // Each frame of the movie is that frame file, up to the codec's loss: the stars sit where
  // they sit in the file, and they move by more than that loss from frame to frame.
  int status = 0;
  runCommand("ffmpeg -v error -i '" + movie + "' '" + data_.file("decoded_%d.png") + "'", &status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= kSnapshots; ++i) {
    const Picture file = readPng(framePathFor(frames, i));
    const Picture decoded = readPng(data_.file("decoded_" + std::to_string(i) + ".png"));
    ASSERT_EQ(decoded.width, 800) << i;
    EXPECT_NEAR(litCentreX(decoded), litCentreX(file), 2.0) << "frame " << i;
  }
}

TEST_F(RecordRun, EscapeStopsALongRecordingWithStatusOne) {
  constexpr int kLong = 2000;  // snapshots; far more than are drawn before Escape lands
  std::string energy;
  for (int k = 0; k <= kLong; ++k) {
    if (k > 0) data_.write("long/iteration_" + std::to_string(k) + ".csv", "0,0,0,0,0,0,1\n");
    energy += "0,0,0\n";
  }
  data_.write("long/initial_conditions.csv", "0,0,0,0,0,0,1\n");
  data_.write("long/energy_diagnostics.csv", energy);
  const std::string frames = data_.file("frames");
  Viewer viewer(Launch{prefix_->viewer(),
                       {"--record", frames, data_.file("long")},
                       elsewhere_.path(),
                       x_.name(),
                       {}});
  const Window window = findWindow(x_.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.errorOutput();
  ASSERT_TRUE(eventually([&] { return fs::exists(frames + "/frame_000001.png"); }, 30));
  focus(x_.display(), window);
  EXPECT_EQ(closeWithEscape(x_.display(), viewer, 60), 1) << viewer.errorOutput();
  const size_t written = filesIn(frames).size();
  EXPECT_LT(written, static_cast<size_t>(kLong));
  EXPECT_EQ(viewer.errorOutput(), "astrolume: the window was closed after " +
                                      std::to_string(written) + " of " + std::to_string(kLong) +
                                      " frames\n");
  EXPECT_EQ(viewer.output().find("Recorded"), std::string::npos);
}

TEST_F(RecordRun, WithoutFfmpegOnThePathAMovieIsRefusedWithStatusOne) {
  WorkDir noFfmpeg(false);  // a PATH of one empty folder
  const std::string movie = data_.file("movie.mp4");
  EXPECT_EQ(run({"--movie", movie, runFolder()}, {{"PATH", noFfmpeg.path()}}), 1);
  EXPECT_EQ(err(),
            "astrolume: --movie needs ffmpeg, and there is none on PATH (Debian package ffmpeg)\n");
  EXPECT_EQ(out(), "");
  EXPECT_FALSE(fs::exists(movie));
}

// Writes that fail part way (here a full disk, /dev/full) end the recording with a
// message and status 1, never with a success line over a partial result.
TEST_F(RecordRun, AFailedWriteStopsWithAMessageAndStatusOne) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  const std::string frames = data_.file("frames");
  data_.makeDir("frames");
  fs::create_symlink("/dev/full", frames + "/frame_000003.png");
  EXPECT_EQ(run({"--force", "--record", frames, runFolder()}), 1);
  EXPECT_EQ(err(),
            "astrolume: cannot write " + frames + "/frame_000003.png: No space left on device\n");
  EXPECT_EQ(out().find("Recorded"), std::string::npos) << out();
  EXPECT_EQ(readPng(frames + "/frame_000002.png").width, 800) << "the frames before it stay";
  EXPECT_FALSE(fs::exists(frames + "/frame_000004.png"));

  EXPECT_EQ(run({"--force", "--movie", "/dev/full", runFolder()}), 1);
  EXPECT_NE(err().find("astrolume: ffmpeg"), std::string::npos) << err();
  EXPECT_NE(err().find("/dev/full"), std::string::npos) << err();
  EXPECT_EQ(out().find("Wrote"), std::string::npos) << out();
  struct stat info;
  ASSERT_EQ(stat("/dev/full", &info), 0) << "a device is never removed";
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// An ffmpeg that fails as a full disk made Debian's fail: it reports the trailer it could
// not write, leaves the start of a movie, and exits 0 all the same. The movie is judged by
// what was written: status 1, a message, and the partial file gone.
TEST_F(RecordRun, AMovieFfmpegLeftUnfinishedIsAFailureAndTheFileGoes) {
  WorkDir fakeBin(false);
  const std::string ffmpeg = fakeBin.file("ffmpeg");
  // The movie's start as ffmpeg writes it before the trailer: an ftyp box, then an mdat
  // box that says it is longer than what follows it.
  fakeBin.write("ffmpeg",
                "#!/bin/sh\n"
                "for last; do :; done\n"
                "cat > /dev/null\n"
                "printf '\\000\\000\\000\\024ftypisom\\000\\000\\002\\000isom"
                "\\000\\001\\000\\000mdat' > \"$last\"\n"
                "head -c 2000 /dev/zero >> \"$last\"\n"
                "echo \"[out#0/mp4 @ 0x5581] Error writing trailer of $last: No space left on "
                "device\" >&2\n"
                "exit 0\n");
  ASSERT_EQ(chmod(ffmpeg.c_str(), 0755), 0);
  const std::string movie = data_.file("cut.mp4");
  const std::string path = fakeBin.path() + ":" + std::getenv("PATH");
  EXPECT_EQ(run({"--movie", movie, runFolder()}, {{"PATH", path}}), 1);
  EXPECT_NE(err().find("Error writing trailer of " + movie), std::string::npos) << err();
  EXPECT_NE(err().find("astrolume: ffmpeg did not finish " + movie + ": "), std::string::npos)
      << err();
  EXPECT_EQ(out().find("Wrote"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(movie)) << "the partial movie is removed";
}

}  // namespace
