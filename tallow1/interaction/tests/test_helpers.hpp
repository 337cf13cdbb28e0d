#pragma once
// Small helpers shared by the interaction tests: a log sink that keeps its lines, the demo data
// folder, one pixel of a bitmap and hex reversi positions written as text.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/interaction/hex_reversi.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::testing {

// A log sink that keeps every line it is given but the collector's reports.
class log_lines : public level_test::log_lines {
public:
  // The lines at the level that end with one of the texts, in order.
  std::vector<std::string> ending_with_any(int level, const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& [l, s] : snapshot()) {
      if (l != level) continue;
      for (const std::string& p : prefixes) {
        const std::size_t at = s.find(p);
        if (at != std::string::npos) {
          std::string line = s.substr(at);
          while (!line.empty() && line.back() == '\n') line.pop_back();
          out.push_back(line);
          break;
        }
      }
    }
    return out;
  }
};

// The demo game's data folder in the source tree.
inline fs::path demo_data() { return fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo"); }

// One pixel of the bitmap.
inline std::uint32_t pixel_at(const glasswing::bitmap& b, int x, int y) {
  b.data()->allocate_pixels();
  return b.data()->pixels(x, y);
}

// Positions written as rows (y from 0), one character per x: '#' off the board, '.' empty,
// 'B' black, 'W' white. The '#' cells must match the hexagon of that size.
inline hex_reversi_state board(std::initializer_list<const char*> rows, std::int32_t turn = 0) {
  const int size = static_cast<int>(rows.size());
  hex_reversi_state s = hex_reversi_state::opening(size);
  s.turn_number = turn;
  int y = 0;
  for (const char* row : rows) {
    EXPECT_EQ(std::string(row).size(), static_cast<std::size_t>(size)) << "row " << y;
    for (int x = 0; x < size && row[x]; ++x) {
      const bool off = s.cells(x, y) == hex_off_board;
      EXPECT_EQ(row[x] == '#', off) << "shape at (" << x << ", " << y << ")";
      if (off) continue;
      s.cells(x, y) = row[x] == 'B' ? hex_black : row[x] == 'W' ? hex_white : hex_empty;
    }
    ++y;
  }
  return s;
}

}  // namespace fenmoor::tallow::testing
