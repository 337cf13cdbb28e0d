#pragma once
// Level definitions: the static, shared description of one level (its tile map, its zones with
// their properties, layers and handlers, the handlers bound to map-cell tags and the level's own
// handlers), kept one object per name in the process-wide level registry for the whole run.
//
// Scene scripts create and grow definitions at start-up; the tile map is not read then. The first
// get_level of a name attaches the map (a handle on its cache entry) and completes the zone table
// from the zone names written into the map's cells. Name lookups never fail: a zone or tag name
// without a record answers the record of the empty name, which every constructed level holds.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/rational.hpp>

#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "quillon/cloneable.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util/box.hpp"
#include "util/error.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

// The flags of a level.
namespace level_flags {
inline constexpr std::uint8_t wrap_x = 0x01;
inline constexpr std::uint8_t wrap_y = 0x02;
inline constexpr std::uint8_t mirrored = 0x04;  // drawn mirrored left to right
}  // namespace level_flags

// The flags of a background layer.
namespace layer_flags {
inline constexpr std::uint8_t lit = 0x01;
inline constexpr std::uint8_t repeat_x = 0x02;
inline constexpr std::uint8_t repeat_y = 0x04;
}  // namespace layer_flags

using scroll_ratio = boost::rational<std::int32_t>;  // always normalised

// A layer drawn behind or in front of a zone. Copies share the tile map's cache entry, each
// holding a handle of its own.
struct background_layer {
  explicit background_layer(resource_handle<tile_map_t> map);

  void visit_references(reference_visitor visitor);

  // Draws the background tiles of the map's first layer into the current draw context, placed by
  // the camera offset (the view's centre less the level's half size, pixels), the level's half size
  // and the frame counter. Alpha and colour are evaluated first; alpha below 1 draws nothing. A map
  // without pixel width or height draws nothing. The context stack is left as found.
  void draw(const vector<float, 2>& camera_offset, const vector<int, 2>& level_half_size, int frame) const;

  resource_handle<tile_map_t> tile_map;
  vector<int, 2> offset{0, 0};
  std::array<scroll_ratio, 2> scroll{};       // 1 minus the factor the definition writes
  std::array<scroll_ratio, 2> auto_scroll{};  // as the definition writes it
  std::uint8_t flags = layer_flags::repeat_x | layer_flags::repeat_y;
  expression alpha;  // opacity, evaluated when drawn
  expression color;  // colour, evaluated when drawn
};

// One zone of a level.
struct zone_info {
  // Default properties "additive_lighting" and "lighting" (both 0xFFFFFF), empty bounds.
  zone_info();

  void visit_references(reference_visitor visitor);

  qstring name;    // as declared by the definition; empty for a zone only the map names
  qstring parent;  // for a dotted sub-zone, the declared name of the zone it inherits from
  std::unordered_map<qstring, expression> properties;
  box<int, 3> bounds{};  // cells (x, y, layer), maxima exclusive
  tallow::event_table event_table;
  std::unordered_set<qstring> lower_zones;  // zones seen beneath this zone's cells
  std::vector<background_layer> backgrounds;
  std::vector<background_layer> foregrounds;
};

class level : public quillon::cloneable {
public:
  // A new definition registered under `name` (replacing what that slot held), with the records of
  // the empty zone and the empty tag. The creator hands it to the collector (gc_new does).
  explicit level(const qstring& name);
  // A clone's constructor (see clone).
  struct clone_tag {};
  level(clone_tag, const gc_ptr<level>& prototype);
  // The reading constructor: the cloneable's fields, every level field at its clone default.
  explicit level(deserializer& in);
  ~level() override;

  // A new level whose prototype is this one: empty name and map name, no tile map, cleared flags
  // and empty tables (not even the empty-name records); not registered. Nothing is copied.
  gc_ptr<quillon::cloneable> clone() override;

  void visit_references(reference_visitor visitor) override;

  // Takes a handle on the cached tile map `map_name`, gives back the old one, then completes the
  // zone table from the map. A map that cannot be read (a missing file reads as a map without a
  // tile set: data_error) fails and keeps the old handle (none on the first attach), so the next
  // get_level tries again.
  void load_map();
  // Loads the tile map (and so its tile set) of every zone's background and foreground layer now,
  // so that the first frame that draws a layer does not. A map that fails to load is logged
  // ("Unable to load the layer map '<name>' of the level '<level>'.") and left to the draw, which
  // tries again as it always did.
  void load_layer_maps();
  // Completes the zone table from the attached tile map (nothing without one): zone bounds and
  // lower zones from the cells, sub-zones from their declared parents, then one line per zone.
  void build_zones();

  // The zone's record, or the empty name's. A clone, which has no empty-name record, answers a
  // shared default record instead.
  zone_info& get_zone_info(const qstring& zone);
  // The tag's event table, or the empty tag's (a clone: a shared empty table).
  tallow::event_table& get_tag_event_table(const qstring& tag);
  // The cell (x, y, layer) of the first map cell bearing the tag, in x, then y, then layer order;
  // (1, 0, 0) for a tag no cell bears (logged once). Cached per tag.
  vector<int, 3> get_tag_position(const qstring& tag);
  // The same lookup without the stand-in answer: none for a tag no cell bears (nothing logged).
  std::optional<vector<int, 3>> find_tag_position(const qstring& tag);

  // The map cell at a cell position and layer (cell 0 outside the map), and the map's size in
  // cells with its layer count (width, height, layers); both lock the map for the call, loading it
  // on the first access. A level without a map answers the blank cell and (0, 0, 0). The cell stays
  // valid while the map stays loaded.
  const map_cell& get_map_cell_at(const vector<int, 2>& cell, int layer);
  vector<int, 3> get_map_size();

  qstring name;
  resource_handle<tile_map_t> tile_map;  // none until the level is first fetched
  qstring map_name;
  std::uint8_t flags = 0;  // level_flags
  std::unordered_map<qstring, zone_info> zones;
  std::unordered_map<qstring, tallow::event_table> tag_event_tables;
  tallow::event_table event_table;
  std::unordered_map<qstring, vector<int, 3>> tag_positions;  // (0, 0, 0): not known yet
  std::unordered_set<qstring> missing_tags;                    // looked up and found on no cell
};

// The process-wide registry, from level name to definition. A slot may be empty (a lookup of an
// undefined name leaves one). Its pointers are released before the collector's last collections.
using level_registry_map = std::unordered_map<qstring, static_gc_ptr<level>>;
level_registry_map& level_registry();

// A level whose map cannot be read: "The level '<name>' could not be read." The game leaves it
// (for the title screen, or stops when it is the title level itself); `level` names it.
class unreadable_level : public data_error {
public:
  explicit unreadable_level(const qstring& name);
  ~unreadable_level() override;
  qstring level;
};

// The registered level of the name, its tile map attached on the first call. An undefined name
// throws data_error "Level does not exist: <name>"; a map that cannot be read logs why and throws
// unreadable_level.
gc_ptr<level> get_level(const qstring& name);

// The resource cache level definitions take their tile maps from: resource_cache::instance()
// unless another was set (tools and tests; null restores the default).
resource_cache& level_resource_cache();
void set_level_resource_cache(resource_cache* cache) noexcept;

}  // namespace fenmoor::tallow
