/*
 * Gives the creature code one shared, read-only table of names, so that state changes and checks
 * reuse prebuilt names. Callers take a reference from names() and compare or assign its members.
 */
#pragma once
// The interned names the creatures compare by identity: states, animations, damage kinds, sounds
// and class members.

#include "util/qstring.hpp"

namespace fenmoor::tallow::brindle::creature {

// Each member is spelled like its string. Similar spellings are different names: prejump and
// pre_jump never compare equal, so a state must be set and tested through the same member.
struct creature_names {
  // states and animations
  qstring idle{"idle"}, walk{"walk"}, run{"run"}, fall{"fall"}, jump{"jump"}, land{"land"}, swim{"swim"},
      snap{"snap"}, fly{"fly"}, crawl{"crawl"}, descend{"descend"}, ascend{"ascend"}, hang{"hang"},
      attack{"attack"}, retreat{"retreat"}, launch{"launch"}, petrified{"petrified"}, unpetrify{"unpetrify"},
      pre_jump{"pre_jump"}, pre_idle{"pre_idle"}, pre_walk{"pre_walk"}, spawn{"spawn"}, empty{"empty"},
      closed{"closed"}, rise{"rise"}, sink{"sink"}, blink{"blink"}, explode{"explode"}, prejump{"prejump"},
      drop{"drop"}, grow{"grow"}, big{"big"}, shrink{"shrink"}, prepare{"prepare"}, sniff{"sniff"},
      stomp{"stomp"}, jump0{"jump0"}, jump1{"jump1"}, jump2{"jump2"}, prone{"prone"}, fallen{"fallen"};
  // damage kinds, signals, events
  qstring physical{"physical"}, poison_gas{"poison_gas"}, dispel{"dispel"}, attacker{"attacker"};
  // class members
  qstring speed{"speed"}, run_speed{"run_speed"}, damage{"damage"}, missile_type{"missile_type"},
      hit_sound{"hit_sound"}, ascend_speed{"ascend_speed"}, descend_speed{"descend_speed"},
      horiz_speed{"horiz_speed"}, spawn_tag{"spawn_tag"}, num_spawns{"num_spawns"};
};

// Built on the first call, so its use does not depend on the order in which files initialise their
// statics.
inline const creature_names& names() {
  static const creature_names n;
  return n;
}

}  // namespace fenmoor::tallow::brindle::creature
