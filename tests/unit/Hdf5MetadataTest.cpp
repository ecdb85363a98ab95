// The raw-byte fuzzer's map of HDF5 metadata, on the tests' writer's files: the walk from
// the superblock reaches every header attribute and every group's link names, so that the
// mutator changes what libhdf5 decodes; and on damaged bytes it stays within them and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/Hdf5Metadata.h"
#include "support/GadgetWriter.h"
#include "support/TempFolder.h"

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the parts of one kind (and message type), end to end.
std::string partsText(const std::vector<std::uint8_t>& bytes, const MetadataWalk& walk,
                      MetadataKind kind, int type = -1) {
  std::string text;
  for (const MetadataPart& p : walk.parts())
    if (p.kind == kind && p.type == type)
      text.append(reinterpret_cast<const char*>(bytes.data()) + p.at, p.size).push_back('|');
  return text;
}

bool within(const MetadataWalk& walk, std::size_t size) {
  return std::all_of(walk.parts().begin(), walk.parts().end(), [&](const MetadataPart& p) {
    return p.size > 0 && p.at < size && p.size <= size - p.at;
  });
}

struct Written {
  const char* what;
  bool gzip, doubles;
};

const Written kWritten[] = {
    {"plain", false, false}, {"gzip", true, false}, {"doubles", false, true}};

TEST(Hdf5Metadata, TheWalkReachesEveryHeaderAttributeAndEveryLinkName) {
  TempFolder folder("metadata");
  ASSERT_TRUE(folder.made());
  for (const Written& w : kWritten) {
    SCOPED_TRACE(w.what);
    GadgetFileShape shape;
    shape.counts = {3, 4, 0, 0, 2, 1};
    shape.gzip = w.gzip;
    shape.doubles = w.doubles;
    const std::vector<std::uint8_t> bytes =
        fileBytes(writeGadgetSnapshot(folder.file(w.what), shape));
    const MetadataWalk walk(bytes.data(), bytes.size());
    ASSERT_FALSE(walk.parts().empty());
    EXPECT_EQ(walk.parts()[0].at, 0u);
    EXPECT_EQ(walk.parts()[0].kind, MetadataKind::superblock);
    EXPECT_TRUE(within(walk, bytes.size()));

    const std::string attributes = partsText(bytes, walk, MetadataKind::messageBody, 0x0C);
    for (const char* name : {"NumPart_ThisFile", "NumPart_Total", "NumPart_Total_HighWord",
                             "MassTable", "Time", "Redshift", "NumFilesPerSnapshot"})
      EXPECT_NE(attributes.find(name), std::string::npos) << name;
    const std::string names = partsText(bytes, walk, MetadataKind::heapData);
    for (const char* name : {"Header", "PartType0", "PartType1", "PartType4", "PartType5",
                             "Coordinates", "Velocities", "ParticleIDs", "Masses"})
      EXPECT_NE(names.find(name), std::string::npos) << name;
    // Each dataset's header: its dataspace, its element type and where its values lie.
    for (const int type : {0x01, 0x03, 0x08})
      EXPECT_NE(partsText(bytes, walk, MetadataKind::messageBody, type), "") << type;
  }
}

TEST(Hdf5Metadata, DamagedBytesAreWalkedWithinThemselves) {
  TempFolder folder("metadata");
  ASSERT_TRUE(folder.made());
  GadgetFileShape shape;
  shape.counts = {3, 4, 0, 0, 2, 1};
  const std::vector<std::uint8_t> whole = fileBytes(writeGadgetSnapshot(folder.file("s"), shape));
  const MetadataWalk intact(whole.data(), whole.size());
  // Every cut, and every byte of the metadata set to each value that turns addresses,
  // counts and sizes around: to itself, past the end, or to nothing.
  for (std::size_t size = 0; size <= whole.size(); size += 7) {
    const MetadataWalk walk(whole.data(), size);
    ASSERT_TRUE(within(walk, size)) << "cut at " << size;
  }
  std::vector<std::uint8_t> bytes = whole;
  for (const MetadataPart& part : intact.parts())
    for (std::size_t at = part.at; at < part.at + part.size; at += 3)
      for (const std::uint8_t value : {0x00, 0x01, 0x10, 0x60, 0xff}) {
        bytes[at] = value;
        const MetadataWalk walk(bytes.data(), bytes.size());
        ASSERT_TRUE(within(walk, bytes.size())) << "byte " << at << " set to " << int{value};
        bytes[at] = whole[at];
      }
  const std::vector<std::uint8_t> noise(4096, 0x5a);
  EXPECT_TRUE(MetadataWalk(noise.data(), noise.size()).parts().empty());
}

}  // namespace
