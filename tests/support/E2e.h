// End-to-end test support: the real astrolume binary in a temporary working folder,
// on an X server of the test's own, driven with XTest key and pointer events and
// watched through screenshots of its window.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <glm/glm.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

// The two Xlib types the harness hands out, declared as Xlib does; Xlib's own header
// is kept out of the tests, whose names (None, Bool, Status) its macros would take.
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace e2e {

// A temporary working folder with shaders/ and fonts/ linked to the source tree's,
// removed with everything in it when the object goes.
class WorkDir {
 public:
  explicit WorkDir(bool linkRuntimeFiles = true);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;  // makes parents
  void makeDir(const std::string& relative) const;
  void remove(const std::string& relative) const;  // file or folder, recursively

 private:
  TempFolder folder_{"e2e"};
  std::string path_;
};

// Rows "x,y,z,0,0,0,1\n" for the given positions.
std::string snapshotRows(const std::vector<std::vector<float>>& positions);

// A run/ folder: `iterations` iteration files plus the initial conditions, every
// file holding `particles` rows; iteration k shifts every particle by k * step in x.
// Energy rows k = 0..iterations hold (k, -2k, -k).
void writeRun(const WorkDir& dir, int particles, int iterations, float step = 0.01f);
// The same run in any folder of the working folder (relative, made with its parents).
void writeRunIn(const WorkDir& dir, const std::string& folder, int particles, int iterations,
                float step = 0.01f);

// A prefix in a fresh temporary folder with the build tree installed into it, removed
// with everything in it when the object goes.
class InstalledPrefix {
 public:
  InstalledPrefix();
  ~InstalledPrefix();
  InstalledPrefix(const InstalledPrefix&) = delete;
  InstalledPrefix& operator=(const InstalledPrefix&) = delete;

  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }  // what cmake --install said
  const std::string& path() const { return path_; }
  std::string viewer() const { return path_ + "/bin/astrolume"; }

 private:
  TempFolder folder_{"prefix"};
  std::string path_;
  std::string log_;
  bool ok_ = false;
};

// An X server of the test's own (Xvfb), so that key focus and screen size are the
// test's alone.
class XServer {
 public:
  explicit XServer(int width = 1024, int height = 768);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }  // e.g. ":17"
  Display* display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// How to start a viewer other than the default one: any binary, arguments, working
// folder and extra environment.
struct Launch {
  std::string binary;                  // empty: viewerBinary()
  std::vector<std::string> arguments;  // after argv[0]
  std::string workingFolder;
  std::string displayName;                                       // empty: no DISPLAY at all
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

// The real viewer, started in a working folder with standard input on a pipe and
// standard output on a pseudo-terminal in raw mode: the C library then flushes each
// line as it is written, as on a console, instead of holding start-up messages in a
// block buffer until exit. A thread of the harness reads that output all the time,
// so a viewer that prints every frame never blocks on a full terminal buffer.
class Viewer {
 public:
  // displayName empty: started with no DISPLAY at all.
  Viewer(const WorkDir& dir, const std::string& displayName);
  explicit Viewer(const Launch& launch);
  ~Viewer();  // kills the process if it still runs
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void sendInput(const std::string& text);
  // Waits for the exit; the status as a shell sees it (0..255), or -1 on timeout
  // (the process is then killed), -2 when it died from a signal.
  int waitExit(double timeoutSeconds = 20.0);
  // Everything the viewer has written on standard output so far.
  std::string output() const;
  // Everything written on standard error so far (sanitizer reports land here).
  std::string errorOutput() const;

 private:
  void readOutput();    // the reading thread: until the terminal hangs up
  void finishOutput();  // once the viewer has gone: the rest of its output
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int slaveFd_ = -1;
  mutable std::mutex outputLock_;
  std::string output_;
  std::thread reader_;
  std::string errorFile_;
  bool exited_ = false;
  int status_ = 0;
};

// An RGB screenshot, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
  // Pixels inside the rectangle whose channels satisfy the test.
  int count(int x0, int y0, int x1, int y1, bool (*test)(const std::uint8_t*)) const;
};

// Where the start-up camera (orbit, at (0, 0, 3), looking at the origin, 45 degrees of
// vertical field) shows the scene point (x, y, z) in a window of the given size, pixels.
struct PixelPoint {
  double x, y;
};
PixelPoint startUpPixel(float x, float y, float z, int width = 800, int height = 600);

// Centroid and number of the pixels of a rectangle [x0, x1) x [y0, y1) that pass a test.
struct Spot {
  double x = 0, y = 0;
  int pixels = 0;
};
Spot spotOf(const Image& image, int x0, int y0, int x1, int y1, bool (*test)(const std::uint8_t*));

bool isLit(const std::uint8_t* p);       // any channel above 40
bool isGreenish(const std::uint8_t* p);  // green dominant
bool isReddish(const std::uint8_t* p);   // red dominant

// The top-level window of the process, waited for up to timeoutSeconds; 0 if none.
Window findWindow(Display* display, pid_t pid, double timeoutSeconds = 20.0);
std::vector<Window> windowsOf(Display* display, pid_t pid);
std::string windowTitle(Display* display, Window window);
void windowSize(Display* display, Window window, int* width, int* height);
// Whether the size hints that a window manager goes by let the user resize the window
// (no equal minimum and maximum size).
bool windowResizable(Display* display, Window window);
Image screenshot(Display* display, Window window);
// Waits until the window shows something lit: the viewer has left start-up and is
// drawing frames, so that its key polling will see keys sent from now on.
bool waitUntilDrawing(Display* display, Window window, double timeoutSeconds = 20.0);

// The viewer's window once it draws, with the pointer in it and key focus given to
// it: findWindow, waitUntilDrawing and focus in one. 0 when no window came or it
// never drew within the time.
Window drawingWindow(Display* display, pid_t pid, double timeoutSeconds = 20.0);

// Keys by X keysym (XK_space, XK_Escape, XK_KP_1 ... from <X11/keysym.h>). The pointer is moved
// into the window and it is given focus first.
void focus(Display* display, Window window);
void keyDown(Display* display, unsigned long keysym);
void keyUp(Display* display, unsigned long keysym);
// Waits until the window has shown two new pictures (so a frame has polled the keys
// since the call), or maxSeconds.
void waitTwoNewPictures(Display* display, Window window, double maxSeconds = 1.5);
// Presses a key and holds it until the viewer has polled it: until the window has
// shown two new pictures since the press (the frame that drew the second one read
// the key as down), or for at most maxHoldSeconds when the picture does not change
// from frame to frame. Then releases it, and waits in the same way until the viewer
// has polled it released.
void pressAndRelease(Display* display, Window window, unsigned long keysym,
                     double maxHoldSeconds = 1.5);
// pressAndRelease, then waits until `effect` holds. False when it never does.
bool tapKey(Display* display, Window window, unsigned long keysym,
            const std::function<bool()>& effect, double timeoutSeconds = 20.0);
// A press of exactly holdSeconds, then a wait of afterSeconds: for tests of presses
// shorter than a frame, which sticky keys must still catch. Other tests use the
// forms above, which wait for the viewer.
void tapKey(Display* display, unsigned long keysym, double holdSeconds, double afterSeconds);
void movePointerBy(Display* display, int dx, int dy);
void resizeWindow(Display* display, Window window, int width, int height);
// Holds Escape until the viewer has gone (a press shorter than one slow frame would
// be missed), and returns its exit status as Viewer::waitExit gives it.
int closeWithEscape(Display* display, Viewer& viewer, double timeoutSeconds = 20.0);
// The window manager's close request (WM_DELETE_WINDOW), as the close button sends it.
void sendCloseRequest(Display* display, Window window);

void sleepSeconds(double seconds);
// Polls `condition` until it holds or timeoutSeconds of real time have passed, the
// time the condition itself takes included (the default is generous: a wait that
// succeeds costs only the time the effect takes).
template <typename F>
bool eventually(F condition, double timeoutSeconds = 20.0) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    sleepSeconds(0.05);
  }
  return condition();
}

std::string viewerBinary();  // build/astrolume

// `cmake --install` of the build tree into prefix (made if missing); false with the
// command's output in *log when it fails. Installs of parallel tests take turns.
bool installViewer(const std::string& prefix, std::string* log);

// Runs a command line through the shell; its standard output, and the exit status in *status.
std::string runCommand(const std::string& command, int* status);

// The brightest pixel within `reach` pixels of a point.
const std::uint8_t* brightestNear(const Image& image, PixelPoint at, int reach);

// Whether a pixel shows colour c as a point sprite draws it, mixed towards white by up to
// 60 %, each channel within `tolerance` of 255; a flat picture (k = 0) passes as well.
bool showsTinted(const std::uint8_t* p, const glm::vec3& c, int tolerance = 6);

// The fixture of tests that drive the real viewer on screen: a working folder, an X
// server of the test's own, start() to launch the viewer there with arguments and wait
// until its window draws, and a tear-down in which Escape must end it with status 0.
class OnScreen : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& arguments = {});
  void TearDown() override;
  Image shot() const { return screenshot(x_.display(), window_); }
  // A key tapped until the viewer has polled it, then waited for its effect.
  bool tap(unsigned long keysym, const std::function<bool()>& effect) const {
    return tapKey(x_.display(), window_, keysym, effect);
  }

  WorkDir dir_;
  XServer x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
};

}  // namespace e2e
