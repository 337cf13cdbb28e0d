#pragma once

// A two-dimensional array laid over a box of integer points: pixel grids (32-bit elements),
// glyph coverage and map cells (bytes).
//
// Element (x, y) lives at storage[offset + x * stride_x + y * stride_y], addressed with the box's
// own coordinates (the index origin (0, 0) may lie outside the box). An array made over a box has
// stride_x 1, stride_y = width and storage[0] at the box's minimum corner, rows one after the
// other. Copying copies the box, the layout and the elements.
//
// The box of an array never has max below min: an empty box given to it is stored with max
// raised to min on the offending axis, so width() * height() is always the element count.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor {

template <class T, std::size_t N>
class multi_array;

template <class T>
class multi_array<T, 2> {
  static_assert(!std::is_same_v<T, bool>, "use unsigned char cells");

public:
  using value_type = T;
  using box_type = box<int, 2>;
  using point_type = vector<int, 2>;

  // Empty, over the box (0, 0)-(0, 0).
  multi_array() = default;
  // Over the box, every element value-initialised (0 for numbers).
  explicit multi_array(const box_type& bounds) : multi_array(bounds, T{}) {}
  multi_array(const box_type& bounds, const T& fill) : bounds_(normalized(bounds)) {
    update_strides();
    storage_.assign(element_count(bounds_), fill);
  }
  // A new array over the box, elements zeroed, then every element whose point the source also
  // holds copied from it.
  multi_array(const multi_array& source, const box_type& bounds) : multi_array(bounds) {
    copy_overlap(source, bounds_);
  }

  multi_array(const multi_array&) = default;
  multi_array& operator=(const multi_array&) = default;
  // A moved-from array is empty over (0, 0)-(0, 0).
  multi_array(multi_array&& other) noexcept
      : bounds_(std::exchange(other.bounds_, box_type{})),
        storage_(std::move(other.storage_)),
        offset_(std::exchange(other.offset_, 0)),
        stride_x_(std::exchange(other.stride_x_, 1)),
        stride_y_(std::exchange(other.stride_y_, 0)) {
    other.storage_.clear();
  }
  multi_array& operator=(multi_array&& other) noexcept {
    if (this != &other) {
      bounds_ = std::exchange(other.bounds_, box_type{});
      storage_ = std::move(other.storage_);
      other.storage_.clear();
      offset_ = std::exchange(other.offset_, 0);
      stride_x_ = std::exchange(other.stride_x_, 1);
      stride_y_ = std::exchange(other.stride_y_, 0);
    }
    return *this;
  }

  const box_type& bounds() const noexcept { return bounds_; }
  int width() const noexcept { return bounds_.width(); }
  int height() const noexcept { return bounds_.height(); }
  // Element count.
  std::size_t size() const noexcept { return storage_.size(); }
  bool empty() const noexcept { return storage_.empty(); }
  T* data() noexcept { return storage_.data(); }
  const T* data() const noexcept { return storage_.data(); }
  std::int32_t offset() const noexcept { return offset_; }
  std::int32_t stride_x() const noexcept { return stride_x_; }
  std::int32_t stride_y() const noexcept { return stride_y_; }

  bool contains(int x, int y) const noexcept { return bounds_.contains({x, y}); }
  bool contains(const point_type& p) const noexcept { return bounds_.contains(p); }

  // Storage index of point (x, y), computed in 64 bits.
  std::ptrdiff_t index(int x, int y) const noexcept {
    return std::ptrdiff_t{offset_} + std::ptrdiff_t{x} * stride_x_ + std::ptrdiff_t{y} * stride_y_;
  }

  // Unchecked element access (asserted in debug builds): the point must lie in bounds().
  T& operator()(int x, int y) noexcept {
    assert(contains(x, y));
    return storage_[static_cast<std::size_t>(index(x, y))];
  }
  const T& operator()(int x, int y) const noexcept {
    assert(contains(x, y));
    return storage_[static_cast<std::size_t>(index(x, y))];
  }
  T& operator[](const point_type& p) noexcept { return (*this)(p.x, p.y); }
  const T& operator[](const point_type& p) const noexcept { return (*this)(p.x, p.y); }

  // Checked element access: std::out_of_range outside bounds().
  T& at(int x, int y) {
    check(x, y);
    return (*this)(x, y);
  }
  const T& at(int x, int y) const {
    check(x, y);
    return (*this)(x, y);
  }
  T& at(const point_type& p) { return at(p.x, p.y); }
  const T& at(const point_type& p) const { return at(p.x, p.y); }

  void fill(const T& value) { storage_.assign(storage_.size(), value); }

  // Sets the layout for the current box: stride_x 1, stride_y = width and
  // offset = -(min.x + min.y * width), so that storage[0] is the minimum corner. Changes no
  // element. Throws std::length_error when the width or the offset does not fit 32 bits.
  void update_strides() {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    const std::int64_t w = std::int64_t{bounds_.max.x} - bounds_.min.x;
    const std::int64_t off = -(std::int64_t{bounds_.min.x} + std::int64_t{bounds_.min.y} * w);
    if (w < lo || w > hi || off < lo || off > hi)
      throw std::length_error("multi_array: box too wide or too far from the origin");
    stride_x_ = 1;
    stride_y_ = static_cast<std::int32_t>(w);
    offset_ = static_cast<std::int32_t>(off);
  }

  // Lays the elements, in storage order, over another box of the same width x height (for
  // example to move an image to (0, 0)) and sets the strides for it. A box of another size
  // throws std::invalid_argument.
  void set_bounds(const box_type& bounds) {
    const box_type b = normalized(bounds);
    if (element_count(b) != storage_.size())
      throw std::invalid_argument("multi_array::set_bounds: box of a different size");
    const box_type old = std::exchange(bounds_, b);
    try {
      update_strides();
    } catch (...) {
      bounds_ = old;
      throw;
    }
  }

  // Re-dimensions the array to the box (0, 0)-(b.max), keeping the elements at the points that
  // lie in the old box, in b and in the new box. b's minimum corner only limits what is kept.
  // Resizing to (0, 0)-(0, 0) empties the array. Does nothing when the box already is the target.
  void resize(const box_type& b) {
    const box_type target = normalized(box_type{{0, 0}, b.max});
    if (bounds_ == target) return;
    multi_array resized(target);
    resized.copy_overlap(*this, intersection(b, target));
    *this = std::move(resized);
  }

  friend bool operator==(const multi_array& a, const multi_array& b) {
    if (a.bounds_ != b.bounds_) return false;
    for (const point_type& p : a.bounds_)
      if (!(a[p] == b[p])) return false;
    return true;
  }

private:
  // Raises max to min on an axis where it is below, so that an empty box has no negative extent.
  static box_type normalized(box_type b) {
    if (b.max.x < b.min.x) b.max.x = b.min.x;
    if (b.max.y < b.min.y) b.max.y = b.min.y;
    return b;
  }
  static std::size_t element_count(const box_type& b) {
    // Both extents are at most 2^32 - 1 after normalizing, so the product fits 64 bits.
    const std::int64_t w = std::int64_t{b.max.x} - b.min.x;
    const std::int64_t h = std::int64_t{b.max.y} - b.min.y;
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  }

  // Copies source's elements at the points of limit that both arrays hold, row by row.
  void copy_overlap(const multi_array& source, const box_type& limit) {
    const box_type common = intersection(intersection(source.bounds_, bounds_), limit);
    if (common.empty()) return;
    for (int y = common.min.y; y < common.max.y; ++y)
      for (int x = common.min.x; x < common.max.x; ++x) (*this)(x, y) = source(x, y);
  }

  void check(int x, int y) const {
    if (!contains(x, y)) throw std::out_of_range("multi_array: point outside the box");
  }

  box_type bounds_{};
  std::vector<T> storage_;
  std::int32_t offset_ = 0;
  std::int32_t stride_x_ = 1;
  std::int32_t stride_y_ = 0;
};

}  // namespace fenmoor
