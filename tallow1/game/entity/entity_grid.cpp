// The spatial grid: cells and their sorted lists, moves between chunk boxes, and the grid queries.

#include "tallow1/game/entity/entity_grid.hpp"

#include <algorithm>

#include <boost/container_hash/hash.hpp>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

using entity_list = std::vector<gc_ptr<entity>>;

// The first entry whose sequential id (as a signed 32-bit number) is not below the id.
entity_list::iterator lower_bound_by_id(entity_list& list, std::uint32_t id) {
  const auto key = static_cast<std::int32_t>(id);
  return std::lower_bound(list.begin(), list.end(), key, [](const gc_ptr<entity>& e, std::int32_t k) {
    return static_cast<std::int32_t>(e->sequential_id) < k;
  });
}

}  // namespace

std::size_t entity_grid::chunk_hash::operator()(const vector<int, 2>& p) const noexcept {
  std::size_t seed = 0;
  boost::hash_combine(seed, p.x);
  boost::hash_combine(seed, p.y);
  return seed;
}

entity_grid::~entity_grid() = default;

const entity_grid::cell* entity_grid::find_cell(const vector<int, 2>& chunk) const {
  if (cells.empty()) return nullptr;
  const auto it = cells.find(chunk);
  return it == cells.end() ? nullptr : &it->second;
}

entity_grid::cell* entity_grid::find_cell(const vector<int, 2>& chunk) {
  return const_cast<cell*>(static_cast<const entity_grid*>(this)->find_cell(chunk));
}

void entity_grid::add_to_cell(const vector<int, 2>& chunk, int category, const gc_ptr<entity>& e) {
  entity_list& list = cells[chunk].lists[category];
  const auto it = lower_bound_by_id(list, e->sequential_id);
  if (it != list.end() && (*it)->sequential_id == e->sequential_id) return;
  list.insert(it, e);
}

void entity_grid::remove_from_cell(const vector<int, 2>& chunk, int category, const entity& e) {
  cell* c = find_cell(chunk);
  if (!c) return;
  entity_list& list = c->lists[category];
  const auto it = lower_bound_by_id(list, e.sequential_id);
  if (it == list.end() || (*it)->sequential_id != e.sequential_id) return;
  // Taken out of the list before its reference is dropped: the drop may destroy the entity, whose
  // destruction must not find itself still listed.
  const gc_ptr<entity> dropped = std::move(*it);
  list.erase(it);
}

void entity_grid::move_entity(const gc_ptr<entity>& e, const box<int, 2>& from, const box<int, 2>& to) {
  if (from == to) return;
  const gc_ptr<entity> held = e;  // removing may drop the last other reference
  const int category = grid_category(held->flags);
  for (const vector<int, 2>& p : to) {
    if (!from.contains(p)) add_to_cell(p, category, held);
  }
  for (const vector<int, 2>& p : from) {
    if (!to.contains(p)) remove_from_cell(p, category, *held);
  }
}

void entity_grid::clear() {
  // The cells go first, then their references: a finalized entity must not find a half-cleared
  // table.
  cell_map dropped;
  dropped.swap(cells);
}

box<int, 2> entity_grid::clamp(const box<int, 2>& chunks) const noexcept {
  return {component_max(chunks.min, vector<int, 2>{0, 0}), component_min(chunks.max, dim)};
}

// ---------------------------------------------------------------------------------------------
// Queries

void entity_grid::for_each_in_box(const box<int, 2>& chunks, std::vector<gc_ptr<entity>>& list) const {
  walk_grid(*this, chunks, all_lists, [&list](const gc_ptr<entity>& e) {
    const auto at = std::upper_bound(list.begin(), list.end(), e, [](const gc_ptr<entity>& a, const gc_ptr<entity>& b) {
      return drawn_before(*a, *b);
    });
    list.insert(at, e);
    return true;
  });
}

std::vector<gc_ptr<entity>> entity_grid::entities_in_box(const box<int, 2>& world_box) const {
  return entities_in_box(world_box, [](const entity&) { return true; });
}

std::vector<gc_ptr<entity>> entity_grid::entities_in_box(const box<int, 2>& world_box,
                                                         const std::function<bool(const entity&)>& wanted) const {
  std::vector<gc_ptr<entity>> found;
  box<int, 2> chunks = world_box;
  chunks.outward_div2048();
  if (clamp(chunks).empty()) {
    box<int, 2> tiles = world_box;
    tiles.outward_div256();
    log(log_level::wrn, "Checking for entities outside layer, at %s (layer bounds %s)", tiles,
        box<int, 2>{{0, 0}, dim * 8});
    return found;
  }
  walk_grid(*this, chunks, collidable_list | obstacle_list, [&](const gc_ptr<entity>& e) {
    if ((e->flags & entity_flags::collidable) && wanted(*e) && intersects(e->world_bounds(), world_box))
      found.push_back(e);
    return true;
  });
  return found;
}

void entity_grid::collect_obstacle_edges(const box<int, 2>& chunks, const box<int, 2>& query,
                                         std::vector<collision_segment>& segments) const {
  walk_grid(*this, chunks, all_lists, [&](const gc_ptr<entity>& e) {
    if (!(e->flags & entity_flags::obstacle)) return true;
    const box<int, 2> b = e->world_bounds();
    const box<int, 2> i = intersection(b, query);
    if (i.empty()) return true;
    if (query.min.y <= b.min.y) segments.push_back({i.min.x, i.min.y, i.max.x, i.min.y});  // top
    if (query.max.x >= b.max.x) segments.push_back({i.max.x, i.min.y, i.max.x, i.max.y});  // right
    if (query.max.y >= b.max.y) segments.push_back({i.max.x, i.max.y, i.min.x, i.max.y});  // bottom
    if (query.min.x <= b.min.x) segments.push_back({i.min.x, i.max.y, i.min.x, i.min.y});  // left
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Draw order

// Climbing stops at a parent that is not shallower than its child: only damaged saved data links
// entities that way, and the walk must not run in circles then.
bool drawn_before(const entity& a_entity, const entity& b_entity) {
  const auto climbs = [](const entity* e) { return e->parent && e->parent->child_depth < e->child_depth; };
  const entity* a = &a_entity;
  const entity* b = &b_entity;
  while (a->child_depth > b->child_depth && climbs(a)) {
    const std::int32_t depth = a->draw_depth();
    a = a->parent.get();
    if (a == b) return depth < 0;  // b is an ancestor of a
  }
  while (b->child_depth > a->child_depth && climbs(b)) {
    const std::int32_t depth = b->draw_depth();
    b = b->parent.get();
    if (b == a) return depth >= 0;  // a is an ancestor of b
  }
  while (a->parent != b->parent && climbs(a) && climbs(b)) {
    a = a->parent.get();
    b = b->parent.get();
  }
  if (a->child_depth != 0 && a->parent && a->parent == b->parent) return a->child_index < b->child_index;
  const std::int32_t da = a->draw_depth();
  const std::int32_t db = b->draw_depth();
  if (da != db) return da < db;
  return static_cast<std::int32_t>(a->sequential_id) < static_cast<std::int32_t>(b->sequential_id);
}

}  // namespace fenmoor::tallow
