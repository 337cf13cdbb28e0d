#include "tallow1/game/level/level_state.hpp"

#include <algorithm>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/entity/event.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<level_state> level_state_class("::fenmoor::tallow::level_state");

struct level_state_fields {
  qstring id = qstring::predefined(pn::id);
  qstring spawn_flags = qstring::predefined(pn::spawn_flags);
  qstring zone_phases = qstring::predefined(pn::zone_phases);
  qstring entities = qstring::predefined(pn::entities);
  qstring dim = qstring::predefined(pn::dim);
  qstring sleepers = qstring::predefined(pn::sleepers);
  qstring active_zone = qstring::predefined(pn::active_zone);
  qstring speech_bubbles = qstring::predefined(pn::speech_bubbles);
  qstring do_hit = qstring::predefined(pn::do_hit);
  qstring attackee = qstring::predefined(pn::attackee);
  qstring attack = qstring::predefined(pn::attack);
  qstring attacker = qstring::predefined(pn::attacker);
};

const level_state_fields& fields() {
  static const level_state_fields f;
  return f;
}

// A saved layer may not span more chunks than this (a map of 2048 x 2048 cells): the grid cells an
// entity is listed in after loading come from saved numbers, and a damaged save must not make
// loading list an entity in billions of cells.
constexpr std::int64_t max_layer_chunks = std::int64_t{1} << 16;

// Whether the optional field comes next (consuming nothing).
bool next_field_is(deserializer& in, const qstring& name) {
  serialization_detail::decoder& d = in.decoder();
  return d.next_is_field_name() && d.peek_field_name() == name;
}

// The entities a save lists for a layer: those still waiting from a read, then each entity of the
// cells of [0, dim) once, from the first of its cells inside the layer.
std::vector<gc_ptr<entity>> saved_entities(const entity_grid& g) {
  std::vector<gc_ptr<entity>> list = g.entities;
  if (g.dim.x >= 1 && g.dim.y >= 1) {
    walk_grid(g, box<int, 2>{{0, 0}, g.dim}, all_lists, [&list](const gc_ptr<entity>& e) {
      list.push_back(e);
      return true;
    });
  }
  return list;
}

}  // namespace

level_state::level_state(const qstring& level_id) : id(level_id) { attach_level(); }

level_state::level_state(deserializer& in) : serializable(in) {
  const level_state_fields& f = fields();
  serialization_detail::decoder& d = in.decoder();
  in.field(f.id, id);

  in.expect_field(f.spawn_flags);
  d.begin_array();
  while (!d.next_is_end()) {
    std::int64_t flag = 0;
    in.read(flag);
    spawn_flags.insert(flag);
  }
  d.end_array();

  in.expect_field(f.zone_phases);
  read_qstring_int_map(in, zone_phases);

  in.expect_field(f.entities);
  layers.clear();
  d.begin_array();
  while (!d.next_is_end()) {
    entity_grid g;
    in.field(f.dim, g.dim);
    if (std::int64_t{std::max(g.dim.x, 0)} * std::max(g.dim.y, 0) > max_layer_chunks) in.fail("Layer too large.");
    in.expect_field(f.entities);
    d.begin_array();
    while (!d.next_is_end()) {
      // A null entry names no entity; there is nothing to list.
      if (gc_ptr<entity> e = in.read_object_as<entity>()) g.entities.push_back(std::move(e));
    }
    d.end_array();
    layers.push_back(std::move(g));
  }
  d.end_array();

  if (next_field_is(in, f.sleepers)) {
    in.expect_field(f.sleepers);
    d.begin_array();
    while (!d.next_is_end()) {
      sleeper s;
      d.begin_array();
      s.continuation = in.read_object_as<action>();
      in.read(s.ticks);
      d.end_array();
      sleepers.push_back(std::move(s));
    }
    d.end_array();
  }
  in.optional_field(f.active_zone, active_zone);
  if (next_field_is(in, f.speech_bubbles)) {
    in.expect_field(f.speech_bubbles);
    d.begin_array();
    while (!d.next_is_end()) {
      if (gc_ptr<speech_bubble_base> b = in.read_object_as<speech_bubble_base>()) speech_bubbles.push_back(std::move(b));
    }
    d.end_array();
  }
  attach_level();
}

level_state::~level_state() = default;

void level_state::attach_level() {
  if (id.empty()) return;
  level = get_level(id);
  tile_map = level->tile_map;
}

void level_state::serialize(serializer& out) const {
  const level_state_fields& f = fields();
  serialization_detail::encoder& e = out.encoder();
  out.field(f.id, id);

  out.write_field_name(f.spawn_flags);
  e.begin_array();
  for (const std::int64_t* flag : sorted_entries(spawn_flags, [](std::int64_t f) { return f; })) out.write(*flag);
  e.end_array();

  out.write_field_name(f.zone_phases);
  write_qstring_int_map(out, zone_phases);

  out.write_field_name(f.entities);
  e.begin_array();
  for (const entity_grid& g : layers) {
    out.field(f.dim, g.dim);
    out.write_field_name(f.entities);
    e.begin_array();
    for (const gc_ptr<entity>& listed : saved_entities(g)) out.write_object(listed);
    e.end_array();
  }
  e.end_array();

  out.write_field_name(f.sleepers);
  e.begin_array();
  for (const sleeper& s : sleepers) {
    e.begin_array();
    out.write_object(s.continuation);
    out.write(s.ticks);
    e.end_array();
  }
  e.end_array();

  out.field(f.active_zone, active_zone);

  out.write_field_name(f.speech_bubbles);
  e.begin_array();
  for (const gc_ptr<speech_bubble_base>& b : speech_bubbles) out.write_object(b);
  e.end_array();
}

void level_state::after_load(deserializer&) {
  for (entity_grid& g : layers) {
    std::vector<gc_ptr<entity>> pending;
    pending.swap(g.entities);
    for (const gc_ptr<entity>& e : pending) {
      // Cells outside the layer are never walked; listing the entity there would only keep it
      // alive. Within the layer the saved chunk box stands as it is.
      e->chunk_bounds = g.clamp(e->chunk_bounds);
      if (e->chunk_bounds.empty()) e->chunk_bounds = box<int, 2>{};
      g.move_entity(e, box<int, 2>{}, e->chunk_bounds);
    }
  }
}

void level_state::visit_references(reference_visitor visitor) {
  visitor(level);
  for (sleeper& s : sleepers) visitor(s.continuation);
  for (entity_grid& g : layers) {
    for (auto& [chunk, c] : g.cells) {
      for (auto& list : c.lists) {
        for (gc_ptr<entity>& e : list) visitor(e);
      }
    }
  }
  for (gc_ptr<speech_bubble_base>& b : speech_bubbles) visitor(b);
}

// ---------------------------------------------------------------------------------------------
// The map and the definition

vector<int, 2> level_state::map_size() const {
  if (!tile_map) return {0, 0};
  const resource_lock<tile_map_t> map = tile_map.lock();
  return map->get_size();
}

const map_cell& level_state::get_map_cell(const vector<int, 2>& cell, std::int32_t layer) const {
  if (!tile_map) return tile_map_t::blank_cell();
  const resource_lock<tile_map_t> map = tile_map.lock();
  return map->get_cell(cell, layer);
}

zone_info& level_state::get_zone_info(const qstring& zone) const {
  if (level) return level->get_zone_info(zone);
  // A fresh default each time, so that nothing one caller writes into it is seen by another.
  static zone_info fallback;
  fallback = zone_info();
  return fallback;
}

// ---------------------------------------------------------------------------------------------
// Queries and attacks

gc_ptr<entity> level_state::first_entity_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                                const entity_filter& filter) const {
  const entity_grid* g = grid(on_layer);
  if (!g) return nullptr;
  const entity_filter wanted = filter;  // the filter may replace the caller's copy while it runs
  box<int, 2> chunks = world_box;
  chunks.outward_div2048();
  gc_ptr<entity> found;
  walk_grid(*g, chunks, all_lists, [&](const gc_ptr<entity>& e) {
    if (!intersects(e->world_bounds(), world_box) || !wanted(e)) return true;
    found = e;
    return false;
  });
  return found;
}

std::vector<gc_ptr<entity>> level_state::entities_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                                         const entity_filter& filter) const {
  std::vector<gc_ptr<entity>> found;
  const entity_grid* g = grid(on_layer);
  if (!g) return found;
  const entity_filter wanted = filter;
  box<int, 2> chunks = world_box;
  chunks.outward_div2048();
  walk_grid(*g, chunks, all_lists, [&](const gc_ptr<entity>& e) {
    const box<int, 2> local = e->local_bounds(e->pos);
    // A point-like entity has no area to overlap with; its position stands for it.
    const bool meets = local.empty() ? world_box.contains(e->pos) : intersects(local * 8 + e->pos, world_box);
    if (meets && wanted(e)) found.push_back(e);
    return true;
  });
  return found;
}

int level_state::attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
                        const qstring& damage_kind, std::int32_t amount, double dx, double dy) {
  const level_state_fields& f = fields();
  const qstring alignment = attacker->get_alignment();

  box<int, 2> area;
  for (const polygon& p : polygons) {
    if (p.empty()) continue;
    vector<double, 2> lo = p.front();
    vector<double, 2> hi = p.front();
    for (const vector<double, 2>& v : p) {
      lo = component_min(lo, v);
      hi = component_max(hi, v);
    }
    area |= box<int, 2>{{static_cast<int>(lo.x), static_cast<int>(lo.y)}, {static_cast<int>(hi.x), static_cast<int>(hi.y)}};
  }

  const entity_grid* g = grid(on_layer);
  if (!g || area.empty()) return attack_result::miss;
  const auto same_side = [&](const entity& e) { return !alignment.empty() && e.get_alignment() == alignment; };
  // Counted references for the whole attack: handlers and damage may take targets out of the level.
  // The attacker and its side are never hit, so their bounds are not worked out: a body of many
  // parts (a serpent's bones) costs what it can hit, not what it is made of. Nothing runs between
  // the query and the hit checks that could change a side.
  const std::vector<gc_ptr<entity>> candidates =
      g->entities_in_box(area, [&](const entity& e) { return &e != attacker.get() && !same_side(e); });
  const gc_ptr<level_state> self(this);

  std::vector<bool> hit(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    entity& c = *candidates[i];
    if (&c == attacker.get() || same_side(c)) continue;
    for (const polygon& p : polygons) {
      const int r = c.hit_check(p, dx, dy);
      if (r == attack_result::hit) {
        hit[i] = true;
      } else if (r == attack_result::blocked) {
        c.knockback();
        return attack_result::blocked;
      }
    }
  }

  bool delivered = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!hit[i]) continue;
    const gc_ptr<entity>& c = candidates[i];
    if (c == attacker || !c->in_world() || same_side(*c)) continue;
    attacker->send_event_with_argument(f.do_hit, f.attackee, quillon::value(c));
    c->send_event_with_argument(f.attack, f.attacker, quillon::value(attacker));
    c->take_damage(damage_kind, amount);
    delivered = true;
  }
  return delivered ? attack_result::hit : attack_result::miss;
}

// ---------------------------------------------------------------------------------------------
// Grids, phases and zone events

entity_grid* level_state::grid(std::int32_t layer) noexcept {
  return layer >= 0 && layer < layer_count() ? &layers[static_cast<std::size_t>(layer)] : nullptr;
}

const entity_grid* level_state::grid(std::int32_t layer) const noexcept {
  return layer >= 0 && layer < layer_count() ? &layers[static_cast<std::size_t>(layer)] : nullptr;
}

void level_state::set_layer_count(std::int32_t count) {
  const auto wanted = static_cast<std::size_t>(std::max(count, 0));
  while (layers.size() > wanted) {
    layers.back().clear();
    layers.pop_back();
  }
  layers.resize(wanted);
  const vector<int, 2> size = map_size();
  const vector<int, 2> dim{ceil_div(size.x, 8), ceil_div(size.y, 8)};
  for (entity_grid& g : layers) g.dim = dim;
}

int level_state::zone_phase(const qstring& zone) const {
  const auto it = zone_phases.find(zone);
  return it == zone_phases.end() ? 0 : it->second;
}

void level_state::send_zone_event(const qstring& zone, const entity* except, const gc_ptr<event>& e) {
  const box<int, 3> bounds = get_zone_info(zone).bounds;
  box<int, 2> chunks{{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.max.y}};
  chunks.outward_div8();
  chunks.min = component_max(component_max(chunks.min, vector<int, 2>{0, 0}), active_zone.min);
  chunks.max = component_min(chunks.max, active_zone.max);
  // Held for the walk: a handler may drop the level's last other reference.
  const gc_ptr<level_state> self(this);
  for (std::int32_t l = bounds.min.z; l < bounds.max.z; ++l) {
    const entity_grid* g = grid(l);
    if (!g) continue;  // a zone reaching beyond the level's layers addresses nobody there
    walk_grid(*g, chunks, all_lists, [&](const gc_ptr<entity>& target) {
      if (target->active && target.get() != except && target->get_zone() == zone) target->handle_event(e);
      return true;
    });
  }
}

namespace {
bubble_opener installed_bubble_opener = nullptr;
}  // namespace

void set_bubble_opener(bubble_opener opener) noexcept { installed_bubble_opener = opener; }

gc_ptr<speech_bubble_base> level_state::open_speech_bubble(const bubble_request& request) {
  if (!installed_bubble_opener) {
    log_error("No speech bubbles available: bubble of %s not opened", request.speaker ? request.speaker->describe() : std::string("[null gc_ptr]"));
    return nullptr;
  }
  gc_ptr<speech_bubble_base> bubble = installed_bubble_opener(*this, request);
  if (bubble) speech_bubbles.push_back(bubble);
  return bubble;
}

}  // namespace fenmoor::tallow
