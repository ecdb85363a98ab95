// Recording without a window: frame names, the checks made before the window opens,
// frame files and the ffmpeg pipe fed with pictures made here, read back from disk.
#include "app/Recording.h"
#include "support/PngFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Recorder : public ::testing::Test {
 protected:
  void touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
  TempFolder folder_{"record"};
  std::string root_ = folder_.path();
};

// A picture whose colour says which frame it is.
Picture frameNumbered(int n, int width = 64, int height = 48) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (size_t i = 0; i < p.rgb.size(); i += 3) p.rgb[i] = static_cast<std::uint8_t>(40 * n);
  return p;
}

std::string run(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  for (size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  if (pipe) pclose(pipe);
  return out;
}

TEST(FrameNames, AreNumberedFromOneInSixDigitsAndOnlyThoseCount) {
  EXPECT_EQ(framePath("out", 1), "out/frame_000001.png");
  EXPECT_EQ(framePath("a b", 123456), "a b/frame_123456.png");
  EXPECT_EQ(framePath("x", 1234567), "x/frame_1234567.png");
  const std::pair<const char*, bool> names[] = {
      {"frame_000001.png", true},   {"frame_1.png", true},        {"frame_0000012.png", true},
      {"frame_.png", false},        {"frame_01a.png", false},     {"frame_000001.PNG", false},
      {"frame_000001.png~", false}, {"xframe_000001.png", false}, {"movie.mp4", false},
  };
  for (const auto& [name, counts] : names) EXPECT_EQ(isFrameFileName(name), counts) << name;
}

TEST(ShellQuoting, GivesTheShellBackTheSameWord) {
  for (const std::string word : {"plain/path_1.png", "a b", "it's", "$HOME", "x;rm -rf y",
                                 "frame_%06d.png", "\"q\"", "back\\slash", ""}) {
    const std::string quoted = shellQuoted(word);
    EXPECT_EQ(run("printf '%s' " + quoted), word) << quoted;
  }
  EXPECT_EQ(shellQuoted("out/frame_%06d.png"), "out/frame_%06d.png") << "left bare when it can be";
}

TEST_F(Recorder, FindsAnExecutableOnAPathList) {
  fs::create_directories(root_ + "/a");
  fs::create_directories(root_ + "/b");
  touch("a/tool");  // not executable
  touch("b/tool");
  fs::permissions(root_ + "/b/tool", fs::perms::owner_all);
  fs::create_directories(root_ + "/c/tool");  // a folder of that name
  const std::string list = root_ + "/c:" + root_ + "/a:" + root_ + "/b";
  EXPECT_EQ(findOnPath("tool", list.c_str()), root_ + "/b");
  EXPECT_EQ(findOnPath("tool", (root_ + "/a").c_str()), "");
  EXPECT_EQ(findOnPath("tool", nullptr), "");
}

TEST_F(Recorder, PreparingMakesTheFolderAndRefusesWhatIsAlreadyThere) {
  std::string error;
  Recording fresh;
  fresh.frameFolder = root_ + "/new/deeper";
  ASSERT_TRUE(prepareRecording(fresh, &error)) << error;
  EXPECT_TRUE(fs::is_directory(fresh.frameFolder));

  touch("new/deeper/frame_000004.png");
  touch("new/deeper/notes.txt");
  EXPECT_FALSE(prepareRecording(fresh, &error));
  EXPECT_EQ(error, "astrolume: " + fresh.frameFolder +
                       " already holds frames (frame_000004.png); give --force to replace them");
  fresh.force = true;
  EXPECT_TRUE(prepareRecording(fresh, &error)) << error;

  touch("file");
  Recording onAFile;
  onAFile.frameFolder = root_ + "/file";
  EXPECT_FALSE(prepareRecording(onAFile, &error));
  EXPECT_EQ(error, "astrolume: " + root_ + "/file: not a folder");
  onAFile.frameFolder = root_ + "/file/below";
  EXPECT_FALSE(prepareRecording(onAFile, &error));
  EXPECT_EQ(error.rfind("astrolume: cannot make " + root_ + "/file/below: ", 0), 0u) << error;

  Recording movie;
  movie.moviePath = root_ + "/file";
  EXPECT_FALSE(prepareRecording(movie, &error));
  EXPECT_EQ(error, "astrolume: " + root_ + "/file already exists; give --force to replace it");
  movie.force = true;
  EXPECT_TRUE(prepareRecording(movie, &error)) << error;  // ffmpeg is installed by setup
}

TEST_F(Recorder, FramesAreWrittenInOrderNeverOverAnOldOneUnlessForced) {
  Recording recording;
  recording.frameFolder = root_;
  std::string error;
  for (int n = 1; n <= 3; ++n)
    ASSERT_TRUE(recordFrame(recording, frameNumbered(n), &error)) << error;
  ASSERT_TRUE(finishRecording(recording, &error)) << error;
  EXPECT_EQ(recording.framesWritten, 3);
  for (int n = 1; n <= 3; ++n) {
    const Picture back = readPng(framePath(root_, n));
    ASSERT_EQ(back.width, 64);
    EXPECT_EQ(back.rgb[0], 40 * n) << "frame " << n;
  }

  // A second recording meeting a frame that appeared meanwhile stops on it.
  Recording again;
  again.frameFolder = root_;
  EXPECT_FALSE(recordFrame(again, frameNumbered(5), &error));
  EXPECT_EQ(error, "astrolume: cannot write " + framePath(root_, 1) + ": File exists");
  EXPECT_EQ(readPng(framePath(root_, 1)).rgb[0], 40) << "left as it was";

  // Forced and shorter: frames past its last, from the longer one, go.
  Recording forced;
  forced.frameFolder = root_;
  forced.force = true;
  ASSERT_TRUE(recordFrame(forced, frameNumbered(6), &error)) << error;
  ASSERT_TRUE(finishRecording(forced, &error)) << error;
  EXPECT_EQ(frameFilesIn(root_), std::vector<std::string>{"frame_000001.png"});
  EXPECT_EQ(readPng(framePath(root_, 1)).rgb[0], 240);
}

TEST_F(Recorder, TheMovieHoldsEveryFrameAndAFailedEncoderIsReported) {
  Recording recording;
  recording.moviePath = root_ + "/odd size.mp4";
  std::string error;
  for (int n = 1; n <= 4; ++n)
    ASSERT_TRUE(recordFrame(recording, frameNumbered(n, 63, 47), &error)) << error;
  ASSERT_TRUE(finishRecording(recording, &error)) << error;
  const std::string probe =
      run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
          "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
          recording.moviePath + "'");
  EXPECT_EQ(probe, "h264,64,48,4\n") << "odd sizes padded to even ones";

  Recording sizeChange;
  sizeChange.moviePath = root_ + "/changing.mp4";
  ASSERT_TRUE(recordFrame(sizeChange, frameNumbered(1), &error)) << error;
  EXPECT_FALSE(recordFrame(sizeChange, frameNumbered(2, 80, 48), &error));
  EXPECT_EQ(error, "astrolume: the window changed size during the movie " + sizeChange.moviePath);
  abandonRecording(sizeChange);
  EXPECT_FALSE(fs::exists(sizeChange.moviePath)) << "no partial movie left behind";
  EXPECT_EQ(sizeChange.encoder, -1);

  // ffmpeg that cannot write its file: it fails at once or at the end, never silently.
  Recording unwritable;
  unwritable.moviePath = root_ + "/no such folder/movie.mp4";
  bool wrote = true;
  for (int n = 1; n <= 4 && wrote; ++n) wrote = recordFrame(unwritable, frameNumbered(n), &error);
  if (wrote) {
    EXPECT_FALSE(finishRecording(unwritable, &error));
  }
  EXPECT_EQ(error.rfind("astrolume: ffmpeg", 0), 0u) << error;
  EXPECT_NE(error.find(unwritable.moviePath), std::string::npos) << error;
  abandonRecording(unwritable);
}

}  // namespace

namespace {

// A top-level MP4 box: a 32-bit size (or 1 and a 64-bit size), its type, `body` bytes.
std::string box(const char* type, std::size_t body, bool longSize = false, long sizeShift = 0) {
  const std::uint64_t size = (longSize ? 16 : 8) + body + sizeShift;
  std::string b;
  auto bigEndian = [&b](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  bigEndian(longSize ? 1 : size, 4);
  b += type;
  if (longSize) bigEndian(size, 8);
  return b + std::string(body, '\x11');
}

}  // namespace

// The check that a movie is whole, on files laid out as ffmpeg writes them and as a failed
// write leaves them.
TEST_F(Recorder, AMovieIsWholeOnlyWhenItsBoxesRunFromFtypToTheEnd) {
  const std::string whole = box("ftyp", 12) + box("moov", 300) + box("mdat", 5000);
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"as +faststart writes it", whole, ""},
      {"moov last", box("ftyp", 12) + box("free", 0) + box("mdat", 900) + box("moov", 80), ""},
      {"a 64-bit mdat size", box("ftyp", 12) + box("moov", 30) + box("mdat", 700, true), ""},
      {"a last box of size 0", box("ftyp", 12) + box("moov", 30) + box("mdat", 700, false, -708),
       ""},
      {"cut in the mdat", whole.substr(0, whole.size() - 1), "it ends inside its mdat box"},
      {"cut before the moov", box("ftyp", 12) + box("mdat", 100), "it has no moov box"},
      {"cut in a box header", whole + std::string(3, '\0'), "it ends inside a box header"},
      {"no mdat", box("ftyp", 12) + box("moov", 30), "it has no mdat box"},
      {"not an MP4", "this is text, not a movie", "it does not start with an ftyp box"},
      {"a box too short for its header", box("ftyp", 12) + box("moov", 0, false, -4),
       "it ends inside its moov box"},
      {"empty", "", "it is empty"},
  };
  for (const auto& c : cases) {
    const std::string path = root_ + "/movie.mp4";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(unfinishedMovieReason(path), c.reason) << c.label;
  }
  EXPECT_EQ(unfinishedMovieReason("/dev/null"), "") << "a device is not judged";
  EXPECT_EQ(unfinishedMovieReason(root_ + "/none.mp4"),
            "it cannot be read (No such file or directory)");
}
