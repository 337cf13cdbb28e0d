/*
 * Plays hex reversi on a flat byte grid: it builds the opening, lists and plays moves, counts
 * pieces, and hashes, compares and serializes positions. The move functions wrap the grid in a
 * grid_reader, whose closed_run tells how many pieces one direction flips. legal_moves and
 * has_legal_move sum those runs to judge a cell, and apply_move walks them again to recolour the
 * pieces. The side to move comes from the parity of turn_number, so apply_move advances it last.
 */
#include "tallow1/interaction/hex_reversi.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/serialization/shared_codecs.hpp"
#include "util/error.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

// Read access to the byte grid with coordinates in 64 bits, so that a walk may step one cell past
// any edge of any box a saved position can have without overflowing.
struct grid_reader {
  // Keeps a raw pointer into the array, not a copy, so the array must outlive the reader and keep
  // its storage.
  explicit grid_reader(const multi_array<std::uint8_t, 2>& cells)
      : data(cells.data()),
        offset(cells.offset()),
        stride_x(cells.stride_x()),
        stride_y(cells.stride_y()),
        min_x(cells.bounds().min.x),
        min_y(cells.bounds().min.y),
        max_x(cells.bounds().max.x),
        max_y(cells.bounds().max.y) {}

  bool inside(std::int64_t x, std::int64_t y) const noexcept {
    return x >= min_x && x < max_x && y >= min_y && y < max_y;
  }
  // Valid only for coordinates that pass inside(); nothing is checked here.
  std::int64_t index(std::int64_t x, std::int64_t y) const noexcept {
    return offset + x * stride_x + y * stride_y;
  }
  std::uint8_t at(std::int64_t x, std::int64_t y) const noexcept { return data[index(x, y)]; }

  // The number of opponent pieces in the run that starts next to (x, y) in direction d when a
  // piece of `mover` closes it; 0 when the run is empty or the walk leaves the box or meets an
  // empty or off-board cell first.
  int closed_run(std::int64_t x, std::int64_t y, const hex_cell& d, std::uint8_t mover,
                 std::uint8_t waiting) const noexcept {
    int run = 0;
    // With mover 1 and waiting 2, the cells 2, 2, 1 along d give 2, while 2, 2, 0 gives 0 because
    // nothing closes the run. The starting cell itself is never read.
    for (x += d.x, y += d.y; inside(x, y); x += d.x, y += d.y) {
      const std::uint8_t v = at(x, y);
      if (v == waiting) {
        ++run;
        continue;
      }
      return v == mover ? run : 0;
    }
    return 0;
  }

  // The total that a move at (x, y) would flip.
  int flips_at(std::int64_t x, std::int64_t y, std::uint8_t mover, std::uint8_t waiting) const noexcept {
    int total = 0;
    for (const hex_cell& d : hex_directions) total += closed_run(x, y, d, mover, waiting);
    return total;
  }

  const std::uint8_t* data;
  std::int64_t offset, stride_x, stride_y;
  std::int64_t min_x, min_y, max_x, max_y;
};

}  // namespace

hex_reversi_state hex_reversi_state::opening(int board_size) {
  if (board_size < hex_reversi_min_board_size || board_size > hex_reversi_max_board_size ||
      board_size % 2 == 0)
    FENMOOR_THROW(data_error("Hex reversi board size must be odd and between " +
                             std::to_string(hex_reversi_min_board_size) + " and " +
                             std::to_string(hex_reversi_max_board_size) + ", not " +
                             std::to_string(board_size)));
  // For size 5, half is 3, so x - y runs from -2 to 2: the rows hold 3, 4, 5, 4 and 3 cells, and
  // the centre is (2, 2).
  const int half = (board_size + 1) / 2;
  hex_reversi_state s;
  s.cells = multi_array<std::uint8_t, 2>(box<int, 2>{{0, 0}, {board_size, board_size}}, hex_off_board);
  for (int y = 0; y < board_size; ++y)
    for (int x = 0; x < board_size; ++x)
      if (-half < x - y && x - y < half) s.cells(x, y) = hex_empty;
  const hex_cell centre{half - 1, half - 1};
  s.cells[centre] = hex_white;
  // Even at the smallest size, 3, the centre is (1, 1) and all six neighbours lie on the board, so
  // these writes need no bounds check.
  for (std::size_t i = 0; i < hex_directions.size(); ++i)
    s.cells[centre + hex_directions[i]] = i % 2 == 0 ? hex_black : hex_white;
  return s;
}

// The size test keeps empty arrays, whose data pointer may be null, away from memcmp.
bool operator==(const hex_reversi_state& a, const hex_reversi_state& b) noexcept {
  // Arrays over the same box have the same layout, so their storage compares directly.
  return a.cells.bounds() == b.cells.bounds() && a.cells.size() == b.cells.size() &&
         (a.cells.size() == 0 || std::memcmp(a.cells.data(), b.cells.data(), a.cells.size()) == 0);
}

std::size_t hash_value(const hex_reversi_state& s) noexcept {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + k + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
  };
  const box<int, 2>& b = s.cells.bounds();
  std::uint64_t h = 0;
  // The casts through 32 bits stop a negative coordinate from sign-extending over the other half
  // of the word.
  h = mix(h, (std::uint64_t{static_cast<std::uint32_t>(b.min.x)} << 32) | static_cast<std::uint32_t>(b.min.y));
  h = mix(h, (std::uint64_t{static_cast<std::uint32_t>(b.max.x)} << 32) | static_cast<std::uint32_t>(b.max.y));
  const std::uint8_t* p = s.cells.data();
  std::size_t n = s.cells.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix(h, word);
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    // At most 7 bytes remain here, so on a little-endian machine the top byte of the word is still
    // zero and takes the tail length.
    h = mix(h, word ^ (std::uint64_t{n} << 56));
  }
  return static_cast<std::size_t>(h ^ (h >> 31));
}

std::vector<hex_cell> legal_moves(const hex_reversi_state& s) {
  const grid_reader grid(s.cells);
  const std::uint8_t mover = s.mover(), waiting = s.waiting();
  std::vector<std::pair<int, hex_cell>> found;
  for (std::int64_t y = grid.min_y; y < grid.max_y; ++y)
    for (std::int64_t x = grid.min_x; x < grid.max_x; ++x) {
      if (grid.at(x, y) != hex_empty) continue;
      const int total = grid.flips_at(x, y, mover, waiting);
      if (total > 0) found.emplace_back(total, hex_cell{static_cast<int>(x), static_cast<int>(y)});
    }
  // The sort must be stable: the opponent takes the front move by default and settles equal scores
  // by position in this list, so an unspecified order among equals could change its play.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<hex_cell> moves;
  moves.reserve(found.size());
  for (const auto& entry : found) moves.push_back(entry.second);
  return moves;
}

bool has_legal_move(const hex_reversi_state& s) {
  const grid_reader grid(s.cells);
  const std::uint8_t mover = s.mover(), waiting = s.waiting();
  for (std::int64_t y = grid.min_y; y < grid.max_y; ++y)
    for (std::int64_t x = grid.min_x; x < grid.max_x; ++x)
      if (grid.at(x, y) == hex_empty && grid.flips_at(x, y, mover, waiting) > 0) return true;
  return false;
}

void apply_move(hex_reversi_state& s, const hex_cell& cell) {
  // Legality is the caller's business, but a cell outside the grid would write outside it.
  if (!s.cells.contains(cell))
    FENMOOR_THROW(error("Hex reversi move outside the board: (" + std::to_string(cell.x) + ", " +
                        std::to_string(cell.y) + ")"));
  // The reader sees the writes made below through the same storage. That is harmless, since the
  // six directions leave the cell along separate lines and no walk meets a piece flipped by
  // another.
  const grid_reader grid(s.cells);
  // Both colours are taken before the turn number advances, which would swap them.
  const std::uint8_t mover = s.mover(), waiting = s.waiting();
  std::uint8_t* data = s.cells.data();
  data[grid.index(cell.x, cell.y)] = mover;
  for (const hex_cell& d : hex_directions) {
    // The run is measured in full before any piece changes. For black played at (0, 2) with white
    // at (1, 2) and (2, 2) and black at (3, 2), direction (1, 0) gives 2, and exactly those two
    // cells turn black.
    const int run = grid.closed_run(cell.x, cell.y, d, mover, waiting);
    std::int64_t x = cell.x, y = cell.y;
    for (int i = 0; i < run; ++i) {
      x += d.x;
      y += d.y;
      data[grid.index(x, y)] = mover;
    }
  }
  // Wraps instead of overflowing for a saved position with an absurd turn number.
  s.turn_number = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.turn_number) + 1u);
}

hex_piece_count count_pieces(const hex_reversi_state& s) noexcept {
  hex_piece_count count;
  const std::uint8_t* p = s.cells.data();
  // Scans the whole box without coordinates; empty and off-board bytes match neither colour.
  for (std::size_t i = 0, n = s.cells.size(); i < n; ++i) {
    if (p[i] == hex_black)
      ++count.black;
    else if (p[i] == hex_white)
      ++count.white;
  }
  return count;
}

}  // namespace fenmoor::tallow

namespace fenmoor {

void field_codec<tallow::hex_reversi_state>::write(serializer& out, const tallow::hex_reversi_state& s) {
  out.encoder().begin_array();
  out.field(qstring::predefined(pn::turn_number), s.turn_number);
  out.field(qstring::predefined(pn::cells), s.cells);
  out.encoder().end_array();
}

void field_codec<tallow::hex_reversi_state>::read(deserializer& in, tallow::hex_reversi_state& s) {
  // Fields are read in the order write emits them, into a temporary that replaces s only after the
  // array has closed, so an exception on the way leaves s untouched.
  tallow::hex_reversi_state loaded;
  in.decoder().begin_array();
  in.field(qstring::predefined(pn::turn_number), loaded.turn_number);
  in.field(qstring::predefined(pn::cells), loaded.cells);
  in.decoder().end_array();
  s = std::move(loaded);
}

}  // namespace fenmoor
