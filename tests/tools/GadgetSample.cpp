// Writes the small GADGET-layout snapshots that the raw-byte fuzzer starts from, through
// the tests' own writer, and copies of them with bytes flipped (the damaged files that
// the tests keep). Usage: gadget_sample OUT [SHAPE ...] [OFFSET:XOR ...], where a SHAPE
// word changes the file from its usual gas, dark matter, stars and black hole.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GadgetWriter.h"

namespace {

const char kUsage[] =
    "usage: gadget_sample OUT [SHAPE ...] [OFFSET:XOR ...]\n"
    "SHAPE: gzip doubles masstable narrowids widetotals noredshift novelocities fields\n"
    "       counts:N0,N1,N2,N3,N4,N5\n";

// Applies one shape word; false when the word is none.
bool shapeWord(const std::string& word, GadgetFileShape* shape) {
  if (word == "gzip") {
    shape->gzip = true;
  } else if (word == "doubles") {
    shape->doubles = true;
  } else if (word == "masstable") {
    shape->massTable = {0, 0.25, 0, 0, 0.5, 0};  // no Masses for dark matter and stars
  } else if (word == "narrowids") {
    shape->wideIds = false;
  } else if (word == "widetotals") {
    shape->wideTotals = true;
  } else if (word == "noredshift") {
    shape->redshift = false;
  } else if (word == "novelocities") {
    shape->typesWithoutVelocities = {4, 5};
  } else if (word == "fields") {
    shape->fields = {{"Potential", {1, 4}, 1, [](int, long long i, int) { return -1.0 - i; }},
                     {"MagneticField", {0}, 3, [](int, long long i, int c) { return i + c; }}};
  } else if (word.rfind("counts:", 0) == 0) {
    long long c[6];
    if (std::sscanf(word.c_str() + 7, "%lld,%lld,%lld,%lld,%lld,%lld", &c[0], &c[1], &c[2], &c[3],
                    &c[4], &c[5]) != 6)
      return false;
    for (int t = 0; t < 6; ++t) shape->counts[t] = c[t];
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string out = argv[1];
  GadgetFileShape shape;
  shape.counts = {3, 4, 0, 0, 2, 1};  // gas, dark matter, stars and a black hole
  int first = 2;
  // Shape words start with a letter, flips with the offset's digits.
  while (first < argc && std::isalpha(static_cast<unsigned char>(argv[first][0]))) {
    if (!shapeWord(argv[first], &shape)) {
      std::fprintf(stderr, "gadget_sample: %s is no SHAPE\n%s", argv[first], kUsage);
      return 2;
    }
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
