#pragma once

// Axis-aligned boxes: pixel rectangles, sprite bounds, world areas and cell ranges with a layer.
//
// A box is half-open: it holds the points p with min <= p < max on every axis, and it is empty
// when max is not above min on some axis. An empty box is neutral in unions. Dividing a box into
// cells (outward_div) rounds the minimum down and the maximum up, so the result still covers
// every cell the box touches.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>

#include "util/vector.hpp"

namespace fenmoor {

template <class T, std::size_t N>
struct box {
  using point_type = vector<T, N>;

  point_type min{};
  point_type max{};

  // min = position, max = position + size.
  static constexpr box from_position_size(const point_type& position, const point_type& size) {
    return {position, position + size};
  }
  // min = center - floor(size / 2), max = min + size. A negative size gives an empty box.
  static constexpr box from_center_size(const point_type& center, const point_type& size) {
    const point_type lo = center - size / T(2);
    return {lo, lo + size};
  }

  constexpr bool empty() const {
    for (std::size_t i = 0; i < N; ++i)
      if (!(min[i] < max[i])) return true;
    return false;
  }
  constexpr T width() const { return max[0] - min[0]; }
  constexpr T height() const requires(N >= 2) { return max[1] - min[1]; }
  constexpr T depth() const requires(N >= 3) { return max[2] - min[2]; }
  constexpr point_type size() const { return max - min; }
  // width x height, without overflow for any int box; negative when exactly one of them is.
  constexpr std::int64_t area() const requires(N == 2) {
    return static_cast<std::int64_t>(width()) * static_cast<std::int64_t>(height());
  }
  // min + floor((max - min) / 2) on each axis.
  constexpr point_type center() const { return min + (max - min) / T(2); }

  constexpr bool contains(const point_type& p) const {
    for (std::size_t i = 0; i < N; ++i)
      if (p[i] < min[i] || !(p[i] < max[i])) return false;
    return true;
  }

  // Translation.
  constexpr box& operator+=(const point_type& v) {
    min += v;
    max += v;
    return *this;
  }
  constexpr box& operator-=(const point_type& v) {
    min -= v;
    max -= v;
    return *this;
  }
  // All coordinates multiplied by k.
  constexpr box& operator*=(T k) {
    min *= k;
    max *= k;
    return *this;
  }

  // In place: min becomes the floor and max the ceiling of their quotients by n (n != 0).
  constexpr box& outward_div(T n) requires std::is_integral_v<T> {
    for (std::size_t i = 0; i < N; ++i) {
      min[i] = floor_div(min[i], n);
      max[i] = ceil_div(max[i], n);
    }
    return *this;
  }
  constexpr box& outward_div8() requires std::is_integral_v<T> { return outward_div(8); }
  constexpr box& outward_div256() requires std::is_integral_v<T> { return outward_div(256); }
  constexpr box& outward_div2048() requires std::is_integral_v<T> { return outward_div(2048); }
  // 1/256 units to whole units, outward (the same as outward_div256).
  constexpr box& outward_shift8() requires std::is_integral_v<T> { return outward_div(256); }

  friend constexpr bool operator==(const box&, const box&) = default;

  // Visits every point of the box, x fastest, then y, then z. An empty box visits nothing.
  class iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = point_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const point_type*;
    using reference = const point_type&;

    constexpr iterator() = default;
    constexpr iterator(const box& b, const point_type& p) : box_(b), p_(p) {}

    constexpr reference operator*() const { return p_; }
    constexpr pointer operator->() const { return &p_; }

    // x + 1 while below max.x; otherwise x goes back to min.x and the next axis steps the same
    // way. Past the last row the last axis stands at its max: the end position.
    constexpr iterator& operator++() {
      for (std::size_t i = 0; i < N; ++i) {
        const T next = static_cast<T>(p_[i] + 1);
        if (next < box_.max[i]) {
          p_[i] = next;
          return *this;
        }
        if (i + 1 < N) {
          p_[i] = box_.min[i];
        } else {
          p_[i] = box_.max[i];
        }
      }
      return *this;
    }
    constexpr iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }

    friend constexpr bool operator==(const iterator& a, const iterator& b) { return a.p_ == b.p_; }

  private:
    box box_{};
    point_type p_{};
  };

  constexpr iterator begin() const { return empty() ? end() : iterator(*this, min); }
  // The end position: min on every axis but the last, which is at max.
  constexpr iterator end() const {
    point_type p = min;
    p[N - 1] = max[N - 1];
    return iterator(*this, p);
  }
};

template <class T, std::size_t N>
constexpr box<T, N> operator+(box<T, N> b, const vector<T, N>& v) { return b += v; }
template <class T, std::size_t N>
constexpr box<T, N> operator-(box<T, N> b, const vector<T, N>& v) { return b -= v; }
template <class T, std::size_t N>
constexpr box<T, N> operator*(box<T, N> b, std::type_identity_t<T> k) { return b *= k; }

// The smallest box holding both; an empty operand is ignored (if a is empty the result is b,
// whatever b is).
template <class T, std::size_t N>
constexpr box<T, N> box_union(const box<T, N>& a, const box<T, N>& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {component_min(a.min, b.min), component_max(a.max, b.max)};
}
template <class T, std::size_t N>
constexpr box<T, N> operator|(const box<T, N>& a, const box<T, N>& b) { return box_union(a, b); }
template <class T, std::size_t N>
constexpr box<T, N>& operator|=(box<T, N>& a, const box<T, N>& b) { return a = box_union(a, b); }

// The larger of the minima and the smaller of the maxima; empty when the boxes do not overlap.
template <class T, std::size_t N>
constexpr box<T, N> intersection(const box<T, N>& a, const box<T, N>& b) {
  return {component_max(a.min, b.min), component_min(a.max, b.max)};
}
template <class T, std::size_t N>
constexpr box<T, N> operator&(const box<T, N>& a, const box<T, N>& b) { return intersection(a, b); }
template <class T, std::size_t N>
constexpr box<T, N>& operator&=(box<T, N>& a, const box<T, N>& b) { return a = intersection(a, b); }
// True when the boxes share at least one point.
template <class T, std::size_t N>
constexpr bool intersects(const box<T, N>& a, const box<T, N>& b) {
  return !intersection(a, b).empty();
}

// The text form used in messages: "(min.x:max.x, min.y:max.y)", a box from (1, 2) to (3, 4)
// being "(1:3, 2:4)"; a third axis adds ", min.z:max.z".
template <class CharT, class Traits, class T, std::size_t N>
std::basic_ostream<CharT, Traits>& format_box(std::basic_ostream<CharT, Traits>& out,
                                              const box<T, N>& b) {
  auto put = [&out](const T& v) -> auto& {
    if constexpr (sizeof(T) == 1 && std::is_integral_v<T>)
      return out << static_cast<int>(v);
    else
      return out << v;
  };
  out << '(';
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out << ", ";
    put(b.min[i]);
    out << ':';
    put(b.max[i]);
  }
  return out << ')';
}
template <class CharT, class Traits, class T, std::size_t N>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out,
                                               const box<T, N>& b) {
  return format_box(out, b);
}

}  // namespace fenmoor
