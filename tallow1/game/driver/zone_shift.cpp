/*
 * Moves entities of one zone to a new place in the current level, layer by layer. The zone's box
 * gives the layers to visit, and the grid chunks that meet an area in position units give the
 * entities. shift_zone picks a direction from each entity's position, while shift_local clips the
 * zone's box to the active chunks and leaves the move to shift_area. Without a running level state
 * nothing moves.
 */
#include "tallow1/game/driver/zone_shift.hpp"

#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {

namespace {

constexpr int cell_units = 256;
constexpr int chunk_units = 2048;

struct zone_place {
  gc_ptr<level_state> running;
  box<int, 3> cells;  // the zone's box in cells (x, y, layer)
};

zone_place find_zone(const qstring& zone) {
  require_game();
  const gc_ptr<level> l = get_current_level();
  if (!l) throw data_error("No level is running.");
  return {get_game()->current_level_state, l->get_zone_info(zone).bounds};
}

box<int, 2> units_of(const box<int, 3>& cells) {
  return {{cells.min.x * cell_units, cells.min.y * cell_units}, {cells.max.x * cell_units, cells.max.y * cell_units}};
}

// The zone's entities of one layer whose chunks meet the box, in the grid's order. The chunks
// alone decide: an entity of the zone in a chunk the box touches belongs to the shifted contents
// even when its own bounds miss the box.
std::vector<gc_ptr<entity>> zone_entities(const level_state& running, int layer, const box<int, 2>& area,
                                          const qstring& zone) {
  // Collected before anything is shifted, so the moves cannot disturb the walk over the grid.
  std::vector<gc_ptr<entity>> found;
  const entity_grid* grid = running.grid(layer);
  if (!grid) return found;
  box<int, 2> chunks = area;
  // From position units to chunk indices, rounded outward so that a partly covered chunk counts: x
  // from 256 to 2304 touches chunks 0 and 1.
  chunks.outward_div2048();
  walk_grid(*grid, chunks, all_lists, [&](const gc_ptr<entity>& e) {
    if (e->get_zone() == zone) found.push_back(e);
    return true;
  });
  return found;
}

void move(const gc_ptr<entity>& e, const vector<int, 2>& v) {
  e->shift_position(v);
  const gc_ptr<game_state> g = get_game();
  if (g && g->player_character && e.get() == g->player_character.get()) g->camera.shift(v);
}

}  // namespace

void shift_zone(const qstring& zone) {
  const zone_place z = find_zone(zone);
  const box<int, 2> b = units_of(z.cells);
  const int width = b.max.x - b.min.x;
  const int half = width / 2;  // toward zero
  // Cells 10 to 16 in x give b.x 2560 to 4096, width 1536, half 768 and centre 3328: an entity at
  // 2600 goes to 3368, one at 3400 to 2632.
  const int centre = b.min.x + floor_div(width, 2);
  log(log_level::nfo, "Performing zone shift... (zone = '%s' b = %s in tiles)", zone.text(), z.cells);
  if (!z.running) return;
  for (int layer = z.cells.min.z; layer < z.cells.max.z; ++layer) {
    for (const gc_ptr<entity>& e : zone_entities(*z.running, layer, b, zone)) {
      // A copy from before the move: both tests below see the old place, so an entity sent right
      // is not sent back.
      const vector<int, 2> p = e->pos;
      if (p.y < b.min.y || p.y >= b.max.y) continue;
      if (p.x >= b.min.x && p.x < centre) {
        move(e, {half, 0});
      } else if (p.x >= centre && p.x < b.max.x) {
        move(e, {-half, 0});
      }
    }
  }
}

void shift_area(const box<int, 2>& area, const qstring& zone, const vector<int, 2>& b) {
  const zone_place z = find_zone(zone);
  if (!z.running) return;
  for (int layer = z.cells.min.z; layer < z.cells.max.z; ++layer) {
    for (const gc_ptr<entity>& e : zone_entities(*z.running, layer, area, zone)) move(e, b);
  }
}

void shift_local(int dx, int dy) {
  const qstring zone = get_active_zone();
  const zone_place z = find_zone(zone);
  box<int, 2> area = units_of(z.cells);
  // active_zone counts chunks, so it is scaled to position units before it is cut with the zone's
  // box.
  if (z.running) area = intersection(area, z.running->active_zone * chunk_units);
  shift_area(area, zone, {dx * cell_units, dy * cell_units});
}

}  // namespace fenmoor::tallow::game
