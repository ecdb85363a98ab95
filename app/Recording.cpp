// Frame files and the ffmpeg pipe of a recording, the checks made before the window
// opens, and the loop that plays each snapshot once into them.
#include "app/Recording.h"

#include "app/FrameLoop.h"
#include "app/ViewerState.h"
#include "render/Gl.h"
#include "render/Offscreen.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Turns drawn pictures into numbered PNG files, a movie piped to a child ffmpeg, or both, as the
// two paths in Recording ask. prepareRecording comes first and refuses what cannot work; recordRun
// then sets each frame's snapshot, draws it, reads it back and passes it to recordFrame, which
// starts ffmpeg when the first frame arrives. finishRecording closes a good run and
// abandonRecording clears up after a failed one. They share the Recording: encoder is -1 while no
// child runs, and framesWritten counts only frames that reached every output.
extern char** environ;

namespace {

// Frame number of a frame file name; 0 for other names.
long long frameNumber(const std::string& name) {
  // The name check guarantees a digit after the six characters of "frame_", so atoll can start
  // there. It stops at the dot: "frame_000042.png" gives 42.
  if (!isFrameFileName(name)) return 0;
  return std::atoll(name.c_str() + 6);
}

// Removes a file only when it is a regular one: a movie "written" to /dev/full stays.
void removeRegularFile(const std::string& path) {
  // lstat looks at a symbolic link itself, so a link is not regular and stays, as does what it
  // points to.
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  // A pipe may take fewer bytes than offered, so the rest is offered again, and a call interrupted
  // by a signal is repeated. A write of zero bytes counts as a failure, or the loop might never
  // end.
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool startEncoder(Recording& recording, int width, int height, std::string* error) {
  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg. If the child held a copy, it would never see
  // the end of its input after the viewer closes its own.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("astrolume: no pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  const std::vector<std::string> arguments =
      encoderArguments(width, height, recording.moviePath, recording.framesPerSecond);
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must stay alive and unchanged until
  // the spawn has returned.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // The viewer ignores SIGPIPE to see a dead ffmpeg as a failed write; ffmpeg gets it back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // This stays in force for the rest of the process, so a write to a dead ffmpeg makes writeAll
  // return false instead of ending the viewer.
  signal(SIGPIPE, SIG_IGN);
  // posix_spawnp returns the error number itself, which is why the message below uses failed and
  // not errno.
  const int failed =
      posix_spawnp(&recording.encoder, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The viewer must drop its copy of the read end. While that is open, a pipe to a dead ffmpeg
  // still has a reader, and writes would block once it is full instead of failing.
  close(fds[0]);
  if (failed != 0) {
    close(fds[1]);
    // A failed spawn may leave any value in the pid; -1 keeps later calls from signalling or
    // waiting for it.
    recording.encoder = -1;
    *error = std::string("astrolume: cannot start ffmpeg: ") + std::strerror(failed);
    return false;
  }
  recording.encoderInput = fds[1];
  // Besides the size check on later frames, a width above 0 tells abandonRecording that ffmpeg was
  // started.
  recording.movieWidth = width;
  recording.movieHeight = height;
  return true;
}

// Closes ffmpeg's input and waits for it; its exit status, or -1 when it did not exit.
int stopEncoder(Recording& recording) {
  // The close must come before the wait: the end of its input is what lets ffmpeg complete the
  // file and exit, so waiting first would hang.
  if (recording.encoderInput >= 0) close(recording.encoderInput);
  recording.encoderInput = -1;
  int status = 0;
  while (waitpid(recording.encoder, &status, 0) < 0 && errno == EINTR) {
  }
  // The pid is reaped and may be reused by the system, so it is forgotten at once;
  // abandonRecording can then follow without signalling a stranger.
  recording.encoder = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string framePath(const std::string& folder, int frame) {
  char name[32];
  // Six digits are a minimum, not a limit: frame 1234567 gets seven. The buffer holds the longest
  // int with its sign.
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  return folder + "/" + name;
}

bool isFrameFileName(const std::string& name) {
  const std::string prefix = "frame_", suffix = ".png";
  // At least one digit is required, so the ten characters of "frame_.png" are refused. The length
  // check also keeps prefix and suffix from overlapping in the tests below.
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const auto digits = name.begin() + static_cast<long>(prefix.size());
  return std::all_of(digits, name.end() - static_cast<long>(suffix.size()),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> frameFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (isFrameFileName(entry->d_name)) names.push_back(entry->d_name);
  }
  closedir(dir);
  // The order is by character, which is also the order of the numbers as long as they have the
  // same count of digits.
  std::sort(names.begin(), names.end());
  return names;
}

std::string findOnPath(const std::string& program, const char* pathList) {
  if (pathList == nullptr) return "";
  const std::string list = pathList;
  std::size_t start = 0;
  // Each pass takes the entry between start and the next colon: "/bin::/opt" gives "/bin", an
  // empty entry and "/opt". The entry without a colon after it is the last.
  for (;;) {
    const std::size_t end = list.find(':', start);
    std::string folder =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";  // an empty entry is the working folder
    const std::string candidate = folder + "/" + program;
    struct stat info;
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // X_OK on a folder only means it may be entered.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return folder;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

std::string shellQuoted(const std::string& word) {
  // An empty word is not plain: unquoted it would vanish from the command line, so it becomes a
  // pair of quotes.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,=:%@", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Raw frames carry no header, so size, pixel format and rate must be stated before the input. The
// -y is needed with --force, as ffmpeg cannot ask when its standard input carries the pictures;
// prepareRecording has already refused an existing movie without it. Naming the mp4 format makes
// the result independent of the file's extension.
std::vector<std::string> encoderArguments(int width, int height, const std::string& moviePath,
                                          int framesPerSecond) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // H.264 in 4:2:0 needs an even width and height; the pad adds a black edge when not.
  // clang-format off
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
          "-framerate", std::to_string(framesPerSecond), "-i", "pipe:0",
          "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          "-movflags", "+faststart", "-f", "mp4", moviePath};
  // clang-format on
}

std::string movieCommandFor(const std::string& frameFolder, int framesPerSecond) {
  // The %06d is left for ffmpeg to expand and must match the names framePath makes.
  return "ffmpeg -framerate " + std::to_string(framesPerSecond) + " -i " +
         shellQuoted(frameFolder + "/frame_%06d.png") +
         " -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -c:v libx264 -pix_fmt yuv420p movie.mp4";
}

int recordingFrameCount(int snapshots, int framesPerInterval) {
  // The last snapshot has no interval after it, hence the one added: 5 snapshots at 10 frames an
  // interval give 10 * 4 + 1 = 41. A count of 0 is treated as 1 snapshot.
  return framesPerInterval * (std::max(snapshots, 1) - 1) + 1;
}

bool prepareRecording(Recording& recording, std::string* error) {
  if (!recording.frameFolder.empty()) {
    const std::string& folder = recording.frameFolder;
    std::error_code failure;
    // The result is not tested here, because stat below decides whether something exists at the
    // path; failure only supplies the reason for the message.
    std::filesystem::create_directories(folder, failure);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
      *error = "astrolume: cannot make " + folder + ": " + failure.message();
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      *error = "astrolume: " + folder + ": not a folder";
      return false;
    }
    // Creating files in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      *error = "astrolume: " + folder + ": cannot be written (" + std::strerror(errno) + ")";
      return false;
    }
    const std::vector<std::string> frames = frameFilesIn(folder);
    if (!frames.empty() && !recording.force) {
      *error = "astrolume: " + folder + " already holds frames (" + frames.front() +
               (frames.size() > 1 ? " ..." : "") + "); give --force to replace them";
      return false;
    }
  }
  if (!recording.moviePath.empty()) {
    struct stat info;
    // With lstat even a link whose target is gone counts as an existing movie.
    if (lstat(recording.moviePath.c_str(), &info) == 0 && !recording.force) {
      *error = "astrolume: " + recording.moviePath + " already exists; give --force to replace it";
      return false;
    }
    if (findOnPath("ffmpeg", std::getenv("PATH")).empty()) {
      *error = "astrolume: --movie needs ffmpeg, and there is none on PATH (Debian package ffmpeg)";
      return false;
    }
  }
  return true;
}

bool recordFrame(Recording& recording, const Picture& frame, std::string* error) {
  // Numbers start at 1. The count moves up only at the end, so a frame that fails in either output
  // is not counted.
  const int number = recording.framesWritten + 1;
  if (!recording.frameFolder.empty()) {
    const std::string path = framePath(recording.frameFolder, number);
    std::string why;
    if (!writePng(path, frame, recording.force, &why)) {
      *error = "astrolume: cannot write " + path + ": " + why;
      return false;
    }
  }
  if (!recording.moviePath.empty()) {
    // ffmpeg is started here because the frame's size, which it must be told, is first known now.
    if (recording.encoder < 0 && !startEncoder(recording, frame.width, frame.height, error))
      return false;
    // The raw stream has no marks between frames, so one picture of another size would shift every
    // picture after it.
    if (frame.width != recording.movieWidth || frame.height != recording.movieHeight) {
      *error = "astrolume: the window changed size during the movie " + recording.moviePath;
      return false;
    }
    if (!writeAll(recording.encoderInput, frame.rgb.data(), frame.rgb.size())) {
      // This reaps ffmpeg to learn its status and resets encoder; the partial movie is left for
      // abandonRecording.
      const int status = stopEncoder(recording);
      *error = "astrolume: ffmpeg stopped taking frames for " + recording.moviePath + " at frame " +
               std::to_string(number) + " (exit status " + std::to_string(status) + ")";
      return false;
    }
  }
  recording.framesWritten = number;
  return true;
}

std::string unfinishedMovieReason(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
  struct stat info;
  // An empty reason means no complaint, so a movie sent to a device passes as finished.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return "";
  }
  // The top-level boxes: a 32-bit big-endian size and a type each, size 1 for a 64-bit
  // size after the type, size 0 for a box that runs to the end of the file.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t at = 0;
  bool first = true, moov = false, mdat = false;
  std::string reason;
  while (at < fileSize && reason.empty()) {
    unsigned char head[16];
    const std::uint64_t left = fileSize - at;
    // Up to 16 bytes cover both header forms. Near the end of the file fewer are left, and 8 are
    // enough for the short form.
    const ssize_t got = pread(fd, head, left < 16 ? left : 16, static_cast<off_t>(at));
    const std::string type(reinterpret_cast<const char*>(head) + 4, got >= 8 ? 4 : 0);
    std::uint64_t size = 0;
    // The most significant byte comes first: 0, 0, 1, 32 gives 1 * 256 + 32 = 288.
    for (int i = 0; i < 4 && got >= 8; ++i) size = size << 8 | head[i];
    std::uint64_t headSize = 8;
    if (size == 1 && got >= 16) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
      headSize = 16;
    } else if (size == 0 && got >= 8) {
      size = left;
    }
    // A short header is ruled out first, since type and size mean nothing without it. The size is
    // then compared with what is left, which cannot overflow as at + size could, and a size below
    // the header's is refused because a zero would keep the loop in place. In a file of 1000
    // bytes, an mdat at 32 that claims 2000 exceeds the 968 left and is reported as cut off.
    if (got < 8 || (size == 1 && got < 16)) {
      reason = "it ends inside a box header";
    } else if (first && type != "ftyp") {
      reason = "it does not start with an ftyp box";
    } else if (size < headSize || size > left) {
      reason = "it ends inside its " + type + " box";
    } else {
      moov |= type == "moov";
      mdat |= type == "mdat";
      at += size;
    }
    first = false;
  }
  close(fd);
  if (!reason.empty()) return reason;
  // An empty file never enters the loop, so it needs its own answer before the missing boxes are
  // reported.
  if (fileSize == 0) return "it is empty";
  if (!moov) return "it has no moov box";
  if (!mdat) return "it has no mdat box";
  return "";
}

bool finishRecording(Recording& recording, std::string* error) {
  if (recording.encoder >= 0) {
    const int status = stopEncoder(recording);
    if (status != 0) {
      *error = "astrolume: ffmpeg failed (exit status " + std::to_string(status) + ") making " +
               recording.moviePath;
      return false;
    }
    // ffmpeg's status alone is no proof: it has exited 0 over a trailer it could not write.
    const std::string unfinished = unfinishedMovieReason(recording.moviePath);
    if (!unfinished.empty()) {
      *error = "astrolume: ffmpeg did not finish " + recording.moviePath + ": " + unfinished +
               "; the partial file is removed";
      return false;
    }
  }
  // Frames an older, longer recording left behind would run on into the movie.
  if (!recording.frameFolder.empty() && recording.force) {
    for (const std::string& name : frameFilesIn(recording.frameFolder)) {
      // After 41 new frames over an older 100, frames 42 to 100 go. This is reached only when the
      // movie, if there is one, has passed its checks, so a failed movie leaves them in place.
      if (frameNumber(name) > recording.framesWritten)
        unlink((recording.frameFolder + "/" + name).c_str());
    }
  }
  return true;
}

void abandonRecording(Recording& recording) {
  if (recording.encoder >= 0) {
    // The signal goes out before the input is closed, so ffmpeg is told to stop rather than just
    // seeing its input end. stopEncoder then reaps it, and its status no longer matters.
    kill(recording.encoder, SIGTERM);
    stopEncoder(recording);
  }
  // A failure before ffmpeg was started leaves a movie from an earlier run untouched.
  if (recording.movieWidth > 0) removeRegularFile(recording.moviePath);  // ffmpeg was started
}

int recordRun(GLFWwindow* window, Shader& circleShader, Shader& instancingShader,
              Shader& textShader, Recording& recording) {
  // Frames as fast as they can be drawn and written, whatever the display's refresh.
  glfwSwapInterval(0);
  const int snapshots = iterationCount > 1 ? iterationCount : 1;
  const int perInterval = interpolation == 1 ? interpolationFrames : 1;
  const int frames = recordingFrameCount(snapshots, perInterval);
  playing = 1;
  recordingFrames = 1;
  std::string error;
  OffscreenTarget target;
  const bool offscreen = recording.width > 0;
  if (offscreen && !makeOffscreenTarget(recording.width, recording.height, &target))
    error = "astrolume: cannot draw frames of " + std::to_string(recording.width) + "x" +
            std::to_string(recording.height) + " pixels off-screen here";
  // The error text is also the stop flag: if the off-screen target could not be made, no frame is
  // drawn and control falls to the failure path at the end.
  for (int f = 1; f <= frames && error.empty(); ++f) {
    if (glfwWindowShouldClose(window)) {
      error = "astrolume: the window was closed after " + std::to_string(recording.framesWritten) +
              " of " + std::to_string(frames) + " frames";
      break;
    }
    // The snapshot is set, not stepped: one frame each, whatever paces playback.
    currentIteration = 1 + (f - 1) / perInterval;
    // At 10 frames an interval, frame 12 is snapshot 2 at step 1, and frame 41 of 5 snapshots is
    // snapshot 5 at step 0. Without interpolation the step stays 0.
    interpolationStep = (f - 1) % perInterval;
    if (offscreen) {
      // The projection and the fit take the frame's size; the HUD's text space stays
      // that of the window, stretched to it.
      windowWidth = static_cast<unsigned int>(recording.width);
      windowHeight = static_cast<unsigned int>(recording.height);
      bindOffscreenTarget(target);
    }
    beginFrame();
    drawFrame(circleShader, instancingShader, textShader);
    const Picture frame =
        offscreen ? readOffscreenTarget(target)
                  : readFramebuffer(static_cast<int>(windowWidth), static_cast<int>(windowHeight));
    // The picture is read and recorded before the swap, which leaves the back buffer's content
    // undefined.
    if (!recordFrame(recording, frame, &error)) break;
    glfwSwapBuffers(window);
    glfwPollEvents();
    // Escape only marks the window for closing; the test at the top of the next turn reports it.
    // On the last frame there is no next turn, so the recording finishes normally.
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS)
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    finishFrame();
  }
  if (offscreen && target.resolvedFramebuffer != 0) deleteOffscreenTarget(&target);
  recordingFrames = 0;
  // finishRecording runs only when every frame went through. If it fails it fills error, and
  // control falls to the same clean-up as a failed frame.
  if (error.empty() && finishRecording(recording, &error)) {
    if (!recording.frameFolder.empty()) {
      std::printf("Recorded %d frames in %s\n", recording.framesWritten,
                  recording.frameFolder.c_str());
      std::printf("Make a movie of them with: %s\n",
                  movieCommandFor(recording.frameFolder, recording.framesPerSecond).c_str());
    }
    if (!recording.moviePath.empty()) {
      std::printf("Wrote %s: %d frames of H.264 at %d frames a second\n",
                  recording.moviePath.c_str(), recording.framesWritten, recording.framesPerSecond);
    }
    return 0;
  }
  abandonRecording(recording);
  // Flushing first keeps earlier output ahead of the error when both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}
