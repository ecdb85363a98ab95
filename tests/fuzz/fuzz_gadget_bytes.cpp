// The GADGET-layout reader as the viewer runs it, on damaged files: the input is a file's
// raw bytes (the seeds are small snapshots of the tests' own writer, of several shapes),
// changed mostly where HDF5 keeps its metadata: flipped, set to telling values, cut and
// spliced within the superblock, the object headers' messages, the B-tree and symbol-table
// nodes and the heaps. libhdf5 reads them in its child process, which the damage may crash
// or hang; this process must get a message naming the file or a sound value. The child's
// coverage is added to this process's, so that libFuzzer keeps what reaches the reader.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ChildCoverage.h"
#include "FuzzRunFolder.h"
#include "GadgetChecks.h"
#include "Hdf5Metadata.h"
#include "data/hdf5/GadgetSnapshot.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Values that sizes, counts, versions and addresses turn on.
std::uint64_t tellingValue(std::minstd_rand& random, std::size_t fileSize,
                           const std::vector<MetadataPart>& parts) {
  static const std::uint64_t kValues[] = {0,          1,          2,     3,        7,      8,
                                          0x7f,       0x80,       0xff,  0x100,    0x7fff, 0xffff,
                                          0x7fffffff, 0xffffffff, ~0ull, ~0ull - 1};
  switch (random() % 4) {
    case 0: return fileSize + random() % 3 - 1;        // about the end of the file
    case 1: return parts[random() % parts.size()].at;  // another structure
    case 2: return random() % 64;
    default: return kValues[random() % (sizeof kValues / sizeof kValues[0])];
  }
}

// One change within one part of the metadata; the new size.
std::size_t mutatePart(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                       const std::vector<MetadataPart>& parts, std::minstd_rand& random) {
  const MetadataPart& part = parts[random() % parts.size()];
  switch (random() % 6) {
    case 0:  // a bit
      data[part.at + random() % part.size] ^= static_cast<std::uint8_t>(1u << random() % 8);
      return size;
    case 1: {  // a field of 1, 2, 4 or 8 bytes, at its alignment within the part
      const std::size_t width = std::size_t{1} << random() % 4;
      if (part.size < width) return size;
      const std::size_t at = part.at + (random() % (part.size - width + 1)) / width * width;
      const std::uint64_t value = tellingValue(random, size, parts);
      for (std::size_t k = 0; k < width; ++k)
        data[at + k] = static_cast<std::uint8_t>(value >> 8 * k);
      return size;
    }
    case 2:  // the file cut within it, as a writer that has not finished leaves it
      return std::max<std::size_t>(1, part.at + random() % (part.size + 1));
    case 3: {  // another part's bytes over it, of the same kind when there is one
      std::vector<const MetadataPart*> alike;
      for (const MetadataPart& p : parts)
        if (&p != &part && p.kind == part.kind && p.type == part.type) alike.push_back(&p);
      const MetadataPart& from =
          alike.empty() ? parts[random() % parts.size()] : *alike[random() % alike.size()];
      std::memmove(data + part.at, data + from.at, std::min(part.size, from.size));
      return size;
    }
    case 4: {  // bytes put in or taken out inside it, moving what follows
      const std::size_t at = part.at + random() % part.size;
      const std::size_t bytes = 1 + random() % 16;
      if (random() % 2 == 0 && size + bytes <= maxSize) {
        std::memmove(data + at + bytes, data + at, size - at);
        for (std::size_t k = 0; k < bytes; ++k) data[at + k] = static_cast<std::uint8_t>(random());
        return size + bytes;
      }
      const std::size_t taken = std::min(bytes, size - at - 1);
      std::memmove(data + at, data + at + taken, size - at - taken);
      return size - taken;
    }
    default: {  // libFuzzer's own mutations, kept within the part
      std::vector<std::uint8_t> piece(data + part.at, data + part.at + part.size);
      const std::size_t made = LLVMFuzzerMutate(piece.data(), piece.size(), piece.size());
      std::memcpy(data + part.at, piece.data(), made);
      return size;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  shareChildCoverage();
  // Forked now, while this process is small, and set up as the viewer's: every child is a
  // fork of the server.
  startGadgetReader();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  const MetadataWalk walk(data, size);
  // Raw changes as well, now and then: damage where the walk does not reach.
  if (walk.parts().empty() || random() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::size_t made = mutatePart(data, size, maxSize, walk.parts(), random);
  // Sometimes a second change, on the parts as the first left them.
  if (random() % 3 == 0 && made > 0) {
    const MetadataWalk again(data, made);
    if (!again.parts().empty()) made = mutatePart(data, made, maxSize, again.parts(), random);
  }
  return made;
}

// A part of the second file's metadata over the part of the first's of the same kind.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed) {
  std::minstd_rand random(seed);
  const std::size_t size = std::min(size1, maxOutSize);
  std::memcpy(out, data1, size);
  const MetadataWalk first(out, size), second(data2, size2);
  if (first.parts().empty() || second.parts().empty()) return size;
  const MetadataPart& to = first.parts()[random() % first.parts().size()];
  for (const MetadataPart& from : second.parts())
    if (from.kind == to.kind && from.type == to.type && random() % 4 == 0) {
      std::memcpy(out + to.at, data2 + from.at, std::min(to.size, from.size));
      break;
    }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = writeRunFile("snap_000.hdf5", data, size);
  GadgetReadOptions options;
  options.fields = {"Density"};
  // Every other input through a stride too, which reads the datasets by hyperslab.
  const long long maxParticles = size % 2 == 0 ? 0 : 4;
  options.maxParticles = maxParticles;
  SnapshotData s;
  std::string error;
  const bool read = readGadgetSnapshot(path, options, &s, &error);
  takeChildCoverage();
  checkGadgetRead(path, read, s, error, maxParticles);
  return 0;
}
