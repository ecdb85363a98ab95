// The GADGET-layout reads as the viewer makes them: each in a child process that runs the
// in-process reader and hands back the outcome, the message and the value as one block.
// The value's arrays are read straight into pages this process maps, and used here in place.
// libhdf5 1.10 overflows its own buffers on some damaged files; here that ends a child.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "data/ChildRun.h"
#include "data/SnapshotBlock.h"
#include "data/SnapshotCache.h"
#include "data/hdf5/GadgetSnapshot.h"

namespace {

constexpr double kLeastSeconds = 5.0;  // a small file read in a child takes milliseconds
// The slowest a read gets through a file: a stride over gzip chunks decompresses every
// chunk, on a slow, loaded machine.
constexpr double kSlowestBytesPerSecond = 10e6;

// The files a read of path opens as far as they exist: the file, and when it is a first
// piece the pieces numbered on from it, <base>.1<extension> and so on.
std::vector<std::string> filesOf(const std::string& path) {
  std::vector<std::string> files = {path};
  const std::vector<std::string> firstTwo = gadgetSnapshotPieces(path, 2);
  if (firstTwo.size() < 2) return files;
  const std::string& second = firstTwo[1];
  const std::size_t mark = second.rfind(".1");
  const std::string base = second.substr(0, mark + 1), extension = second.substr(mark + 2);
  struct stat info;
  for (int k = 1; stat((base + std::to_string(k) + extension).c_str(), &info) == 0; ++k)
    files.push_back(base + std::to_string(k) + extension);
  return files;
}

// The identity of each file a read of path opens; a missing one has the empty identity.
std::vector<FileIdentity> identitiesOf(const std::string& path) {
  std::vector<FileIdentity> identities;
  for (const std::string& file : filesOf(path)) {
    struct stat info;
    identities.push_back(stat(file.c_str(), &info) == 0 ? fileIdentityOf(info) : FileIdentity());
  }
  return identities;
}

// The last read stopped for its time. A file on which the library loops would otherwise
// cost the whole time limit on every frame that shows it; it is read again once one of
// its files changes.
struct Stopped {
  std::string path;
  std::vector<FileIdentity> files;
  std::string message;
};
Stopped stopped;

// The options as a request crosses to the child.
static_assert(sizeof(GadgetReadOptions) == 56,
              "GadgetReadOptions changed: carry every new part in carryOptions");
template <typename Io, typename Options>
void carryOptions(Io& io, Options& o) {
  carry(io, o.types);
  carry(io, o.maxParticles);
  carry(io, o.stride);
  carry(io, o.velocities);
  carry(io, o.masses);
  carry(io, o.ids);
  carry(io, o.fields);
}

// The child's side of a read: the outcome, then the message, then the value when there
// is one, and the rows it left. read(value, message, left) is the read in the child's
// own process.
template <typename Value, typename Read>
bool answer(int fd, const Read& read) {
  Value value;
  std::string message;
  std::vector<FileRows> left;
  const bool ok = read(&value, &message, &left);
  // Arrays the read placed in the shared pages cross as their place there.
  BlockWriter w(fd, childPlacedPages());
  carry(w, ok);
  carry(w, message);
  if (ok) carry(w, value);
  if (ok) carry(w, left);
  return w.ok();
}

bool headerWork(BlockReader& request, int fd) {
  std::string path;
  carry(request, path);
  return request.atEnd() &&
         answer<GadgetHeader>(fd, [&](GadgetHeader* h, std::string* message, void*) {
           return readGadgetHeaderInProcess(path, h, message);
         });
}

bool snapshotWork(BlockReader& request, int fd) {
  std::string path;
  GadgetReadOptions options;
  carry(request, path);
  carryOptions(request, options);
  // Rows that lie in the file as the viewer holds them are left for it to copy: mapped
  // into this short-lived process they would cost more than the copy.
  return request.atEnd() && answer<SnapshotData>(fd, [&](SnapshotData* s, std::string* message,
                                                         std::vector<FileRows>* left) {
           return readGadgetSnapshotInProcess(path, options, s, message, placeInChild, left);
         });
}

// The elements of the array that rows fill, as bytes, and the size of one; null for no
// such array.
unsigned char* arrayBytes(SnapshotData* s, std::uint32_t array, std::size_t* bytes,
                          std::size_t* elementBytes) {
  PagedArray<float>* floats[] = {&s->positions, &s->velocities, &s->masses};
  if (array < 3) {
    *elementBytes = sizeof(float);
    *bytes = floats[array]->size() * sizeof(float);
    return reinterpret_cast<unsigned char*>(floats[array]->data());
  }
  if (array != FileRows::ids) return nullptr;
  *elementBytes = sizeof(std::uint64_t);
  *bytes = s->ids.size() * sizeof(std::uint64_t);
  return reinterpret_cast<unsigned char*>(s->ids.data());
}

// Copies the rows the child left from the files into the value's arrays. Plain reads of
// bytes: the library is not called here. False with a message when a file no longer
// holds them (it was cut since the child read it) or the list is not one of the value.
bool copyLeftRows(const std::string& path, const std::vector<FileRows>& left, SnapshotData* s,
                  std::string* error) {
  if (left.empty()) return true;
  const std::vector<std::string> files = filesOf(path);
  std::vector<int> fds(files.size(), -1);
  bool ok = true;
  for (const FileRows& rows : left) {
    std::size_t room = 0, elementBytes = 1;
    unsigned char* into = arrayBytes(s, rows.array, &room, &elementBytes);
    if (into == nullptr || rows.piece >= files.size() || rows.bytes % elementBytes != 0 ||
        rows.first > room / elementBytes || rows.bytes > room - rows.first * elementBytes) {
      *error = path + ": cannot be read: the HDF5 reader gave back a malformed result";
      ok = false;
      break;
    }
    int& fd = fds[rows.piece];
    if (fd < 0) fd = ::open(files[rows.piece].c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char* at = into + rows.first * elementBytes;
    std::uint64_t done = 0;
    while (fd >= 0 && done < rows.bytes) {
      const ssize_t got = pread(fd, at + done, static_cast<std::size_t>(rows.bytes - done),
                                static_cast<off_t>(rows.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
    }
    if (done != rows.bytes) {
      *error = files[rows.piece] + ": cannot be read: it ends before the particles it holds";
      ok = false;
      break;
    }
  }
  for (const int fd : fds)
    if (fd >= 0) close(fd);
  return ok;
}

// Runs a read in a child and takes its answer; the rows it left, when it may leave some.
template <typename Value>
bool readInChild(const std::string& path, ChildWork work, const std::string& request, Value* out,
                 std::string* error, std::vector<FileRows>* left = nullptr) {
  if (!stopped.path.empty() && stopped.path == path && stopped.files == identitiesOf(path)) {
    *out = Value();
    *error = stopped.message;
    return false;
  }
  ChildBlock block;
  std::string failure;
  bool stoppedForTime = false;
  const std::vector<FileIdentity> before = identitiesOf(path);
  const bool ran =
      runInChild(work, request, gadgetReadSeconds(path), &block, &failure, &stoppedForTime);
  *out = Value();
  if (!ran) {
    *error = path + ": cannot be read: the HDF5 reader " + failure;
    if (stoppedForTime) stopped = {path, before, *error};
    return false;
  }
  if (stopped.path == path) stopped = Stopped();
  BlockReader r(block.data(), block.size(), block.pages());
  bool ok = false;
  carry(r, ok);
  carry(r, *error);
  if (ok) carry(r, *out);
  std::vector<FileRows> rows;
  if (ok) carry(r, rows);
  if (left != nullptr) *left = std::move(rows);
  if (!r.atEnd()) {
    *out = Value();
    *error = path + ": cannot be read: the HDF5 reader gave back a malformed result";
    return false;
  }
  return ok;
}

}  // namespace

void startGadgetReader() { startChildServer(prepareGadgetReads); }

double gadgetReadSeconds(const std::string& path) {
  long long bytes = 0;
  for (const std::string& file : filesOf(path)) {
    struct stat info;
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += info.st_size;
  }
  return kLeastSeconds + static_cast<double>(bytes) / kSlowestBytesPerSecond;
}

bool readGadgetHeader(const std::string& path, GadgetHeader* header, std::string* error) {
  std::string request;
  BlockWriter w(&request);
  carry(w, path);
  return readInChild(path, headerWork, request, header, error);
}

bool readGadgetSnapshot(const std::string& path, const GadgetReadOptions& options,
                        SnapshotData* out, std::string* error) {
  std::string request;
  BlockWriter w(&request);
  carry(w, path);
  carryOptions(w, options);
  std::vector<FileRows> left;
  if (!readInChild(path, snapshotWork, request, out, error, &left)) return false;
  if (copyLeftRows(path, left, out, error)) return true;
  *out = SnapshotData();
  return false;
}
