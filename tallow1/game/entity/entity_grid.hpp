#pragma once
// The spatial grid of one map layer of a running level.
//
// The layer is cut into chunks of 8 x 8 tiles (2048 world units). Every chunk that ever held an
// entity has a cell with three lists (plain, collidable, obstacle: the entity's grid category),
// each sorted by ascending sequential id (compared as signed 32-bit numbers) with at most one entry
// per id. An entity in a running level is listed in exactly the cells of its chunk_bounds, in the
// list of its category. Cells are never removed one by one; clear drops them all. The lists hold
// counted references, so a listed entity stays alive until it leaves the world.
//
// Every query walks the cells of a chunk box (the cell walk, see entity_grid_walk.hpp): the box is
// clamped to [0, dim), cells are visited row by row, a missing cell reads as empty, only entities
// still in a running level count, and an entity listed in several cells counts only at the first
// cell of its chunk box inside the clamped box, so each entity is met once per walk without a set
// of seen entities.
//
// Main thread only. A walk must not run while the same grid is being changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class entity;

// A directed segment in world units with its solid side on the right (y grows downward).
struct collision_segment {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const collision_segment&, const collision_segment&) = default;
};

class entity_grid {
public:
  static constexpr int category_count = 3;

  struct cell {
    std::vector<gc_ptr<entity>> lists[category_count];  // plain, collidable, obstacle
  };

  struct chunk_hash {
    std::size_t operator()(const vector<int, 2>& p) const noexcept;
  };
  using cell_map = std::unordered_map<vector<int, 2>, cell, chunk_hash>;

  entity_grid() = default;
  entity_grid(const entity_grid&) = delete;
  entity_grid& operator=(const entity_grid&) = delete;
  entity_grid(entity_grid&&) noexcept = default;
  entity_grid& operator=(entity_grid&&) noexcept = default;
  ~entity_grid();

  // The cell of a chunk, or null. Never creates one.
  const cell* find_cell(const vector<int, 2>& chunk) const;
  cell* find_cell(const vector<int, 2>& chunk);
  // Inserts the entity into the category's list of the chunk's cell (made when missing) at its
  // place by sequential id; nothing when an entry with that id is there.
  void add_to_cell(const vector<int, 2>& chunk, int category, const gc_ptr<entity>& e);
  // Erases the entry with the entity's sequential id from the category's list; nothing when there
  // is none (or no cell). The cell stays.
  void remove_from_cell(const vector<int, 2>& chunk, int category, const entity& e);
  // Adds the entity to the cells of `to` that are not in `from` and then removes it from the cells
  // of `from` that are not in `to`, under the category of its current flags. Equal boxes change
  // nothing; an empty `from` enters the grid, an empty `to` leaves it.
  void move_entity(const gc_ptr<entity>& e, const box<int, 2>& from, const box<int, 2>& to);
  // Destroys every cell, dropping every reference, and frees the table.
  void clear();

  // The chunk box clamped to [0, dim).
  box<int, 2> clamp(const box<int, 2>& chunks) const noexcept;

  // --- queries ---

  // Inserts every entity of the chunk box (all three lists) into `list` at its place in draw
  // order (entries the list already holds stay in their order; into a list in draw order, each
  // goes after the entries it is not drawn before).
  void for_each_in_box(const box<int, 2>& chunks, std::vector<gc_ptr<entity>>& list) const;
  // The collidable entities (collidable and obstacle lists, `collidable` flag set) whose world
  // bounds overlap the box in world units, in walk order. A box wholly outside the layer logs a
  // warning and gives nothing.
  std::vector<gc_ptr<entity>> entities_in_box(const box<int, 2>& world_box) const;
  // The same entities in the same order, less those `wanted` refuses. `wanted` is asked before an
  // entity's bounds are worked out, so a cheap test there spares the bounds of every entity it
  // refuses (an attacker's own body, its allies).
  std::vector<gc_ptr<entity>> entities_in_box(const box<int, 2>& world_box,
                                              const std::function<bool(const entity&)>& wanted) const;
  // Appends the sides (clockwise, clipped to the query) of every obstacle entity of the chunk box
  // whose world bounds overlap the query box; a side the query box cuts through is left out.
  void collect_obstacle_edges(const box<int, 2>& chunks, const box<int, 2>& query,
                              std::vector<collision_segment>& segments) const;

  cell_map cells;
  vector<int, 2> dim;                    // the layer's size in chunks
  std::vector<gc_ptr<entity>> entities;  // kept by the running level for saving and loading

  // How many times find_cell's direct index of the cells was built (for the tests: it is built
  // when first needed and again only after `dim` changed or cells came in other than by
  // add_to_cell).
  std::size_t index_builds() const noexcept { return index_builds_; }

private:
  // The cell of a chunk inside [0, dim) from the direct index (null for a missing cell), building
  // the index when it is stale; false when the layer is too large to index (found by hashing then).
  bool find_indexed(const vector<int, 2>& chunk, const cell*& found) const;

  // A cell pointer per chunk of [0, dim), row by row: a grid query looks up a few cells per entity,
  // and hashing each chunk cost more than the rest of a small query. The cells are the map's nodes,
  // which stay where they are until clear drops them all.
  mutable std::vector<cell*> index_;
  mutable vector<int, 2> index_dim_{-1, -1};  // the dim the index was built for
  mutable std::size_t index_cells_ = 0;      // the number of cells it holds
  mutable std::size_t index_builds_ = 0;
};

// Whether a is drawn before b (the level view's order over the entities of one layer): along the
// parent chain a descendant goes behind its ancestor when its branch has a negative draw depth,
// siblings by child index, top-level entities by draw depth and then by sequential id.
bool drawn_before(const entity& a, const entity& b);

}  // namespace fenmoor::tallow
