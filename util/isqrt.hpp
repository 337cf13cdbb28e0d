#pragma once
// The integer square root, digit by digit: exact for every value of the type, with no floating point.

#include <concepts>
#include <limits>

namespace fenmoor {

// The square root of n, rounded down.
template <std::unsigned_integral U>
constexpr U isqrt(U n) noexcept {
  U root = 0;
  U bit = U{1} << (std::numeric_limits<U>::digits - 2);
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

static_assert(isqrt(0u) == 0 && isqrt(15u) == 3 && isqrt(16u) == 4 && isqrt(0xFFFFFFFFu) == 0xFFFF);
static_assert(isqrt(std::numeric_limits<unsigned long long>::max()) == 0xFFFFFFFFull);

}  // namespace fenmoor
