#pragma once
// The cell walk over an entity grid, shared by every query.
//
// walk_grid visits the cells of a chunk box clamped to [0, dim), rows of increasing y and within a
// row increasing x; of each cell it reads the lists selected by the mask (bit 0 plain, bit 1
// collidable, bit 2 obstacle) in category order, each in sequential-id order. An entry counts when
// its entity is still in a running level and the cell is the first cell of the entity's chunk box
// inside the clamped box: (x is the chunk box's min x or the clamped box's min x) and (likewise for
// y). The visitor gets every counted entity as a counted reference and answers whether to go on.
//
// Visitors may run arbitrary code (event handlers, script predicates). The walk reads the lists by
// index and looks its cell up again after every visit, so entities entering or leaving the grid
// meanwhile cannot make it read freed memory; which of them it then sees is not defined.

#include <cstddef>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"

namespace fenmoor::tallow {

inline constexpr unsigned plain_list = 1u;
inline constexpr unsigned collidable_list = 2u;
inline constexpr unsigned obstacle_list = 4u;
inline constexpr unsigned all_lists = 7u;

template <class Visitor>
void walk_grid(const entity_grid& grid, const box<int, 2>& chunks, unsigned list_mask, Visitor&& visit) {
  const box<int, 2> q = grid.clamp(chunks);
  if (q.empty()) return;
  for (int y = q.min.y; y < q.max.y; ++y) {
    for (int x = q.min.x; x < q.max.x; ++x) {
      const vector<int, 2> p{x, y};
      const entity_grid::cell* c = grid.find_cell(p);
      for (int k = 0; c && k < entity_grid::category_count; ++k) {
        if (!(list_mask & (1u << k))) continue;
        for (std::size_t i = 0; c && i < c->lists[k].size(); ++i) {
          const gc_ptr<entity> e = c->lists[k][i];
          if (!e->in_world()) continue;
          if (x != e->chunk_bounds.min.x && x != q.min.x) continue;
          if (y != e->chunk_bounds.min.y && y != q.min.y) continue;
          if (!visit(e)) return;
          c = grid.find_cell(p);
        }
      }
    }
  }
}

}  // namespace fenmoor::tallow
