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
//
// A box with far more positions than the grid has cells walks the present cells in the same order,
// so the cost follows what the grid holds rather than the box's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
  // The lists of one cell; false when the visitor asked to stop.
  const auto walk_cell = [&](const vector<int, 2>& p) {
    const entity_grid::cell* c = grid.find_cell(p);
    for (int k = 0; c && k < entity_grid::category_count; ++k) {
      if (!(list_mask & (1u << k))) continue;
      for (std::size_t i = 0; c && i < c->lists[k].size(); ++i) {
        const gc_ptr<entity> e = c->lists[k][i];
        if (!e->in_world()) continue;
        if (p.x != e->chunk_bounds.min.x && p.x != q.min.x) continue;
        if (p.y != e->chunk_bounds.min.y && p.y != q.min.y) continue;
        if (!visit(e)) return false;
        c = grid.find_cell(p);
      }
    }
    return true;
  };
  const auto area = static_cast<std::uint64_t>(q.width()) * static_cast<std::uint64_t>(q.height());
  if (area <= 4 * static_cast<std::uint64_t>(grid.cells.size()) + 64) {
    for (int y = q.min.y; y < q.max.y; ++y) {
      for (int x = q.min.x; x < q.max.x; ++x) {
        if (!walk_cell(vector<int, 2>{x, y})) return;
      }
    }
    return;
  }
  // A box far larger than the cells there are (a damaged layer size, a query over a whole large
  // layer): the cells present in it, in the same row order, instead of every position.
  std::vector<vector<int, 2>> present;
  for (const auto& [p, c] : grid.cells)
    if (q.contains(p)) present.push_back(p);
  std::sort(present.begin(), present.end(),
            [](const vector<int, 2>& a, const vector<int, 2>& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  for (const vector<int, 2>& p : present)
    if (!walk_cell(p)) return;
}

}  // namespace fenmoor::tallow
