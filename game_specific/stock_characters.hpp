#pragma once
// Ready-made people of this game's maps and the holiday egg: spawn steps over existing classes,
// with no classes of their own. The people stand without a controller until a script gives them
// one (a fight, guard or ride action).
//
//   "xgladiator:<name>"        an arena fighter or skeleton champion; weapon, reaction time, hit
//                              points and damage bonus come from the name (gladiator_stats), which
//                              is also its sprite set; a sword, and a shield for sword fighters;
//                              slower to react at difficulty 1 or less (x 3/2).
//   "xthief"                   the thief, a player-character figure.
//   "xamani[:mounted|gallop][:_r]"
//                              Zurud, a player-character figure without her crown, holding her
//                              sword once the game variable "zurud_has_sword" is true. Only one
//                              Zurud exists: the one in the game variable "zurud" leaves the world
//                              first, with the horse she rides. Mounted she sits on her white horse
//                              ("zurud_horse"), trotting or galloping, both facing left (right with
//                              "_r").
//   "xegg"                     an "egg" pickup of a random colour (variant 0 to 5, the low ones
//                              rare), placed only on egg days (is_easter of today's date, which the
//                              command line's --date= shifts).

#include <cstdint>
#include <optional>

#include "util/qstring.hpp"

namespace fenmoor::tallow {
struct map_object;
}

namespace fenmoor::tallow::wendlark::stock_characters {

// A gladiator's weapon, reaction time, hit points and damage bonus by name.
struct gladiator_stats {
  const char* fighter_type;
  std::int32_t reaction_time;
  std::int32_t hp;
  std::int32_t damage_bonus;
};
// The stats of a named gladiator; none for a name not in the table.
std::optional<gladiator_stats> find_gladiator(const qstring& name);

void spawn_gladiator(const map_object& object);
void spawn_thief(const map_object& object);
void spawn_zurud(const map_object& object);

}  // namespace fenmoor::tallow::wendlark::stock_characters

namespace fenmoor::tallow::brindle {

void spawn_holiday_egg(const map_object& object);

}  // namespace fenmoor::tallow::brindle
