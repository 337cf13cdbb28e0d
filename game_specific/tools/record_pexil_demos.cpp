// Records the Pexil attract demos "demo0" to "demo5" by playing scripted games through the game
// itself: each starts a new game from the section menu (which records into demo slot 0), steers
// the player toward the nearest dot away from the monsters, and stops when the recording stops
// (the first lost life or completed level) or after a time limit. Each recording is then replayed
// as a demo and must reproduce the score it had.
//
//   record_pexil_demos <data folder>      e.g. record_pexil_demos data/wendlark_demo
//
// The output is committed under data/; run this again after changing the game's logic.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "game_specific/pexil/game.hpp"
#include "util/process.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::tallow::pexil;

constexpr std::uint32_t bit(int action) { return 1u << action; }

std::filesystem::path no_folder(const std::string&) { return {}; }

// The wrapped distance in cells between two cells.
int cell_distance(const pexil_app& g, vector<int, 2> a, vector<int, 2> b) {
  const int dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
  return std::min(dx, g.map.width() - dx) + std::min(dy, g.map.height() - dy);
}

// The monsters' cells.
std::vector<vector<int, 2>> monster_cells(const pexil_app& g) {
  std::vector<vector<int, 2>> cells;
  for (std::size_t i = 1; i < g.objects.size(); ++i)
    if (const auto* m = dynamic_cast<const Monster*>(g.objects[i].get()))
      cells.push_back(g.wrap_cell((m->x + 24) / cell_pixels, (m->y + 24) / cell_pixels));
  return cells;
}

// The open step that keeps the player furthest from the nearest monster.
int flee(const pexil_app& g) {
  static constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  const vector<int, 2> here = g.wrap_cell(g.player().cell_x(), g.player().cell_y());
  int best = -1, best_distance = -1;
  for (int d = 0; d < 4; ++d) {
    const vector<int, 2> n = g.wrap_cell(here.x + offsets[d][0], here.y + offsets[d][1]);
    if (g.wall_at(n.x, n.y)) continue;
    int nearest = 1000;
    for (const auto& m : monster_cells(g)) nearest = std::min(nearest, cell_distance(g, n, m));
    if (nearest > best_distance) {
      best_distance = nearest;
      best = d;
    }
  }
  return best;
}

// The direction (0 up, 1 right, 2 down, 3 left) of the first step toward the nearest dot that
// keeps away from the monsters; when there is none, the step away from them.
int steer(const pexil_app& g) {
  static constexpr int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  const int w = g.map.width();
  const int h = g.map.height();
  std::vector<int> danger(static_cast<std::size_t>(w * h), 0);
  const bool powered = g.power_frames > 60;
  for (const auto& m : monster_cells(g)) {
    if (powered) break;
    for (int dr = -3; dr <= 3; ++dr)
      for (int dc = -3; dc <= 3; ++dc) {
        if (std::abs(dc) + std::abs(dr) > 3) continue;
        const vector<int, 2> c = g.wrap_cell(m.x + dc, m.y + dr);
        danger[static_cast<std::size_t>(c.y * w + c.x)] = 1;
      }
  }
  const vector<int, 2> start = g.wrap_cell(g.player().cell_x(), g.player().cell_y());
  std::vector<int> first(static_cast<std::size_t>(w * h), -2);
  std::deque<vector<int, 2>> queue{start};
  first[static_cast<std::size_t>(start.y * w + start.x)] = -1;
  while (!queue.empty()) {
    const vector<int, 2> c = queue.front();
    queue.pop_front();
    const int via = first[static_cast<std::size_t>(c.y * w + c.x)];
    if (c != start && g.cell_at(c.x, c.y) == map_dot) return via;
    for (int d = 0; d < 4; ++d) {
      const vector<int, 2> n = g.wrap_cell(c.x + offsets[d][0], c.y + offsets[d][1]);
      const std::size_t k = static_cast<std::size_t>(n.y * w + n.x);
      if (first[k] != -2 || g.wall_at(n.x, n.y) || danger[k]) continue;
      first[k] = c == start ? d : via;
      queue.push_back(n);
    }
  }
  return flee(g);
}

std::uint32_t held_for(int dir) {
  switch (dir) {
    case 0:
      return bit(action::up);
    case 1:
      return bit(action::right);
    case 2:
      return bit(action::down);
    case 3:
      return bit(action::left);
    default:
      return 0;
  }
}

// Plays a recorded game from a section; returns the record of demo slot 0.
std::vector<std::uint8_t> record(int section, int tick_limit, int& score) {
  const gc_ptr<pexil_app> g = gc_new<pexil_app>(std::vector<std::vector<std::uint8_t>>(demo_count));
  g->high_scores.highest_level = 49;
  g->update(0, bit(action::yes));  // attract mode -> title menu
  g->update(0, bit(action::yes));  // "Play game" -> section menu
  for (int k = 0; k < section; ++k) g->update(0, bit(action::down));
  g->update(0, bit(action::yes));  // the section: a new game, paused
  int dir = -1;
  for (int t = 0; t < tick_limit && g->demo_recording; ++t) {
    if (g->player().on_cell()) dir = steer(*g);
    g->update(held_for(dir), t == 0 ? bit(action::yes) : 0);
  }
  // The completion bonus is added outside the ticks, so a replay does not reach it.
  score = g->window == screen_level_complete ? g->score - g->bonus_points : g->score;
  return g->demos[0];
}

// Replays a record as a demo until it ends; returns the score reached.
int replay(const std::vector<std::uint8_t>& demo) {
  std::vector<std::vector<std::uint8_t>> records(demo_count);
  records[0] = demo;
  const gc_ptr<pexil_app> g = gc_new<pexil_app>(records);
  g->start_demo(0);
  while (g->demo_running) g->tick();
  return g->score;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: record_pexil_demos <data folder>\n";
    return 2;
  }
  auto_init::initialize_all();
  set_config_dir_function(&no_folder);
  tallow::pexil::set_services({[](const qstring&) {}, [](const qstring&, std::int32_t) {}});
  fenmoor::seed_random(47);
  // Sections of the six demos: the random walkers, the wall followers, the sliders, the
  // ambushers, the path followers and the bouncers.
  const int sections[demo_count] = {0, 2, 3, 5, 6, 7};
  int failures = 0;
  for (int n = 0; n < demo_count; ++n) {
    int score = 0;
    const std::vector<std::uint8_t> demo = record(sections[n], 3000, score);
    const int replayed = replay(demo);
    std::string file(reinterpret_cast<const char*>(demo.data()), 1);
    file.append(3, '\0');
    file.append(reinterpret_cast<const char*>(demo.data()) + 1, demo.size() - 1);
    const std::filesystem::path path = std::filesystem::path(argv[1]) / ("demo" + std::to_string(n));
    std::ofstream(path, std::ios::binary) << file;
    std::cout << path.string() << ": level " << int(demo[0]) + 1 << ", " << file.size() << " bytes, score " << score
              << (replayed == score ? "" : " (replay differs!)") << "\n";
    if (replayed != score) ++failures;
  }
  auto_init::uninitialize_all();
  return failures == 0 ? 0 : 1;
}
