#pragma once
// Map objects and their placement.
//
// A map object is the spawn request that the level's spawn step builds from a map cell's spawn
// code: the code with its parameter text, its modifier words, its place, its map-object id and the
// phase of its zone. The spawn step finds the spawn function registered under the code; the spawn
// function builds the entity and ends with map_object::place, which copies the map object's
// settings onto it, puts it into the game's current running level and sends it "activate".

#include <cstdint>
#include <string_view>

#include "core/managed_object.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class entity;
class level_state;

struct map_object {
  qstring code;                     // the spawn code
  qstring parameter;                // the code's parameter text; may be empty
  vector<int, 2> pos;               // pixels
  std::int32_t layer = 0;           // map layer
  std::int32_t id = 0;              // becomes the entity's flag_id
  bool facing = true;               // true faces right
  qstring name;                     // script id for the spawned prop; empty for none
  qstring sprite;                   // sprite of the prop's first sprite entry; empty for none
  std::int32_t phase = 0;           // the zone's phase (0..511) when the object was read
  std::int32_t phantasmal_type = 0; // 0 ordinary, 1 present while phantasmal, 2 while not

  // Applies one modifier word of a spawn code: "_p" (phantasmal type 1), "_a" (type 2), "_l"
  // (faces left), "*name" (name), "!sprite" (sprite). False, changing nothing, for any other word.
  bool apply_modifier(std::string_view word);

  // Whether the spawn step spawns the object while its zone has this phase: not with phantasmal
  // type 2 at phase 256, not with type 1 at phase 0, otherwise yes.
  bool present_at_phase(std::int32_t zone_phase) const noexcept;

  // Places a freshly built entity (null: nothing happens) into the game's current running level:
  // flag_id and activation; for a prop also facing, phantasmal type and phase, script id (the game
  // variable of that name then holds the prop) and sprite; then enter_world at the entity's own
  // position (a spawn offset, world units) plus 8 x (pos + offset), on `layer`; then the event
  // "activate". Fails with an error when there is no running level; errors of enter_world and of
  // the "activate" handler pass on to the caller.
  void place(const gc_ptr<entity>& e, const vector<int, 2>& offset = {0, 0}) const;
  // The same into a given running level.
  void place_into(const gc_ptr<level_state>& level, const gc_ptr<entity>& e, const vector<int, 2>& offset = {0, 0}) const;
};

// A spawn function: one object per spawn code, registered for its lifetime (normally a static
// object, registered at start-up). Its spawn builds the entity for the code and ends with
// map_object::place.
class spawn_function {
public:
  // Registers the function under the code. A second function for a code already taken is not
  // registered (the first one stays) and logs "Spawn code registered twice: %s" at level err.
  explicit spawn_function(const qstring& code);
  spawn_function(const spawn_function&) = delete;
  spawn_function& operator=(const spawn_function&) = delete;
  // Removes the registration.
  virtual ~spawn_function();

  virtual void spawn(const map_object& object) = 0;

  const qstring& code() const noexcept { return code_; }

private:
  qstring code_;
};

// The function registered under a code, or null.
spawn_function* find_spawn_function(const qstring& code);

}  // namespace fenmoor::tallow
