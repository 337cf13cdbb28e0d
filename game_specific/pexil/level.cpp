// Levels, the map and its queries, and the shortest-path search.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/garbage_collector.hpp"
#include "game_specific/pexil/game.hpp"
#include "game_specific/pexil/levels.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::pexil {

namespace {

// C++ gives a remainder the sign of a, so a negative one is lifted by n: column -1 on a map 10
// wide becomes 9. n must be above 0.
int floor_mod(int a, int n) {
  const int m = a % n;
  return m < 0 ? m + n : m;
}

// The shortest signed distance on a ring of the given length (positions inside the ring); an
// exact half is measured across the wrap.
int ring_delta(int from, int to, int length) {
  // On a ring of 480, going from 10 to 470 gives 460, which is past half, so the answer is 460 -
  // 480 = -20. From 0 to 240 is an exact half and gives -240.
  const int d = to - from;
  if (std::abs(d) < length / 2) return d;
  return to > from ? d - length : d + length;
}

int row_count(const level_definition& l) {
  int n = 0;
  while (n < max_level_rows && l.rows[static_cast<std::size_t>(n)] && l.rows[static_cast<std::size_t>(n)][0]) ++n;
  return n;
}

gc_ptr<Object> object_of_letter(pexil_app* game, char letter, int c, int r) {
  // Setting bit 0x20 turns an upper-case letter into its lower-case one, so both cases share the
  // branches.
  switch (letter | 0x20) {
    case 'a':
      return gc_new<BlueTriangle>(game, c, r);
    case 'b':
      return gc_new<RedTriangle>(game, c, r);
    case 'c':
      return gc_new<PurpleTriangle>(game, c, r);
    case 'd':
      return gc_new<NSSlider>(game, c, r);
    case 'e':
      return gc_new<EWSlider>(game, c, r);
    case 'g':
      return gc_new<CyanTriangle>(game, c, r, false);
    case 'h':
      return gc_new<CyanTriangle>(game, c, r, true);
    case 'i':
      return gc_new<RedSlider>(game, c, r, false);
    case 'j':
      return gc_new<RedSlider>(game, c, r, true);
    case 'k':
      return gc_new<GreenStar>(game, c, r);
    case 'l':
      return gc_new<RedStar>(game, c, r);
    case 'm':
      return gc_new<GoldStar>(game, c, r);
    default:
      return nullptr;
  }
}

bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

std::uint8_t map_byte_of(char c) noexcept {
  if (c == '#') return map_wall;
  if (c == '.' || (c >= 'A' && c <= 'Z')) return map_dot;
  return map_empty;
}

void pexil_app::load_map() {
  const level_definition& l = level_table[level];
  const int rows = row_count(l);
  const int width = rows > 0 ? static_cast<int>(std::strlen(l.rows[0])) : 0;
  const box<int, 2> bounds{{0, 0}, {width, rows}};
  if (map.bounds() != bounds) map = multi_array<std::uint8_t, 2>(bounds);
  for (int r = 0; r < rows; ++r) {
    const char* row = l.rows[static_cast<std::size_t>(r)];
    const int n = static_cast<int>(std::strlen(row));
    // A row shorter than row 0 is filled up with empty cells and a longer one is cut, so every
    // cell is written even when the array is reused from an earlier level.
    for (int c = 0; c < width; ++c) map(c, r) = map_byte_of(c < n ? row[c] : ' ');
  }
}

void pexil_app::build_level() {
  objects.clear();
  const level_definition& l = level_table[level];
  const int rows = row_count(l);

  vector<int, 2> start{0, 0};
  for (int r = 0; r < rows; ++r) {
    if (const char* at = std::strchr(l.rows[static_cast<std::size_t>(r)], '@')) {
      start = {static_cast<int>(at - l.rows[static_cast<std::size_t>(r)]), r};
      break;
    }
  }
  // The player must be in place before the star search below, which measures from player().
  // Without an "@" it starts in cell 0, 0.
  objects.push_back(gc_new<Player>(this, start.x, start.y));
  power_frames = 0;

  // Monster constructors draw their directions as they are made, so this row-by-row order also
  // fixes which draw goes to which monster.
  for (int r = 0; r < rows; ++r) {
    const char* row = l.rows[static_cast<std::size_t>(r)];
    for (int c = 0; row[c]; ++c)
      if (is_letter(row[c]))
        if (gc_ptr<Object> o = object_of_letter(this, row[c], c, r)) add_object(o);
  }

  player_alive = true;
  game_paused = !demo_running;

  // The power star, up-left of the player by more than three cells along the shorter ways.
  bool placed = false;
  vector<int, 2> star{0, 0};
  if (demo_running) {
    // A demo supplies column and then row, the order in which record_byte gets them below; they go
    // through neither the distance test nor the wall test.
    star.x = next_demo_byte();
    star.y = next_demo_byte();
    placed = true;
  } else {
    const Player& p = player();
    // After 255 misses the level has no power star. Only the accepted pair is recorded, not the
    // failed attempts.
    for (int attempt = 0; attempt < 255; ++attempt) {
      const int c = static_cast<int>(fenmoor::random(static_cast<std::uint32_t>(map.width())));
      const int r = static_cast<int>(fenmoor::random(static_cast<std::uint32_t>(map.height())));
      if (delta_x(cell_pixels * c, p.x) > 143 && delta_y(cell_pixels * r, p.y) > 143 && !wall_at(c, r)) {
        record_byte(c);
        record_byte(r);
        star = {c, r};
        placed = true;
        break;
      }
    }
  }
  if (placed) {
    // A demo's pair may lie outside the map; a random pair is already inside it.
    star = wrap_cell(star.x, star.y);
    objects.push_back(gc_new<BonusStar>(this, star.x, star.y));
  }
}

vector<int, 2> pexil_app::wrap_cell(int c, int r) const {
  return {floor_mod(c, map.width()), floor_mod(r, map.height())};
}

vector<int, 2> pexil_app::wrap_position(int px, int py) const {
  return {floor_mod(px, map.width() * cell_pixels), floor_mod(py, map.height() * cell_pixels)};
}

std::uint8_t pexil_app::cell_at(int c, int r) const {
  const vector<int, 2> w = wrap_cell(c, r);
  return map(w.x, w.y);
}

int pexil_app::delta_x(int from, int to) const { return ring_delta(from, to, map.width() * cell_pixels); }
int pexil_app::delta_y(int from, int to) const { return ring_delta(from, to, map.height() * cell_pixels); }

vector<int, 2> pexil_app::player_cell() const {
  const Player& p = player();
  // The added 24 makes the player count as in a cell from 24 pixels before its left or top edge;
  // at the far edge wrap_cell turns the extra column or row into the first.
  return wrap_cell((p.x + 24) / cell_pixels, (p.y + 24) / cell_pixels);
}

int pexil_app::path_direction(int from_c, int from_r, int to_c, int to_r) const {
  // Breadth-first from the target over open cells (the target itself counts even on a wall),
  // stopping at the monster's cell. This gives what a search in passes gives: in pass j every
  // unset open cell (row by row) takes j + 1 from its first neighbour (up, right, down, left)
  // holding j, and the monster's cell answers with that neighbour's direction; passes stop at 252.
  static constexpr int max_passes = 252;
  static constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  const int w = map.width();
  const int h = map.height();
  const vector<int, 2> from = wrap_cell(from_c, from_r);
  const vector<int, 2> to = wrap_cell(to_c, to_r);
  if (from == to) return -1;
  if (wall_at(from.x, from.y)) return -1;

  // -1 marks a cell not yet reached; the test on it also keeps a cell from being queued twice, so
  // the queue never outgrows its reserve.
  std::vector<int> distance(static_cast<std::size_t>(w * h), -1);
  const auto index = [w](int c, int r) { return static_cast<std::size_t>(r * w + c); };
  std::vector<int> queue;
  queue.reserve(static_cast<std::size_t>(w * h));
  distance[index(to.x, to.y)] = 0;
  queue.push_back(static_cast<int>(index(to.x, to.y)));
  int found = -1;
  for (std::size_t head = 0; head < queue.size() && found < 0; ++head) {
    const int cell = queue[head];
    const int c = cell % w;
    const int r = cell / w;
    const int d = distance[static_cast<std::size_t>(cell)];
    // Distances come off the queue in rising order, so once one reaches the limit no nearer cell
    // is left to expand.
    if (d >= max_passes) break;
    for (const auto& o : offsets) {
      const vector<int, 2> n = wrap_cell(c + o[0], r + o[1]);
      const std::size_t k = index(n.x, n.y);
      if (distance[k] >= 0 || (map(n.x, n.y) & map_wall)) continue;
      distance[k] = d + 1;
      if (n == from) {
        found = d + 1;
        break;
      }
      queue.push_back(static_cast<int>(k));
    }
  }
  if (found < 0) return -1;
  for (int dir = 0; dir < 4; ++dir) {
    // All cells at found - 1 got their distance before the first of them was expanded, so ties are
    // settled by this order alone: with right and left both one step nearer, right wins.
    const vector<int, 2> n = wrap_cell(from.x + offsets[dir][0], from.y + offsets[dir][1]);
    if (distance[index(n.x, n.y)] == found - 1) return dir;
  }
  return -1;
}

}  // namespace fenmoor::tallow::pexil
