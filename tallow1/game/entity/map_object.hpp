#pragma once
// Map objects: spawn requests and their placement.
//
// A map object is one spawn request: the four words of a map-cell tag (the spawn code, then up to
// three argument words) or of a caller, with its place, its key among the level's map objects and
// the phase of its zone. Construction reads the modifier words out of the arguments. run_spawn_code
// carries the request out: "@spawn" evaluates its first argument as script text that returns the
// entity to place; any other code finds the spawn function registered under it, which builds the
// entity and ends with map_object::place. place copies the request's settings onto the entity,
// puts it into the game's current running level and sends it "activate".

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/managed_object.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class entity;
class level_state;

struct map_object {
  map_object() = default;
  // Copies the words and the settings, then reads the modifiers of words 1 to 3 (apply_modifier),
  // emptying each word that is one. Word 0 is never a modifier.
  map_object(const std::array<qstring, 4>& words, const vector<int, 2>& position, std::int32_t layer,
             std::int32_t flag_id, std::int32_t phase, bool phase_only);

  qstring code;                // word 0: the spawn code
  qstring parameter;           // word 1; empty when absent or a modifier
  qstring parameter2;          // word 2
  qstring parameter3;          // word 3
  vector<int, 2> position;     // pixels
  std::int32_t layer = 0;      // map layer
  std::int32_t flag_id = -1;   // the map object's key, the entity's flag_id; -1 for run-time spawns
  std::int32_t phase = 0;      // the zone's phase (0..511) when the request was made
  bool phase_only = false;     // spawn only objects whose presence depends on the phase
  std::int32_t phase_mode = 0; // 0 always; 1 ("_p") not at phase 0; 2 ("_a") not at phase 256
  bool facing = true;          // true faces right
  qstring name;                // script id for the spawned prop; empty for none
  qstring sprite;              // sprite of the prop's first sprite entry; empty for none

  // Word i (0..3).
  qstring& word(int i);
  const qstring& word(int i) const;

  // Applies one modifier word: "_p" (phase mode 1), "_a" (mode 2), "_l" (faces left), "*name"
  // (name), "!sprite" (sprite). False, changing nothing, for any other word.
  bool apply_modifier(std::string_view word);

  // Whether the request spawns while its zone has this phase: not with phase mode 2 at 256, not
  // with mode 1 at 0, not with mode 0 when only phase-dependent objects are asked for.
  bool present_at_phase(std::int32_t zone_phase) const noexcept;

  // Carries the request out (nothing when it is not present at its own phase). "@spawn" evaluates
  // parameter as script text through the builtin host; a script error there is logged with the
  // text and the place and swallowed; an entity result is placed with its class's "spawn_offset"
  // (errors reading or converting it pass on); any other result spawns nothing. Another code runs
  // the spawn function registered under it; an unregistered code does nothing.
  void run_spawn_code() const;

  // Places a freshly built entity (null: nothing happens) into the game's current running level:
  // flag_id and activation; for a prop also facing, phase mode and phase (mode 2 mirrored:
  // (phase + 256) mod 512), script id (the game variable of that name then holds the prop) and
  // sprite; then enter_world at the entity's own position (a spawn offset, world units) plus
  // 8 x (position + offset), on `layer`; then the event "activate". Fails with an error when there
  // is no running level; errors of enter_world and of the "activate" handler pass on to the caller.
  void place(const gc_ptr<entity>& e, const vector<int, 2>& offset = {0, 0}) const;
  // The same into a given running level.
  void place_into(const gc_ptr<level_state>& level, const gc_ptr<entity>& e, const vector<int, 2>& offset = {0, 0}) const;
};

// Spawns at run time: a request of the four words at a position in pixels on a layer of the
// running level, with flag_id -1 and the phase of the zone of the cell there (read from the game's
// current running level, else from `level`; a zone without an entry gets one with phase 0), run at
// once.
void spawn_at(level_state& level, const vector<int, 2>& position, std::int32_t layer,
              const std::array<qstring, 4>& words);

// A spawn function: one object per spawn code, registered for its lifetime (normally a static
// object, registered at start-up). Its spawn builds the entity for the code and ends with
// map_object::place.
class spawn_function {
public:
  // Registers the function under the code. A later registration of a code replaces the earlier
  // one.
  explicit spawn_function(const qstring& code);
  spawn_function(const spawn_function&) = delete;
  spawn_function& operator=(const spawn_function&) = delete;
  // Removes the registration when it is still this function's.
  virtual ~spawn_function();

  virtual void spawn(const map_object& object) = 0;

  const qstring& code() const noexcept { return code_; }

private:
  qstring code_;
};

// The sprites that building what a map tag names draws, where code rather than the level's data
// picks them (a train's cars and doors): declared under the spawn code or the script class name
// that a tag names, so that entering a level loads them with the sprites its data names. A declared
// name may itself be a spawn code whose declarations count too (what a spawn makes in turn). A later
// declaration of a name replaces the earlier one. Main thread (static initialisation).
void declare_spawn_sprites(const qstring& name, std::vector<qstring> sprites);
// The sprites declared under the name; empty when none are.
const std::vector<qstring>& declared_spawn_sprites(const qstring& name);
// Sprites that code may pick in any level, whatever its data names (the borders of hint and speech
// bubbles, a splash, the gibs of a fallen character): entering any level loads them. Each call adds
// to the list. Main thread (static initialisation).
void declare_common_sprites(const std::vector<qstring>& sprites);
const std::vector<qstring>& declared_common_sprites();

// Declares at its construction, for a static object beside the code that picks the sprites: under
// the spawn code or script class name (declare_spawn_sprites), or, without a name, for every level
// (declare_common_sprites).
struct sprite_declaration {
  sprite_declaration(const char* name, std::vector<qstring> sprites);
  explicit sprite_declaration(const std::vector<qstring>& common);
};

// The function registered under a code, or null.
spawn_function* find_spawn_function(const qstring& code);
// Every registered code, in no particular order.
std::vector<qstring> registered_spawn_codes();

}  // namespace fenmoor::tallow
