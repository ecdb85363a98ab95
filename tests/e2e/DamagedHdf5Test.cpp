// A damaged HDF5 snapshot in a series on the real viewer: a file on which libhdf5 itself
// crashes (tests/files/flipped_header.hdf5, moved_heap.hdf5) is one message, printed once
// however many frames try it again, and the viewer goes on showing the series' other
// snapshots; and a reading process killed from outside is that file's message too.
#include <X11/keysym.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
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

// A file of tests/files on which libhdf5 itself crashes, and whether it does so in every
// build, with the one verdict.
struct DamagedFile {
  const char* name;
  const char* file;
  bool certain;
  const char* verdict;  // when certain
};

// Under AddressSanitizer the library's over-read in flipped_header.hdf5 stops the child
// every time; without it the bytes beyond the buffer decide whether the read crashes, fails
// or goes through. On moved_heap.hdf5 it follows a null pointer in every build, so a
// viewer that read it itself would end there.
const DamagedFile kDamagedFiles[] = {
    {"OverreadHeader", "flipped_header.hdf5", kOverflowStops, ""},
    {"MovedHeap", "moved_heap.hdf5", true, "crashed (signal 11: Segmentation fault)"},
};

void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }

class DamagedHdf5File : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedHdf5File, IsOneMessageAndTheOtherSnapshotsPlay) {
  const DamagedFile& damaged = GetParam();
  WorkDir dir;
  dir.makeDir("run");
  writeCluster(dir, "run/snap_000", -0.6f, 0.4f);
  std::filesystem::copy_file(std::string(ASTROLUME_SOURCE_DIR) + "/tests/files/" + damaged.file,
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

  const std::string named = "run/snap_001.hdf5: ";
  const std::string message = named + "cannot be read: the HDF5 reader " + damaged.verdict;
  EXPECT_TRUE(tapKey(x.display(), window, XK_period, [&] {
    return damaged.certain ? viewer.output().find(message) != std::string::npos
                           : litNear(shot(), -0.6f, 0.4f) == 0;
  })) << viewer.output();
  EXPECT_TRUE(tapKey(x.display(), window, XK_period, [&] {
    const Image image = shot();
    return litNear(image, 0.6f, -0.4f) > 0 && litNear(image, -0.6f, 0.4f) == 0;
  })) << "snapshot 3 after the damaged one";
  // Once, although every frame on it tried the file again.
  if (damaged.certain) {
    EXPECT_EQ(occurrences(viewer.output(), message), 1u) << viewer.output();
  }
  EXPECT_LE(occurrences(viewer.output(), named), 1u) << viewer.output();
  EXPECT_TRUE(tapKey(x.display(), window, XK_Home, [&] {
    return litNear(shot(), -0.6f, 0.4f) > 0;
  })) << "back to snapshot 1";
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(DamagedHdf5, DamagedHdf5File, ::testing::ValuesIn(kDamagedFiles),
                         [](const ::testing::TestParamInfo<DamagedFile>& info) {
                           return std::string(info.param.name);
                         });

// Every process's parent, from /proc (zombies left out: they read nothing).
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parent;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return parent;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos &&
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
      parent[pid] = ppid;
  }
  closedir(proc);
  return parent;
}

bool below(const std::map<pid_t, pid_t>& parent, pid_t pid, pid_t root) {
  for (int depth = 0; depth < 64; ++depth) {
    const auto up = parent.find(pid);
    if (up == parent.end() || up->second <= 1) return false;
    if (up->second == root) return true;
    pid = up->second;
  }
  return false;
}

// A process below the viewer, with none of its own, waiting in openat: the process that
// reads the snapshot, held at the open of a FIFO. 0 while there is none.
pid_t readerWaitingInOpen(pid_t viewer) {
  const std::map<pid_t, pid_t> parent = parents();
  for (const auto& [pid, ppid] : parent) {
    if (!below(parent, pid, viewer)) continue;
    bool leaf = true;
    for (const auto& [other, otherParent] : parent) leaf = leaf && otherParent != pid;
    if (!leaf) continue;
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (call >> number && number == 257) return pid;  // x86-64's openat
  }
  return 0;
}

// A reading process ended from outside, as the out-of-memory killer or a fault in the
// library would end it.
struct OutsideEnd {
  const char* name;
  int signal;
  const char* verdict;
};

const OutsideEnd kOutsideEnds[] = {
    {"Segfault", SIGSEGV, "crashed (signal 11: Segmentation fault)"},
    {"OutOfMemoryKiller", SIGKILL, "crashed (signal 9: Killed)"},
    {"BusError", SIGBUS, "crashed (signal 7: Bus error)"},
};

void PrintTo(const OutsideEnd& end, std::ostream* out) { *out << end.name; }

class KilledReader : public ::testing::TestWithParam<OutsideEnd> {};

// The viewer steps onto a snapshot that is, for the moment, a FIFO: the read waits in its
// open for a writer that never comes, which holds the reading process still. The test
// finds that process below the viewer, puts a whole snapshot in the FIFO's place and ends
// the process. Without a reading process apart from the viewer there is none to find (and
// the viewer itself waits there), and a viewer that goes down with its reader fails too.
TEST_P(KilledReader, IsTheFilesMessageAndTheNextTryShowsTheSnapshot) {
  const OutsideEnd& end = GetParam();
  WorkDir dir;
  dir.makeDir("run");
  writeCluster(dir, "run/snap_000", -0.6f, 0.4f);
  writeCluster(dir, "run/snap_001", 0.6f, -0.4f);
  writeCluster(dir, "replacement", 0.6f, 0.4f);
  XServer x;
  ASSERT_TRUE(x.ok());
  Launch launch;
  launch.arguments = {"run"};
  launch.workingFolder = dir.path();
  launch.displayName = x.name();
  Viewer viewer(launch);
  const Window window = drawingWindow(x.display(), viewer.pid());
  ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
  EXPECT_EQ(viewer.output().rfind("Particles: 40\nIterations: 2\n", 0), 0u) << viewer.output();
  const auto shot = [&] { return screenshot(x.display(), window); };
  ASSERT_TRUE(eventually([&] { return litNear(shot(), -0.6f, 0.4f) > 0; })) << "snapshot 1";

  ASSERT_EQ(mkfifo(dir.file("run/fifo").c_str(), 0600), 0);
  std::filesystem::rename(dir.file("run/fifo"), dir.file("run/snap_001.hdf5"));
  // Stepped on the key's release; the frame that reads then waits on the FIFO.
  keyDown(x.display(), XK_period);
  waitTwoNewPictures(x.display(), window);
  keyUp(x.display(), XK_period);
  pid_t reader = 0;
  ASSERT_TRUE(eventually([&] { return (reader = readerWaitingInOpen(viewer.pid())) != 0; }))
      << "no process below the viewer reads the snapshot\n"
      << viewer.output();
  // The waiting open holds the FIFO itself; the next open of the name finds the snapshot.
  std::filesystem::rename(dir.file("replacement.hdf5"), dir.file("run/snap_001.hdf5"));
  ASSERT_EQ(kill(reader, end.signal), 0);

  const std::string message =
      std::string("run/snap_001.hdf5: cannot be read: the HDF5 reader ") + end.verdict + "\n";
  EXPECT_TRUE(eventually([&] { return viewer.output().find(message) != std::string::npos; }))
      << viewer.output();
  EXPECT_TRUE(eventually([&] {
    const Image image = shot();
    return litNear(image, 0.6f, 0.4f) > 0 && litNear(image, -0.6f, 0.4f) == 0;
  })) << "the snapshot read whole on a later try";
  EXPECT_TRUE(viewer.running());
  EXPECT_EQ(occurrences(viewer.output(), "run/snap_001.hdf5: "), 1u) << viewer.output();
  EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  EXPECT_EQ(viewer.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(DamagedHdf5, KilledReader, ::testing::ValuesIn(kOutsideEnds),
                         [](const ::testing::TestParamInfo<OutsideEnd>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
