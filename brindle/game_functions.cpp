/*
 * Answers the scene scripts' calls to this game's own functions. A static object hands
 * call_game_function to the game during static initialisation; a call then arrives by name, is
 * matched on the name's id and gets a value, or nullopt when the name is not in the table. The
 * zone functions look up the running level and the player afresh each time, and do nothing when
 * either is null.
 */
#include "brindle/game_functions.hpp"

#include <algorithm>
#include <cstring>

#include "brindle/humanoid.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow::brindle {
namespace {

// The highest difficulty the difficulty tables have a row for.
constexpr std::int32_t max_difficulty = 6;

// The positional argument i; a missing one throws the vector's out_of_range.
const quillon::value& argument(const quillon::argument_list& args, std::size_t i) { return args.positional().at(i); }

// Whether the entity's class is registered under the class id (a class of another library that
// may not be linked in: found by id, not by type).
bool has_class_id(const entity& e, const char* class_id) {
  // The first entry with this id decides. typeid compares the exact dynamic type, so an object of
  // a derived class does not match; an unregistered id gives false.
  for (const serializable_class* c = serializable_class::list_head(); c; c = c->next)
    if (std::strcmp(c->class_id, class_id) == 0) return c->type == typeid(e);
  return false;
}

bool is_hostile(const gc_ptr<entity>& e) { return e && e->get_alignment() == hostile_alignment(); }
bool is_hostile_or_thorn_bush(const gc_ptr<entity>& e) {
  return is_hostile(e) || (e && has_class_id(*e, "brindle::props::thorn_bush"));
}
bool is_horse(const gc_ptr<entity>& e) { return e && has_class_id(*e, "brindle::critters::horse"); }

gc_ptr<level_state> running_level() {
  const gc_ptr<game_state> g = get_game();
  return g ? g->current_level_state : nullptr;
}

bool hostiles_in_active_zone() {
  const gc_ptr<level_state> level = running_level();
  const gc_ptr<character> player = game::get_player_character();
  if (!level || !player) return false;
  // Not the box that purge_active_zone uses: this one is the level's own active_zone, in steps of
  // 2048 units, or eight tiles.
  return static_cast<bool>(level->first_entity_in_box(player->layer, level->active_zone * 2048, &is_hostile));
}

void purge_active_zone(const entity_filter& filter) {
  const gc_ptr<level_state> level = running_level();
  const gc_ptr<character> player = game::get_player_character();
  if (!level || !player) return;
  const box<int, 3> cells = level->get_zone_info(game::get_active_zone()).bounds;
  // Drops the third axis and turns tiles into world units: (4, 2) to (10, 8) becomes (1024, 512)
  // to (2560, 2048).
  const box<int, 2> area = box<int, 2>{{cells.min.x, cells.min.y}, {cells.max.x, cells.max.y}} * 256;
  // An entity no longer in the world when its turn comes is skipped, so nothing is removed twice.
  for (const gc_ptr<entity>& e : level->entities_in_box(player->layer, area, filter))
    if (e->in_world()) e->remove_from_world();
}

std::int32_t has_wet_item(const quillon::argument_list& args) {
  const quillon::object_ptr first = argument(args, 0).to_object_ptr();
  const auto* h = dynamic_cast<const humanoid*>(first.get());
  // Anything but a humanoid, null included, gives 0 before the second argument is read.
  if (!h) return 0;
  const qstring item = argument(args, 1).to_qstring();
  if (!h->wet_items.contains(item)) return 0;
  return h->item_count(item);
}

struct install_game_functions {
  install_game_functions() { game::set_function_table(&call_game_function); }
};
const install_game_functions game_functions_installed;

}  // namespace

std::optional<quillon::value> call_game_function(const qstring& name, const quillon::argument_list& args) {
  switch (name.id()) {
    case pn::is_for_men:
      return quillon::value(false);
    case pn::has_wet_item:
      return quillon::value(has_wet_item(args));
    case pn::set_difficulty:
      game::difficulty = std::clamp(argument(args, 0).to_int(), 0, max_difficulty);
      return quillon::value();
    case pn::start_game_at_chapter:
      argument(args, 0).to_int();
      return quillon::value();
    case pn::hostiles_in_active_zone:
      return quillon::value(hostiles_in_active_zone());
    case pn::purge_hostiles_from_zone:
      purge_active_zone(&is_hostile_or_thorn_bush);
      return quillon::value();
    case pn::purge_horses:
      purge_active_zone(&is_horse);
      return quillon::value();
    default:
      // nullopt means an unknown name; a known function without a result returns an empty value
      // instead.
      return std::nullopt;
  }
}

}  // namespace fenmoor::tallow::brindle
