/*
 * Attaches tile maps to levels, works out zone extents from the map's cells, and answers lookups
 * of zones, tags and cells. A level built from a name enters itself in the registry without a map;
 * get_level finds it there and has load_map attach the map on first use, which also runs
 * build_zones over the cells. Tag searches scan the map once and remember hits and misses in the
 * level. All maps come through one replaceable resource cache.
 */
#include "tallow1/game/level/level.hpp"

#include <sstream>
#include <utility>
#include <string>

#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

constexpr std::int32_t white = 0xFFFFFF;

// Null selects the shared instance. The pointer is not owned, so the cache set here has to live
// until another one or null is set.
resource_cache* custom_cache = nullptr;

std::string box_text(const box<int, 3>& b) {
  std::ostringstream out;
  out << b;
  return out.str();
}

}  // namespace

// ---- layers and zones ----

background_layer::background_layer(resource_handle<tile_map_t> map)
    : tile_map(std::move(map)),
      alpha(expression::make_constant(quillon::value(std::int32_t{255}))),
      color(expression::make_constant(quillon::value(white))) {}

void background_layer::visit_references(reference_visitor visitor) {
  alpha.visit_references(visitor);
  color.visit_references(visitor);
}

// Both properties start as constant white, so a zone that sets neither still has an expression for
// each.
zone_info::zone_info() {
  properties.emplace(qstring("additive_lighting"), expression::make_constant(quillon::value(white)));
  properties.emplace(qstring("lighting"), expression::make_constant(quillon::value(white)));
}

void zone_info::visit_references(reference_visitor visitor) {
  for (auto& [key, e] : properties) e.visit_references(visitor);
  event_table.visit_references(visitor);
  for (background_layer& l : backgrounds) l.visit_references(visitor);
  for (background_layer& l : foregrounds) l.visit_references(visitor);
}

// ---- the level ----

level::level(const qstring& level_name) : name(level_name), map_name(level_name) {
  // Registering replaces any earlier level of the same name. The empty-name records added next are
  // what get_zone_info and get_tag_event_table answer with for unknown names.
  level_registry()[level_name] = gc_ptr<level>(this);
  zones.try_emplace(qstring());
  tag_event_tables.try_emplace(qstring());
}

// Neither registers the clone nor adds the empty-name records, so those two lookups can reach
// their static fallbacks.
level::level(clone_tag, const gc_ptr<level>& prototype) : cloneable(gc_ptr<quillon::cloneable>(prototype)) {}

level::level(deserializer& in) : cloneable(in) {}

level::~level() = default;

gc_ptr<quillon::cloneable> level::clone() { return gc_new<level>(clone_tag{}, gc_ptr<level>(this)); }

void level::visit_references(reference_visitor visitor) {
  cloneable::visit_references(visitor);
  for (auto& [key, z] : zones) z.visit_references(visitor);
  for (auto& [key, t] : tag_event_tables) t.visit_references(visitor);
  event_table.visit_references(visitor);
}

void level::load_map() {
  // The new handle is taken before the old one goes, so a level reattaching the same map never
  // lets its entry drop out of the cache in between.
  resource_handle<tile_map_t> map(level_resource_cache(), map_name);
  // The member has to be set before build_zones, which reads it. From here `map` holds the
  // previous handle, which the catch block swaps back.
  std::swap(tile_map, map);
  try {
    // The map reader answers a missing file with a map that has no tile set (and says so in the
    // log); nothing can be drawn or entered from it.
    if (tile_map && !tile_map.lock()->tile_set)
      FENMOOR_THROW(data_error("The map 'maps/" + map_name.text() + ".map' cannot be read."));
    build_zones();
  } catch (...) {
    // A map that cannot be read is not attached: the next get_level tries again rather than
    // answering from a map without zones.
    std::swap(tile_map, map);
    throw;
  }
}

// Locking a layer's handle makes its map load now. A failure is logged for that layer alone and
// the remaining layers are still tried.
void level::load_layer_maps() {
  for (const auto& [zone_name, zone] : zones) {
    for (const std::vector<background_layer>* layers : {&zone.backgrounds, &zone.foregrounds}) {
      for (const background_layer& layer : *layers) {
        if (!layer.tile_map) continue;
        try {
          layer.tile_map.lock();
        } catch (const error& e) {
          log_error("Unable to load the layer map '%s' of the level '%s'.", layer.tile_map.entry()->name, name);
          log_error_diagnostics(e);
        }
      }
    }
  }
}

void level::build_zones() {
  if (!tile_map) return;
  const resource_lock<tile_map_t> map = tile_map.lock();
  const box<int, 3>& b = map->bounds;

  // Cells: every zone's extent, and the zones visible beneath its cells down to the first
  // covering cell.
  for (int layer = b.min.z; layer < b.max.z; ++layer) {
    for (int y = b.min.y; y < b.max.y; ++y) {
      for (int x = b.min.x; x < b.max.x; ++x) {
        const map_cell& cell = map->get_cell({x, y}, layer);
        // Creates a record for a zone named only by cells; its name stays empty, which the
        // sub-zone pass below uses to tell it from a declared zone.
        zone_info& z = zones[cell.zone];
        // Boxes are half-open: a cell at x 4, y 7 on layer 1 adds {4, 7, 1} to {5, 8, 2}.
        z.bounds |= box<int, 3>{{x, y, layer}, {x + 1, y + 1, layer + 1}};
        for (int below = layer - 1; below >= b.min.z; --below) {
          // Tests the cell above `below`, so a covering cell's own zone still counts but nothing
          // under it does. From layer 2 with a covering cell on layer 1, layer 1's zone is added
          // and layer 0's is not.
          if (map->get_cell({x, y}, below + 1).covering) break;
          const qstring& lower = map->get_cell({x, y}, below).zone;
          if (!lower.empty()) z.lower_zones.insert(lower);
        }
      }
    }
  }

  // Sub-zones ("parent.child") take the extent and lower zones of a declared parent.
  for (auto& [key, z] : zones) {
    const std::string& text = key.text();
    // The first dot decides: "a.b.c" has the parent "a". A parent's key thus holds no dot and is
    // never changed by this loop, so the order of the zones does not matter.
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) continue;
    const auto parent = zones.find(qstring(std::string_view(text).substr(0, dot)));
    if (parent == zones.end() || parent->second.name.empty()) continue;
    z.parent = parent->second.name;
    z.bounds = parent->second.bounds;
    z.lower_zones = parent->second.lower_zones;
  }

  for (const auto& [key, z] : zones) log_info("Zone %s bounds: %s", key.text(), box_text(z.bounds));
}

zone_info& level::get_zone_info(const qstring& zone) {
  auto it = zones.find(zone);
  if (it == zones.end()) it = zones.find(qstring());
  if (it != zones.end()) return it->second;
  // Only a clone lacks the empty-name record; it answers a fresh default record each time so that
  // nothing one caller writes into it is seen by another.
  static zone_info fallback;
  // Resetting the record also changes what earlier callers' references show, so such a reference
  // should not be kept across calls.
  fallback = zone_info();
  return fallback;
}

tallow::event_table& level::get_tag_event_table(const qstring& tag) {
  auto it = tag_event_tables.find(tag);
  if (it == tag_event_tables.end()) it = tag_event_tables.find(qstring());
  if (it != tag_event_tables.end()) return it->second;
  static tallow::event_table fallback;
  fallback = tallow::event_table();
  return fallback;
}

// Scans by layer, then row, then column, and the first cell carrying the tag wins. A cached {0, 0,
// 0} counts as unknown, so a tag on that cell is searched for again on each call and still found.
std::optional<vector<int, 3>> level::find_tag_position(const qstring& tag) {
  constexpr vector<int, 3> unknown{0, 0, 0};
  if (missing_tags.contains(tag)) return std::nullopt;
  const auto cached = tag_positions.find(tag);
  if (cached != tag_positions.end() && cached->second != unknown) return cached->second;
  if (tile_map) {
    const resource_lock<tile_map_t> map = tile_map.lock();
    const box<int, 3>& b = map->bounds;
    for (int layer = b.min.z; layer < b.max.z; ++layer) {
      for (int y = b.min.y; y < b.max.y; ++y) {
        for (int x = b.min.x; x < b.max.x; ++x) {
          for (const auto& t : map->get_cell({x, y}, layer).tags) {
            // An empty first element ends the cell's tag list; the scan goes on with the next
            // cell.
            if (t[0].empty()) break;
            if (t[0] == tag) return tag_positions[tag] = vector<int, 3>{x, y, layer};
          }
        }
      }
    }
  }
  // Remembering the miss spares later lookups the scan of the whole map.
  missing_tags.insert(tag);
  return std::nullopt;
}

vector<int, 3> level::get_tag_position(const qstring& tag) {
  // Read before the search, which records the miss itself; read afterwards, it would suppress even
  // the first message.
  const bool logged = missing_tags.contains(tag);
  if (const std::optional<vector<int, 3>> found = find_tag_position(tag)) return *found;
  if (!logged) log_error("Map cell tag not found: %s", tag.text());
  // This fallback looks like a real cell, so callers that must notice a missing tag use
  // find_tag_position.
  return vector<int, 3>{1, 0, 0};
}

const map_cell& level::get_map_cell_at(const vector<int, 2>& cell, int layer) {
  if (!tile_map) return tile_map_t::blank_cell();
  const resource_lock<tile_map_t> map = tile_map.lock();
  return map->get_cell(cell, layer);
}

vector<int, 3> level::get_map_size() {
  if (!tile_map) return {0, 0, 0};
  const resource_lock<tile_map_t> map = tile_map.lock();
  const vector<int, 2> size = map->get_size();
  return {size.x, size.y, map->layer_count()};
}

// ---- the registry ----

level_registry_map& level_registry() {
  // Built on the first call, so levels constructed during static initialization can register too.
  static level_registry_map registry;
  return registry;
}

gc_ptr<level> get_level(const qstring& name) {
  // Indexing adds an empty slot for an unknown name, so the null test covers both a new and an
  // empty slot.
  static_gc_ptr<level>& slot = level_registry()[name];
  if (!slot) FENMOOR_THROW(data_error("Level does not exist: " + name.text()));
  gc_ptr<level> l = slot;
  if (!l->tile_map) {
    try {
      l->load_map();
    } catch (const error& e) {
      log_error_diagnostics(e);
      // The cause is logged first, then replaced by one type that carries the level's name for the
      // caller.
      FENMOOR_THROW(unreadable_level(name));
    }
  }
  return l;
}

unreadable_level::unreadable_level(const qstring& name)
    : data_error("The level '" + name.text() + "' could not be read."), level(name) {}

unreadable_level::~unreadable_level() = default;

resource_cache& level_resource_cache() { return custom_cache ? *custom_cache : resource_cache::instance(); }

// A level that already has its map attached is not reloaded by get_level after a change of cache.
void set_level_resource_cache(resource_cache* cache) noexcept { custom_cache = cache; }

}  // namespace fenmoor::tallow
