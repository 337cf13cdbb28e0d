#pragma once

// Small fixed-size vectors: positions in 1/256 tile units, cells with a layer, pixel sizes.
//
// Integer division here always rounds toward negative infinity, so that negative coordinates
// land in the right cell (-1 / 256 is -1, not 0).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <type_traits>

namespace fenmoor {

// Floor of a / d. d == 0 throws std::domain_error. The one quotient that does not fit,
// min() / -1, wraps around to min() instead of being undefined; callers must not rely on it.
template <class T>
constexpr T floor_div(T a, T d) {
  static_assert(std::is_integral_v<T>);
  if (d == 0) throw std::domain_error("integer division by zero");
  if constexpr (std::is_signed_v<T>) {
    if (d == -1) return static_cast<T>(T(0) - static_cast<std::make_unsigned_t<T>>(a));
    T q = a / d;
    const T r = a % d;
    if (r != 0 && ((r < 0) != (d < 0))) --q;
    return q;
  } else {
    return a / d;
  }
}

// Ceiling of a / d, with the same rules as floor_div.
template <class T>
constexpr T ceil_div(T a, T d) {
  static_assert(std::is_integral_v<T>);
  if (d == 0) throw std::domain_error("integer division by zero");
  if constexpr (std::is_signed_v<T>) {
    if (d == -1) return static_cast<T>(T(0) - static_cast<std::make_unsigned_t<T>>(a));
    T q = a / d;
    const T r = a % d;
    if (r != 0 && ((r < 0) == (d < 0))) ++q;
    return q;
  } else {
    return a / d + (a % d != 0 ? 1 : 0);
  }
}

namespace detail {
// Division as the vector and box operations use it: floored for integers, plain otherwise.
template <class T>
constexpr T divide(T a, T d) {
  if constexpr (std::is_integral_v<T>)
    return floor_div(a, d);
  else
    return a / d;
}
}  // namespace detail

template <class T, std::size_t N>
struct vector;

template <class T>
struct vector<T, 2> {
  using value_type = T;
  static constexpr std::size_t size() { return 2; }

  T x{};
  T y{};

  constexpr T& operator[](std::size_t i) { return i == 0 ? x : y; }
  constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : y; }

  friend constexpr bool operator==(const vector&, const vector&) = default;
  // Lexicographic (x, then y); for ordered containers.
  friend constexpr auto operator<=>(const vector&, const vector&) = default;

  // Both components halved, divided by 8 or by 256, rounding toward negative infinity
  // (position units to pixels, to tile cells).
  // (Right shifts of negative values are arithmetic since C++20.)
  [[nodiscard]] constexpr vector floor_half() const requires std::is_integral_v<T> {
    return {static_cast<T>(x >> 1), static_cast<T>(y >> 1)};
  }
  [[nodiscard]] constexpr vector floor_eighth() const requires std::is_integral_v<T> {
    return {static_cast<T>(x >> 3), static_cast<T>(y >> 3)};
  }
  [[nodiscard]] constexpr vector floor_div256() const requires std::is_integral_v<T> {
    return {static_cast<T>(x >> 8), static_cast<T>(y >> 8)};
  }
};

template <class T>
struct vector<T, 3> {
  using value_type = T;
  static constexpr std::size_t size() { return 3; }

  T x{};
  T y{};
  T z{};

  constexpr T& operator[](std::size_t i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : i == 1 ? y : z; }

  friend constexpr bool operator==(const vector&, const vector&) = default;
  friend constexpr auto operator<=>(const vector&, const vector&) = default;
};

// Component-wise arithmetic.

template <class T, std::size_t N>
constexpr vector<T, N>& operator+=(vector<T, N>& a, const vector<T, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] += b[i];
  return a;
}
template <class T, std::size_t N>
constexpr vector<T, N>& operator-=(vector<T, N>& a, const vector<T, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] -= b[i];
  return a;
}
template <class T, std::size_t N>
constexpr vector<T, N>& operator*=(vector<T, N>& a, const vector<T, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] *= b[i];
  return a;
}
template <class T, std::size_t N>
constexpr vector<T, N>& operator*=(vector<T, N>& a, std::type_identity_t<T> k) {
  for (std::size_t i = 0; i < N; ++i) a[i] *= k;
  return a;
}
// Each component becomes the floor of its quotient by d (d may be negative; 0 throws).
template <class T, std::size_t N>
constexpr vector<T, N>& operator/=(vector<T, N>& a, std::type_identity_t<T> d) {
  for (std::size_t i = 0; i < N; ++i) a[i] = detail::divide(a[i], d);
  return a;
}
// Component by component, floored.
template <class T, std::size_t N>
constexpr vector<T, N>& operator/=(vector<T, N>& a, const vector<T, N>& d) {
  for (std::size_t i = 0; i < N; ++i) a[i] = detail::divide(a[i], d[i]);
  return a;
}

template <class T, std::size_t N>
constexpr vector<T, N> operator+(vector<T, N> a, const vector<T, N>& b) { return a += b; }
template <class T, std::size_t N>
constexpr vector<T, N> operator-(vector<T, N> a, const vector<T, N>& b) { return a -= b; }
template <class T, std::size_t N>
constexpr vector<T, N> operator*(vector<T, N> a, const vector<T, N>& b) { return a *= b; }
template <class T, std::size_t N>
constexpr vector<T, N> operator*(vector<T, N> a, std::type_identity_t<T> k) { return a *= k; }
template <class T, std::size_t N>
constexpr vector<T, N> operator*(std::type_identity_t<T> k, vector<T, N> a) { return a *= k; }
template <class T, std::size_t N>
constexpr vector<T, N> operator/(vector<T, N> a, std::type_identity_t<T> d) { return a /= d; }
template <class T, std::size_t N>
constexpr vector<T, N> operator/(vector<T, N> a, const vector<T, N>& d) { return a /= d; }
template <class T, std::size_t N>
constexpr vector<T, N> operator-(vector<T, N> a) {
  for (std::size_t i = 0; i < N; ++i) a[i] = -a[i];
  return a;
}

template <class T, std::size_t N>
constexpr vector<T, N> component_min(const vector<T, N>& a, const vector<T, N>& b) {
  vector<T, N> r = a;
  for (std::size_t i = 0; i < N; ++i)
    if (b[i] < r[i]) r[i] = b[i];
  return r;
}
template <class T, std::size_t N>
constexpr vector<T, N> component_max(const vector<T, N>& a, const vector<T, N>& b) {
  vector<T, N> r = a;
  for (std::size_t i = 0; i < N; ++i)
    if (r[i] < b[i]) r[i] = b[i];
  return r;
}

// "(x, y)" or "(x, y, z)". (A template on the stream type so that this header needs only
// <iosfwd>; include <ostream> where vectors are written.)
template <class CharT, class Traits, class T, std::size_t N>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out,
                                               const vector<T, N>& v) {
  out << '(';
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out << ", ";
    if constexpr (sizeof(T) == 1 && std::is_integral_v<T>)
      out << static_cast<int>(v[i]);
    else
      out << v[i];
  }
  return out << ')';
}

template <class T, std::size_t N>
inline std::size_t hash_value(const vector<T, N>& v) noexcept {
  std::size_t h = 0;
  for (std::size_t i = 0; i < N; ++i)
    h ^= std::hash<T>{}(v[i]) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace fenmoor

template <class T, std::size_t N>
struct std::hash<fenmoor::vector<T, N>> {
  std::size_t operator()(const fenmoor::vector<T, N>& v) const noexcept { return hash_value(v); }
};
