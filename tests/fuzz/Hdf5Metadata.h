// Where an HDF5 file's metadata lies in its bytes, for the raw-byte fuzzer's mutator: the
// superblock (versions 0 and 1, which libhdf5 writes by default), the version 1 object
// headers with their messages and continuation blocks, and the groups' B-tree nodes,
// symbol-table nodes and local heaps, walked from the superblock as far as the bytes hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

enum class MetadataKind {
  superblock,
  objectHeaderPrefix,
  messageHeader,
  messageBody,  // of the message type in MetadataPart::type
  treeNode,
  symbolNode,
  heapHeader,
  heapData,  // the link names
};

struct MetadataPart {
  std::size_t at = 0, size = 0;
  MetadataKind kind = MetadataKind::superblock;
  int type = -1;  // a message body's type: 0x0C an attribute, 0x01 a dataspace, ...
};

class MetadataWalk {
 public:
  MetadataWalk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { walk(); }
  const std::vector<MetadataPart>& parts() const { return parts_; }

 private:
  static constexpr std::size_t kMostParts = 4096;
  static constexpr int kDeepest = 24;  // nested groups, continuations and tree levels

  bool holds(std::size_t at, std::size_t bytes) const { return at <= size_ && bytes <= size_ - at; }
  std::uint64_t word(std::size_t at, int bytes) const {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | data_[at + k];
    return v;
  }
  std::size_t address(std::size_t at) const {
    const std::uint64_t a = word(at, 8);
    return a > size_ ? size_ : static_cast<std::size_t>(a);
  }
  bool signedAs(std::size_t at, const char* signature) const {
    return holds(at, 4) && std::memcmp(data_ + at, signature, 4) == 0;
  }
  // True the first time a structure at `at` is seen, while there is room for more.
  bool firstVisit(std::size_t at) {
    return parts_.size() < kMostParts && visited_.insert(at).second;
  }
  void add(std::size_t at, std::size_t bytes, MetadataKind kind, int type = -1) {
    if (bytes > 0 && holds(at, 1) && parts_.size() < kMostParts)
      parts_.push_back({at, std::min(bytes, size_ - at), kind, type});
  }

  void walk() {
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    if (!holds(0, 96) || std::memcmp(data_, kSignature, 8) != 0) return;
    const int version = data_[8];
    // Addresses and lengths of 8 bytes, as libhdf5 writes them; others are left to flips.
    if (version > 1 || data_[13] != 8 || data_[14] != 8) {
      add(0, 48, MetadataKind::superblock);
      return;
    }
    const std::size_t root = version == 0 ? 56 : 60;  // version 1 adds the chunk B-tree's K
    add(0, root + 40, MetadataKind::superblock);
    symbolEntry(root, 0);
  }

  // A symbol-table entry: the link name's offset, the object header, and for a group the
  // B-tree and heap it caches.
  void symbolEntry(std::size_t at, int depth) {
    if (!holds(at, 40)) return;
    objectHeader(address(at + 8), depth + 1);
    if (word(at + 16, 4) == 1) {
      tree(address(at + 24), depth + 1);
      heap(address(at + 32));
    }
  }

  void objectHeader(std::size_t at, int depth) {
    if (depth > kDeepest || !holds(at, 16) || data_[at] != 1 || !firstVisit(at)) return;
    add(at, 16, MetadataKind::objectHeaderPrefix);
    messages(at + 16, word(at + 8, 4), depth);
  }

  void messages(std::size_t at, std::uint64_t bytes, int depth) {
    const std::size_t end = holds(at, 0) ? at + std::min<std::uint64_t>(bytes, size_ - at) : at;
    for (std::size_t p = at; p + 8 <= end && parts_.size() < kMostParts;) {
      const int type = static_cast<int>(word(p, 2));
      const std::size_t body = p + 8, length = static_cast<std::size_t>(word(p + 2, 2));
      add(p, 8, MetadataKind::messageHeader);
      add(body, std::min(length, end - body), MetadataKind::messageBody, type);
      if (type == 0x10 && holds(body, 16) && depth < kDeepest && firstVisit(address(body)))
        messages(address(body), word(body + 8, 8), depth + 1);  // a continuation block
      if (type == 0x11 && holds(body, 16)) {                    // a group's symbol table
        tree(address(body), depth + 1);
        heap(address(body + 8));
      }
      p = body + length;
    }
  }

  // A version 1 B-tree node; a group's (type 0) leads to its symbol-table nodes.
  void tree(std::size_t at, int depth) {
    if (depth > kDeepest || !signedAs(at, "TREE") || !holds(at, 24) || !firstVisit(at)) return;
    const int type = data_[at + 4], level = data_[at + 5];
    const std::size_t entries = static_cast<std::size_t>(word(at + 6, 2));
    if (type != 0) {
      add(at, 24, MetadataKind::treeNode);  // a chunk index: its keys' size needs the rank
      return;
    }
    add(at, 24 + entries * 16 + 8, MetadataKind::treeNode);
    for (std::size_t k = 0; k < entries && holds(at + 24 + k * 16 + 16, 8); ++k) {
      const std::size_t child = address(at + 24 + k * 16 + 8);
      if (level > 0)
        tree(child, depth + 1);
      else
        symbolNode(child, depth + 1);
    }
  }

  void symbolNode(std::size_t at, int depth) {
    if (!signedAs(at, "SNOD") || !holds(at, 8) || !firstVisit(at)) return;
    const std::size_t count = static_cast<std::size_t>(word(at + 6, 2));
    add(at, 8 + count * 40, MetadataKind::symbolNode);
    for (std::size_t k = 0; k < count && holds(at + 8 + k * 40, 40); ++k)
      symbolEntry(at + 8 + k * 40, depth);
  }

  void heap(std::size_t at) {
    if (!signedAs(at, "HEAP") || !holds(at, 32) || !firstVisit(at)) return;
    add(at, 32, MetadataKind::heapHeader);
    add(address(at + 24), static_cast<std::size_t>(std::min<std::uint64_t>(word(at + 8, 8), size_)),
        MetadataKind::heapData);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<MetadataPart> parts_;
  std::set<std::size_t> visited_;
};
