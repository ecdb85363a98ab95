// The end-to-end harness: processes, an Xvfb of the test's own, XTest input, screenshots.
// GoogleTest before Xlib, whose macros (None, Bool) would take its names; Xlib before the
// harness header, which re-declares two of its types the same way.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include "support/E2e.h"
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Runs the viewer as a child process on a private Xvfb, sends it XTest input, and judges it by its
// output, exit status and window pixels. The server's display name goes through the launch
// settings into the child's environment; after the fork a reader thread gathers the terminal
// output under a mutex while the test polls. Waits on windows and pictures are built on
// eventually(), which retries a condition until a deadline. Once the exit has been collected, a
// flag keeps later calls from signalling or waiting on a process id that may belong to another
// process.
extern char** environ;

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Every child gets its own process group so that a kill reaches all of it.
void killAndReap(pid_t pid) {
  // A viewer that never started has pid -1, and kill(-1) would signal every process this user may
  // signal.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  // Collects the killed child, which would otherwise stay behind as a zombie.
  waitpid(pid, nullptr, 0);
}

// Xlib's default handler ends the whole process on a protocol error. Returning lets the failed
// call report it instead, for instance when a window vanishes between being listed and being
// queried.
int xErrorIgnorer(Display*, XErrorEvent*) { return 0; }

}  // namespace

void sleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string viewerBinary() { return std::string(ASTROLUME_BINARY_DIR) + "/astrolume"; }

// Only standard output is read, so a command that wants its errors kept must redirect them itself,
// as installViewer does. The status is -1 both when the pipe cannot be opened and when the shell
// died from a signal.
std::string runCommand(const std::string& command, int* status) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  // pclose waits for the shell and gives a wait status, not the exit code, hence the decoding
  // after it.
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

bool installViewer(const std::string& prefix, std::string* log) {
  // cmake --install rewrites the build tree's install_manifest.txt, so one at a time.
  const int lock = open((std::string(ASTROLUME_BINARY_DIR) + "/.install-lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Blocks until the other holder lets go. If the lock file could not be opened, the install runs
  // without taking turns.
  if (lock >= 0) flock(lock, LOCK_EX);
  int status = 0;
  *log = runCommand(std::string("'") + ASTROLUME_CMAKE + "' --install '" + ASTROLUME_BINARY_DIR +
                        "' --prefix '" + prefix + "' 2>&1",
                    &status);
  // Closing the descriptor releases the lock, so this must come after the command has ended.
  if (lock >= 0) close(lock);
  return status == 0;
}

// ---------------------------------------------------------------- WorkDir

WorkDir::WorkDir(bool linkRuntimeFiles) {
  path_ = folder_.made() ? folder_.path() : "/tmp/astrolume-e2e-failed";
  if (linkRuntimeFiles) {
    const std::string source = ASTROLUME_SOURCE_DIR;
    // This form throws when the link cannot be made, so a broken set-up ends the constructor.
    fs::create_directory_symlink(source + "/shaders", path_ + "/shaders");
    fs::create_directory_symlink(source + "/fonts", path_ + "/fonts");
  }
}

WorkDir::~WorkDir() = default;  // the folder goes with folder_

void WorkDir::write(const std::string& relative, const std::string& content) const {
  if (folder_.made()) folder_.write(relative, content);
}

void WorkDir::makeDir(const std::string& relative) const { fs::create_directories(file(relative)); }

void WorkDir::remove(const std::string& relative) const {
  // With an error code passed in, a failed removal does not throw, and a path that does not exist
  // is no error.
  std::error_code ignored;
  fs::remove_all(file(relative), ignored);
}

// Each position must hold at least three values, as they are read without a size check.
std::string snapshotRows(const std::vector<std::vector<float>>& positions) {
  std::string rows;
  char line[160];
  for (const auto& p : positions) {
    std::snprintf(line, sizeof line, "%.7g,%.7g,%.7g,0,0,0,1\n", p[0], p[1], p[2]);
    rows += line;
  }
  return rows;
}

void writeRun(const WorkDir& dir, int particles, int iterations, float step) {
  writeRunIn(dir, "run", particles, iterations, step);
}

void writeRunIn(const WorkDir& dir, const std::string& folder, int particles, int iterations,
                float step) {
  std::string energy;
  char line[160];
  // Counts up to and including iterations: 2 iterations give the initial conditions, two iteration
  // files and three energy rows, the last being "2,-4,-2".
  for (int k = 0; k <= iterations; ++k) {
    std::string rows;
    // Three particles get radii 0.2, 1.1 and 2.0. A single one divides by 1 instead of 0 and stays
    // at 0.2.
    for (int i = 0; i < particles; ++i) {
      // A loose spiral of points within radius 2.
      const float r = 0.2f + 1.8f * static_cast<float>(i) /
                                 static_cast<float>(particles > 1 ? particles - 1 : 1);
      const float a = 0.7f * static_cast<float>(i);
      std::snprintf(line, sizeof line, "%.7g,%.7g,%.7g,0,0,0,1\n",
                    r * std::cos(a) + step * static_cast<float>(k), r * std::sin(a), 0.0f);
      rows += line;
    }
    dir.write(
        folder + (k == 0 ? "/initial_conditions.csv" : "/iteration_" + std::to_string(k) + ".csv"),
        rows);
    std::snprintf(line, sizeof line, "%d,%d,%d\n", k, -2 * k, -k);
    energy += line;
  }
  dir.write(folder + "/energy_diagnostics.csv", energy);
}

InstalledPrefix::InstalledPrefix() {
  // Without a folder nothing is installed: ok_ stays false and the path and log stay empty.
  if (!folder_.made()) return;
  path_ = folder_.path();
  ok_ = installViewer(path_, &log_);
}

InstalledPrefix::~InstalledPrefix() = default;  // the prefix goes with folder_

// ---------------------------------------------------------------- XServer

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // Everything the child needs is made before the fork: a test process may run
  // threads, and after a fork only the calling thread exists, perhaps with the
  // allocator's lock held by one that is gone.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The pipe is made without close-on-exec, so this descriptor number still means the same pipe
  // inside Xvfb.
  const std::string fd = std::to_string(fds[1]);
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // The copies made by dup2 do not inherit close-on-exec, so they outlive the exec while the
    // original descriptor does not.
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the test process, which must not run or be flushed twice.
    _exit(127);
  }
  if (devnull >= 0) close(devnull);
  // With the parent's write end closed, an Xvfb that dies early ends the read below at once;
  // otherwise the poll would sit out its 20 seconds.
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // No number means no server came up; display_ stays null and ok() is false.
  if (number.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // The handler is global to the process, so it covers every display connection the test opens.
  XSetErrorHandler(xErrorIgnorer);
}

XServer::~XServer() {
  // The connection goes before the server: if Xlib used a connection whose server had gone, its
  // I/O error handler would end the test process.
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// ---------------------------------------------------------------- Viewer

namespace {

// The environment of a viewer: this process's (the sanitizers' options included, so that
// a sanitizer build's viewer is checked for leaks as the tests are), with the display set
// (or removed when empty) and the launch's own variables set.
std::vector<std::string> viewerEnvironment(const Launch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // rfind with position 0 is a starts-with test. The Wayland variable goes too, so that the
    // viewer cannot find the desktop session of whoever runs the tests.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    env.push_back(entry);
  }
  if (!launch.displayName.empty()) env.push_back("DISPLAY=" + launch.displayName);
  for (const auto& [name, value] : launch.environment) {
    const std::string prefix = name + "=";
    // Any inherited entry is erased first, as a name listed twice would leave it open which value
    // the child sees. This runs after DISPLAY is set, so a launch may replace that as well.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
              env.end());
    env.push_back(prefix + value);
  }
  return env;
}

// A pseudo-terminal in raw mode (no line-feed translation, no echo): the master end,
// with the other end in *slave; -1 when none can be had.
int openRawTerminal(int* slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  // The other end can be opened only after grantpt and unlockpt have both succeeded.
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  *slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (*slave < 0) {
    close(master);
    return -1;
  }
  termios mode;
  tcgetattr(*slave, &mode);
  // Raw mode keeps "\n" from arriving as "\r\n", so tests can compare the output as it was
  // written.
  cfmakeraw(&mode);
  tcsetattr(*slave, TCSANOW, &mode);
  return master;
}

}  // namespace

Viewer::Viewer(const WorkDir& dir, const std::string& displayName)
    : Viewer(Launch{"", {}, dir.path(), displayName, {}}) {}

Viewer::Viewer(const Launch& launch) {
  int in[2];
  if (pipe(in) != 0) return;
  // This process keeps its own end open until the viewer has gone: with no holder of
  // that end, a read of the master fails at once instead of waiting for output.
  const int master = openRawTerminal(&slaveFd_);
  if (master < 0) return;
  const std::string binary = launch.binary.empty() ? viewerBinary() : launch.binary;
  // execve takes pointers to non-const characters but does not change them. The vectors hold bare
  // pointers, so binary, launch and env must live until the fork.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char errorPattern[] = "/tmp/astrolume-stderr-XXXXXX";
  const int errorFd = mkstemp(errorPattern);
  // Copied after mkstemp, which has replaced the X's with the real name by now.
  errorFile_ = errorPattern;
  const std::vector<std::string> env = viewerEnvironment(launch);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on (see the X server's start).
    dup2(in[0], 0);
    dup2(slaveFd_, 1);
    // Standard error goes to a file instead of the terminal, which keeps it apart from the output
    // the reader collects.
    if (errorFd >= 0) dup2(errorFd, 2);
    close(in[0]);
    // If the child kept its copy of the write end, its standard input would never reach end of
    // file.
    close(in[1]);
    // The folder changes before the exec, so a relative binary path is looked up from the working
    // folder. Status 126 marks a failed chdir, 127 a failed exec.
    if (chdir(launch.workingFolder.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  if (errorFd >= 0) close(errorFd);
  stdinFd_ = in[1];
  stdoutFd_ = master;
  // Writing to a viewer that has exited then fails with an error instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Started only after stdoutFd_ is set, because the thread reads from it straight away.
  if (pid_ > 0) reader_ = std::thread([this] { readOutput(); });
}

void Viewer::finishOutput() {
  // Must come before the join: while this process holds the terminal's other end, the reader's
  // read blocks instead of failing and the join would not return. A second call does nothing.
  if (slaveFd_ >= 0) close(slaveFd_);
  slaveFd_ = -1;
  if (reader_.joinable()) reader_.join();
}

Viewer::~Viewer() {
  // The order matters: the viewer must be gone before the reader can finish, and the reader must
  // be joined before the descriptor it reads from is closed below.
  if (!exited_) killAndReap(pid_);
  finishOutput();
  if (!errorFile_.empty()) std::remove(errorFile_.c_str());
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

void Viewer::readOutput() {
  char buffer[65536];
  for (;;) {
    // The blocking read is done without the lock, which is held just for the append, so output()
    // does not wait on a silent viewer.
    const ssize_t got = read(stdoutFd_, buffer, sizeof buffer);
    if (got > 0) {
      std::lock_guard<std::mutex> hold(outputLock_);
      output_.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return;  // EIO: every holder of the terminal's other end has closed it
  }
}

bool Viewer::running() {
  if (exited_) return false;
  int status;
  // WNOHANG makes this return 0 while the viewer runs. A successful call reaps it, and a status
  // can be had only once, so it is kept in status_.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exited_ = true;
    status_ = status;
    return false;
  }
  return true;
}

void Viewer::sendInput(const std::string& text) {
  if (stdinFd_ >= 0) {
    // The result is dropped, so text sent to a viewer that has exited is lost without a failure.
    const ssize_t ignored = write(stdinFd_, text.data(), text.size());
    (void)ignored;
  }
}

int Viewer::waitExit(double timeoutSeconds) {
  if (!eventually([&] { return !running(); }, timeoutSeconds)) {
    killAndReap(pid_);
    // killAndReap has already collected the process, so the flag is set here to keep the
    // destructor from doing it again.
    exited_ = true;
    finishOutput();
    return -1;
  }
  finishOutput();  // the rest of the output
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return -2;
}

std::string Viewer::output() const {
  std::lock_guard<std::mutex> hold(outputLock_);
  return output_;
}

std::string Viewer::errorOutput() const {
  std::ifstream in(errorFile_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- images

int Image::count(int x0, int y0, int x1, int y1, bool (*test)(const std::uint8_t*)) const {
  int n = 0;
  // The rectangle is half open and clipped to the image: x from -5 to 10 visits columns 0 to 9.
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += test(at(x, y)) ? 1 : 0;
  return n;
}

PixelPoint startUpPixel(float x, float y, float z, int width, int height) {
  const double t = std::tan(0.39269909);  // half of 45 degrees
  // The distance along the view axis from the camera at z = 3, so z must be below 3. For (0.5, 0,
  // 0) at 800 x 600, depth * t is 1.243 and the half width 1.657, giving x = 400 * (1 + 0.302),
  // about 520.7, and y = 300. The sign of y is turned because rows count downwards.
  const double depth = 3.0 - z;
  return {width / 2.0 * (1.0 + x / (depth * t * width / height)),
          height / 2.0 * (1.0 - y / (depth * t))};
}

Spot spotOf(const Image& image, int x0, int y0, int x1, int y1, bool (*test)(const std::uint8_t*)) {
  Spot s;
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
      if (test(image.at(x, y))) {
        s.x += x;
        s.y += y;
        ++s.pixels;
      }
  // With no matching pixel the centroid stays (0, 0), which is also a real position, so callers
  // need to look at pixels first.
  if (s.pixels > 0) {
    s.x /= s.pixels;
    s.y /= s.pixels;
  }
  return s;
}

bool isLit(const std::uint8_t* p) { return p[0] > 40 || p[1] > 40 || p[2] > 40; }
// The sums are done in int and cannot wrap at 255. For example (30, 90, 40) passes, while (60, 90,
// 40) fails because 90 is not above 100.
bool isGreenish(const std::uint8_t* p) { return p[1] > 80 && p[1] > p[0] + 40 && p[1] > p[2] + 40; }
bool isReddish(const std::uint8_t* p) { return p[0] > 80 && p[0] > p[1] + 40 && p[0] > p[2] + 40; }

// ---------------------------------------------------------------- windows

std::vector<Window> windowsOf(Display* display, pid_t pid) {
  std::vector<Window> found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  // Lists direct children of the root only, which is where a top-level window stays when no window
  // manager puts it inside a frame.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands back 32-bit property items as an array of long, 8 bytes each on 64-bit Linux,
      // so reading them as a 4-byte type would be wrong in general.
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
        found.push_back(children[i]);
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

Window findWindow(Display* display, pid_t pid, double timeoutSeconds) {
  Window window = 0;
  eventually(
      [&] {
        XSync(display, False);
        for (Window w : windowsOf(display, pid)) {
          XWindowAttributes attributes;
          // A window may exist before it is mapped; only a viewable one can be captured or given
          // focus.
          if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable) {
            window = w;
            return true;
          }
        }
        return false;
      },
      timeoutSeconds);
  return window;
}

std::string windowTitle(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

void windowSize(Display* display, Window window, int* width, int* height) {
  XWindowAttributes attributes;
  // Makes the server handle requests already sent, such as a resize, before the size is asked for.
  XSync(display, False);
  if (XGetWindowAttributes(display, window, &attributes)) {
    *width = attributes.width;
    *height = attributes.height;
  } else {
    *width = *height = 0;
  }
}

bool windowResizable(Display* display, Window window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display, window, &hints, &supplied)) return true;  // no hints: free
  // Both flags and both equal pairs are needed: a window fixed at 800 wide but allowed 600 to 700
  // high still counts as resizable.
  const bool bounded = (hints.flags & PMinSize) && (hints.flags & PMaxSize);
  return !(bounded && hints.min_width == hints.max_width && hints.min_height == hints.max_height);
}

Image screenshot(Display* display, Window window) {
  Image image;
  int width, height;
  windowSize(display, window, &width, &height);
  if (width <= 0 || height <= 0) return image;
  XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // XGetImage gives null when the window cannot be read, for example once it is unmapped; the
  // caller then gets an empty image of size 0 by 0.
  if (!x) return image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int xx = 0; xx < width; ++xx) {
      const unsigned long pixel = XGetPixel(x, xx, y);
      std::uint8_t* out = &image.rgb[(static_cast<size_t>(y) * width + xx) * 3];
      // Masks out the channel and shifts it down by the mask's trailing zeros: with a green mask
      // of 0xff00, pixel 0x123456 gives 0x34. The masks must not be zero, and the result fits a
      // byte because the screen is started with 24-bit depth.
      out[0] = static_cast<std::uint8_t>((pixel & x->red_mask) >> __builtin_ctzl(x->red_mask));
      out[1] = static_cast<std::uint8_t>((pixel & x->green_mask) >> __builtin_ctzl(x->green_mask));
      out[2] = static_cast<std::uint8_t>((pixel & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
    }
  }
  XDestroyImage(x);
  return image;
}

bool waitUntilDrawing(Display* display, Window window, double timeoutSeconds) {
  return eventually(
      [&] {
        const Image shot = screenshot(display, window);
        // A failed screenshot has no pixels and counts 0, so the wait simply goes on.
        return shot.count(0, 0, shot.width, shot.height, isLit) > 0;
      },
      timeoutSeconds);
}

Window drawingWindow(Display* display, pid_t pid, double timeoutSeconds) {
  const Window window = findWindow(display, pid, timeoutSeconds);
  // Each of the two waits gets the full timeout, so the call can take about twice that long.
  if (window == 0 || !waitUntilDrawing(display, window, timeoutSeconds)) return 0;
  focus(display, window);
  return window;
}

// ---------------------------------------------------------------- input

void focus(Display* display, Window window) {
  int width, height;
  windowSize(display, window, &width, &height);
  XWarpPointer(display, None, window, 0, 0, 0, 0, width / 2, height / 2);
  // Fake key events go to whichever window has the focus. The X server refuses focus to a window
  // that is not viewable, so call this once the window is mapped.
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
}

void keyDown(Display* display, unsigned long keysym) {
  // XTest works with physical keys, so the keysym is only mapped to its key; no Shift is pressed
  // for symbols that need it.
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
  XSync(display, False);
}

void keyUp(Display* display, unsigned long keysym) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
  XSync(display, False);
}

void waitTwoNewPictures(Display* display, Window window, double maxSeconds) {
  std::vector<std::uint8_t> last = screenshot(display, window).rgb;
  int changes = 0;
  eventually(
      [&] {
        std::vector<std::uint8_t> now = screenshot(display, window).rgb;
        // Each picture is compared with the one before, not with the first: A, B, B, C counts two
        // changes, and so does A, B, A. Running out of time is not reported.
        if (now != last) {
          ++changes;
          last.swap(now);
        }
        return changes >= 2;
      },
      maxSeconds);
}

void pressAndRelease(Display* display, Window window, unsigned long keysym, double maxHoldSeconds) {
  keyDown(display, keysym);
  waitTwoNewPictures(display, window, maxHoldSeconds);
  keyUp(display, keysym);
  // And the release seen too, so that a press of the same key straight after is a
  // new press and not the old one held on.
  waitTwoNewPictures(display, window, maxHoldSeconds);
}

bool tapKey(Display* display, Window window, unsigned long keysym,
            const std::function<bool()>& effect, double timeoutSeconds) {
  pressAndRelease(display, window, keysym);
  return eventually(effect, timeoutSeconds);
}

void tapKey(Display* display, unsigned long keysym, double holdSeconds, double afterSeconds) {
  keyDown(display, keysym);
  sleepSeconds(holdSeconds);
  keyUp(display, keysym);
  sleepSeconds(afterSeconds);
}

int closeWithEscape(Display* display, Viewer& viewer, double timeoutSeconds) {
  keyDown(display, XK_Escape);
  eventually([&] { return !viewer.running(); }, timeoutSeconds);
  // The key state belongs to the server and outlives the viewer, so without this Escape would
  // still be down for the next one.
  keyUp(display, XK_Escape);
  // Normally the exit is already recorded and this returns its status at once; a viewer still
  // running gets one more second and is then killed, giving -1.
  return viewer.waitExit(1.0);
}

void movePointerBy(Display* display, int dx, int dy) {
  XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
  XSync(display, False);
}

void resizeWindow(Display* display, Window window, int width, int height) {
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
}

void sendCloseRequest(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  // For WM_PROTOCOLS messages the first value names the protocol and the second is a timestamp.
  // The empty event mask below sends the event to the client that created the window.
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

const std::uint8_t* brightestNear(const Image& image, PixelPoint at, int reach) {
  // The point itself must lie inside the image, as only its neighbours are checked against the
  // edges. The result points into the image's own buffer, so the image must outlive it.
  const std::uint8_t* best = image.at(static_cast<int>(at.x), static_cast<int>(at.y));
  for (int y = static_cast<int>(at.y) - reach; y <= static_cast<int>(at.y) + reach; ++y)
    for (int x = static_cast<int>(at.x) - reach; x <= static_cast<int>(at.x) + reach; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const std::uint8_t* p = image.at(x, y);
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
  return best;
}

bool showsTinted(const std::uint8_t* p, const glm::vec3& c, int tolerance) {
  float num = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    // Least-squares fit of k in p = c + k * (1 - c) over the three channels. For c = (1, 0, 0) and
    // pixel (255, 51, 51), num is 0.4 and den is 2, so k = 0.2 and the fit is exact. Pixel (255,
    // 102, 0) also gives 0.2, but its green and blue are each 51 off and it fails.
    num += (p[i] / 255.0f - c[i]) * (1 - c[i]);
    den += (1 - c[i]) * (1 - c[i]);
  }
  // Pure white leaves nothing to mix, so k is 0 and the pixel itself must be near white.
  const float k = den > 0 ? num / den : 0;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(c[i] + k * (1 - c[i]) - p[i] / 255.0f) * 255 > tolerance) return false;
  // The small negative margin lets through a pixel slightly darker than the colour, as rounding
  // can leave it.
  return k > -0.03f && k < 0.6f;
}

void OnScreen::start(const std::vector<std::string>& arguments) {
  // A failed ASSERT returns from start() only; the test body goes on unless it checks for a fatal
  // failure itself.
  ASSERT_TRUE(x_.ok());
  Launch launch;
  launch.arguments = arguments;
  launch.workingFolder = dir_.path();
  launch.displayName = x_.name();
  viewer_ = std::make_unique<Viewer>(launch);
  window_ = drawingWindow(x_.display(), viewer_->pid());
  ASSERT_NE(window_, 0u) << viewer_->output() << viewer_->errorOutput();
}

void OnScreen::TearDown() {
  // When start() found no window there is nothing to send Escape to, and the Viewer's destructor
  // ends the process. Members are destroyed in reverse order, so the viewer goes before its X
  // server and its folder.
  if (viewer_ && window_) {
    EXPECT_EQ(closeWithEscape(x_.display(), *viewer_), 0);
  }
}

}  // namespace e2e
