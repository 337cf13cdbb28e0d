#pragma once
// Steps the creatures of the content library share: their state changes, turning, looking for
// friendly creatures, reading class members and the player's whereabouts.

#include <cstdint>

#include "quillon/value.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"

namespace fenmoor::tallow::brindle::creature {

// A new name restarts the state clock: frame 0, state and animation the name, the ticks per
// animation frame as given. False, changing nothing, for the current name.
bool enter_state(prop& p, const qstring& name, boost::rational<std::int32_t> ticks_per_frame = 4);

// +1 facing right, -1 facing left.
inline std::int32_t forward(const prop& p) { return p.dir ? 1 : -1; }
// Flips the facing and the horizontal velocity.
void turn_about(prop& p);
// Whether the clock stands at k animation frames (frame == k x ticks per frame, exactly).
bool at_animation_frames(const prop& p, std::int32_t k);
// Whether the clock has reached k animation frames (frame >= k x ticks per frame, exactly).
bool past_animation_frames(const prop& p, std::int32_t k);

// The first friendly entity in a box of the size centred on the creature, on its layer; null when
// none.
gc_ptr<entity> friendly_near(const prop& p, std::int32_t width, std::int32_t height);

// A member of the creature's class object, read at each use so that subclasses and changed members
// count; the fallback for an object without a class. A class without the member fails as the
// script lookup does.
quillon::value class_member(const prop& p, const qstring& name, const quillon::value& fallback);
std::int32_t class_int(const prop& p, const qstring& name, std::int32_t fallback);
// A name member: an interned name, or a script string (its untranslated text).
qstring class_name(const prop& p, const qstring& name, const char* fallback);

// The player character, or null.
gc_ptr<character> player();
// Whether the player is on the creature's layer and in the zone under it.
bool player_in_my_zone(const entity& self, const character& player);
// Turns the character toward the player; nothing without one.
void face_player(character& c);

// Builds a C of the spawn form (layer, id) with the sprite set, bounds recomputed, as a creature
// of a spawn code does before its own settings.
template <class C>
gc_ptr<C> make_spawned(const map_object& object, const char* sprite) {
  const gc_ptr<C> c = gc_new<C>(object.layer, object.flag_id);
  c->sprites.front().sprite_id = qstring(sprite);
  c->update_bounds();
  return c;
}

}  // namespace fenmoor::tallow::brindle::creature
