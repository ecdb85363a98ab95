// The GADGET-layout reader on files written through libhdf5 by the tests' own writer:
// every particle's values, in every storage variant, the stride, the header's counts and
// the messages for files that are not snapshots or not whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <hdf5.h>

#include "data/hdf5/GadgetCache.h"
#include "data/hdf5/GadgetSnapshot.h"
#include "support/GadgetWriter.h"
#include "support/TempFolder.h"

namespace {

class GadgetFolder : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with an empty root_.
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    root_ = folder_.path();
  }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  TempFolder folder_{"gadget"};
  std::string root_;
};

// Reads a file and fails the test with the reader's message when it cannot.
SnapshotData readOrFail(const std::string& path, const GadgetReadOptions& options = {}) {
  // The check is an EXPECT because ASSERT needs a function that returns nothing. After a failed
  // read the test goes on with whatever the snapshot holds.
  SnapshotData snapshot;
  std::string error;
  EXPECT_TRUE(readGadgetSnapshot(path, options, &snapshot, &error)) << error;
  return snapshot;
}

// The counterpart for files that must be refused: besides returning the message, it checks that a
// failed read leaves no rows or positions behind.
std::string readError(const std::string& path, const GadgetReadOptions& options = {}) {
  SnapshotData snapshot;
  std::string error;
  EXPECT_FALSE(readGadgetSnapshot(path, options, &snapshot, &error));
  EXPECT_EQ(snapshot.rows(), 0);
  EXPECT_TRUE(snapshot.positions.empty());
  return error;
}

// Every particle of `snapshot` holds what the writer wrote for (type, index * stride).
void expectWritten(const SnapshotData& s, const GadgetFileShape& shape, long long stride = 1) {
  // Rows lie type after type, and within a type by rising particle index. The row counter
  // therefore runs on across types while i starts again at 0 for each. An ASSERT that fails in
  // here leaves only this helper, not the calling test.
  long long row = 0;
  for (int t = 0; t < kParticleTypes; ++t) {
    // Rounded up, because particle 0 of a type is taken whatever the stride: with a stride of 8,
    // 700 particles give 88 rows and 3 give 1.
    const long long expected = (shape.counts[t] + stride - 1) / stride;
    ASSERT_EQ(s.typeCounts[t], expected) << "type " << t;
    EXPECT_EQ(s.typeTotals[t], shape.counts[t]) << "type " << t;
    for (long long i = 0; i < expected; ++i, ++row) {
      const std::size_t r = static_cast<std::size_t>(row);
      const long long index = i * stride;
      ASSERT_EQ(s.types[r], t);
      const auto p = gadgetTestPosition(shape.snapshot, t, index);
      const auto v = gadgetTestVelocity(t, index);
      for (int c = 0; c < 3; ++c) {
        // Exact equality is meant. The expected double is rounded to float once, which gives the
        // same value whether the file stored floats or doubles.
        ASSERT_EQ(s.positions[3 * r + c], static_cast<float>(p[c])) << "type " << t << " " << index;
        ASSERT_EQ(s.velocities[3 * r + c], static_cast<float>(v[c]))
            << "type " << t << " " << index;
      }
      // A nonzero entry in the mass table holds for the whole type; zero means that each particle
      // has a mass of its own.
      const double mass = shape.massTable[t] != 0.0 ? shape.massTable[t] : gadgetTestMass(t, index);
      ASSERT_EQ(s.masses[r], static_cast<float>(mass)) << "type " << t << " " << index;
      const std::uint64_t id = gadgetTestId(t, index);
      // Files with narrow ids keep only the low 32 bits, so the expected id is cut the same way.
      ASSERT_EQ(s.ids[r], shape.wideIds ? id : (id & 0xffffffffULL));
    }
  }
  EXPECT_EQ(s.rows(), row);
  EXPECT_EQ(s.positions.size(), 3 * static_cast<std::size_t>(row));
  EXPECT_EQ(s.stride, stride);
  EXPECT_TRUE(s.hasTime);
  EXPECT_DOUBLE_EQ(s.time, gadgetTestTime(shape.snapshot));
  EXPECT_EQ(s.hasRedshift, shape.redshift);
  if (shape.redshift) {
    EXPECT_DOUBLE_EQ(s.redshift, gadgetTestRedshift(shape.snapshot));
  }
}

// How the snapshot is stored; the values read must not depend on it.
struct Storage {
  // The name becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int files;
  bool doubles, gzip, wideIds, wideTotals;
  // The default lets the little-endian rows of the table leave this value out.
  bool bigEndian = false;
};
const Storage kStorages[] = {
    {"float", 1, false, false, true, false},
    {"double", 1, true, false, true, false},
    {"gzip", 1, false, true, true, false},
    {"four_files", 4, false, false, true, false},
    {"four_gzip_doubles", 4, true, true, true, true},
    {"narrow_ids", 1, false, false, false, false},
    {"wide_totals", 1, false, false, true, true},
    {"big_endian", 1, false, false, true, false, true},
    {"big_endian_doubles", 2, true, false, false, false, true},
};

// The parameter comes through WithParamInterface because GadgetFolder is already a Test;
// TestWithParam would bring in a second Test base.
class GadgetStorage : public GadgetFolder, public ::testing::WithParamInterface<Storage> {};

// The particles every storage variant is tried with: 2236 in all. Types 2 and 3 are empty, so the
// reader has to step over a gap between types that have particles.
GadgetFileShape mixedTypes(const Storage& storage) {
  GadgetFileShape shape;
  shape.counts = {700, 1200, 0, 0, 333, 3};  // gas, dark matter, stars, black holes
  shape.snapshot = 2;
  shape.files = storage.files;
  shape.doubles = storage.doubles;
  shape.gzip = storage.gzip;
  shape.wideIds = storage.wideIds;
  shape.wideTotals = storage.wideTotals;
  shape.bigEndian = storage.bigEndian;
  shape.massTable[1] = 0.75;  // dark matter's masses from the table: no Masses dataset
  return shape;
}

TEST_P(GadgetStorage, EveryParticleOfEveryTypeReadsAsWritten) {
  const GadgetFileShape shape = mixedTypes(GetParam());
  const std::string file = writeGadgetSnapshot(path("snap_002"), shape);
  GadgetReadOptions options;
  // One name that gas alone has and one that no type has; asking for the second must not make the
  // read fail.
  options.fields = {"Density", "SmoothingLength", "NoSuchQuantity"};
  const SnapshotData s = readOrFail(file, options);
  expectWritten(s, shape);

  // Density is a gas quantity: the other types hold NaN there; a quantity no type has
  // stays empty.
  const ParticleField* density = s.field("Density");
  ASSERT_NE(density, nullptr);
  ASSERT_EQ(density->values.size(), static_cast<std::size_t>(s.rows()));
  // Gas is type 0 and comes first, so for rows 0 to 699 the row number is also the particle's
  // index.
  for (long long i = 0; i < s.rows(); ++i) {
    const float value = density->values[static_cast<std::size_t>(i)];
    if (i < shape.counts[0]) {
      ASSERT_EQ(value, static_cast<float>(gadgetTestDensity(i)));
    } else {
      ASSERT_TRUE(std::isnan(value)) << i;
    }
  }
  // A quantity that was asked for but not found has an entry without values, while one never asked
  // for, such as Temperature, has no entry at all. Callers can tell the two apart.
  ASSERT_NE(s.field("NoSuchQuantity"), nullptr);
  EXPECT_TRUE(s.field("NoSuchQuantity")->values.empty());
  EXPECT_EQ(s.field("Temperature"), nullptr);
}

TEST_P(GadgetStorage, AStrideTakesTheSameParticlesHoweverTheyAreStored) {
  const GadgetFileShape shape = mixedTypes(GetParam());
  const std::string file = writeGadgetSnapshot(path("snap_002"), shape);
  GadgetReadOptions options;
  // 2236 / 300 is 7.45, rounded up to 8. The types then give 88, 150, 42 and 1 rows, 281 together.
  options.maxParticles = 300;  // 2236 particles: every 8th
  const SnapshotData s = readOrFail(file, options);
  expectWritten(s, shape, 8);
  // Each type keeps its share, the three black holes their first.
  EXPECT_EQ(s.typeCounts[5], 1);
  // Rounding up happens per type, so each type can add up to one row beyond its exact share. The
  // limit may therefore be passed by as many rows as there are types, but no more.
  EXPECT_LE(s.rows(), 300 + kParticleTypes);
}

// Gas and stars carry datasets of their own: a vector, a quantity two types share and
// one of stars alone.
GadgetFileShape withFields(const Storage& storage) {
  GadgetFileShape shape = mixedTypes(storage);
  // Type, index and component all enter the value, so a row taken from the wrong place shows. Gas
  // particle 8 has 8.5 in component 2, star 8 has 408. Quarters are exact in a float, so storage
  // as float loses nothing.
  const auto value = [](int type, long long index, int component) {
    return 100.0 * type + static_cast<double>(index) + 0.25 * component;
  };
  shape.fields = {{"MagneticField", {0}, 3, value},
                  {"Metallicity", {0, 4}, 1, value},
                  {"StellarFormationTime", {4}, 1, value}};
  return shape;
}

TEST_P(GadgetStorage, EveryPerParticleDatasetOfTheTypesReadIsListed) {
  const GadgetFileShape shape = withFields(GetParam());
  const std::string file = writeGadgetSnapshot(path("snap_002"), shape);
  // No fields are asked for here: fieldsHeld tells what the file offers for the chosen types,
  // whether or not it was read. A dataset that several types or pieces hold must appear once.
  const auto listed = [&](std::array<bool, kParticleTypes> types) {
    GadgetReadOptions options;
    options.types = types;
    std::string names;
    for (const FieldShape& f : readOrFail(file, options).fieldsHeld)
      names += f.name + "/" + std::to_string(f.components) + " ";
    return names;
  };
  // Name order; dark matter's masses are the table's, so it has no Masses of its own.
  EXPECT_EQ(listed({true, true, true, true, true, true}),
            "Coordinates/3 Density/1 MagneticField/3 Masses/1 Metallicity/1 ParticleIDs/1 "
            "SmoothingLength/1 StellarFormationTime/1 Velocities/3 ");
  // Masses must be absent here, which shows that the list follows the chosen types and not the
  // whole file.
  EXPECT_EQ(listed({false, true, false, false, false, false}),
            "Coordinates/3 ParticleIDs/1 Velocities/3 ");
  EXPECT_EQ(listed({false, false, false, false, true, false}),
            "Coordinates/3 Masses/1 Metallicity/1 ParticleIDs/1 StellarFormationTime/1 "
            "Velocities/3 ");
}

TEST_P(GadgetStorage, AFieldIsReadThroughTheSameStrideAsThePositions) {
  const GadgetFileShape shape = withFields(GetParam());
  const std::string file = writeGadgetSnapshot(path("snap_002"), shape);
  GadgetReadOptions options;
  options.maxParticles = 300;  // every 8th
  options.fields = {"Metallicity", "MagneticField"};
  const SnapshotData s = readOrFail(file, options);
  expectWritten(s, shape, 8);
  const ParticleField* metals = s.field("Metallicity");
  const ParticleField* magnetic = s.field("MagneticField");
  ASSERT_NE(metals, nullptr);
  ASSERT_NE(magnetic, nullptr);
  ASSERT_EQ(magnetic->components, 3);
  // A field has values for the rows of every type read, also those without the dataset, so that
  // one row number serves positions and fields alike. A vector takes three values a row.
  ASSERT_EQ(metals->values.size(), static_cast<std::size_t>(s.rows()));
  ASSERT_EQ(magnetic->values.size(), 3 * static_cast<std::size_t>(s.rows()));
  long long row = 0;
  for (int t = 0; t < kParticleTypes; ++t)
    for (long long i = 0; i < s.typeCounts[t]; ++i, ++row) {
      const std::size_t r = static_cast<std::size_t>(row);
      // Row i of a type holds particle 8 * i. A reader that applied the stride to positions but
      // not to fields would give particle i here.
      const double index = static_cast<double>(8 * i);
      if (t == 0 || t == 4) {
        ASSERT_EQ(metals->values[r], static_cast<float>(100.0 * t + index)) << t << " " << i;
      } else {
        // NaN is unequal even to itself, so only isnan can test for it.
        ASSERT_TRUE(std::isnan(metals->values[r])) << t << " " << i;
      }
      for (int c = 0; c < 3; ++c) {
        // Components of one particle lie side by side, as in positions: row 2 of a vector takes
        // places 6, 7 and 8.
        const float v = magnetic->values[3 * r + static_cast<std::size_t>(c)];
        if (t == 0) {
          ASSERT_EQ(v, static_cast<float>(index + 0.25 * c)) << i;
        } else {
          ASSERT_TRUE(std::isnan(v)) << t << " " << i;
        }
      }
    }
}

// The last argument names each test after its storage, such as four_files, so that a failure tells
// the variant without looking up an index.
INSTANTIATE_TEST_SUITE_P(Gadget, GadgetStorage, ::testing::ValuesIn(kStorages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GadgetFolder, ChosenTypesAloneAreRead) {
  GadgetFileShape shape = mixedTypes(kStorages[0]);
  const std::string file = writeGadgetSnapshot(path("snap_000"), shape);
  GadgetReadOptions options;
  options.types = {false, true, false, false, true, false};
  // Types 1 and 4 have 1200 + 333 = 1533 particles, so a limit of 511 gives a stride of exactly 3.
  // Counting all 2236 would give 5.
  options.maxParticles = 1533 / 3;  // the stride counts the chosen types only
  const SnapshotData s = readOrFail(file, options);
  EXPECT_EQ(s.stride, 3);
  EXPECT_EQ(s.typeCounts[0], 0);
  EXPECT_EQ(s.typeCounts[1], 400);
  EXPECT_EQ(s.typeCounts[4], 111);
  EXPECT_EQ(s.typeCounts[5], 0);
  EXPECT_EQ(s.typeTotals[0], 700);  // the snapshot's own counts stay known
  ASSERT_EQ(s.rows(), 511);
  EXPECT_EQ(s.types.front(), 1);
  EXPECT_EQ(s.types.back(), 4);
  // The 400 rows of type 1 come first, so row 400 is the first of type 4. The stride starts afresh
  // with each type: row 400 is its particle 0 and row 401 its particle 3.
  EXPECT_EQ(s.ids[400], gadgetTestId(4, 0));
  EXPECT_EQ(s.ids[401], gadgetTestId(4, 3));
}

TEST_F(GadgetFolder, AStrideKeepsTheSameParticlesFromSnapshotToSnapshot) {
  // Counts that change (stars form, a black hole merges) with the stride given: the
  // particles that were read before are read again.
  GadgetFileShape first = mixedTypes(kStorages[0]);
  GadgetFileShape later = first;
  later.snapshot = 3;
  later.counts[4] = 400;
  later.counts[5] = 2;
  // This call also writes the file that s0 reads below, so it has to come first. With the default
  // options every particle is read.
  const SnapshotData a = readOrFail(writeGadgetSnapshot(path("snap_000"), first), {});
  GadgetReadOptions options;
  // A stride derived from a limit could change with the totals, 2236 in the first snapshot and
  // 2302 in the later one, and then pick other particles. A stride set here is used as it is.
  options.stride = 5;
  const SnapshotData s0 = readOrFail(path("snap_000.hdf5"), options);
  const SnapshotData s1 = readOrFail(writeGadgetSnapshot(path("snap_001"), later), options);
  EXPECT_EQ(a.rows(), 2236);
  for (int t : {0, 1, 4, 5}) {
    const long long common = std::min(s0.typeCounts[t], s1.typeCounts[t]);
    // Each snapshot needs its own start row, since a type begins where the earlier ones end: type
    // 5 starts at row 447 in s0 but at row 460 in s1, after 80 rows of type 4 instead of 67.
    long long at0 = 0, at1 = 0;
    for (int u = 0; u < t; ++u) {
      at0 += s0.typeCounts[u];
      at1 += s1.typeCounts[u];
    }
    for (long long i = 0; i < common; ++i)
      ASSERT_EQ(s0.ids[static_cast<std::size_t>(at0 + i)],
                s1.ids[static_cast<std::size_t>(at1 + i)]);
  }
  EXPECT_EQ(s1.typeCounts[4], 80);
  EXPECT_EQ(s1.typeCounts[5], 1);
}

TEST_F(GadgetFolder, TheHighWordAddsToTheTotals) {
  const std::string file = path("snap_000.hdf5");
  // The middle list holds the high words, the upper 32 bits of each total. Type 1 has low word 7
  // and high word 2, which makes 8589934599; type 5 has a low word of 0 and still counts
  // 4294967296.
  writeGadgetHeaderOnly(file, {5, 7, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 1}, {5, 7, 0, 0, 0, 0});
  GadgetHeader header;
  std::string error;
  ASSERT_TRUE(readGadgetHeader(file, &header, &error)) << error;
  EXPECT_EQ(header.totals[0], 5);
  EXPECT_EQ(header.totals[1], 7 + (2LL << 32));
  EXPECT_EQ(header.totals[5], 1LL << 32);
  // The count for this file has no high word and stays 7, however large the total is.
  EXPECT_EQ(header.thisFile[1], 7);
  EXPECT_EQ(header.filesPerSnapshot, 1);
  EXPECT_FALSE(header.hasTime);
  // 3 * 2^32 particles in a million: a stride of ceil(that / 1e6).
  const long long all = 5 + 7 + (3LL << 32);
  // 12884901900 particles against a million need a stride of 12885. The sum has to be kept in 64
  // bits, as it is far beyond what 32 can hold.
  EXPECT_EQ(gadgetStride(header.totals, {true, true, true, true, true, true}, 1000000),
            (all + 999999) / 1000000);
  // Five particles are below the limit, and the stride is then 1, never 0.
  EXPECT_EQ(gadgetStride(header.totals, {true, false, false, false, false, false}, 1000000), 1);
}

TEST_F(GadgetFolder, FilesThatAreNoSnapshotGetAMessageNamingThem) {
  // The extension is right but the content is plain text, so the reader must judge by the content.
  std::ofstream(path("snap_000.hdf5")) << "1,2,3,4,5,6,7\n";
  EXPECT_EQ(readError(path("snap_000.hdf5")), path("snap_000.hdf5") + ": not an HDF5 file");

  writeOtherHdf5(path("other_000.hdf5"));
  EXPECT_EQ(readError(path("other_000.hdf5")),
            path("other_000.hdf5") + ": no /Header group: not a snapshot in the GADGET layout");

  // Only the file's name is looked for, as the wording of the reason is left open.
  EXPECT_NE(readError(path("missing_000.hdf5")).find(path("missing_000.hdf5")), std::string::npos);

  // A header that counts particles the file has no group for.
  writeGadgetHeaderOnly(path("empty_000.hdf5"), {0, 9, 0, 0, 0, 0}, {}, {0, 9, 0, 0, 0, 0});
  EXPECT_EQ(
      readError(path("empty_000.hdf5")),
      path("empty_000.hdf5") + ": /PartType1 is missing (the header counts 9 particles of type 1)");
}

TEST_F(GadgetFolder, ATruncatedFileOrAMissingPieceIsReportedNotRead) {
  GadgetFileShape shape = mixedTypes(kStorages[0]);
  const std::string file = writeGadgetSnapshot(path("snap_000"), shape);
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Cut at several places: the superblock, the metadata, the raw data.
  for (const double fraction : {0.01, 0.3, 0.6, 0.95}) {
    // The reason depends on where the cut falls, so only the start of the message is checked:
    // rfind from position 0 finds the text there or nowhere. The same name serves each cut, hence
    // the permission to overwrite.
    const std::string cut = path("cut_000.hdf5");
    std::filesystem::copy_file(file, cut, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(info.st_size * fraction)), 0);
    const std::string error = readError(cut);
    EXPECT_EQ(error.rfind(cut + ": ", 0), 0u) << error;
  }

  shape.files = 4;
  const std::string first = writeGadgetSnapshot(path("split_000"), shape);
  ASSERT_EQ(std::remove(path("split_000.2.hdf5").c_str()), 0);
  // The message must name the piece that is gone, not the first piece that was given and is still
  // there.
  EXPECT_EQ(readError(first).rfind(path("split_000.2.hdf5") + ": ", 0), 0u);
}

TEST_F(GadgetFolder, ADatasetOfTheWrongLengthIsReported) {
  // A header that counts 6 dark-matter particles, and the group of a file that holds 5,
  // put together with h5copy (hdf5-tools).
  GadgetFileShape shape;
  shape.counts = {0, 5, 0, 0, 0, 0};
  const std::string file = writeGadgetSnapshot(path("snap_000"), shape);
  // The source file is shown to be readable first, so that the refusal below can only come from
  // the header's count.
  EXPECT_EQ(readOrFail(file).rows(), 5);
  const std::string wrong = path("wrong_000.hdf5");
  writeGadgetHeaderOnly(wrong, {0, 6, 0, 0, 0, 0}, {}, {0, 6, 0, 0, 0, 0});
  const std::string copyGroup =
      "h5copy -i " + file + " -o " + wrong + " -s /PartType1 -d /PartType1 >/dev/null 2>&1";
  // The test needs h5copy on the path and stops here without it, as the file would then have no
  // /PartType1 and fail for another reason.
  ASSERT_EQ(std::system(copyGroup.c_str()), 0);
  EXPECT_EQ(readError(wrong), wrong + ": /PartType1/Coordinates has 5 rows, the header counts 6");
}

TEST_F(GadgetFolder, OnlyNumericDatasetsOfOneRowAParticleAreListed) {
  GadgetFileShape shape;
  shape.counts = {5, 0, 0, 0, 0, 0};
  const std::string file = writeGadgetSnapshot(path("snap_000"), shape);
  // Beside gas's datasets: a group of abundances (as EAGLE writes them), a table of
  // another length, and text.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  const hid_t gas = H5Gopen2(f, "PartType0", H5P_DEFAULT);
  H5Gclose(H5Gcreate2(gas, "ElementAbundance", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  // Each addition breaks one condition: Table is numeric but has 4 rows for 5 particles, and Names
  // has 5 rows but holds text.
  const hsize_t four = 4, five = 5;
  const hid_t space4 = H5Screate_simple(1, &four, nullptr);
  H5Dclose(H5Dcreate2(gas, "Table", H5T_IEEE_F32LE, space4, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  const hid_t text = H5Tcopy(H5T_C_S1);
  H5Tset_size(text, 8);
  const hid_t space5 = H5Screate_simple(1, &five, nullptr);
  H5Dclose(H5Dcreate2(gas, "Names", text, space5, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  H5Tclose(text);
  H5Sclose(space4);
  H5Sclose(space5);
  // The objects in the file must be closed as well as the file: by default libhdf5 keeps a file
  // open while any of them is, and it is opened again for reading below.
  H5Gclose(gas);
  H5Fclose(f);

  std::string names;
  for (const FieldShape& field : readOrFail(file).fieldsHeld) names += field.name + " ";
  EXPECT_EQ(names, "Coordinates Density Masses ParticleIDs SmoothingLength Velocities ");
}

TEST_F(GadgetFolder, TheKeptSnapshotIsReadAgainForOtherFieldsOnly) {
  GadgetFileShape shape;
  shape.counts = {5, 7, 0, 0, 0, 0};
  const std::string file = writeGadgetSnapshot(path("snap_000"), shape);
  // The kept snapshot is shared by the whole process, so one left by another test must go before
  // reads are counted.
  forgetKeptGadgetSnapshot();
  GadgetReadOptions plain;
  // A file is kept only once it has been still for a second.
  std::uint64_t reads = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // Two reads in a row with the same count mean that the second came from memory. Until then each
  // call reads the file, and the loop gives up after 20 seconds.
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
    reads = readKeptGadgetSnapshot(file, plain).readCount;
    if (readKeptGadgetSnapshot(file, plain).readCount == reads) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(readKeptGadgetSnapshot(file, plain).readCount, reads) << "never kept";
  EXPECT_EQ(keptGadgetSnapshot().field("Density"), nullptr);

  GadgetReadOptions density = plain;
  density.fields = {"Density"};
  const KeptSnapshot withDensity = readKeptGadgetSnapshot(file, density);
  // The file has not changed, but the kept snapshot lacks the new field, so it must be read again.
  EXPECT_GT(withDensity.readCount, reads);
  EXPECT_EQ(withDensity.rows, 12);
  ASSERT_NE(keptGadgetSnapshot().field("Density"), nullptr);
  EXPECT_EQ(keptGadgetSnapshot().field("Density")->values[0],
            static_cast<float>(gadgetTestDensity(0)));
  EXPECT_EQ(readKeptGadgetSnapshot(file, density).readCount, withDensity.readCount);
  // Asking for fewer fields also reads again: the kept snapshot serves only a request for the same
  // fields, not one it merely covers.
  EXPECT_GT(readKeptGadgetSnapshot(file, plain).readCount, withDensity.readCount);
  forgetKeptGadgetSnapshot();
}

}  // namespace
