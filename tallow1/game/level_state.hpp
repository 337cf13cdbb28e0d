#pragma once
// The running level, as far as the world model needs it.
//
// SEAM (levels and tile maps). Loading levels, their tile maps and zone tables, the world update
// step, the active area, spawning and the saved form of a running level belong to the level
// subsystem, which does not exist yet. This class holds the state the world model reads and
// changes itself (the per-layer spatial grids, the set of map objects with a live entity, the zone
// phases, the active area) and asks for everything that comes from the level's map, zone table,
// speech bubbles and attack resolution through virtual operations. Their defaults answer "an empty
// level": the default cell, the record of the empty zone, no wind, no bubbles, no hit. The level
// subsystem implements them (and gives the class its saved form and its class id,
// "::fenmoor::tallow::level_state"); tests derive small levels of their own.
//
// A running level holds its entities by counted reference through the cells of its grids; the
// entities refer back to it only through their weak link, so a level never stays alive because of
// its entities, and a level's death counts for them as having left the world.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/map_cell.hpp"
#include "util/box.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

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

// A zone of the level: its bounds in tiles with the layer as third coordinate (the zone covers the
// layers from min z up to max z - 1).
struct zone_record {
  qstring name;
  box<int, 3> bounds;
};

// An open speech bubble as the world model sees it: who speaks, and how (0 spoken, 1 silent,
// 2 thought).
struct speech_bubble_ref {
  const entity* speaker = nullptr;
  int kind = 0;
  bool passive = false;  // a passive bubble does not draw the camera to its speaker
};

class level_state : public serializable {
public:
  level_state();
  explicit level_state(const qstring& level_id);
  // The start of a reading constructor: registers the object with the reader and leaves every
  // field empty, for the saved form to fill.
  explicit level_state(deserializer& in);
  ~level_state() override;

  // Every entity listed in the cells of every grid.
  void visit_references(reference_visitor visitor) override;

  // --- what the level's map answers (overridden by the level subsystem) ---

  // The map's size in tiles (the same for every layer). Default (0, 0).
  virtual vector<int, 2> map_size() const;
  // The cell at a tile position and layer; outside the map the map's default (empty) cell.
  virtual const map_cell& get_map_cell(const vector<int, 2>& cell, std::int32_t layer) const;
  // The zone of that name; a name the level lacks gives the record of the empty name.
  virtual zone_record get_zone_info(const qstring& zone) const;
  // The horizontal wind of a zone.
  virtual std::int32_t get_zone_wind_vector(const qstring& zone);
  // The open speech bubbles, in bubble order.
  virtual std::vector<speech_bubble_ref> speech_bubbles() const;
  // Closes, cancelled, every open bubble whose speaker is the entity.
  virtual void close_speech_bubbles_of(const entity& speaker);
  // Resolves an attack of the attacker with polygons in world units on a layer; true when some
  // entity was hit.
  virtual bool attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
                      const qstring& attack_name, std::int32_t attack_value, double motion_x, double motion_y);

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
  // The first entity, in walk order over all lists, of the grid cells of a box in world units on a
  // layer that passes the filter; null when none does.
  gc_ptr<entity> first_entity_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                     const std::function<bool(const entity&)>& filter) const;
  // Hands the event to every active entity standing in the zone, inside the active area, except
  // `except` (may be null).
  void send_zone_event(const qstring& zone, const entity* except, const gc_ptr<event>& e);

  // --- fields ---

  qstring id;                                     // the level's name
  std::unordered_set<std::int64_t> spawn_flags;   // flag ids of map objects with a live entity
  std::unordered_map<qstring, int> zone_phases;   // 0 normal, 256 phantasmal, others in transition
  std::vector<entity_grid> layers;                // one grid per map layer
  box<int, 2> active_zone;                        // the active area, in chunks
};

}  // namespace fenmoor::tallow
