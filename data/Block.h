// A value as one flat block of bytes, written by one process and read back by another of
// the same build: plain values as their bytes, vectors and strings as a count and their
// elements (padded to 8 bytes, so the reader takes them from the block without a copy
// more). One carry() overload set serves both ways, so a value's parts are listed once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Writes all `size` bytes to fd, going on after short writes; false when it cannot.
bool writeWhole(int fd, const void* data, std::size_t size);

// Writes a block to a descriptor as it goes, or into a string.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) {}
  explicit BlockWriter(std::string* text) : text_(text) {}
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
  std::string* text_ = nullptr;
  bool ok_ = true;
  std::size_t written_ = 0;
};

// Reads a block back; every part is checked against what is left, and a block that is
// short or malformed leaves ok() false instead of reading past its end.
class BlockReader {
 public:
  BlockReader(const unsigned char* data, std::size_t size) : start_(data), at_(data), left_(size) {}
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
