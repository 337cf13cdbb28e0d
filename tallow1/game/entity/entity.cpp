// The entity's fields, flag word, parent and child links and default operations.

#include "tallow1/game/entity/entity.hpp"

#include <algorithm>
#include <unordered_map>

#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {

namespace {

// The newest sequential id handed out.
std::uint32_t sequential_id_counter = 0;

}  // namespace

terminate_update_exception::~terminate_update_exception() = default;

// The index of a name is its bit number, which flag_from_name relies on: "collidable" is at index
// 6, so its bit is 1 << 6 = 0x40. A new name must take the position of its constant in
// entity_flags.
const std::vector<qstring>& flag_names() {
  static const std::vector<qstring> names = {
      qstring("blocks_missile"),      qstring("restrict_zone"),       qstring("restrict_under_water"),
      qstring("ceiling_crawler"),     qstring("can_leave_level"),     qstring("ignores_obstacles"),
      qstring("collidable"),          qstring("restrict_in_water"),   qstring("combatant"),
      qstring("detached_move"),       qstring("obstacle"),            qstring("restrict_out_of_water"),
      qstring("block_attacks"),       qstring("pushable"),            qstring("persistent"),
      qstring("splash"),              qstring("ignores_weak_obstacles"), qstring("dual_probe"),
      qstring("rectangular_bounds"),
  };
  return names;
}

// The obstacle bit wins when both are set: 0x440 gives 2, while effect_default (0xC040) gives 1.
int grid_category(std::uint32_t flags) noexcept {
  if (flags & entity_flags::obstacle) return 2;
  if (flags & entity_flags::collidable) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Construction

entity::entity(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_, std::uint32_t flags_)
    : layer(layer_),
      pos(position * 8),
      prev_pos(position * 8),
      flag_id(flag_id_),
      flags(flags_),
      sequential_id(next_sequential_id()) {
  set_active(true);
}

entity::entity(const gc_ptr<quillon::class_object>& cls, const vector<int, 2>& position, std::int32_t layer_,
               std::int64_t flag_id_, std::uint32_t flags_)
    : class_instance(cls),
      layer(layer_),
      pos(position * 8),
      prev_pos(position * 8),
      flag_id(flag_id_),
      flags(flags_),
      sequential_id(next_sequential_id()) {
  set_active(true);
}

// Members go in reverse order of declaration: children, parent, the tags and the weak level link,
// then the class-instance part.
entity::~entity() = default;

// Increments before returning, so the first id after a reset to 0 is 1. Restoring the saved
// maximum makes later entities continue above it instead of repeating ids.
std::uint32_t entity::next_sequential_id() noexcept { return ++sequential_id_counter; }
std::uint32_t entity::max_sequential_id() noexcept { return sequential_id_counter; }
void entity::set_max_sequential_id(std::uint32_t value) noexcept { sequential_id_counter = value; }

// ---------------------------------------------------------------------------------------------
// Flags

std::uint32_t entity::set_flags(std::uint32_t new_flags) {
  // The word is stored before any early return, so the flags change even outside a level. Grid
  // work follows only when the list changes: 0x40 to 0x440 moves the entity from list 1 to list 2,
  // while adding persistent moves nothing.
  const std::uint32_t old_flags = flags;
  flags = new_flags;
  const int old_category = grid_category(old_flags);
  const int new_category = grid_category(new_flags);
  if (old_category == new_category) return old_flags;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return old_flags;  // the grid is entered later, under the new category
  entity_grid* grid = level->grid(layer);
  if (!grid) return old_flags;
  const gc_ptr<entity> self(this);
  // Walks the chunks recorded in chunk_bounds, so that box must still describe the cells that list
  // the entity. Each cell gains the new entry before losing the old one.
  for (const vector<int, 2>& p : chunk_bounds) {
    grid->add_to_cell(p, new_category, self);
    grid->remove_from_cell(p, old_category, *this);
  }
  return old_flags;
}

std::uint32_t entity::flag_from_name(const qstring& name) {
  static const std::unordered_map<qstring, std::uint32_t> bits = [] {
    std::unordered_map<qstring, std::uint32_t> table;
    const std::vector<qstring>& names = flag_names();
    for (std::size_t i = 0; i < names.size(); ++i) table.emplace(names[i], std::uint32_t{1} << i);
    return table;
  }();
  // An unknown name gives 0, which callers can tell from a real flag because every listed name has
  // a nonzero bit.
  const auto it = bits.find(name);
  return it == bits.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------------------------
// Parent and children

void entity::add_child(const gc_ptr<entity>& child) {
  // A null child is ignored. The ancestor check runs before anything is changed, so a refused call
  // leaves both entities as they were: if A is the parent of B, adding A to B throws.
  if (!child) return;
  // A child that is this entity or one of its ancestors would make the depth walk endless.
  for (const entity* e = this; e; e = e->parent.get()) {
    if (e == child.get()) FENMOOR_THROW(error("An entity cannot become a child of itself or of its descendant."));
  }
  children.push_back(child);
  child->parent = gc_ptr<entity>(this);
  // The child is already in the list, so its index is the size minus one. Its own descendants are
  // renumbered below it.
  set_child_depth(*child, child_depth + 1, static_cast<std::int32_t>(children.size() - 1));
}

void entity::remove_child(const gc_ptr<entity>& child) {
  const gc_ptr<entity> held = child;  // the argument may be an element of `children`
  const auto it = std::find(children.begin(), children.end(), held);
  if (it == children.end()) return;
  // Erasing moves the later elements down, which would change or release the argument if it
  // referred to an element; held keeps the child usable for the steps below.
  children.erase(it);
  held->parent = nullptr;
  // The detached child becomes a root at depth 0, so its direct children go to depth 1 and deeper
  // ones follow through set_child_depth.
  if (held->child_depth != 0) {
    held->child_depth = 0;
    for (std::size_t i = 0; i < held->children.size(); ++i)
      set_child_depth(*held->children[i], 1, static_cast<std::int32_t>(i));
  }
  held->child_index = 0;
  // Closes the gap in the indices: after removing B from A, B, C, the index of C drops from 2 to
  // 1.
  for (std::size_t i = 0; i < children.size(); ++i)
    set_child_depth(*children[i], child_depth + 1, static_cast<std::int32_t>(i));
}

void entity::set_child_depth(entity& e, std::int32_t depth, std::int32_t index) {
  // An unchanged depth means the subtree is taken to be right already, so only the index is
  // written. Otherwise the new depth spreads downward, and depth_walk_ stops a cycle from
  // re-entering an entity whose walk is still running.
  if (depth != e.child_depth && !e.depth_walk_) {
    e.child_depth = depth;
    e.depth_walk_ = true;
    for (std::size_t i = 0; i < e.children.size(); ++i)
      set_child_depth(*e.children[i], depth + 1, static_cast<std::int32_t>(i));
    e.depth_walk_ = false;
  }
  e.child_index = index;
}

// Blends the two positions by t/256, then rounds to a multiple of 256. Going from 0 to 8 world
// units (one pixel), t = 127 gives 127 and snaps to 0, while t = 128 gives 128 and snaps to 256.
// The 64-bit steps avoid overflow in the products, and floor division rounds negative coordinates
// in the same direction as positive ones.
vector<int, 2> entity::interpolated_position(int t) const {
  vector<int, 2> result;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::int64_t a = std::int64_t{prev_pos[i]} * 32;
    const std::int64_t b = std::int64_t{pos[i]} * 32;
    const std::int64_t v = a + floor_div<std::int64_t>((b - a) * t + 128, 256);
    result[i] = static_cast<int>(floor_div<std::int64_t>(v + 128, 256) * 256);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Default operations

void entity::update() {}
void entity::link_layer_frames() {}
// An override that does not call this must update the chunk bounds itself, or the grid keeps
// listing the entity in its old cells.
void entity::on_moved() { update_chunk_bounds(); }
void entity::on_layer_changed() {}

// Damage climbs the parent chain until an override handles it; at a root without one it is lost.
void entity::take_damage(const qstring& kind, std::int32_t amount) {
  if (parent) parent->take_damage(kind, amount);
}

void entity::knockback() {}
bool entity::interaction_priority() const { return false; }
bool entity::interact(const gc_ptr<character>&) { return false; }
bool entity::try_use() { return false; }
std::int32_t entity::draw_depth() const { return 16; }
void entity::on_enter_world() {}

box<int, 2> entity::local_bounds(const vector<int, 2>&) const { return {{-16, -16}, {16, 16}}; }

vector<int, 2> entity::light_offset() const { return {0, 0}; }
qstring entity::requested_music() const { return qstring(); }

void entity::deactivate() {
  // A persistent entity returns here with its grid entries and family links untouched.
  if (flags & entity_flags::persistent) {
    active = false;
    return;
  }
  const gc_ptr<entity> self(this);  // leaving the world may drop the last other reference
  // Must precede remove_from_world, since set_active needs the level to reach its set of active
  // map objects.
  set_active(false);
  remove_from_world();
}

qstring entity::get_alignment() const { return qstring(); }
bool entity::get_hit_zone(const polygon&) const { return false; }
// The default ignores the direction and cannot answer 2, so an entity that blocks attacks has to
// override this.
int entity::hit_check(const polygon& p, double, double) { return get_hit_zone(p) ? 1 : 0; }
// Both values default to 0, so a subclass must override light_radius and light_color to give
// light.
bool entity::emits_light() const { return light_radius() >= 1 && light_color() != 0; }
std::uint32_t entity::light_color() const { return 0; }
std::int32_t entity::light_radius() const { return 0; }
vector<int, 2> entity::light_position() const { return pos; }

void entity::shift_position(const vector<int, 2>& v) {
  if (v == vector<int, 2>{0, 0}) return;
  // Moving both positions by the same vector keeps their difference, so interpolation shows no
  // slide from the old place. The chunk bounds are then refreshed because the entity may now lie
  // in other cells.
  pos += v;
  prev_pos += v;
  update_chunk_bounds();
}

}  // namespace fenmoor::tallow
