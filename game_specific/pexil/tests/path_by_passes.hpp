#pragma once
// The shortest-path answer computed the long way, pass by pass, as the game's monsters define it:
// walls hold 255 and open cells 0, the target 1; in pass j = 1 to 252 every open cell still at 0,
// row by row, takes j + 1 from its first neighbour (up, right, down, left, wrapped) holding j, and
// when that cell is the start the neighbour's direction is the answer. -1 after pass 252, or when
// the start is the target. The tests and the benchmark compare the game's search with it.

#include <cstdint>
#include <vector>

#include "util/multi_array.hpp"

namespace fenmoor::tallow::pexil::testing {

inline int path_by_passes(const multi_array<std::uint8_t, 2>& map, int from_c, int from_r, int to_c, int to_r) {
  const int w = map.width();
  const int h = map.height();
  const auto wrap = [](int a, int n) { return ((a % n) + n) % n; };
  from_c = wrap(from_c, w);
  from_r = wrap(from_r, h);
  to_c = wrap(to_c, w);
  to_r = wrap(to_r, h);
  if (from_c == to_c && from_r == to_r) return -1;
  std::vector<std::uint8_t> g(static_cast<std::size_t>(w * h));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) g[static_cast<std::size_t>(r * w + c)] = (map(c, r) & 128) ? 255 : 0;
  g[static_cast<std::size_t>(to_r * w + to_c)] = 1;
  static constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  for (int j = 1; j <= 252; ++j) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        std::uint8_t& cell = g[static_cast<std::size_t>(r * w + c)];
        if (cell != 0) continue;
        for (int d = 0; d < 4; ++d) {
          const int nc = wrap(c + offsets[d][0], w);
          const int nr = wrap(r + offsets[d][1], h);
          if (g[static_cast<std::size_t>(nr * w + nc)] == j) {
            cell = static_cast<std::uint8_t>(j + 1);
            if (c == from_c && r == from_r) return d;
            break;
          }
        }
      }
    }
  }
  return -1;
}

}  // namespace fenmoor::tallow::pexil::testing
