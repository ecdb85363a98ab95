// Writes the small GADGET-layout snapshots that the raw-byte fuzzer starts from, through
// the tests' own writer, and copies of them with bytes flipped (the damaged files that
// the tests keep). Usage: gadget_sample OUT [gzip] [OFFSET:XOR ...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GadgetWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gadget_sample OUT [gzip] [OFFSET:XOR ...]\n");
    return 2;
  }
  const std::string out = argv[1];
  GadgetFileShape shape;
  shape.counts = {3, 4, 0, 0, 2, 1};  // gas, dark matter, stars and a black hole
  int first = 2;
  if (argc > 2 && std::string(argv[2]) == "gzip") {
    shape.gzip = true;
    ++first;
  }
  std::string base = out;
  if (base.size() > 5 && base.compare(base.size() - 5, 5, ".hdf5") == 0)
    base.resize(base.size() - 5);
  const std::string path = writeGadgetSnapshot(base, shape);

  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int k = first; k < argc; ++k) {
    unsigned long offset = 0, mask = 0;
    if (std::sscanf(argv[k], "%lu:%lx", &offset, &mask) != 2 || offset >= bytes.size()) {
      std::fprintf(stderr, "gadget_sample: %s is no OFFSET:XOR within the file's %zu bytes\n",
                   argv[k], bytes.size());
      return 2;
    }
    bytes[offset] = static_cast<char>(bytes[offset] ^ static_cast<char>(mask));
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return 0;
}
