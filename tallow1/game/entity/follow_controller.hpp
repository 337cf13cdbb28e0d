#pragma once
// The follow task and the cell path search behind it.
//
// follow_controller moves a character across a level to a goal that needs a route: a character it
// follows for as long as the task lives, or a map cell, where the task finishes. It plans on the
// map's cells with a uniform-cost search over the cells a character can stand in (walking and
// stepping one column, dropping up to two rows, jumping between cells tagged "hj", changing layer at
// cells tagged "hd" and "hD"), then steers one cell at a time toward the route's first cell, and
// plans again when it gets there or every 16 updates.
//
// Cells are (x, y, layer) in whole tiles; a position's cell is its coordinates divided by 256,
// rounded toward negative infinity. The navigation byte of a cell is map_cell::edge_summary[0].
//
// Saved after the action fields: "target", the optional "target_cell", "local_target" (null or the
// cell), "frame", "jump_flag" and the optional "path_has_jumps".

#include <cstdint>
#include <optional>
#include <vector>

#include "tallow1/game/entity/character_controller.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class tile_map_t;
struct map_cell;

using nav_cell = vector<int, 3>;

namespace nav_bits {
inline constexpr std::uint8_t floor_top = 0x01;    // a floor edge along the whole top side
inline constexpr std::uint8_t rises_left = 0x02;   // floor from the top-left corner, not the whole top
inline constexpr std::uint8_t rises_right = 0x04;  // floor to the top-right corner, not from the top-left
inline constexpr std::uint8_t partial = 0x08;      // a floor edge not spanning the whole top
inline constexpr std::uint8_t wall = 0x10;         // a vertical edge of full cell height
}  // namespace nav_bits

// The cost beyond which cells are not expanded.
inline constexpr std::int32_t nav_cost_limit = 64;

// One move of the search: the cell reached and its cost.
struct nav_move {
  nav_cell to;
  std::int32_t cost = 1;
};

// What the search reads of a map: its cells (outside the map the default cell).
class nav_map {
public:
  explicit nav_map(const tile_map_t& map) : map_(map) {}
  const map_cell& cell(const nav_cell& c) const;
  std::uint8_t nav_byte(const nav_cell& c) const;
  // No wall, and either a partial floor or the cell below has a floor along its top.
  bool standable(const nav_cell& c) const;
  // The first standable cell of rows y .. y + 3 of the column, else row y + 4.
  nav_cell stand_cell(const nav_cell& c) const;
  // The moves from a cell: its "hd", "hD" and "hj" tags in order, then walking left and right.
  // An "hj" argument that is no integer throws the conversion's error.
  void moves(const nav_cell& c, std::vector<nav_move>& out) const;

private:
  const tile_map_t& map_;
};

// The route from start to goal, start excluded and goal included; empty when the goal is not
// reached within the cost limit (the goal is recognised when it is relaxed). Ties between routes of
// equal cost fall as the search's Fibonacci heap yields its cells.
std::vector<nav_cell> find_route(const nav_map& map, const nav_cell& start, const nav_cell& goal);

class follow_controller : public action_controller {
public:
  // The target cell is the tag's position in the game's current level when there is no target
  // character and the tag name is not empty.
  follow_controller(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next,
                    const gc_ptr<character>& target, const qstring& tag);
  explicit follow_controller(deserializer& in);
  ~follow_controller() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  void update(const gc_ptr<character>& c) override;

  gc_ptr<character> target;
  nav_cell target_cell;
  std::optional<nav_cell> local_target;
  std::int32_t frame = 0;
  bool jump_flag = false;
  bool path_has_jumps = false;

private:
  void steer(character& c, const nav_map& map);
};

}  // namespace fenmoor::tallow
