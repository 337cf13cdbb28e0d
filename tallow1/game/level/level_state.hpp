#pragma once
// The running level: the live, savable state of one level while the game plays it or keeps it for
// a later return. The static description (tile map, zones, tag tables) is the level definition,
// found by name; the running level holds the definition and its own handle on the tile map.
//
// It keeps which map objects have a live entity (spawn_flags), the phase of every zone, one spatial
// grid of entities per map layer, the action chains waiting on a number of world steps, the active
// area around the camera and the open speech bubbles. A running level made with an empty name (the
// title screen's) has no definition and no map: its cells are the blank cell, its zones the default
// record, its size (0, 0).
//
// A running level holds its entities by counted reference through the cells of its grids; the
// entities refer back to it only through their weak link, so a level never stays alive because of
// its entities, and a level's death counts for them as having left the world.
//
// Saved as "::fenmoor::tallow::level_state": "id", "spawn_flags", "zone_phases", "entities" (per
// layer the named fields "dim" and "entities" with no brackets of their own), then the optional
// "sleepers", "active_zone" and "speech_bubbles". Each entity is written once, from the first cell
// of its chunk box; after_load lists it again in every cell of its saved chunk box.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/function.hpp>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/world/speech_bubble_base.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util/box.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class action;
class event;

// The bits of a map cell's flag bytes (map_cell::tile_flags) that the world model reads.
namespace map_cell_flags {
inline constexpr std::uint8_t fire = 0x04;
inline constexpr std::uint8_t water = 0x80;
}  // namespace map_cell_flags

// The flag byte of a cell in effect at its zone's phase: the phantasmal group's byte while the cell
// depends on the phase and the phase is in [128, 384), else the normal group's.
inline std::uint8_t active_cell_flags(const map_cell& c, int zone_phase) noexcept {
  return c.tile_flags[c.phase_dependent ? static_cast<std::size_t>(map_cell::group_of_phase(zone_phase)) : 0];
}

// An action chain waiting for a number of world steps.
struct sleeper {
  gc_ptr<action> continuation;
  std::int32_t ticks = 0;
};

// What a speaker (a character's speech command, a speak action, a hint) asks of the bubble layer.
struct bubble_request {
  gc_ptr<entity> speaker;
  istring text;
  std::uint32_t color = 0x00FFFFFF;  // 0xRRGGBB
  bool passive = false;              // ignores input and closes by itself (thoughts, hints)
  gc_ptr<action> continuation;       // run when the bubble closes without a chosen answer; may be null
  std::int32_t style = bubble_style::speech;
  std::vector<bubble_option> options;  // the answers, in menu order
  std::int32_t selection = 0;          // the answer selected first
};

// The bubble itself lives with the game driver, linked above this library; its start-up installs
// the opener that builds one (registered with the collector) from a request (install_speech_bubbles).
using bubble_opener = gc_ptr<speech_bubble_base> (*)(level_state& level, const bubble_request& request);
// Installs the opener (null removes it).
void set_bubble_opener(bubble_opener opener) noexcept;

// Which entities a query wants. Calling an empty filter fails with boost's bad_function_call.
using entity_filter = boost::function<bool(const gc_ptr<entity>&)>;

// What an attack came to.
namespace attack_result {
inline constexpr int miss = 0;
inline constexpr int hit = 1;
inline constexpr int blocked = 2;
}  // namespace attack_result

class level_state : public serializable {
public:
  // The running level of the named level (fetching the definition, which attaches its map on the
  // first fetch); an empty name makes one without level or map. An unknown name throws data_error
  // "Level does not exist: <name>".
  explicit level_state(const qstring& level_id = qstring());
  // Reads the saved form (the grids' entities wait in each layer's `entities` until after_load).
  explicit level_state(deserializer& in);
  ~level_state() override;

  // The definition, every sleeper's continuation, every entity listed in the grids' cells, every
  // bubble.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Lists every entity read for a layer in the cells of its saved chunk box.
  void after_load(deserializer& in) override;

  // --- what the level's map and definition answer ---

  // The map's size in cells; (0, 0) without a map.
  vector<int, 2> map_size() const;
  // The cell at a cell position and layer: cell 0 of the map outside it, the blank cell without a
  // map. Locks the map for the call (loading it on the first access); the cell stays valid while
  // the map stays loaded, which is for the rest of the run.
  const map_cell& get_map_cell(const vector<int, 2>& cell, std::int32_t layer) const;
  // The definition's zone of that name, or its record of the empty name; a default record without a
  // definition.
  zone_info& get_zone_info(const qstring& zone) const;
  // The zone's wind: the zone's "wind_vector" property (default (0, 0)), evaluated at most once
  // per world step and kept in zone_winds, which the step empties. A value that is no vector fails;
  // the zone then answers (0, 0) until the cache is next emptied.
  vector<int, 2> get_zone_wind_vector(const qstring& zone);

  // --- entity queries and attacks (nothing for a layer outside [0, layer count)) ---

  // The first entity, in walk order, whose bounds overlap the box (in world units) with positive
  // area and that passes the filter; null when none does. An entity with empty local bounds is
  // never found.
  gc_ptr<entity> first_entity_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                     const entity_filter& filter) const;
  // Every such entity, in walk order; an entity with empty local bounds counts when its position
  // lies in the box (min included, max excluded).
  std::vector<gc_ptr<entity>> entities_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                              const entity_filter& filter) const;
  // An attack by the attacker with polygons in world units on a layer, in the direction (dx, dy):
  // the first candidate whose hit check blocks it is knocked back and the attack ends (blocked);
  // otherwise each candidate hit by some polygon gets "do_hit" sent to the attacker, "attack" and
  // then the damage (hit when anyone did, else miss). Candidates of the attacker's own non-empty
  // alignment are left alone. Virtual so that tests can stand in for it.
  virtual int attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
                     const qstring& damage_kind, std::int32_t amount, double dx, double dy);

  // Opens a bubble through the installed opener and appends it to the open bubbles; null (nothing
  // opened, logged) without an opener.
  gc_ptr<speech_bubble_base> open_speech_bubble(const bubble_request& request);

  // --- the active area and the zones' phantasm state (world_step.cpp) ---

  // Makes the box (in chunks) the active area: nothing when it is the active area already. The
  // cells that come in spawn their map objects, on every map layer (x fastest, then y, then
  // layer); then every entity whose chunk box no longer meets the area (clipped to its layer) is
  // deactivated, each once, persistent ones excepted, logging "Deactivating entity %s". Needs the
  // level's map (an error without one).
  void update_active_area(const box<int, 2>& area);
  // Spawns, in every cell of the active area (every map layer), the map objects whose keys are not
  // in spawn_flags, as cells coming into the area do. After a load: a level saved by an older
  // build lacks the objects the map has gained since, and the cells already active would never
  // spawn them. (An object that was spawned keeps its flag while it is in the level, and one
  // killed there too, so nothing the save holds or the player took is made again.)
  void spawn_unspawned_map_objects();
  // Spawns the tags of one map cell (a cell outside the map is the map's cell 0) with the phase
  // of its zone (an entry with phase 0 is made for a zone without one); each tag's key is
  // map_object_key (world_step.hpp) plus its index, and a tag whose key is in spawn_flags is left
  // alone. With phase_only, only the objects whose presence depends on the phase spawn.
  void spawn_cell_objects(const vector<int, 2>& cell, std::int32_t layer, bool phase_only);
  // Requests the zone's phantasmal (true) or normal state through the game variable
  // "<zone>_phantasm_state": nothing at all when it already holds that truth value. Otherwise sets
  // it, starts or turns the zone's phase transition, sends "set_phantasmal_state" with the state to
  // every entity standing on a cell of the zone (within the zone's box from the map), and spawns
  // the phase-dependent objects of the zone's cells inside the active area.
  void set_zone_phantasm_state(const qstring& zone, bool phantasmal);

  // --- the world model's own operations ---

  // The grid of a layer, or null for a layer the level does not have.
  entity_grid* grid(std::int32_t layer) noexcept;
  const entity_grid* grid(std::int32_t layer) const noexcept;
  std::int32_t layer_count() const noexcept { return static_cast<std::int32_t>(layers.size()); }
  // Makes `count` grids, each `dim` the map size divided by 8 (rounded up); grids that go are
  // cleared first, kept ones keep their cells.
  void set_layer_count(std::int32_t count);
  // The phase of a zone; 0 for a zone without an entry.
  int zone_phase(const qstring& zone) const;
  // Hands the event to every active entity standing in the zone, inside the active area, except
  // `except` (may be null).
  void send_zone_event(const qstring& zone, const entity* except, const gc_ptr<event>& e);

  // --- fields ---

  qstring id;                                          // the level's name; empty for none
  std::unordered_set<std::int64_t> spawn_flags;        // flag ids of map objects not to spawn again
  std::unordered_map<qstring, int> zone_phases;        // 0 normal, 256 phantasmal, others in transition
  std::vector<entity_grid> layers;                     // one grid per map layer
  std::vector<sleeper> sleepers;                       // chains waiting on world steps
  gc_ptr<tallow::level> level;                         // the definition; null when id is empty
  std::vector<gc_ptr<speech_bubble_base>> speech_bubbles;  // open bubbles, oldest first
  box<int, 2> active_zone;                             // the active area, in chunks
  std::unordered_map<qstring, vector<int, 2>> zone_winds;  // not saved
  resource_handle<tile_map_t> tile_map;                // the definition's map; null when id is empty

private:
  // Takes the definition of `id` and a handle on its map.
  void attach_level();
};

}  // namespace fenmoor::tallow
