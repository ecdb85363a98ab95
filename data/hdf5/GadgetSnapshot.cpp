// The GADGET-layout reader: the header's attributes, then each type's datasets read
// through a hyperslab (every stride-th row) straight into the snapshot value. The
// library's own error printing is off; its reasons end up in the messages returned.
#include "data/hdf5/GadgetSnapshot.h"

#include <hdf5.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr long long kMostRows = INT_MAX;  // the viewer counts particles in an int
const char* const kCoordinates = "Coordinates";

// Closes an HDF5 identifier when it goes out of scope.
class Handle {
 public:
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// The library prints every error it meets to standard error unless told not to; its
// messages are read from its error stack instead.
void silenceLibrary() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

herr_t keepInnermost(unsigned n, const H5E_error2_t* entry, void* data) {
  // The walk starts at the innermost call, whose description is the most specific.
  if (n == 0 && entry->desc != nullptr) *static_cast<std::string*>(data) = entry->desc;
  return 0;
}

// The library's reason for the last failure, as " (reason)", or "" when it gave none.
std::string libraryReason() {
  std::string reason;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &reason);
  H5Eclear2(H5E_DEFAULT);
  return reason.empty() ? "" : " (" + reason + ")";
}

bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Elements of an attribute or dataset's space; -1 when it has none that can be read.
long long elementsOf(hid_t space) {
  if (space < 0) return -1;
  return static_cast<long long>(H5Sget_simple_extent_npoints(space));
}

// Reads a numeric attribute of `count` elements as memType. 0: read, 1: absent, -1: wrong.
int readAttribute(hid_t group, const char* name, hid_t memType, int count, void* values) {
  if (H5Aexists(group, name) <= 0) return 1;
  Handle attribute(H5Aopen(group, name, H5P_DEFAULT), H5Aclose);
  if (!attribute.ok()) return -1;
  Handle space(H5Aget_space(attribute.get()), H5Sclose);
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type.ok() || elementsOf(space.get()) != count) return -1;
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) return -1;
  return H5Aread(attribute.get(), memType, values) < 0 ? -1 : 0;
}

// Bytes of one element of an attribute's stored type; 0 when it cannot be told.
std::size_t storedSize(hid_t group, const char* name) {
  Handle attribute(H5Aopen(group, name, H5P_DEFAULT), H5Aclose);
  if (!attribute.ok()) return 0;
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  return type.ok() ? H5Tget_size(type.get()) : 0;
}

// Reads the header of an open file.
bool readHeader(hid_t file, const std::string& path, GadgetHeader* header, std::string* error) {
  if (H5Lexists(file, "Header", H5P_DEFAULT) <= 0)
    return fail(error, path + ": no /Header group: not a snapshot in the GADGET layout");
  Handle group(H5Gopen2(file, "Header", H5P_DEFAULT), H5Gclose);
  if (!group.ok()) return fail(error, path + ": /Header cannot be opened" + libraryReason());
  const hid_t g = group.get();
  const auto bad = [&](const char* name) {
    return fail(error, path + ": /Header attribute " + name + " cannot be read" + libraryReason());
  };

  // Counts go through signed 64-bit: a negative one is as wrong as a missing one.
  long long counts[kParticleTypes];
  const int thisFile = readAttribute(g, "NumPart_ThisFile", H5T_NATIVE_LLONG, 6, counts);
  if (thisFile == 1)
    return fail(error,
                path + ": /Header has no NumPart_ThisFile: not a snapshot in the GADGET layout");
  if (thisFile < 0) return bad("NumPart_ThisFile");
  for (int t = 0; t < kParticleTypes; ++t) {
    if (counts[t] < 0) return bad("NumPart_ThisFile");
    header->thisFile[t] = counts[t];
  }

  unsigned long long totals[kParticleTypes] = {};
  const int total = readAttribute(g, "NumPart_Total", H5T_NATIVE_ULLONG, 6, totals);
  if (total < 0) return bad("NumPart_Total");
  unsigned long long high[kParticleTypes] = {};
  if (readAttribute(g, "NumPart_Total_HighWord", H5T_NATIVE_ULLONG, 6, high) < 0)
    return bad("NumPart_Total_HighWord");
  // A 64-bit NumPart_Total holds the whole count; a 32-bit one needs the high word.
  const bool wide = total == 0 && storedSize(g, "NumPart_Total") > 4;
  for (int t = 0; t < kParticleTypes; ++t) {
    const unsigned long long value =
        total == 1 ? static_cast<unsigned long long>(counts[t])
                   : (wide ? totals[t] : (totals[t] & 0xffffffffULL) + (high[t] << 32));
    if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) ||
        (high[t] >> 32) != 0)
      return bad("NumPart_Total");
    header->totals[t] = static_cast<long long>(value);
  }

  double masses[kParticleTypes] = {};
  if (readAttribute(g, "MassTable", H5T_NATIVE_DOUBLE, 6, masses) < 0) return bad("MassTable");
  for (int t = 0; t < kParticleTypes; ++t) header->massTable[t] = masses[t];

  int files = 1;
  const int filesRead = readAttribute(g, "NumFilesPerSnapshot", H5T_NATIVE_INT, 1, &files);
  if (filesRead < 0 || files < 1) return bad("NumFilesPerSnapshot");
  header->filesPerSnapshot = files;

  const int timeRead = readAttribute(g, "Time", H5T_NATIVE_DOUBLE, 1, &header->time);
  if (timeRead < 0) return bad("Time");
  header->hasTime = timeRead == 0;
  const int redshiftRead = readAttribute(g, "Redshift", H5T_NATIVE_DOUBLE, 1, &header->redshift);
  if (redshiftRead < 0) return bad("Redshift");
  header->hasRedshift = redshiftRead == 0;
  return true;
}

// Opens a file read-only; the reason when it is no HDF5 file at all is said plainly.
hid_t openFile(const std::string& path, std::string* error) {
  const htri_t isHdf5 = H5Fis_hdf5(path.c_str());
  if (isHdf5 == 0) {
    *error = path + ": not an HDF5 file";
    H5Eclear2(H5E_DEFAULT);
    return -1;
  }
  const hid_t file = isHdf5 > 0 ? H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT) : -1;
  if (file < 0) *error = path + ": cannot be opened" + libraryReason();
  return file;
}

// Where the rows of one type in one file go: the first row of the file to read, how
// many, and the slot of the snapshot value the first one fills.
struct Slab {
  long long first = 0;
  long long count = 0;
  long long slot = 0;
};

// The rows a stride takes from a file whose first row is row `offset` of its type.
Slab slabFor(long long offset, long long rows, long long stride, long long slot) {
  Slab s;
  s.first = (stride - offset % stride) % stride;
  s.count = s.first < rows ? (rows - 1 - s.first) / stride + 1 : 0;
  s.slot = slot;
  return s;
}

// One dataset of a particle group: opened, its rows and values per row checked.
struct Column {
  Handle dataset;
  long long rows = 0;
  int components = 0;
  Column(hid_t group, const char* name)
      : dataset(H5Lexists(group, name, H5P_DEFAULT) > 0 ? H5Dopen2(group, name, H5P_DEFAULT) : -1,
                H5Dclose) {
    if (!dataset.ok()) return;
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    hsize_t dims[2] = {0, 0};
    const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank < 1 || rank > 2) return;
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    if (dims[0] > static_cast<hsize_t>(std::numeric_limits<long long>::max()) ||
        (rank == 2 && (dims[1] < 1 || dims[1] > 64)))
      return;
    rows = static_cast<long long>(dims[0]);
    components = rank == 2 ? static_cast<int>(dims[1]) : 1;
  }
  bool present() const { return dataset.ok() && components > 0; }
};

// Reads `count` rows of a dataset, every step-th from row `first`, into at.
bool readRows(hid_t dataset, hsize_t first, hsize_t step, hsize_t count, hsize_t components,
              hid_t memType, void* at) {
  Handle fileSpace(H5Dget_space(dataset), H5Sclose);
  if (!fileSpace.ok()) return false;
  const hsize_t start[2] = {first, 0};
  const hsize_t steps[2] = {step, 1};
  const hsize_t counts[2] = {count, components};
  const int rank = H5Sget_simple_extent_ndims(fileSpace.get());
  if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, steps, counts, nullptr) < 0)
    return false;
  Handle memSpace(H5Screate_simple(rank, counts, nullptr), H5Sclose);
  return memSpace.ok() &&
         H5Dread(dataset, memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, at) >= 0;
}

// Rows in each chunk of a chunked dataset; 0 for any other layout.
hsize_t chunkRows(hid_t dataset) {
  Handle plist(H5Dget_create_plist(dataset), H5Pclose);
  if (!plist.ok() || H5Pget_layout(plist.get()) != H5D_CHUNKED) return 0;
  hsize_t dims[2] = {0, 0};
  return H5Pget_chunk(plist.get(), 2, dims) >= 1 ? dims[0] : 0;
}

// Reads the slab's rows of a column as memType into out + slab.slot * components.
bool readSlab(const Column& column, const Slab& slab, long long stride, hid_t memType, void* out,
              std::size_t elementBytes) {
  if (slab.count == 0) return true;
  const hid_t dataset = column.dataset.get();
  const hsize_t components = static_cast<hsize_t>(column.components);
  const std::size_t rowBytes = static_cast<std::size_t>(components) * elementBytes;
  char* at = static_cast<char*>(out) + static_cast<std::size_t>(slab.slot) * rowBytes;
  const hsize_t step = static_cast<hsize_t>(stride);
  const hsize_t chunk = stride > 1 ? chunkRows(dataset) : 0;
  if (chunk == 0 || step > chunk)
    return readRows(dataset, static_cast<hsize_t>(slab.first), step,
                    static_cast<hsize_t>(slab.count), components, memType, at);
  // A stride shorter than a chunk touches every chunk, and every chunk is decompressed
  // whole; the library's row-by-row selection then costs more than the decompression, so
  // runs of whole rows go through a small buffer and every stride-th row is kept.
  const hsize_t perBlock = std::max<hsize_t>(1, chunk / step);
  std::vector<char> block(static_cast<std::size_t>((perBlock - 1) * step + 1) * rowBytes);
  for (hsize_t done = 0; done < static_cast<hsize_t>(slab.count);) {
    const hsize_t take = std::min(perBlock, static_cast<hsize_t>(slab.count) - done);
    if (!readRows(dataset, static_cast<hsize_t>(slab.first) + done * step, 1, (take - 1) * step + 1,
                  components, memType, block.data()))
      return false;
    for (hsize_t i = 0; i < take; ++i)
      std::memcpy(at + static_cast<std::size_t>(done + i) * rowBytes,
                  block.data() + static_cast<std::size_t>(i * step) * rowBytes, rowBytes);
    done += take;
  }
  return true;
}

// Where a dataset's bytes lie in its file when it holds `bytes` bytes of memType in one
// place, as written, in a file of the plain layout; false when they do not so lie.
bool rowsInFile(hid_t file, hid_t dataset, hid_t memType, std::uint64_t bytes,
                std::uint64_t* offset) {
  Handle plist(H5Dget_create_plist(dataset), H5Pclose);
  Handle type(H5Dget_type(dataset), H5Tclose);
  Handle filePlist(H5Fget_create_plist(file), H5Pclose);
  H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
  hsize_t userBlock = 1;
  const bool plain =
      plist.ok() && type.ok() && filePlist.ok() && H5Pget_layout(plist.get()) == H5D_CONTIGUOUS &&
      H5Pget_external_count(plist.get()) == 0 && H5Tequal(type.get(), memType) > 0 &&
      H5Dget_space_status(dataset, &status) >= 0 && status == H5D_SPACE_STATUS_ALLOCATED &&
      H5Dget_storage_size(dataset) == bytes && H5Pget_userblock(filePlist.get(), &userBlock) >= 0 &&
      userBlock == 0;
  const haddr_t at = plain ? H5Dget_offset(dataset) : HADDR_UNDEF;
  H5Eclear2(H5E_DEFAULT);
  if (at == HADDR_UNDEF) return false;
  *offset = static_cast<std::uint64_t>(at);
  return true;
}

bool numeric(const Column& column) {
  Handle type(H5Dget_type(column.dataset.get()), H5Tclose);
  if (!type.ok()) return false;
  const H5T_class_t cls = H5Tget_class(type.get());
  return cls == H5T_INTEGER || cls == H5T_FLOAT;
}

herr_t addLinkName(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(name);
  return 0;
}

// Adds to `held` the numeric datasets of an open particle group that hold one row per
// particle (`rows` of them), each name once, the list kept in name order.
void listFields(hid_t group, long long rows, std::vector<FieldShape>* held) {
  std::vector<std::string> names;
  hsize_t at = 0;
  H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &at, addLinkName, &names);
  H5Eclear2(H5E_DEFAULT);
  for (const std::string& name : names) {
    const auto same = [&](const FieldShape& f) { return f.name == name; };
    if (std::any_of(held->begin(), held->end(), same)) continue;
    // A subgroup (EAGLE keeps abundances in one) is no dataset: it does not open as one.
    const Column column(group, name.c_str());
    H5Eclear2(H5E_DEFAULT);
    if (!column.present() || column.rows != rows || !numeric(column)) continue;
    const auto later = [&](const FieldShape& f) { return f.name > name; };
    held->insert(std::find_if(held->begin(), held->end(), later), {name, column.components});
  }
}

// Everything one read needs as it goes from piece to piece.
struct Reader {
  const GadgetReadOptions& options;
  SnapshotData* out;
  std::string* error;
  ArrayPlace place = nullptr;
  std::vector<FileRows>* left = nullptr;
  std::uint32_t piece = 0;  // the file being read, among the pieces
  // Where the value's arrays are written: its own, or placed ones it views.
  float* positions = nullptr;
  float* velocities = nullptr;
  float* masses = nullptr;
  std::uint64_t* ids = nullptr;
  long long stride = 1;
  std::array<long long, kParticleTypes> typeStart{};   // first slot of each type
  std::array<long long, kParticleTypes> rowsBefore{};  // rows of each type in earlier pieces
  std::array<long long, kParticleTypes> filled{};      // slots of each type filled so far
  std::array<bool, kParticleTypes> listed{};           // the type's datasets are in fieldsHeld
};

// Reads one type's datasets of one open file into the value.
bool readType(Reader& r, hid_t file, const std::string& path, const GadgetHeader& header, int t) {
  const long long rows = header.thisFile[t];
  const Slab slab = slabFor(r.rowsBefore[t], rows, r.stride, r.typeStart[t] + r.filled[t]);
  r.rowsBefore[t] += rows;
  if (rows == 0) return true;
  const std::string group = "PartType" + std::to_string(t);
  const std::string where = path + ": /" + group;
  if (H5Lexists(file, group.c_str(), H5P_DEFAULT) <= 0)
    return fail(r.error, where + " is missing (the header counts " + std::to_string(rows) +
                             " particles of type " + std::to_string(t) + ")");
  Handle g(H5Gopen2(file, group.c_str(), H5P_DEFAULT), H5Gclose);
  if (!g.ok()) return fail(r.error, where + " cannot be opened" + libraryReason());

  // A dataset read as a per-particle column must hold one row per particle.
  const auto check = [&](const Column& c, const char* name, int components) {
    if (!c.present() || !numeric(c) || (components > 0 && c.components != components))
      return fail(r.error, where + "/" + name + " is not a dataset of " +
                               (components > 0 ? std::to_string(components) + " " : "") +
                               "numbers a row" + libraryReason());
    if (c.rows != rows)
      return fail(r.error, where + "/" + name + " has " + std::to_string(c.rows) +
                               " rows, the header counts " + std::to_string(rows));
    return true;
  };
  const auto readFailed = [&](const char* name) {
    return fail(r.error, where + "/" + name + " cannot be read" + libraryReason());
  };

  // A column's slab of rows read, or left to the caller when they lie in the file as held.
  const auto take = [&](const Column& c, hid_t memType, std::uint32_t array, void* out,
                        std::size_t elementBytes) {
    const std::uint64_t first = static_cast<std::uint64_t>(slab.slot) * c.components;
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(slab.count) * c.components * elementBytes;
    std::uint64_t offset = 0;
    if (r.left != nullptr && r.stride == 1 && slab.count == rows &&
        rowsInFile(file, c.dataset.get(), memType, bytes, &offset)) {
      r.left->push_back({r.piece, array, offset, bytes, first});
      return true;
    }
    return readSlab(c, slab, r.stride, memType, out, elementBytes);
  };

  const Column coordinates(g.get(), kCoordinates);
  if (!check(coordinates, kCoordinates, 3)) return false;
  if (!take(coordinates, H5T_NATIVE_FLOAT, FileRows::positions, r.positions, sizeof(float)))
    return readFailed(kCoordinates);

  if (r.options.velocities && H5Lexists(g.get(), "Velocities", H5P_DEFAULT) > 0) {
    const Column velocities(g.get(), "Velocities");
    if (!check(velocities, "Velocities", 3)) return false;
    if (!take(velocities, H5T_NATIVE_FLOAT, FileRows::velocities, r.velocities, sizeof(float)))
      return readFailed("Velocities");
  }
  if (r.options.masses) {
    // Masses, or the table's mass for a type whose particles all weigh the same; SWIFT's
    // black holes carry a dynamical mass instead.
    const char* name = H5Lexists(g.get(), "Masses", H5P_DEFAULT) > 0            ? "Masses"
                       : H5Lexists(g.get(), "DynamicalMasses", H5P_DEFAULT) > 0 ? "DynamicalMasses"
                                                                                : nullptr;
    if (name != nullptr) {
      const Column masses(g.get(), name);
      if (!check(masses, name, 1)) return false;
      if (!take(masses, H5T_NATIVE_FLOAT, FileRows::masses, r.masses, sizeof(float)))
        return readFailed(name);
    } else if (header.massTable[t] != 0.0) {
      for (long long i = 0; i < slab.count; ++i)
        r.masses[static_cast<std::size_t>(slab.slot + i)] = static_cast<float>(header.massTable[t]);
    }
  }
  if (r.options.ids && H5Lexists(g.get(), "ParticleIDs", H5P_DEFAULT) > 0) {
    const Column ids(g.get(), "ParticleIDs");
    if (!check(ids, "ParticleIDs", 1)) return false;
    if (!take(ids, H5T_NATIVE_UINT64, FileRows::ids, r.ids, sizeof(std::uint64_t)))
      return readFailed("ParticleIDs");
  }
  // Named quantities are optional per type: a type without one keeps NaN there. The first
  // type that has one sets its values per particle.
  for (ParticleField& field : r.out->fields) {
    if (H5Lexists(g.get(), field.name.c_str(), H5P_DEFAULT) <= 0) continue;
    const Column column(g.get(), field.name.c_str());
    if (!check(column, field.name.c_str(), 0)) return false;
    if (field.values.empty()) {
      field.components = column.components;
      const std::size_t slots = r.out->types.size() * static_cast<std::size_t>(field.components);
      field.values.assign(slots, std::numeric_limits<float>::quiet_NaN());
    }
    if (column.components != field.components)
      return fail(r.error, where + "/" + field.name + " has " + std::to_string(column.components) +
                               " values a row, where an " + "earlier type has " +
                               std::to_string(field.components));
    if (!readSlab(column, slab, r.stride, H5T_NATIVE_FLOAT, field.values.data(), sizeof(float)))
      return readFailed(field.name.c_str());
  }
  // The pieces of a snapshot hold the same datasets: one look a type is enough (a
  // snapshot may come in hundreds of pieces).
  if (!r.listed[t]) listFields(g.get(), rows, &r.out->fieldsHeld);
  r.listed[t] = true;
  r.filled[t] += slab.count;
  return true;
}

// Whether a type's group in an open file holds the coordinates its header counts.
bool checkCoordinates(hid_t file, const std::string& path, long long rows, int t,
                      std::string* error) {
  if (rows == 0) return true;
  const std::string group = "PartType" + std::to_string(t);
  const std::string where = path + ": /" + group;
  if (H5Lexists(file, group.c_str(), H5P_DEFAULT) <= 0)
    return fail(error, where + " is missing (the header counts " + std::to_string(rows) +
                           " particles of type " + std::to_string(t) + ")");
  Handle g(H5Gopen2(file, group.c_str(), H5P_DEFAULT), H5Gclose);
  if (!g.ok()) return fail(error, where + " cannot be opened" + libraryReason());
  const Column coordinates(g.get(), kCoordinates);
  if (!coordinates.present() || coordinates.components != 3)
    return fail(error,
                where + "/Coordinates is not a dataset of 3 numbers a row" + libraryReason());
  if (coordinates.rows != rows)
    return fail(error, where + "/Coordinates has " + std::to_string(coordinates.rows) +
                           " rows, the header counts " + std::to_string(rows));
  return true;
}

// An array of n elements, each `fill`, where place gives room (the value then views it)
// or of the value's own; where to write its elements.
// Placed positions are not filled: every particle's are read, and pages left untouched
// here are not mapped into this process at all.
template <typename T>
T* makeArray(ArrayPlace place, PagedArray<T>* array, std::size_t n, T fill, bool read = false) {
  if (void* room = place != nullptr && n > 0 ? place(n * sizeof(T)) : nullptr) {
    T* first = static_cast<T*>(room);
    if (!read) std::fill_n(first, n, fill);
    *array = PagedArray<T>::view(first, n, nullptr);
    return first;
  }
  array->assign(n, fill);
  return array->data();
}

// Sizes the value for the chosen types' totals under the stride.
bool sizeValue(Reader& r, const GadgetHeader& header, const std::string& path) {
  long long slots = 0;
  for (int t = 0; t < kParticleTypes; ++t) {
    r.out->typeTotals[t] = header.totals[t];
    if (!r.options.types[t]) continue;
    r.typeStart[t] = slots;
    r.out->typeCounts[t] = (header.totals[t] + r.stride - 1) / r.stride;
    slots += r.out->typeCounts[t];
  }
  if (slots > kMostRows)
    return fail(r.error, path + ": " + std::to_string(slots) +
                             " particles, more than the viewer holds at once: "
                             "--max-particles reads a part of them");
  const std::size_t n = static_cast<std::size_t>(slots);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  try {
    r.positions = makeArray(r.place, &r.out->positions, 3 * n, 0.0f, true);
    if (r.options.velocities) r.velocities = makeArray(r.place, &r.out->velocities, 3 * n, nan);
    if (r.options.masses) r.masses = makeArray(r.place, &r.out->masses, n, nan);
    if (r.options.ids) r.ids = makeArray(r.place, &r.out->ids, n, kNoParticleId);
    std::uint8_t* types = makeArray(r.place, &r.out->types, n, std::uint8_t{0});
    for (int t = 0; t < kParticleTypes; ++t)
      std::fill_n(types + r.typeStart[t], r.out->typeCounts[t], static_cast<std::uint8_t>(t));
  } catch (const std::bad_alloc&) {
    return fail(r.error, path + ": " + std::to_string(slots) + " particles do not fit in memory");
  }
  for (const std::string& name : r.options.fields) r.out->fields.push_back({name, 1, {}});
  return true;
}

// The part of a piece's name before ".<k>.<extension>", and that extension; false when
// the name is not one of a piece.
bool splitPieceName(const std::string& path, std::string* base, std::string* extension) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::size_t digits = dot;
  while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
  if (digits == dot || digits == 0 || path[digits - 1] != '.') return false;
  if (slash != std::string::npos && digits - 1 <= slash) return false;
  *base = path.substr(0, digits - 1);
  *extension = path.substr(dot);
  return true;
}

}  // namespace

bool readGadgetHeaderInProcess(const std::string& path, GadgetHeader* header, std::string* error) {
  silenceLibrary();
  *header = GadgetHeader();
  Handle file(openFile(path, error), H5Fclose);
  return file.ok() && readHeader(file.get(), path, header, error);
}

void prepareGadgetReads() {
  H5open();
  silenceLibrary();
  // The library takes a buffer of a chunk's size for every chunk it decompresses, and
  // frees it. A young process gives each such buffer fresh pages from the system; kept in
  // the heap instead, the pages of one chunk serve the next.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

long long gadgetStride(const std::array<long long, kParticleTypes>& totals,
                       const std::array<bool, kParticleTypes>& types, long long maxParticles) {
  long long all = 0;
  for (int t = 0; t < kParticleTypes; ++t)
    if (types[t]) all += totals[t];
  if (maxParticles <= 0 || all <= maxParticles) return 1;
  return (all + maxParticles - 1) / maxParticles;
}

std::vector<std::string> gadgetSnapshotPieces(const std::string& path, int filesPerSnapshot) {
  std::string base, extension;
  if (filesPerSnapshot <= 1 || !splitPieceName(path, &base, &extension)) return {path};
  std::vector<std::string> pieces;
  for (int k = 0; k < filesPerSnapshot; ++k)
    pieces.push_back(base + "." + std::to_string(k) + extension);
  return pieces;
}

bool readGadgetSnapshotInProcess(const std::string& path, const GadgetReadOptions& options,
                                 SnapshotData* out, std::string* error, ArrayPlace place,
                                 std::vector<FileRows>* left) {
  silenceLibrary();
  *out = SnapshotData();
  if (left != nullptr) left->clear();
  Reader r{options, out, error, place, left};
  // First every piece's header, checked against the others' and against its own
  // coordinates: the value is sized only for particles that the files do hold.
  std::vector<std::string> pieces = {path};
  std::vector<GadgetHeader> headers;
  std::array<long long, kParticleTypes> seen{};
  bool ok = true;
  for (std::size_t k = 0; ok && k < pieces.size(); ++k) {
    Handle file(openFile(pieces[k], error), H5Fclose);
    GadgetHeader header;
    ok = file.ok() && readHeader(file.get(), pieces[k], &header, error);
    if (!ok) break;
    if (k == 0) {
      pieces = gadgetSnapshotPieces(path, header.filesPerSnapshot);
      // A file read alone is the whole snapshot, whatever its header says of others.
      if (pieces.size() == 1) header.totals = header.thisFile;
    } else {
      header.totals = headers[0].totals;
    }
    for (int t = 0; ok && t < kParticleTypes; ++t) {
      seen[t] += header.thisFile[t];
      if (seen[t] > header.totals[t])
        ok = fail(error, pieces[k] + ": more particles of type " + std::to_string(t) +
                             " than the snapshot's NumPart_Total of " +
                             std::to_string(header.totals[t]));
      else if (options.types[t])
        ok = checkCoordinates(file.get(), pieces[k], header.thisFile[t], t, error);
    }
    headers.push_back(header);
  }
  for (int t = 0; ok && t < kParticleTypes; ++t)
    if (seen[t] != headers[0].totals[t])
      ok = fail(error, path + ": its files hold " + std::to_string(seen[t]) +
                           " particles of type " + std::to_string(t) + ", NumPart_Total says " +
                           std::to_string(headers[0].totals[t]));
  if (ok) {
    const GadgetHeader& first = headers[0];
    r.stride = options.stride > 0 ? options.stride
                                  : gadgetStride(first.totals, options.types, options.maxParticles);
    out->stride = r.stride;
    out->time = first.time;
    out->redshift = first.redshift;
    out->hasTime = first.hasTime;
    out->hasRedshift = first.hasRedshift;
    ok = sizeValue(r, first, path);
  }
  for (std::size_t k = 0; ok && k < pieces.size(); ++k) {
    Handle file(openFile(pieces[k], error), H5Fclose);
    ok = file.ok();
    r.piece = static_cast<std::uint32_t>(k);
    for (int t = 0; ok && t < kParticleTypes; ++t)
      if (options.types[t]) ok = readType(r, file.get(), pieces[k], headers[k], t);
  }
  if (!ok) *out = SnapshotData();
  if (!ok && left != nullptr) left->clear();
  return ok;
}
