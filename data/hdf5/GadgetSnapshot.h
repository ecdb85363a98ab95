// Reads one snapshot in the GADGET HDF5 layout (/Header, /PartType0 .. /PartType5) through
// libhdf5's C API, a snapshot split over several files included, into a SnapshotData.
// Nothing is printed: a file that cannot be read gives a message as a value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/SnapshotData.h"

struct GadgetReadOptions {
  std::array<bool, kParticleTypes> types{true, true, true, true, true, true};  // types read
  long long maxParticles = 0;  // 0: every particle; otherwise about this many in all
  long long stride = 0;        // > 0: read every stride-th particle, whatever maxParticles says
  bool velocities = true;
  bool masses = true;
  bool ids = true;
  std::vector<std::string> fields;  // per-particle quantities to read by dataset name
};

// What a snapshot's header says, as far as the reader uses it.
struct GadgetHeader {
  std::array<long long, kParticleTypes> thisFile{};  // NumPart_ThisFile
  std::array<long long, kParticleTypes> totals{};    // NumPart_Total with its high word
  std::array<double, kParticleTypes> massTable{};
  int filesPerSnapshot = 1;
  double time = 0.0, redshift = 0.0;
  bool hasTime = false, hasRedshift = false;
};

// Starts the process that forks the reading children (see startChildServer), with the
// library set up in it once instead of in every child. Call it while this process is
// small and has no other thread.
void startGadgetReader();

// Reads the header of one file; false with a message naming the path when it cannot.
// The library runs in a child process (see readGadgetSnapshot).
bool readGadgetHeader(const std::string& path, GadgetHeader* header, std::string* error);

// The stride that keeps the chosen types' particles within maxParticles (1 when they fit
// or maxParticles is 0): one stride for every type, so each keeps its share.
long long gadgetStride(const std::array<long long, kParticleTypes>& totals,
                       const std::array<bool, kParticleTypes>& types, long long maxParticles);

// Reads the snapshot whose file, or first piece (<name>.0.hdf5), is at path. False with a
// message naming the file when it cannot be read whole; *out is then left empty.
// libhdf5 runs in a child process: the library itself can crash or hang on a damaged
// file, and then the child's end is the message. This process never calls the library.
bool readGadgetSnapshot(const std::string& path, const GadgetReadOptions& options,
                        SnapshotData* out, std::string* error);

// Where a read makes the value's big arrays: room for `bytes` bytes, aligned to 64, or
// null for arrays of the value's own.
using ArrayPlace = void* (*)(std::size_t bytes);

// Rows of a dataset that lie in a file just as the value's array holds them: stored whole
// and unfiltered in one place, in the array's own number type, and every row read. A read
// given a list for them leaves them to its caller, which copies them from the file.
struct FileRows {
  std::uint32_t piece = 0;   // the file: its index among the snapshot's pieces
  std::uint32_t array = 0;   // FileRows::positions ...
  std::uint64_t offset = 0;  // bytes from the file's start
  std::uint64_t bytes = 0;
  std::uint64_t first = 0;  // the first element of the array they fill
  enum : std::uint32_t { positions, velocities, masses, ids };
};

// The same two reads in this process, as the child runs them: for the child, for the
// fuzzer of the reader's own checks and for the benchmark. Never on a file from outside.
// Given place, the positions, velocities, masses, IDs and types are read into the room it
// gives (the child's shared pages) and the value views them; given left, rows that lie in
// a file as they are held are listed there instead of read.
bool readGadgetHeaderInProcess(const std::string& path, GadgetHeader* header, std::string* error);
// Sets a process up for reads (no file is opened): the library initialized, and large
// buffers kept in the heap from one to the next. For the process that forks the readers.
void prepareGadgetReads();
bool readGadgetSnapshotInProcess(const std::string& path, const GadgetReadOptions& options,
                                 SnapshotData* out, std::string* error, ArrayPlace place = nullptr,
                                 std::vector<FileRows>* left = nullptr);

// How long a read of the snapshot at path may take before its child is stopped: a few
// seconds, and more for big files (the bytes of the file and of its pieces), so that
// only a read that has stopped getting anywhere is stopped.
double gadgetReadSeconds(const std::string& path);

// The files of the snapshot whose file or first piece is at path, as many as its
// header's NumFilesPerSnapshot (one for a file not named as a piece).
std::vector<std::string> gadgetSnapshotPieces(const std::string& path, int filesPerSnapshot);
