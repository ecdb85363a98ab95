// An array of a snapshot value: elements of its own, or a view of pages that a reading
// child filled, kept mapped by a shared hold on them. It works like a std::vector: the
// viewed elements are its alone (a copy takes elements of its own; a change of size
// moves them into elements of its own first).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class PagedArray {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  PagedArray() = default;
  PagedArray(std::initializer_list<T> values) : own_(values) {}
  PagedArray(std::vector<T> values) : own_(std::move(values)) {}  // NOLINT: a vector is one
  // A copy owns its elements, and the pages stay held only as long as the original.
  PagedArray(const PagedArray& other) : own_(other.begin(), other.end()) {}
  PagedArray(PagedArray&& other) noexcept { take(std::move(other)); }
  PagedArray& operator=(const PagedArray& other) {
    if (this != &other) *this = PagedArray(other);
    return *this;
  }
  PagedArray& operator=(PagedArray&& other) noexcept {
    if (this != &other) take(std::move(other));
    return *this;
  }
  PagedArray& operator=(std::vector<T> values) {
    *this = PagedArray(std::move(values));
    return *this;
  }
  PagedArray& operator=(std::initializer_list<T> values) {
    *this = PagedArray(std::vector<T>(values));
    return *this;
  }

  // count elements at first, in pages that `pages` keeps mapped (null: pages that outlive
  // the array, as a child's own are until it ends).
  static PagedArray view(T* first, std::size_t count, std::shared_ptr<const void> pages) {
    PagedArray a;
    a.view_ = first;
    a.count_ = count;
    a.viewing_ = true;
    a.pages_ = std::move(pages);
    return a;
  }
  // Whether the elements are a view of shared pages.
  bool viewed() const { return viewing_; }

  const T* data() const { return viewing_ ? view_ : own_.data(); }
  T* data() { return viewing_ ? view_ : own_.data(); }
  std::size_t size() const { return viewing_ ? count_ : own_.size(); }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T* cbegin() const { return begin(); }
  const T* cend() const { return end(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }

  void resize(std::size_t n) {
    own();
    own_.resize(n);
  }
  void resize(std::size_t n, const T& value) {
    own();
    own_.resize(n, value);
  }
  void assign(std::size_t n, const T& value) { *this = PagedArray(std::vector<T>(n, value)); }
  template <typename It>
  void assign(It first, It last) {
    *this = PagedArray(std::vector<T>(first, last));
  }
  void clear() { *this = PagedArray(); }
  void reserve(std::size_t n) {
    own();
    own_.reserve(n);
  }
  template <typename It>
  T* insert(const T* at, It first, It last) {
    const std::size_t offset = static_cast<std::size_t>(at - std::as_const(*this).data());
    own();
    own_.insert(own_.begin() + static_cast<std::ptrdiff_t>(offset), first, last);
    return own_.data() + offset;
  }
  void push_back(const T& value) {
    own();
    own_.push_back(value);
  }

  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

 private:
  // Elements of its own in place of the view, before a change of size.
  void own() {
    if (!viewing_) return;
    own_.assign(view_, view_ + count_);
    viewing_ = false;
    view_ = nullptr;
    count_ = 0;
    pages_.reset();
  }
  void take(PagedArray&& other) {
    own_ = std::move(other.own_);
    view_ = other.view_;
    count_ = other.count_;
    viewing_ = other.viewing_;
    pages_ = std::move(other.pages_);
    other.own_.clear();
    other.view_ = nullptr;
    other.count_ = 0;
    other.viewing_ = false;
  }

  std::vector<T> own_;
  T* view_ = nullptr;
  std::size_t count_ = 0;
  bool viewing_ = false;
  std::shared_ptr<const void> pages_;
};

namespace paged {
template <typename T>
bool sameElements(const T* a, std::size_t na, const T* b, std::size_t nb) {
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
}  // namespace paged

template <typename T>
bool operator==(const PagedArray<T>& a, const PagedArray<T>& b) {
  return paged::sameElements(a.data(), a.size(), b.data(), b.size());
}
template <typename T>
bool operator==(const PagedArray<T>& a, const std::vector<T>& b) {
  return paged::sameElements(a.data(), a.size(), b.data(), b.size());
}
template <typename T>
bool operator==(const std::vector<T>& a, const PagedArray<T>& b) {
  return b == a;
}
template <typename T>
bool operator!=(const PagedArray<T>& a, const PagedArray<T>& b) {
  return !(a == b);
}
template <typename T>
bool operator!=(const PagedArray<T>& a, const std::vector<T>& b) {
  return !(a == b);
}
template <typename T>
bool operator!=(const std::vector<T>& a, const PagedArray<T>& b) {
  return !(a == b);
}
