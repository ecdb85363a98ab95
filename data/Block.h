// A value as one flat block of bytes, written by one process and read back by another of
// the same build: plain values as their bytes, vectors and strings as a count and their
// elements (padded to 8 bytes, so the reader takes them from the block without a copy
// more). One carry() overload set serves both ways, so a value's parts are listed once.
// An array the writer placed ahead of the block, in pages both processes map, crosses as
// its place there: the reader views it where it lies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "data/PagedArray.h"

// Pages mapped by the child that fills them and by the parent that reads them: arrays
// placed from `begin` up to `end` bytes from base, and on the reader's side the bytes
// mapped and the hold that keeps them mapped.
struct PlacedPages {
  unsigned char* base = nullptr;
  std::size_t begin = 0, end = 0;
  std::size_t mapped = 0;
  std::shared_ptr<const void> hold;

  // The writable address of bytes of the mapping, or null when they lie elsewhere.
  unsigned char* within(const unsigned char* at, std::size_t bytes) const {
    if (base == nullptr || at < base || at > base + mapped ||
        bytes > static_cast<std::size_t>(base + mapped - at))
      return nullptr;
    return base + (at - base);
  }

  // The place of `bytes` bytes at `at` among the placed arrays, or 0 when they lie
  // elsewhere.
  std::uint64_t placeOf(const void* at, std::size_t bytes) const {
    const unsigned char* first = static_cast<const unsigned char*>(at);
    if (base == nullptr || first < base + begin || first > base + end ||
        bytes > static_cast<std::size_t>(base + end - first))
      return 0;
    return static_cast<std::uint64_t>(first - base);
  }
};

// Writes all `size` bytes to fd, going on after short writes; false when it cannot.
bool writeWhole(int fd, const void* data, std::size_t size);

// Writes a block to a descriptor as it goes, or into a string.
class BlockWriter {
 public:
  // placed: arrays in them are written as their place, not as their elements.
  explicit BlockWriter(int fd, const PlacedPages* placed = nullptr) : fd_(fd), placed_(placed) {}
  explicit BlockWriter(std::string* text) : text_(text) {}
  const PlacedPages* placed() const { return placed_; }
  void put(const void* data, std::size_t size) {
    if (text_ != nullptr)
      text_->append(static_cast<const char*>(data), size);
    else if (ok_ && size > 0)
      ok_ = writeWhole(fd_, data, size);
    written_ += size;
  }
  // Zeros up to the next multiple of 8 bytes.
  void align() {
    const std::uint64_t zeros = 0;
    put(&zeros, (8 - written_ % 8) % 8);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  const PlacedPages* placed_ = nullptr;
  std::string* text_ = nullptr;
  bool ok_ = true;
  std::size_t written_ = 0;
};

// Reads a block back; every part is checked against what is left, and a block that is
// short or malformed leaves ok() false instead of reading past its end.
class BlockReader {
 public:
  BlockReader(const unsigned char* data, std::size_t size) : start_(data), at_(data), left_(size) {}
  // A block in shared pages: arrays are views of them, placed ones or those in the block.
  BlockReader(const unsigned char* data, std::size_t size, const PlacedPages* pages)
      : start_(data), at_(data), left_(size), pages_(pages) {}
  const PlacedPages* pages() const { return pages_; }
  // The next `size` bytes, or null (and not ok) when the block holds fewer.
  const unsigned char* take(std::size_t size) {
    if (!ok_ || size > left_) {
      ok_ = false;
      return nullptr;
    }
    const unsigned char* part = at_;
    at_ += size;
    left_ -= size;
    return part;
  }
  void align() { take(std::min<std::size_t>(left_, (8 - offset() % 8) % 8)); }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && left_ == 0; }
  void spoil() { ok_ = false; }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(at_ - start_); }
  const unsigned char* start_;
  const unsigned char* at_;
  std::size_t left_;
  const PlacedPages* pages_ = nullptr;
  bool ok_ = true;
};

template <typename T, typename = std::enable_if_t<std::is_trivially_copyable_v<T>>>
void carry(BlockWriter& w, const T& value) {
  w.put(&value, sizeof value);
}

template <typename T, typename = std::enable_if_t<std::is_trivially_copyable_v<T>>>
void carry(BlockReader& r, T& value) {
  if (const unsigned char* part = r.take(sizeof value)) std::memcpy(&value, part, sizeof value);
}

inline void carry(BlockWriter& w, const std::string& text) {
  carry(w, static_cast<std::uint64_t>(text.size()));
  w.put(text.data(), text.size());
}

inline void carry(BlockReader& r, std::string& text) {
  std::uint64_t size = 0;
  carry(r, size);
  if (const unsigned char* part = r.take(size))
    text.assign(reinterpret_cast<const char*>(part), size);
}

template <typename T>
void carry(BlockWriter& w, const std::vector<T>& values) {
  carry(w, static_cast<std::uint64_t>(values.size()));
  if constexpr (std::is_trivially_copyable_v<T>) {
    w.align();
    w.put(values.data(), values.size() * sizeof(T));
  } else {
    for (const T& value : values) carry(w, value);
  }
}

template <typename T>
void carry(BlockReader& r, std::vector<T>& values) {
  std::uint64_t count = 0;
  carry(r, count);
  values.clear();
  if constexpr (std::is_trivially_copyable_v<T>) {
    r.align();
    if (count > SIZE_MAX / sizeof(T)) return r.spoil();
    // The elements start at a multiple of 8 bytes from the block's start, which is
    // page-aligned (a mapping) or at least as aligned as malloc's.
    if (const unsigned char* part = r.take(static_cast<std::size_t>(count) * sizeof(T))) {
      const T* first = reinterpret_cast<const T*>(part);
      values.assign(first, first + count);
    }
  } else {
    for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
      values.emplace_back();
      carry(r, values.back());
    }
  }
}

// A PagedArray: its count, then its place among the placed arrays, or 0 and its elements.
template <typename T>
void carry(BlockWriter& w, const PagedArray<T>& values) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8, "elements cross as bytes");
  const std::size_t bytes = values.size() * sizeof(T);
  const std::uint64_t place =
      w.placed() != nullptr && bytes > 0 ? w.placed()->placeOf(values.data(), bytes) : 0;
  carry(w, static_cast<std::uint64_t>(values.size()));
  carry(w, place);
  if (place != 0) return;
  w.align();
  w.put(values.data(), bytes);
}

template <typename T>
void carry(BlockReader& r, PagedArray<T>& values) {
  std::uint64_t count = 0, place = 0;
  carry(r, count);
  carry(r, place);
  values.clear();
  if (!r.ok()) return;
  if (count > SIZE_MAX / sizeof(T)) return r.spoil();
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  const PlacedPages* pages = r.pages();
  T* first = nullptr;
  if (place != 0) {
    // Only where the writer placed arrays, whole and aligned.
    if (pages == nullptr || place % alignof(T) != 0 || place < pages->begin || place > pages->end ||
        bytes > pages->end - place)
      return r.spoil();
    first = reinterpret_cast<T*>(pages->base + place);
  } else {
    r.align();
    const unsigned char* part = r.take(bytes);
    if (part == nullptr) return;
    // In the shared pages (a block read from a child) the elements are viewed there.
    if (pages != nullptr) first = reinterpret_cast<T*>(pages->within(part, bytes));
    if (first == nullptr)
      return values.assign(reinterpret_cast<const T*>(part),
                           reinterpret_cast<const T*>(part) + count);
  }
  values = PagedArray<T>::view(first, static_cast<std::size_t>(count), pages->hold);
}
