// Recording a run: every snapshot once, one frame each, written as numbered PNG files
// and/or piped as raw RGB to ffmpeg for an H.264 MP4. The checks before the window
// and the file and process handling are here; the frames come from the frame loop.
#pragma once

#include "render/Picture.h"

#include <sys/types.h>

#include <string>
#include <vector>

struct GLFWwindow;
class Shader;

constexpr int kMovieFramesPerSecond = 25;  // frames a second of a movie unless --fps says

struct Recording {
  std::string frameFolder;  // --record DIR; empty: no frame files
  std::string moviePath;    // --movie FILE; empty: no movie
  bool force = false;       // existing frames and movie may be replaced
  int framesWritten = 0;    // frames finished so far, files and movie alike
  pid_t encoder = -1;       // ffmpeg, once the first frame has come
  int encoderInput = -1;    // write end of ffmpeg's standard input
  int movieWidth = 0;       // frame size ffmpeg was started with, pixels; 0 before
  int movieHeight = 0;
  int framesPerSecond = kMovieFramesPerSecond;  // of the movie and the command printed
  int width = 0;  // --size: frames drawn off-screen at this size, pixels; 0: the window's
  int height = 0;
};

// "<folder>/frame_000042.png" for frame 42.
std::string framePath(const std::string& folder, int frame);

// True for names of the form frame_<digits>.png.
bool isFrameFileName(const std::string& name);

// Frame files in a folder, sorted; none when it cannot be listed.
std::vector<std::string> frameFilesIn(const std::string& folder);

// The folder of PATH-style list `pathList` holding an executable `program`; empty if none.
std::string findOnPath(const std::string& program, const char* pathList);

// The word quoted for a POSIX shell when it needs it.
std::string shellQuoted(const std::string& word);

// ffmpeg's arguments for raw RGB frames of the given size on its standard input.
std::vector<std::string> encoderArguments(int width, int height, const std::string& moviePath,
                                          int framesPerSecond = kMovieFramesPerSecond);

// The ffmpeg command that turns the frames of a folder into a movie.
std::string movieCommandFor(const std::string& frameFolder,
                            int framesPerSecond = kMovieFramesPerSecond);

// Frames of a recording of `snapshots` snapshots at `framesPerInterval` frames an
// interval: every snapshot once and the frames between them, 1 for one snapshot.
int recordingFrameCount(int snapshots, int framesPerInterval);

// Before the window: makes the frame folder, refuses frames or a movie already there
// unless forced, and finds ffmpeg for a movie. False with *error set (one line).
bool prepareRecording(Recording& recording, std::string* error);

// Hands one frame to the frame files and the movie. False with *error set.
bool recordFrame(Recording& recording, const Picture& frame, std::string* error);

// What keeps the file at path from being a whole MP4 movie ("it ends inside its mdat box",
// "it has no moov box"); empty when its top-level boxes run from an ftyp to the file's end
// with a moov and an mdat among them. A file that is not a regular one is not looked at.
std::string unfinishedMovieReason(const std::string& path);

// After the last frame: closes the movie and waits for ffmpeg, then drops frame files
// numbered past this recording that --force left from an older one. False with *error,
// also when ffmpeg exits 0 over a movie it did not finish (a full disk can do that).
bool finishRecording(Recording& recording, std::string* error);

// After a failure: stops ffmpeg and removes its unfinished movie (a regular file only).
void abandonRecording(Recording& recording);

// Plays every snapshot once, one frame each (interpolationFrames an interval while
// interpolating), into the recording, off-screen at its size when it has one; the summary on
// standard output, a failure on standard error. The exit status: 0, or 1 on a failure
// or when the window is closed first.
int recordRun(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
              Shader& textShader, Recording& recording);
