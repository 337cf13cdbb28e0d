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

namespace {

// Layers up to this many chunks get a direct index of their cells (a map of 2048 x 2048 cells).
constexpr std::int64_t max_indexed_chunks = std::int64_t{256} * 256;

}  // namespace

bool entity_grid::find_indexed(const vector<int, 2>& chunk, const cell*& found) const {
  if (chunk.x < 0 || chunk.y < 0 || chunk.x >= dim.x || chunk.y >= dim.y) return false;
  if (std::int64_t{dim.x} * dim.y > max_indexed_chunks) return false;
  if (index_dim_ != dim || index_cells_ != cells.size()) {
    index_.assign(static_cast<std::size_t>(dim.x) * static_cast<std::size_t>(dim.y), nullptr);
    for (auto& [p, c] : const_cast<cell_map&>(cells)) {
      if (p.x >= 0 && p.y >= 0 && p.x < dim.x && p.y < dim.y)
        index_[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(dim.x) + static_cast<std::size_t>(p.x)] = &c;
    }
    index_dim_ = dim;
    index_cells_ = cells.size();
    ++index_builds_;
  }
  found = index_[static_cast<std::size_t>(chunk.y) * static_cast<std::size_t>(dim.x) + static_cast<std::size_t>(chunk.x)];
  return true;
}

const entity_grid::cell* entity_grid::find_cell(const vector<int, 2>& chunk) const {
  if (cells.empty()) return nullptr;
  const cell* found = nullptr;
  if (find_indexed(chunk, found)) return found;
  const auto it = cells.find(chunk);
  return it == cells.end() ? nullptr : &it->second;
}

entity_grid::cell* entity_grid::find_cell(const vector<int, 2>& chunk) {
  return const_cast<cell*>(static_cast<const entity_grid*>(this)->find_cell(chunk));
}

void entity_grid::add_to_cell(const vector<int, 2>& chunk, int category, const gc_ptr<entity>& e) {
  const bool index_current = index_dim_ == dim && index_cells_ == cells.size();
  const auto [at, made] = cells.try_emplace(chunk);
  if (made && index_current) {
    // The new cell joins the index (a chunk outside [0, dim) is found by hashing).
    ++index_cells_;
    if (chunk.x >= 0 && chunk.y >= 0 && chunk.x < dim.x && chunk.y < dim.y)
      index_[static_cast<std::size_t>(chunk.y) * static_cast<std::size_t>(dim.x) + static_cast<std::size_t>(chunk.x)] = &at->second;
  }
  entity_list& list = at->second.lists[category];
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
  index_.clear();
  index_dim_ = {-1, -1};
  index_cells_ = 0;
  cell_map dropped;
  dropped.swap(cells);
}

box<int, 2> entity_grid::clamp(const box<int, 2>& chunks) const noexcept {
  return {component_max(chunks.min, vector<int, 2>{0, 0}), component_min(chunks.max, dim)};
}

// ---------------------------------------------------------------------------------------------
// Queries

void entity_grid::for_each_in_box(const box<int, 2>& chunks, std::vector<gc_ptr<entity>>& list) const {
  // Appended in walk order and then put in place by a stable sort and merge: the same order as
  // inserting each after the entries it is not drawn before, without moving the list's tail for
  // every entity (quadratic in a crowded view).
  const auto before = [](const gc_ptr<entity>& a, const gc_ptr<entity>& b) { return drawn_before(*a, *b); };
  const auto held = static_cast<std::ptrdiff_t>(list.size());
  walk_grid(*this, chunks, all_lists, [&list](const gc_ptr<entity>& e) {
    list.push_back(e);
    return true;
  });
  const auto first_new = list.begin() + held;
  if (!std::is_sorted(first_new, list.end(), before)) std::stable_sort(first_new, list.end(), before);
  std::inplace_merge(list.begin(), first_new, list.end(), before);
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
  // Only the obstacle lists: an entity's list follows its obstacle flag (set_flags moves it), and a
  // crowd of particles or creatures in a chunk need not be walked by every move probed there.
  walk_grid(*this, chunks, obstacle_list, [&](const gc_ptr<entity>& e) {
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
