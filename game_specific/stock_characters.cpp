/*
 * Turns map objects into ready-equipped people and holiday eggs. The spawn rows connect map names
 * to the functions, which create an entity at the origin, let the map object place it and then add
 * what its parameters ask for. Gladiators take their numbers from a constant table, and Zurud also
 * reads and writes game variables and may bring a horse. The people lose their controller as the
 * last step, after equipping and mounting are done.
 */
#include "game_specific/stock_characters.hpp"

#include <cmath>
#include <cstring>

#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "brindle/registry/class_rows.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::wendlark::stock_characters {
namespace {

// Ability bits the stock people are made with, and the same bits (with detached_move for Zurud)
// as entity flags, with obstacle and restrict_out_of_water: they stay combatants. Not
// ignores_obstacles, which here means passing through the map's walls and floors.
constexpr std::uint32_t stock_caps = 0x17F;
// Differs from stock_caps by the single bit 0x200.
constexpr std::uint32_t zurud_caps = 0x37F;
constexpr std::uint32_t combatant_flags = 0xC00;
// Applied to the entity flags alone; the ability bits passed at creation keep their full value.
constexpr std::uint32_t solid = ~entity_flags::ignores_obstacles;

struct stock_names {
  qstring gladiator{"gladiator"}, sword{"sword"}, shield{"shield"}, thief{"thief"}, zurud{"zurud"},
      zurud_has_sword{"zurud_has_sword"}, zurud_sword{"zurud_sword"}, crown{"crown"}, mounted{"mounted"},
      gallop{"gallop"}, trot{"trot"}, white_horse{"white_horse"}, zurud_horse{"zurud_horse"}, right{"_r"};
};
const stock_names& stock() {
  static const stock_names n;
  return n;
}

struct gladiator_row {
  const char* name;
  gladiator_stats stats;
};
// Columns follow gladiator_stats: weapon, reaction time, hit points, damage bonus. The name must
// match the map parameter exactly, as it also selects the sprite.
constexpr gladiator_row gladiator_table[] = {
    {"bahadur", {"sword", 8, 6, 0}},
    {"fayiz", {"spear", 8, 8, 0}},
    {"baqir", {"axe", 8, 12, 0}},
    {"fadi", {"sword", 6, 10, 0}},
    {"hashim", {"axe", 6, 14, 0}},
    {"ruh", {"spear", 6, 9, 0}},
    {"ghalib", {"axe", 4, 16, 0}},
    {"shahira", {"spear", 4, 10, 0}},
    {"wahida", {"sword", 2, 14, 0}},
    {"champion_sword_skeleton_1", {"sword", 2, 24, 4}},
    {"champion_sword_skeleton_2", {"sword", 2, 24, 4}},
    {"champion_sword_skeleton_3", {"sword", 2, 24, 4}},
    {"champion_axe_skeleton", {"axe", 2, 32, 6}},
    {"champion_spear_skeleton", {"spear", 2, 24, 4}},
};

const brindle::spawn_row xgladiator("xgladiator", &spawn_gladiator);
const brindle::spawn_row xthief("xthief", &spawn_thief);
const brindle::spawn_row xamani("xamani", &spawn_zurud);
const brindle::spawn_row xegg("xegg", &brindle::spawn_holiday_egg);

}  // namespace

// Compares whole names with case, and the first match wins.
std::optional<gladiator_stats> find_gladiator(const qstring& name) {
  for (const gladiator_row& row : gladiator_table)
    if (std::strcmp(row.name, name.text().c_str()) == 0) return row.stats;
  return std::nullopt;
}

void spawn_gladiator(const map_object& object) {
  const stock_names& n = stock();
  const gc_ptr<brindle::fighter> f =
      gc_new<brindle::fighter>(nullptr, object.layer, vector<int, 2>{0, 0}, object.flag_id, n.gladiator, stock_caps);
  f->set_flags((stock_caps | combatant_flags) & solid);
  object.place(f);
  // The bounds are updated after the sprite changes, since the fighter was created and placed
  // without this one.
  f->sprites.front().sprite_id = object.parameter;
  f->update_bounds();
  f->gain_item(n.sword, 1);
  // A name outside the table keeps the fighter's own type, reaction time and hit points, but still
  // gets the sprite and the sword.
  if (const std::optional<gladiator_stats> stats = find_gladiator(object.parameter)) {
    f->fighter_type = qstring(stats->fighter_type);
    f->reaction_time = stats->reaction_time;
    // Both values are set, so the fighter starts at full health.
    f->hp = f->mhp = stats->hp;
    // A 0 in the table means no change: the bonus the fighter was created with remains.
    if (stats->damage_bonus != 0) f->damage_bonus = stats->damage_bonus;
  }
  // Tested after the table is applied, so it sees the final weapon type; axe and spear fighters
  // get no shield.
  if (f->fighter_type == n.sword) f->gain_item(n.shield, 1);
  // Multiplies before dividing, since 3 / 2 alone would be 1 in integers: 8 becomes 12 and 2
  // becomes 3.
  if (game::difficulty <= 1) f->reaction_time = f->reaction_time * 3 / 2;
  f->controller = nullptr;
}

void spawn_thief(const map_object& object) {
  const gc_ptr<brindle::player_character> p =
      brindle::player_character::create({0, 0}, object.layer, object.flag_id, stock().thief, stock_caps);
  p->set_flags((stock_caps | combatant_flags) & solid);
  object.place(p);
  p->controller = nullptr;
}

void spawn_zurud(const map_object& object) {
  const stock_names& n = stock();
  // Only one Zurud: the earlier one leaves, with her mount.
  if (const gc_ptr<character> old = game::get_game_var(n.zurud).to_ptr<character>(); old && old->in_world()) {
    // Taken before the rider is removed, so finding the horse does not depend on what removal does
    // to the parent link.
    const gc_ptr<entity> mount = old->parent;
    old->remove_from_world();
    if (mount && mount->in_world()) mount->remove_from_world();
  }
  const gc_ptr<brindle::player_character> z =
      brindle::player_character::create({0, 0}, object.layer, object.flag_id, n.zurud, zurud_caps);
  z->set_flags((zurud_caps | combatant_flags) & solid);
  object.place(z);
  if (game::get_game_var(n.zurud_has_sword)) z->gain_item(n.zurud_sword, 1);
  z->disable_sprite_layer(n.crown);
  // With other parameters she stands on foot, and the facing parameter is then not read.
  if (object.parameter == n.mounted || object.parameter == n.gallop) {
    const gc_ptr<brindle::critters::horse> horse = gc_new<brindle::critters::horse>(
        vector<int, 2>{0, 0}, object.layer, object.flag_id, n.white_horse, object.parameter == n.gallop ? n.gallop : n.trot);
    // Placed by the same map object as Zurud, so both start from the same spot before she mounts.
    object.place(horse);
    horse->script_id = n.zurud_horse;
    // Gives scripts a handle on this horse, replacing the one stored by an earlier spawn.
    game::get_game_var(n.zurud_horse) = quillon::value(gc_ptr<entity>(horse));
    const bool right = object.parameter2 == n.right;
    // Rider and horse are turned the same way before mounting.
    z->set_facing(right);
    horse->set_facing(right);
    z->mount(horse);
  }
  // Mounting handed the horse her controller; it goes with hers, or the player's keys would steer
  // her horse and the player's inventory bar twice.
  if (const gc_ptr<entity> mount = z->parent)
    if (const gc_ptr<character> ridden = dynamic_pointer_cast<character>(mount); ridden && ridden->controller == z->controller)
      ridden->controller = nullptr;
  // Has to come after the check above, which recognises the controller handed to the horse by
  // comparing it with hers.
  z->controller = nullptr;
}

}  // namespace fenmoor::tallow::wendlark::stock_characters

namespace fenmoor::tallow::brindle {

void spawn_holiday_egg(const map_object& object) {
  // Returns before anything is created, so nothing has to be undone on other days.
  if (!is_easter(current_date())) return;
  // Carries the map object's flag id, unlike the crowd's thrown coins, which use -1.
  const gc_ptr<pickup> egg = make_pickup({0, 0}, object.layer, object.flag_id, qstring("egg"));
  object.place(egg);
  // 6 - floor(sqrt(1..36)): variant 0 once in 36, then 11, 9, 7, 5 and 3 in 36 for 1 to 5.
  egg->variant = 6 - static_cast<std::int32_t>(std::sqrt(static_cast<double>(fenmoor::random(36) + 1)));
}

}  // namespace fenmoor::tallow::brindle
