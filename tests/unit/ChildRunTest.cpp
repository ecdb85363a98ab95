// Work in a forked child: every way a child can end is its own verdict and leaves no
// child behind; the result comes back whole, also while other threads of the parent
// allocate; a block of the snapshot value carries every part, and a cut one none; and
// the HDF5 reads made through it: the same value as in this process, and a message for
// a file that crashes libhdf5 or on which it would wait for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/ChildRun.h"
#include "data/SnapshotBlock.h"
#include "data/hdf5/GadgetSnapshot.h"
#include "support/GadgetWriter.h"
#include "support/TempFolder.h"

namespace {

// No child of the server is left, neither running nor unreaped, and the server is this
// process's only child.
bool noChildLeft() {
  const pid_t pid = childServerPid();
  const std::string list =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::FILE* file = std::fopen(list.c_str(), "r");
  if (file == nullptr) return false;
  const int first = std::fgetc(file);
  std::fclose(file);
  return first == EOF && waitpid(-1, nullptr, WNOHANG) == 0;
}

std::string blockText(const ChildBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

bool writeNothing(BlockReader&, int) { return true; }

struct ChildEnd {
  const char* what;
  ChildWork work;
  double limitSeconds;
  const char* failure;  // the verdict's start
};

const ChildEnd kEnds[] = {
    {"returns false", [](BlockReader&, int) { return false; }, 20, "failed (status 3)"},
    {"exits with a status", [](BlockReader&, int) -> bool { _exit(7); }, 20, "failed (status 7)"},
    {"is killed by a signal",
     [](BlockReader&, int) -> bool {
       raise(SIGABRT);
       return true;
     },
     20, "crashed (signal 6: Aborted)"},
    {"never ends",
     [](BlockReader&, int) -> bool {
       for (;;) pause();
     },
     0.3, "took more than 0.3 s and was stopped"},
    {"writes, then hangs",
     [](BlockReader&, int fd) -> bool {
       writeWhole(fd, "part", 4);
       for (;;) pause();
     },
     0.3, "took more than 0.3 s and was stopped"},
};

TEST(ChildRun, EveryWayAChildEndsBadlyIsAVerdictAndLeavesNoChild) {
  for (const ChildEnd& end : kEnds) {
    ChildBlock block;
    std::string failure;
    EXPECT_FALSE(runInChild(end.work, "", end.limitSeconds, &block, &failure)) << end.what;
    EXPECT_EQ(failure, end.failure) << end.what;
    EXPECT_EQ(block.size(), 0u) << end.what;
    EXPECT_TRUE(noChildLeft()) << end.what;
  }
}

TEST(ChildRun, AFaultInTheChildIsAFailureOfTheChildAlone) {
  // A wild write: the signal, or under AddressSanitizer its report and status.
  ChildBlock block;
  std::string failure;
  EXPECT_FALSE(runInChild(
      [](BlockReader&, int) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return true;
      },
      "", 20, &block, &failure));
  EXPECT_TRUE(failure.rfind("crashed (signal 11", 0) == 0 ||
              failure.rfind("failed (status", 0) == 0)
      << failure;
  EXPECT_TRUE(noChildLeft());
}

int ownValue = 1;  // the child changes its copy only

// Writes as many bytes as the request's count says, in a pattern.
bool writePattern(BlockReader& request, int fd) {
  std::uint64_t bytes = 0;
  carry(request, bytes);
  ownValue = 2;
  std::string text(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + i % 23);
  return request.atEnd() && writeWhole(fd, text.data(), text.size());
}

TEST(ChildRun, WhatTheChildWritesComesBackWholeAndItsOwnChangesStayItsOwn) {
  for (std::uint64_t bytes : {0ULL, 1ULL, 4096ULL * 3 + 5, 48ULL << 20}) {
    std::string request;
    BlockWriter w(&request);
    carry(w, bytes);
    ChildBlock block;
    std::string failure;
    ASSERT_TRUE(runInChild(writePattern, request, 60, &block, &failure)) << failure;
    ASSERT_EQ(block.size(), bytes);
    for (std::size_t i = 0; i < bytes; i += 4093)
      ASSERT_EQ(block.data()[i], static_cast<unsigned char>('a' + i % 23)) << i;
    EXPECT_EQ(ownValue, 1);
  }
  EXPECT_TRUE(noChildLeft());
}

bool writeMadeStrings(BlockReader&, int fd) {
  std::vector<std::string> made;
  for (int i = 0; i < 1000; ++i) made.push_back(std::to_string(i) + std::string(50, 'y'));
  return writeWhole(fd, made.back().data(), made.back().size());
}

TEST(ChildRun, ChildrenRunWhileOtherThreadsOfTheParentAllocate) {
  // fork() copies one thread: a lock that another thread held at that moment would stay
  // held in the copy, and its first allocation would wait for ever (AddressSanitizer's
  // allocator has no fork handler, so that happens there). The children come from the
  // server, started before the threads, never from this busy process.
  startChildServer();
  const pid_t server = childServerPid();
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int k = 0; k < 4; ++k)
    busy.emplace_back([&] {
      while (!stop) {
        std::vector<std::string> held;
        for (int i = 0; i < 64; ++i) held.emplace_back(static_cast<std::size_t>(100 + 37 * i), 'x');
      }
    });
  int ran = 0;
  std::string failure;
  for (int round = 0; round < 40 && failure.empty(); ++round) {
    ChildBlock block;
    if (runInChild(writeMadeStrings, "", 20, &block, &failure) &&
        blockText(block) == "999" + std::string(50, 'y'))
      ++ran;
  }
  stop = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(ran, 40) << failure;
  EXPECT_EQ(childServerPid(), server);
  EXPECT_TRUE(noChildLeft());
}

TEST(ChildRun, OneServerStartsEveryChildAndAServerGoneIsStartedAgain) {
  startChildServer();
  const pid_t server = childServerPid();
  ASSERT_GT(server, 0);
  const unsigned long long before = childrenStarted();
  for (int k = 0; k < 3; ++k) {
    ChildBlock block;
    std::string failure;
    EXPECT_TRUE(runInChild(writeNothing, "", 20, &block, &failure)) << failure;
  }
  EXPECT_EQ(childrenStarted(), before + 3);
  EXPECT_EQ(childServerPid(), server);

  ASSERT_EQ(kill(server, SIGKILL), 0);
  ChildBlock block;
  std::string failure;
  EXPECT_TRUE(runInChild(writeMadeStrings, "", 20, &block, &failure)) << failure;
  EXPECT_EQ(blockText(block), "999" + std::string(50, 'y'));
  EXPECT_NE(childServerPid(), server);
  EXPECT_EQ(childrenStarted(), before + 4);
}

int prepared = 0;  // set in the server by its preparation

bool writePrepared(BlockReader&, int fd) {
  const std::string text = std::to_string(prepared);
  return writeWhole(fd, text.data(), text.size());
}

TEST(ChildRun, EveryChildBeginsFromWhatTheServersPreparationMade) {
  // Given while a server runs, the preparation waits for the next server.
  startChildServer([] { prepared = 42; });
  ChildBlock block;
  std::string failure;
  ASSERT_TRUE(runInChild(writePrepared, "", 20, &block, &failure)) << failure;
  const std::string before = blockText(block);
  ASSERT_EQ(kill(childServerPid(), SIGKILL), 0);
  for (int k = 0; k < 2; ++k) {
    ChildBlock next;
    ASSERT_TRUE(runInChild(writePrepared, "", 20, &next, &failure)) << failure;
    EXPECT_EQ(blockText(next), "42");
  }
  EXPECT_EQ(prepared, 0);  // this process ran none of it
  EXPECT_TRUE(before == "0" || before == "42") << before;
}

// A value with every part set, each to something no other part holds.
SnapshotData everyPart() {
  SnapshotData s;
  s.positions = {1, 2, 3, 4, 5, 6};
  s.velocities = {-1, -2, -3, -4, -5, -6};
  s.masses = {0.5f, 0.25f};
  s.ids = {7, 1ULL << 40};
  s.types = {1, 4};
  s.fields = {{"Density", 1, {9, 10}}, {"Acceleration", 3, {1, 2, 3, 4, 5, 6}}};
  s.fieldsHeld = {{"Density", 1}, {"Acceleration", 3}, {"InternalEnergy", 1}};
  s.typeCounts = {0, 1, 0, 0, 1, 0};
  s.typeTotals = {0, 3, 0, 0, 2, 0};
  s.stride = 3;
  s.time = 0.125;
  s.redshift = 2.5;
  s.hasTime = true;
  s.hasRedshift = true;
  return s;
}

// The same floats bit for bit: NaN marks values a file does not give.
template <typename Array>
bool sameBits(const Array& a, const Array& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(*a.data())) == 0);
}

void expectSame(const SnapshotData& a, const SnapshotData& b) {
  EXPECT_TRUE(sameBits(a.positions, b.positions));
  EXPECT_TRUE(sameBits(a.velocities, b.velocities));
  EXPECT_TRUE(sameBits(a.masses, b.masses));
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_EQ(a.types, b.types);
  ASSERT_EQ(a.fields.size(), b.fields.size());
  for (std::size_t k = 0; k < a.fields.size(); ++k) {
    EXPECT_EQ(a.fields[k].name, b.fields[k].name);
    EXPECT_EQ(a.fields[k].components, b.fields[k].components);
    EXPECT_TRUE(sameBits(a.fields[k].values, b.fields[k].values)) << a.fields[k].name;
  }
  ASSERT_EQ(a.fieldsHeld.size(), b.fieldsHeld.size());
  for (std::size_t k = 0; k < a.fieldsHeld.size(); ++k) {
    EXPECT_EQ(a.fieldsHeld[k].name, b.fieldsHeld[k].name);
    EXPECT_EQ(a.fieldsHeld[k].components, b.fieldsHeld[k].components);
  }
  EXPECT_EQ(a.typeCounts, b.typeCounts);
  EXPECT_EQ(a.typeTotals, b.typeTotals);
  EXPECT_EQ(a.stride, b.stride);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.redshift, b.redshift);
  EXPECT_EQ(a.hasTime, b.hasTime);
  EXPECT_EQ(a.hasRedshift, b.hasRedshift);
}

TEST(SnapshotBlock, EveryPartCrossesAndACutBlockIsRefusedAtEveryLength) {
  const SnapshotData sent = everyPart();
  ChildBlock block;
  std::string failure;
  ASSERT_TRUE(runInChild(
      [](BlockReader&, int fd) {
        BlockWriter w(fd);
        carry(w, everyPart());
        return w.ok();
      },
      "", 20, &block, &failure))
      << failure;
  BlockReader whole(block.data(), block.size());
  SnapshotData got;
  carry(whole, got);
  EXPECT_TRUE(whole.atEnd());
  expectSame(got, sent);

  for (std::size_t cut = 0; cut < block.size(); ++cut) {
    // A copy of just the first `cut` bytes, so that reading past them is a fault.
    std::vector<unsigned char> part(block.data(), block.data() + cut);
    BlockReader r(part.data(), part.size());
    SnapshotData partial;
    carry(r, partial);
    EXPECT_FALSE(r.ok()) << "cut at " << cut;
  }
}

// Places an array of 16 floats 0, 1, ... in the shared pages and writes it as its place.
bool placeSixteen(BlockReader&, int fd) {
  float* at = static_cast<float*>(placeInChild(16 * sizeof(float)));
  if (at == nullptr) return false;
  for (int i = 0; i < 16; ++i) at[i] = static_cast<float>(i);
  BlockWriter w(fd, childPlacedPages());
  carry(w, PagedArray<float>::view(at, 16, nullptr));
  return w.ok();
}

TEST(SnapshotBlock, APlacedArrayIsViewedWhereItLiesAndAPlaceOutsideThePlacedPagesIsRefused) {
  EXPECT_EQ(placeInChild(64), nullptr);  // this process is no child
  ChildBlock block;
  std::string failure;
  ASSERT_TRUE(runInChild(placeSixteen, "", 20, &block, &failure)) << failure;
  // The block holds the count and the place only: the elements are in the pages.
  ASSERT_EQ(block.size(), 16u);
  {
    BlockReader r(block.data(), block.size(), block.pages());
    PagedArray<float> got;
    carry(r, got);
    ASSERT_TRUE(r.atEnd());
    EXPECT_TRUE(got.viewed());
    EXPECT_EQ(got, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Its elements are its own to change, in place; a change of size moves them.
    got[0] = 99;
    EXPECT_TRUE(got.viewed());
    got.push_back(16);
    EXPECT_FALSE(got.viewed());
    EXPECT_EQ(got.front(), 99.0f);
    EXPECT_EQ(got.size(), 17u);
  }
  std::uint64_t count = 0, place = 0;
  std::memcpy(&count, block.data(), 8);
  std::memcpy(&place, block.data() + 8, 8);
  const PlacedPages& pages = *block.pages();
  struct Bad {
    const char* what;
    std::uint64_t count, place;
  };
  for (const Bad& bad :
       {Bad{"unaligned", count, place + 1}, Bad{"before the arrays", count, 8},
        Bad{"past their end", count, pages.end}, Bad{"longer than they are", count + 1, place},
        Bad{"a count past any memory", ~0ULL / 2, place}}) {
    unsigned char changed[16];
    std::memcpy(changed, &bad.count, 8);
    std::memcpy(changed + 8, &bad.place, 8);
    BlockReader r(changed, sizeof changed, &pages);
    PagedArray<float> got;
    carry(r, got);
    EXPECT_FALSE(r.ok()) << bad.what;
    EXPECT_TRUE(got.empty()) << bad.what;
  }
  // Without the pages, a place names nothing.
  BlockReader r(block.data(), block.size());
  PagedArray<float> got;
  carry(r, got);
  EXPECT_FALSE(r.ok());
}

TEST(ChildRun, AWorkThatHasWrittenItsBlockPlacesNothingMore) {
  ChildBlock block;
  std::string failure;
  EXPECT_TRUE(runInChild(
      [](BlockReader&, int fd) {
        const char early = 'x';
        const bool placedAfter = writeWhole(fd, &early, 1) && placeInChild(64) != nullptr;
        return writeWhole(fd, placedAfter ? "placed" : "refused", placedAfter ? 6 : 7);
      },
      "", 20, &block, &failure))
      << failure;
  EXPECT_EQ(blockText(block), "xrefused");
}

TEST(IsolatedGadgetRead, AValueViewsTheChildsPagesWhichNoLaterReadOverwritesWhileItIsHeld) {
  TempFolder folder("held");
  ASSERT_TRUE(folder.made());
  std::vector<std::string> paths;
  for (int k = 0; k < 3; ++k) {
    GadgetFileShape shape;
    shape.counts = {200, 3000, 0, 0, 50 + k, 1};
    shape.snapshot = k;
    paths.push_back(writeGadgetSnapshot(folder.path() + "/snap_00" + std::to_string(k), shape));
  }
  std::vector<SnapshotData> expected(3);
  std::string error;
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(readGadgetSnapshotInProcess(paths[k], {}, &expected[k], &error)) << error;

  SnapshotData first, second;
  ASSERT_TRUE(readGadgetSnapshot(paths[0], {}, &first, &error)) << error;
  ASSERT_TRUE(readGadgetSnapshot(paths[1], {}, &second, &error)) << error;
  for (const SnapshotData* s : {&first, &second}) {
    EXPECT_TRUE(s->positions.viewed() && s->velocities.viewed() && s->masses.viewed() &&
                s->ids.viewed() && s->types.viewed());
  }
  // The second read went to other pages: the first value is whole.
  expectSame(first, expected[0]);
  expectSame(second, expected[1]);
  EXPECT_NE(first.positions.data(), second.positions.data());

  // A copy owns its elements and outlives the pages it was taken from.
  SnapshotData copy = first;
  EXPECT_FALSE(copy.positions.viewed());
  const float* firstPages = first.positions.data();
  first = SnapshotData();
  second = SnapshotData();
  // Let go, the first value's pages take the next read, and are already mapped.
  SnapshotData third;
  ASSERT_TRUE(readGadgetSnapshot(paths[2], {}, &third, &error)) << error;
  expectSame(third, expected[2]);
  EXPECT_EQ(third.positions.data(), firstPages);
  expectSame(copy, expected[0]);
}

// The rows a read leaves lie in the files just where it says: copied from there they are
// what the read itself gives. Only whole, unfiltered datasets of the value's own number
// type are left.
TEST(IsolatedGadgetRead, RowsLeftToTheViewerAreWhereTheReadSaysAndOnlyPlainOnes) {
  TempFolder folder("left");
  ASSERT_TRUE(folder.made());
  GadgetFileShape plain;
  plain.counts = {30, 40, 0, 0, 12, 1};
  plain.files = 2;
  GadgetFileShape gzip = plain, doubles = plain, bigEndian = plain;
  gzip.gzip = true;
  doubles.doubles = true;
  doubles.wideIds = false;
  bigEndian.bigEndian = true;
  struct Case {
    const char* base;
    GadgetFileShape shape;
    long long stride;
    std::array<bool, 4> leaves;  // which arrays' rows are left: positions .. IDs
  };
  // Written as doubles, positions and velocities are converted, and 32-bit IDs widened.
  for (const Case& c : {Case{"plain", plain, 0, {true, true, true, true}},
                        Case{"strided", plain, 2, {false, false, false, false}},
                        Case{"gzip", gzip, 0, {false, false, false, false}},
                        Case{"doubles", doubles, 0, {false, false, true, false}},
                        Case{"big-endian", bigEndian, 0, {false, false, false, false}}}) {
    SCOPED_TRACE(c.base);
    const std::string path = writeGadgetSnapshot(folder.path() + "/" + c.base + "_000", c.shape);
    GadgetReadOptions options;
    options.stride = c.stride;
    SnapshotData whole, partial;
    std::vector<FileRows> left;
    std::string error;
    ASSERT_TRUE(readGadgetSnapshotInProcess(path, options, &whole, &error)) << error;
    ASSERT_TRUE(readGadgetSnapshotInProcess(path, options, &partial, &error, nullptr, &left))
        << error;
    const std::vector<std::string> pieces = gadgetSnapshotPieces(path, c.shape.files);
    std::array<bool, 4> seen{};
    for (const FileRows& rows : left) {
      ASSERT_LT(rows.piece, pieces.size());
      ASSERT_LE(rows.array, FileRows::ids);
      seen[rows.array] = true;
      const auto& [into, elementBytes] =
          rows.array == FileRows::ids
              ? std::pair{reinterpret_cast<unsigned char*>(partial.ids.data()),
                          sizeof(std::uint64_t)}
              : std::pair{reinterpret_cast<unsigned char*>(
                              rows.array == FileRows::positions    ? partial.positions.data()
                              : rows.array == FileRows::velocities ? partial.velocities.data()
                                                                   : partial.masses.data()),
                          sizeof(float)};
      std::FILE* file = std::fopen(pieces[rows.piece].c_str(), "rb");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fseek(file, static_cast<long>(rows.offset), SEEK_SET), 0);
      EXPECT_EQ(std::fread(into + rows.first * elementBytes, 1, rows.bytes, file), rows.bytes);
      std::fclose(file);
    }
    EXPECT_EQ(seen, c.leaves);
    expectSame(partial, whole);
  }
}

// A snapshot of the tests' writer with one byte of its header flipped (tests/tools'
// gadget_sample OUT 2071:61): libhdf5 1.10.8 reads past a heap buffer in H5Aexists on
// it. AddressSanitizer stops a process there every time; without it the bytes beyond
// decide, and a process that reads the file itself may crash, fail or read it.
const std::string kFlippedHeader =
    std::string(ASTROLUME_SOURCE_DIR) + "/tests/files/flipped_header.hdf5";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOverflowStops = true;
#else
constexpr bool kOverflowStops = false;
#endif

TEST(IsolatedGadgetRead, AFileThatCrashesTheLibraryIsAMessageNamingIt) {
  // Stopped: always the child's end. Otherwise a failed read names the file, whatever
  // made it fail, and leaves no particles; this process lives on either way.
  const std::string expected =
      kFlippedHeader + (kOverflowStops ? ": cannot be read: the HDF5 reader " : ": ");
  SnapshotData s;
  std::string error;
  const bool read = readGadgetSnapshot(kFlippedHeader, {}, &s, &error);
  EXPECT_TRUE(!kOverflowStops || !read);
  if (!read) {
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_EQ(s.rows(), 0);
    EXPECT_TRUE(s.positions.empty());
  }
  GadgetHeader header;
  error.clear();
  const bool headerRead = readGadgetHeader(kFlippedHeader, &header, &error);
  EXPECT_TRUE(!kOverflowStops || !headerRead);
  if (!headerRead) {
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
  }
  EXPECT_TRUE(noChildLeft());
}

// The raw-byte fuzzer's "fields" seed with its local heap's free-list offset and data
// address moved, as the fuzzer found it (gadget_sample OUT fields counts:2,3,0,0,1,1
// 3264:38 3272:20 3273:3a): libhdf5 1.10.8 follows a null pointer in the group lookup that
// meets the heap, in every build, so that a process that reads it itself ends there.
const std::string kMovedHeap = std::string(ASTROLUME_SOURCE_DIR) + "/tests/files/moved_heap.hdf5";

TEST(IsolatedGadgetRead, AFileOnWhichTheLibraryCrashesInEveryBuildIsThatCrashsMessage) {
  SnapshotData s;
  std::string error;
  EXPECT_FALSE(readGadgetSnapshot(kMovedHeap, {}, &s, &error));
  EXPECT_EQ(error, kMovedHeap +
                       ": cannot be read: the HDF5 reader crashed (signal 11: Segmentation fault)");
  EXPECT_EQ(s.rows(), 0);
  EXPECT_TRUE(s.positions.empty());
  EXPECT_TRUE(noChildLeft());
}

TEST(IsolatedGadgetRead, AFileTheLibraryWouldWaitOnForEverIsStopped) {
  // Opening a FIFO for reading waits for a writer, which never comes.
  TempFolder folder("isolated");
  ASSERT_TRUE(folder.made());
  const std::string fifo = folder.path() + "/snap_000.hdf5";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SnapshotData s;
  std::string error;
  EXPECT_FALSE(readGadgetSnapshot(fifo, {}, &s, &error));
  const std::string stopped =
      fifo + ": cannot be read: the HDF5 reader took more than 5 s and was stopped";
  EXPECT_EQ(error, stopped);
  EXPECT_TRUE(noChildLeft());

  // Not tried again while it stays the same file (each frame would wait the limit out);
  // read again once it has changed.
  const unsigned long long children = childrenStarted();
  error.clear();
  EXPECT_FALSE(readGadgetSnapshot(fifo, {}, &s, &error));
  EXPECT_EQ(error, stopped);
  EXPECT_EQ(childrenStarted(), children);
  GadgetFileShape shape;
  shape.counts = {0, 5, 0, 0, 0, 0};
  const std::string written = writeGadgetSnapshot(folder.path() + "/other_000", shape);
  ASSERT_EQ(std::rename(written.c_str(), fifo.c_str()), 0);
  EXPECT_TRUE(readGadgetSnapshot(fifo, {}, &s, &error)) << error;
  EXPECT_EQ(s.rows(), 5);
  EXPECT_EQ(childrenStarted(), children + 1);
}

TEST(IsolatedGadgetRead, TheChildGivesWhatAReadInThisProcessGives) {
  TempFolder folder("isolated");
  ASSERT_TRUE(folder.made());
  GadgetFileShape pieces;
  pieces.counts = {30, 40, 0, 0, 12, 1};
  pieces.files = 3;
  pieces.gzip = true;
  GadgetFileShape doubles;
  doubles.counts = {0, 25, 0, 0, 0, 2};
  doubles.doubles = true;
  doubles.massTable = {0, 0.5, 0, 0, 0, 0};
  doubles.wideIds = false;
  doubles.redshift = false;
  struct Case {
    const char* base;
    GadgetFileShape shape;
    long long maxParticles;
  };
  GadgetFileShape plain = pieces;  // rows the viewer copies from the files itself
  plain.gzip = false;
  plain.typesWithoutVelocities = {4};
  for (const Case& c : {Case{"pieces", pieces, 0}, Case{"strided", pieces, 20},
                        Case{"doubles", doubles, 0}, Case{"plain", plain, 0}}) {
    const std::string path = writeGadgetSnapshot(folder.path() + "/" + c.base + "_000", c.shape);
    GadgetReadOptions options;
    options.maxParticles = c.maxParticles;
    options.fields = {"Density"};
    SnapshotData here, isolated;
    std::string hereError, isolatedError;
    ASSERT_TRUE(readGadgetSnapshotInProcess(path, options, &here, &hereError)) << hereError;
    ASSERT_TRUE(readGadgetSnapshot(path, options, &isolated, &isolatedError)) << isolatedError;
    ASSERT_GT(here.rows(), 0) << c.base;
    SCOPED_TRACE(c.base);
    expectSame(isolated, here);
    GadgetHeader a, b;
    ASSERT_TRUE(readGadgetHeaderInProcess(path, &a, &hereError)) << hereError;
    ASSERT_TRUE(readGadgetHeader(path, &b, &isolatedError)) << isolatedError;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
  // A message comes back as the reader gave it.
  const std::string other = folder.path() + "/other_000.hdf5";
  writeOtherHdf5(other);
  SnapshotData s;
  std::string error;
  EXPECT_FALSE(readGadgetSnapshot(other, {}, &s, &error));
  EXPECT_EQ(error, other + ": no /Header group: not a snapshot in the GADGET layout");
}

}  // namespace
