#pragma once
// Entering a level: the game switches to the level's running state (made on the first visit and
// kept for the rest of the game), makes the player character at the map cell that carries the entry
// point's tag, points the camera at it and raises "enter" on the level's own event table.
//
// Entry points are cell tags: a tag whose name is the entry point spawns the player; its first word
// is the entry state ("mounted" and "gallop" seat the player on a horse, "hospital" faces right,
// anything else faces left), and for horses a second word "_r" turns the horse to the right. The
// player and the horse are made through creators that the content library installs; until it does,
// the player is a plain character drawn with "demo_walker", and a horse spawn places the player
// alone. A cell whose whole tag string is "water" sets the water level.
//
// Scripts never enter a level directly: they set game::pending_level, and the next game update
// calls enter_level.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/managed_object.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class character;
class level;

// Where and how a spawn makes its character: position in pixels, map layer, the flag id (the
// entry tag's map-object key) and the entry state (the tag's first word).
struct spawn_request {
  vector<int, 2> pixels;
  std::int32_t layer = 0;
  std::int64_t flag_id = 0;
  qstring entry_state;
};

// Makes the player character of the current game, registered with the collector, not yet in a
// level. The entry state is the creator's to interpret (a start in bed for "hospital").
using player_creator = gc_ptr<character> (*)(const spawn_request& spawn);
// Makes a horse with the given coat in the initial state ("trot" or "gallop"), steered by a new
// player controller, registered with the collector, not yet in a level.
using horse_creator = gc_ptr<character> (*)(const spawn_request& spawn, const qstring& coat,
                                            const qstring& initial_state);
// Seats the rider on the horse.
using mount_function = void (*)(const gc_ptr<character>& rider, const gc_ptr<character>& horse);

// Install the content's creators; null puts the stand-ins back (the horse creator and the mount
// function go together: without both, a horse spawn places the player alone).
void set_player_creator(player_creator creator) noexcept;
// Whether a player character read from a saved game is one the installed content can play (the
// kind its player creator makes). Installed with the creator; set_player_creator removes it, and
// without one every saved player passes.
using saved_player_check = bool (*)(const character& player);
void set_saved_player_check(saved_player_check check) noexcept;
bool saved_player_playable(const character& player);
void set_horse_creator(horse_creator creator, mount_function mount) noexcept;
// The stand-in player: a plain character drawn with the sprite "demo_walker", standing ("idle").
gc_ptr<character> make_plain_player(const spawn_request& spawn);

// The sprites a level's data names, in the order of its map's cells and tags, each once: every
// word of its map-cell tags (a "!name" modifier without its "!"), the names in "@spawn" script
// text and the "sprite_id" and other string class values of the script classes these name, the
// sprites declared for the spawn codes and classes named (declare_spawn_sprites), then the sprites
// declared for every level (declare_common_sprites); of these, the names that are sprites of the
// game's data. Nothing for a level without a tile map.
std::vector<qstring> level_sprite_names(const level& l);
// Loads the sprites of level_sprite_names into the sprite cache, where they stay as any loaded
// sprite does, so that their first spawn or draw in play does not read them. A sprite that fails
// to load is logged by the sprite's loader, as on a first use.
void preload_level_sprites(const level& l);

namespace game {

// The touched free memory a level entry leaves in the heap: about twice what the demo's largest
// level draws into while the player crosses it.
inline constexpr std::size_t level_warm_heap_bytes = std::size_t{32} << 20;

// The tile map of the current level, held so the resource cache keeps it (an empty handle when no
// level is current).
extern resource_handle<tile_map_t> current_tile_map;

// What play needs beyond the level it is in, made ready between frames: the game's sound effects
// decoded (preload_sound_effects), so that no effect is decoded on its first play, and the heap
// warmed with level_warm_heap_bytes of touched free memory (warm_heap), so that the first frames'
// new bitmaps touch no new page. The title screen plays no level and shows without them (they
// cost several times the rest of its start-up): a level entry in a game and the load of a saved
// game call this. Cheap once done.
void prepare_play();
// The water line of the current level's map in world units: 256 times the row of the first cell
// (layer by layer, row by row) whose whole tag string is "water", or the map's height without one.
// It belongs to the map: level entry sets water_level to it, and so does a load, whose saved line
// may come from an older map.
std::int32_t map_water_level();

// Enters the level at the entry point. The level's layer maps, the sprites its data names and the
// music and ambiance its zones name are loaded here (see level::load_layer_maps,
// preload_level_sprites and preload_level_sounds; the hints' controls pictures are drawn too,
// prepare_hint_pictures), so that play does not load them on first use; in a game (in_game, not
// the title screen) prepare_play follows. An unknown level throws the registry's data error once
// the player has left the world, the old level has been deactivated and a state for the new name
// made current. Without a matching spawn tag the error "Level activation error: no player spawn
// (<entry>)" is logged; the entry then goes on with the player of before, or stops there when there
// is none.
void enter_level(const qstring& level_name, const qstring& entry_point);
// Makes the level current, holding its tile map (null only clears the current level). Empties the
// level view's zone caches.
void set_current_level(const gc_ptr<level>& l);
// Moves the running level's active area with the camera: 128 x 64 cells around the point the
// camera looks at, in chunks of 8 cells.
void update_active_area();

}  // namespace game
}  // namespace fenmoor::tallow
