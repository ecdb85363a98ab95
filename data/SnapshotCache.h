// The last snapshot read, kept with its file's identity: a frame that shows the same,
// unchanged file takes the kept positions instead of parsing it again.
#pragma once

#include <cstdint>
#include <string>

#include "data/Census.h"

// What tells one state of a file from another: a rewrite, a truncation or a file put in
// its place changes at least one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t bytes = 0;
  std::int64_t modifiedNs = 0;  // modification time, ns since the epoch
  std::int64_t changedNs = 0;   // status change time, ns since the epoch
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && bytes == o.bytes &&
           modifiedNs == o.modifiedNs && changedNs == o.changedNs;
  }
};

struct stat;
// The identity of a file from its status.
FileIdentity fileIdentityOf(const struct stat& st);
// The wall clock, ns since the epoch, as readIsSettled takes it.
std::int64_t wallClockNs();

// Whether what was read at readNs (wall clock, ns) may stand for a file while its
// identity stays the same: only if the file was last modified, and its status last
// changed, at least a second before. A write within that second may leave the same
// time stamps (file-system clocks are coarse), so such a file is always read again.
bool readIsSettled(const FileIdentity& identity, std::int64_t readNs);

struct SnapshotData;

// The positions of a snapshot.
struct KeptSnapshot {
  const float* positions;   // rows records of x, y, z
  int rows;                 // rows the file supplied (0 when it can't be opened)
  std::uint64_t readCount;  // parses so far: a new value means new positions
  std::string message;      // the open or row error, as a fresh read gives it; may be empty
  bool prefetched = false;  // read in the background by prefetchSnapshot
  std::string skipped = std::string();  // with a layout: its skipped header lines, said; or ""
  // The rows' smoothing lengths, worked out beside the read ahead for supportsK
  // neighbours (smoothingLengths); null when no read ahead brought them.
  const float* supports = nullptr;
  int supportsK = 0;
  // With them, the rows' velocities and masses as readSnapshotColumns gives them, and the
  // rows it read (-1 when it could not); null when no read ahead brought them.
  const SnapshotData* columns = nullptr;
  int columnRows = 0;
  // The census of the rows, taken as they were read, when one was asked for with them,
  // and what it was taken for.
  bool counted = false;
  CensusQuery countedFor = CensusQuery();
  Census census = Census();
};

struct TableLayout;

// The snapshot file at path for `particles` particles, as readSnapshot gives it: kept
// from an earlier call when the file is unchanged since a settled read of it, read
// afresh otherwise. The positions stay valid until the next call.
// With a layout the file is read as people write files (data/TableRows.h); the layout must
// stay as it is for the rest of the run. With a census query, a read takes that census
// of the rows as it reads them.
KeptSnapshot readKeptSnapshot(const char* path, int particles, const TableLayout* layout = nullptr,
                              const CensusQuery* census = nullptr);

// Starts reading the snapshot file at path for `particles` particles on the worker pool
// and returns at once, for a later readKeptSnapshot of the same file: that call takes the
// read (finishing it with the pool) when the file's identity is still the one it had just
// before the read and the read was settled, under the rule of the kept snapshot, and
// reads the file afresh otherwise. Its messages are only returned, by that call. One read
// at a time: a request while one runs is dropped, as is one for the file already read,
// and one while the pool runs another job. With neighbours above 0 the rows' smoothing
// lengths for that many neighbours, and their velocities and masses, are worked out after
// the read, in the background too, and come with the positions: what the density picture
// takes from a snapshot. With a census query, the read takes that census too. Called on
// the same thread as readKeptSnapshot.
void prefetchSnapshot(const char* path, int particles, const TableLayout* layout = nullptr,
                      int neighbours = 0, const CensusQuery* census = nullptr);

// For benchmarks: false makes prefetchSnapshot do nothing, so that every load reads its
// file on the frame's own thread, for comparison with the read ahead (true, the default).
void usePrefetch(bool on);

// Drops the kept positions and any read in the background: the next load reads its file.
void forgetKeptSnapshot();
