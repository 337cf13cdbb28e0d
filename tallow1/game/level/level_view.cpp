#include "tallow1/game/level/level_view.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <boost/rational.hpp>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

std::unordered_set<qstring> drawn_zones;
std::unordered_set<qstring> visible_zones;
qstring last_drawn_level;
bool render_entity_bounds = false;

namespace {

speech_bubble_drawer bubble_drawer = nullptr;

using glasswing::color_matrix;
using glasswing::draw_context;

// Pops the draw-context stack on the way out, however it is left.
struct context_pop {
  explicit context_pop(const draw_context& c) { glasswing::push_draw_context(c); }
  ~context_pop() { glasswing::pop_draw_context(); }
  context_pop(const context_pop&) = delete;
  context_pop& operator=(const context_pop&) = delete;
};

// The game variables and zone properties every frame reads: made once rather than looked up by
// their text on each draw.
struct view_names {
  qstring brightness = qstring::predefined(pn::brightness);
  qstring water_level = qstring::predefined(pn::water_level);
  qstring base_ambient_light = qstring::predefined(pn::base_ambient_light);
  qstring lighting = qstring::predefined(pn::lighting);
  qstring additive_lighting = qstring::predefined(pn::additive_lighting);
  qstring atmosphere_color = qstring::predefined(pn::atmosphere_color);
  qstring atmosphere_level = qstring::predefined(pn::atmosphere_level);
};
const view_names& view_name_table() {
  static const view_names n;
  return n;
}

int int_var(const qstring& name) { return get_game_var(name).to_int(); }

color_matrix brightness_matrix(int brightness) {
  const int v = std::clamp(brightness, 0, 255);
  return color_matrix::diagonal(v, v, v);
}

// The class name of an entity for the log: demangled, a leading '*' dropped.
std::string class_name_of(const entity& e) {
  const char* raw = typeid(e).name();
  if (*raw == '*') ++raw;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

box<int, 2> pixel_box_outward(const box<int, 2>& fine) {
  box<int, 2> b = fine;
  return b.outward_div256();
}

// The clip of a context in local pixels, min truncated, max up to the next whole pixel.
box<int, 2> clip_pixels(const draw_context& c) {
  const box<float, 2>& l = c.local_clip;
  return {{static_cast<int>(std::trunc(l.min.x)), static_cast<int>(std::trunc(l.min.y))},
          {static_cast<int>(std::ceil(l.max.x)), static_cast<int>(std::ceil(l.max.y))}};
}

// Draws the zone layers of one list (backgrounds or foregrounds) inside a clip to the box.
void draw_zone_layers(const std::vector<background_layer>& layers, const box<int, 2>& clip,
                      const vector<float, 2>& k, const vector<int, 2>& h, int frame) {
  if (clip.empty() || layers.empty()) return;
  draw_context c = glasswing::current_draw_context();
  c.clip(clip);
  const context_pop pushed(c);
  for (const background_layer& l : layers) l.draw(k, h, frame);
}

box<int, 2> zone_pixel_box(const zone_info& z) {
  return {{z.bounds.min.x * 32, z.bounds.min.y * 32}, {z.bounds.max.x * 32, z.bounds.max.y * 32}};
}

struct zone_properties {
  std::uint32_t lighting = 0;
  std::uint32_t additive_lighting = 0;
  std::uint32_t atmosphere_color = 0;
  int atmosphere_level = 0;
};

// Each channel the larger of the two, the transparency byte the smaller.
std::uint32_t ambient_color(std::uint32_t base, std::uint32_t lighting) {
  std::uint32_t out = std::min(base >> 24, lighting >> 24) << 24;
  for (int shift : {16, 8, 0}) out |= std::max((base >> shift) & 0xFF, (lighting >> shift) & 0xFF) << shift;
  return out;
}

color_matrix atmosphere_matrix(int e, std::uint32_t color) {
  const std::uint32_t c = glasswing::scale_color(color, static_cast<std::uint8_t>(e));
  const auto d = static_cast<std::int16_t>(255 - e);
  return color_matrix(std::array<std::int16_t, 12>{d, 0, 0, static_cast<std::int16_t>((c >> 16) & 0xFF), 0, d, 0,
                                                   static_cast<std::int16_t>((c >> 8) & 0xFF), 0, 0, d,
                                                   static_cast<std::int16_t>(c & 0xFF)});
}

void draw_world(level_state& level, const camera::view& view, const vector<int, 2>& map_pixels, int active_layer);

// How long a frame may spend rendering chunk bitmaps ahead of the camera.
std::chrono::microseconds render_ahead_budget{1500};

// Renders, for a while after the frame is drawn, the chunk bitmaps that the next frames may need
// first: the next animation step of the visible regions, then the regions of the ring of chunks
// around the visible ones, then what the visible chunks hold but the frame did not draw (layers
// under a covering one, regions of zones not visible: entering their zone shows them at once), then
// the second ring (a camera that moves to another zone's bounds jumps by more than a chunk). A
// region met on the way thus costs its rendering in an earlier frame, a little at a time, rather
// than all at once in the frame it comes into view. The bitmaps are the ones the drawing would
// render, so no picture changes. The second ring is rendered only while the cache is under half its
// bound, so that it never makes the cache drop entries (which it would render again).
// What render_ahead last finished: nothing is left to render while the view stays in the same
// chunks at the same animation step.
struct render_ahead_done {
  std::uint64_t cache_generation = 0;
  qstring map_name;
  box<int, 2> visible;
  int layers = 0;
  int step = -1;
};
render_ahead_done rendered_ahead;

void render_ahead(const tile_map_t& map, const box<int, 2>& visible, int n, int step) {
  render_ahead_done& done = rendered_ahead;
  if (done.step == step && done.layers == n && done.visible == visible && done.map_name == map.name &&
      done.cache_generation == chunk_bitmap_cache::generation())
    return;
  const auto until = std::chrono::steady_clock::now() + render_ahead_budget;
  const auto warm = [&](int i, int j, int next_step, bool animated_only) {
    const std::vector<chunk_region>& regions = map.get_chunk(i, j);
    for (std::size_t ri = 0; ri < regions.size(); ++ri) {
      const chunk_region& region = regions[ri];
      if (static_cast<int>(region.layers.size()) < n) continue;
      for (int layer = 0; layer < n; ++layer) {
        const region_layer& rl = region.layers[static_cast<std::size_t>(layer)];
        for (int kind = 0; kind < 4; ++kind) {
          for (int variant = 0; variant < 3; ++variant) {
            const std::uint8_t p = rl.presence[static_cast<std::size_t>(kind)][static_cast<std::size_t>(variant)];
            const bool animated = (p & presence_animated) != 0;
            if ((p & presence_present) == 0 || (animated_only && !animated)) continue;
            const chunk_bitmap_key key{i, j, static_cast<int>(ri), layer, kind, animated ? next_step : 0, variant, map.name};
            if (chunk_bitmap_cache::contains(key)) continue;
            if (std::chrono::steady_clock::now() >= until || !chunk_bitmap_cache::render_until(key, until))
              return false;
          }
        }
      }
    }
    return true;
  };
  const box<int, 2> all = map.chunks.bounds();
  const auto grown = [&](int r) {
    return intersection(box<int, 2>{{visible.min.x - r, visible.min.y - r}, {visible.max.x + r, visible.max.y + r}}, all);
  };
  // The chunks at distance r (in chunks) from the visible ones, up to the first for which `enough`
  // holds: false when the time ran out first.
  const auto warm_ring = [&](int r, const auto& enough) {
    const box<int, 2> inner = grown(r - 1), outer = grown(r);
    for (int j = outer.min.y; j < outer.max.y; ++j)
      for (int i = outer.min.x; i < outer.max.x; ++i) {
        if (i >= inner.min.x && i < inner.max.x && j >= inner.min.y && j < inner.max.y) continue;
        if (enough()) return true;
        if (!warm(i, j, step, false)) return false;
      }
    return true;
  };
  try {
    for (int j = visible.min.y; j < visible.max.y; ++j)
      for (int i = visible.min.x; i < visible.max.x; ++i)
        if (!warm(i, j, (step + 1) & 3, true)) return;
    if (!warm_ring(1, [] { return false; })) return;
    // What the frame drew is in the cache already and passes at the first look.
    for (int j = visible.min.y; j < visible.max.y; ++j)
      for (int i = visible.min.x; i < visible.max.x; ++i)
        if (!warm(i, j, step, false)) return;
    if (!warm_ring(2, [] { return chunk_bitmap_cache::bytes() >= chunk_bitmap_cache::byte_limit() / 2; })) return;
    done = {chunk_bitmap_cache::generation(), map.name, visible, n, step};
  } catch (const std::exception&) {
    // The region is rendered again when it comes into view, where its error is reported.
  }
}

// The chunks of the map that the view's visible box touches.
box<int, 2> chunks_in_view(const tile_map_t& map, const camera::view& view) {
  box<int, 2> chunks = pixel_box_outward(view.visible);
  chunks.outward_div256();
  return intersection(chunks, map.chunks.bounds());
}

struct scheduled_region {
  int i = 0;
  int j = 0;
  int index = 0;
};

}  // namespace

void clear_zone_visibility() {
  drawn_zones.clear();
  visible_zones.clear();
}

void set_render_ahead_budget_microseconds(long microseconds) noexcept {
  render_ahead_budget = std::chrono::microseconds(microseconds);
}

void set_speech_bubble_drawer(speech_bubble_drawer drawer) noexcept { bubble_drawer = drawer; }

namespace {
world_tint_function installed_tint = nullptr;
}  // namespace

color_matrix world_tint() { return installed_tint ? installed_tint() : color_matrix::identity(); }

void set_world_tint(world_tint_function tint) noexcept { installed_tint = tint; }

std::vector<vector<int, 2>> world_wrap_shifts() {
  std::vector<vector<int, 2>> shifts;
  const gc_ptr<level_state> current = current_running_level();
  if (!current || !current->level || !current->tile_map) return shifts;
  const std::uint8_t flags = current->level->flags;
  const bool wx = (flags & level_flags::wrap_x) != 0, wy = (flags & level_flags::wrap_y) != 0;
  if (!wx && !wy) return shifts;
  const vector<int, 2> size = current->tile_map.lock()->get_pixel_size();
  const int sw = size.x * 256, sh = size.y * 256;
  if (wx) shifts.push_back({-sw, 0});
  if (wy) shifts.push_back({0, -sh});
  if (wx && wy) shifts.push_back({-sw, -sh});
  return shifts;
}

void fill_world_rect(const vector<int, 2>& lo, const vector<int, 2>& hi, std::uint32_t color) {
  const int w = hi.x - lo.x, h = hi.y - lo.y;
  if (w <= 0 || h <= 0) return;
  glasswing::fill_rect_fine(lo.x, lo.y, w, h, color);
  for (const vector<int, 2>& s : world_wrap_shifts()) glasswing::fill_rect_fine(lo.x + s.x, lo.y + s.y, w, h, color);
}

void draw_level_view(level_state& level, const camera::view& view) {
  // Frame start: which zones are visible.
  if (level.id != last_drawn_level) {
    clear_zone_visibility();
    chunk_bitmap_cache::clear();
    last_drawn_level = level.id;
  }
  resource_lock<tile_map_t> map;
  if (level.tile_map) map = level.tile_map.lock();
  // Entries drawn from here on are this frame's: the cache's bound never drops them meanwhile.
  chunk_bitmap_cache::begin_frame(map ? map->name : qstring(), map ? chunks_in_view(*map, view) : box<int, 2>{});
  const qstring active = active_zone();
  const int active_layer = map ? map->get_zone_top_layer(active) : 0;
  visible_zones.clear();
  for (const qstring& z : drawn_zones)
    if (!z.empty() && map && map->get_zone_top_layer(z) >= active_layer) visible_zones.insert(z);
  for (const qstring& z : camera_focus_zones()) visible_zones.insert(z);
  visible_zones.insert(active);
  drawn_zones.clear();

  const box<int, 2> view_box{view.view_min, view.view_max};
  if (view.visible.empty() || view_box.empty()) {
    glasswing::current_draw_context().fill_black();
    log_warning("Null viewport, nothing to render.");
    return;
  }

  draw_world(level, view, map ? map->get_pixel_size() : vector<int, 2>{0, 0}, active_layer);
  if (bubble_drawer) bubble_drawer(level, view);
}

namespace {

void draw_world(level_state& level, const camera::view& view, const vector<int, 2>& map_pixels, int active_layer) {
  // View mapping.
  const bool mirrored = level.level && (level.level->flags & level_flags::mirrored) != 0;
  int L = view.view_min.x, R = view.view_max.x, l = view.visible.min.x, r = view.visible.max.x;
  if (mirrored) {
    std::swap(L, R);
    std::swap(l, r);
  }
  const int T = view.view_min.y, B = view.view_max.y, t = view.visible.min.y, b = view.visible.max.y;
  const auto mapping = [&] {
    const vector<float, 2> o{static_cast<float>(L) / 256.0f, static_cast<float>(T) / 256.0f};
    draw_context c = glasswing::current_draw_context();
    const vector<float, 2> clip_origin{std::trunc(c.local_clip.min.x * 256.0f) / 256.0f,
                                       std::trunc(c.local_clip.min.y * 256.0f) / 256.0f};
    const boost::rational<int> z(view.zoom_factor, 1024);
    const float zf = boost::rational_cast<float>(z);
    c.translate(vector<int, 2>{static_cast<int>(std::trunc(clip_origin.x - zf * o.x)),
                               static_cast<int>(std::trunc(clip_origin.y - zf * o.y))});
    c.scale(z);
    // Only edges where the level ends inside the view narrow the clip.
    box<float, 2> narrowed = c.local_clip;
    if (l != L) narrowed.min.x = static_cast<float>(l) / 256.0f;
    if (t != T) narrowed.min.y = static_cast<float>(t) / 256.0f;
    if (r != R) narrowed.max.x = static_cast<float>(r) / 256.0f;
    if (b != B) narrowed.max.y = static_cast<float>(b) / 256.0f;
    c.clip(narrowed);
    return c;
  };
  const context_pop mapped(mapping());

  const color_matrix world = world_tint() * brightness_matrix(int_var(view_name_table().brightness));
  const context_pop brightness_copy(glasswing::current_draw_context());
  const vector<int, 2> half{map_pixels.x / 2, map_pixels.y / 2};
  const vector<float, 2> k{static_cast<float>(L) / 256.0f + static_cast<float>(R - L) / 512.0f - static_cast<float>(half.x),
                           static_cast<float>(T) / 256.0f + static_cast<float>(B - T) / 512.0f - static_cast<float>(half.y)};
  {
    draw_context tinted = glasswing::current_draw_context();
    tinted.transform_colors(world, world);
    const context_pop pushed(tinted);
    std::unordered_set<qstring> backgrounds = visible_zones;
    for (const qstring& z : visible_zones)
      for (const qstring& lower : level.get_zone_info(z).lower_zones) backgrounds.insert(lower);
    for (const qstring& z : backgrounds) {
      const zone_info& info = level.get_zone_info(z);
      draw_zone_layers(info.backgrounds, zone_pixel_box(info), k, half, view.frame);
    }
  }
  draw_level_layers(level, view, active_layer, world);

  // Water: darken below the water line and mirror what lies above it.
  {
    const int water = int_var(view_name_table().water_level) / 8;
    const draw_context c = glasswing::current_draw_context();
    const box<int, 2> clip = clip_pixels(c);
    if (clip.min.x < clip.max.x && water < clip.max.y) {
      draw_context dark = c;
      dark.state.alpha = static_cast<std::uint8_t>(dark.state.alpha * 192 / 255);
      dark.clip(box<int, 2>{{clip.min.x, water}, {clip.max.x, clip.max.y}});
      dark.fill_black();
      const float wf = static_cast<float>(water);
      const int yt = glasswing::iround(c.to_target({wf, wf})).y;
      const vector<int, 2> t0 = glasswing::iround(c.target_clip.min);
      const vector<int, 2> t1 = glasswing::iround(c.target_clip.max);
      const int bottom = std::min(2 * yt - t0.y, t1.y);
      if (t0.x < t1.x && bottom > yt) c.target->render_reflection(box<int, 2>{{t0.x, yt}, {t1.x, bottom}}, yt);
    }
  }

  {
    draw_context tinted = glasswing::current_draw_context();
    tinted.transform_colors(world, world);
    const context_pop pushed(tinted);
    const box<int, 2> v = pixel_box_outward(view.visible);
    for (const qstring& z : visible_zones) {
      const zone_info& info = level.get_zone_info(z);
      draw_zone_layers(info.foregrounds, intersection(zone_pixel_box(info), v), k, half, view.frame);
    }
  }
}

}  // namespace

void draw_level_layers(level_state& level, const camera::view& view, int active_layer, const color_matrix& world) {
  if (!level.tile_map) return;
  const resource_lock<tile_map_t> map = level.tile_map.lock();
  const int n = std::min(map->layer_count(), 4);
  if (n <= 0) return;
  const int step = (view.frame / 4) & 3;

  // Phase 1: what to draw on each layer.
  std::vector<std::vector<scheduled_region>> sets(static_cast<std::size_t>(n));
  const box<int, 2> chunks = chunks_in_view(*map, view);
  const draw_context base = glasswing::current_draw_context();
  const auto zone_of = [](const chunk_region& region, int layer) -> const qstring& {
    return region.layers[static_cast<std::size_t>(layer)].zone;
  };
  for (int j = chunks.min.y; j < chunks.max.y; ++j) {
    for (int i = chunks.min.x; i < chunks.max.x; ++i) {
      const std::vector<chunk_region>& regions = map->get_chunk(i, j);
      for (std::size_t ri = 0; ri < regions.size(); ++ri) {
        const chunk_region& region = regions[ri];
        box<int, 2> fine = region.box;
        fine *= 8192;
        if (!intersects(fine, view.visible)) continue;
        if (static_cast<int>(region.layers.size()) < n) continue;
        int found = -1;
        if (active_layer >= 0 && active_layer < n && visible_zones.count(zone_of(region, active_layer)))
          found = active_layer;
        else
          for (int layer = n - 1; layer >= 0 && found < 0; --layer)
            if (visible_zones.count(zone_of(region, layer))) found = layer;
        if (found < 0) {
          draw_context black = base;
          box<int, 2> px = region.box;
          px *= 32;
          black.clip(px);
          black.fill_black();
          continue;
        }
        int top = found;
        while (top + 1 < n && zone_of(region, top + 1) == zone_of(region, top)) ++top;
        int bottom = 0;
        for (int layer = top; layer >= 1; --layer)
          if (region.layers[static_cast<std::size_t>(layer)].covering) {
            bottom = layer;
            break;
          }
        for (int layer = bottom; layer <= top; ++layer) {
          drawn_zones.insert(zone_of(region, layer));
          sets[static_cast<std::size_t>(layer)].push_back({i, j, static_cast<int>(ri)});
        }
      }
    }
  }

  // Zone properties, once per zone per call.
  std::unordered_map<qstring, zone_properties> properties;
  const auto props_of = [&](const qstring& zone) -> const zone_properties& {
    const auto found = properties.find(zone);
    if (found != properties.end()) return found->second;
    const property_table& table = level.get_zone_info(zone).properties;
    const auto get = [&](const qstring& name) {
      return eval_property(table, name, quillon::value(std::int32_t{0})).to_int();
    };
    const view_names& names = view_name_table();
    zone_properties p;
    p.lighting = static_cast<std::uint32_t>(get(names.lighting));
    p.additive_lighting = static_cast<std::uint32_t>(get(names.additive_lighting));
    p.atmosphere_color = static_cast<std::uint32_t>(get(names.atmosphere_color));
    p.atmosphere_level = get(names.atmosphere_level);
    return properties.emplace(zone, p).first->second;
  };
  const std::uint32_t base_ambient = static_cast<std::uint32_t>(int_var(view_name_table().base_ambient_light));

  // Phase 2: per layer, the lights into the light map, then the tiles and entities.
  for (int layer = 0; layer < n; ++layer) {
    const std::vector<scheduled_region>& set = sets[static_cast<std::size_t>(layer)];
    if (set.empty()) continue;
    const entity_grid* grid = level.grid(layer);
    const auto mapped = [&](const chunk_region& region) {
      draw_context c = base;
      box<int, 2> px = region.box;
      px *= 32;
      c.map_box(px, px);
      return c;
    };
    const auto grid_box = [](const draw_context& c) {
      box<int, 2> cells = clip_pixels(c);
      return cells.outward_div256();
    };

    for (const scheduled_region& s : set) {
      const chunk_region& region = map->get_chunk(s.i, s.j)[static_cast<std::size_t>(s.index)];
      const zone_properties& p = props_of(zone_of(region, layer));
      const draw_context c = mapped(region);
      if (!c.local_clip.empty()) c.fill_unchecked(ambient_color(base_ambient, p.lighting), glasswing::blend_light_over);
      if (!grid) continue;
      const context_pop pushed(c);
      walk_grid(*grid, grid_box(c), all_lists,
                [&](const gc_ptr<entity>& e) {
                  e->draw_light(e->interpolated_position(view.interpolation));
                  return true;
                });
    }

    for (const scheduled_region& s : set) {
      const chunk_region& region = map->get_chunk(s.i, s.j)[static_cast<std::size_t>(s.index)];
      const qstring& zone = zone_of(region, layer);
      const zone_properties& p = props_of(zone);
      const int phase = level.zone_phase(zone);
      const chunk_bitmap_key key{s.i, s.j, s.index, layer, 0, step, 0, map->name};
      const auto kind_key = [&](int kind) {
        chunk_bitmap_key k = key;
        k.kind = kind;
        return k;
      };
      draw_context c = mapped(region);
      bool light_tiles = false;
      if (p.lighting != 0) light_tiles = draw_chunk_region(region, kind_key(tile_kind::light), c, phase);
      if (!(p.lighting == 0xFFFFFF && !light_tiles)) {
        draw_context glow = c;
        const color_matrix add = color_matrix::diagonal((p.additive_lighting >> 16) & 0xFF,
                                                        (p.additive_lighting >> 8) & 0xFF, p.additive_lighting & 0xFF);
        glow.transform_colors(add, add);
        draw_chunk_region(region, kind_key(tile_kind::glow), glow, phase);
        c.state.unlit = color_matrix::zero();
        c.state.lit = color_matrix::identity();
      }
      c.transform_colors(world, world);
      if (layer < active_layer) {
        const int d = (active_layer - layer) * p.atmosphere_level;
        if (d > 0) {
          // Deeper layers than 255 steps of fog stay fully fogged.
          const color_matrix a = atmosphere_matrix(std::min(d, 255), p.atmosphere_color);
          c.transform_colors(a, a);
        }
      }
      const context_pop pushed(c);
      draw_chunk_region(region, kind_key(tile_kind::background), c, phase);
      if (grid) {
        const box<int, 2> cells = grid_box(c);
        if (!cells.empty()) {
          std::vector<gc_ptr<entity>> list;
          grid->for_each_in_box(cells, list);
          for (const gc_ptr<entity>& e : list) {
            try {
              const vector<int, 2> pos = e->interpolated_position(view.interpolation);
              e->draw(pos);
              if (render_entity_bounds) {
                e->draw_debug_bounds(pos);
                fill_world_rect({pos.x - 8 * 256, pos.y - 8 * 256}, {pos.x + 8 * 256, pos.y + 8 * 256}, 0xFFFF00);
              }
            } catch (const std::exception&) {
              log_error("Exception in %s::draw_subpixel...", class_name_of(*e));
            }
          }
        }
      }
      draw_chunk_region(region, kind_key(tile_kind::foreground), c, phase);
    }
  }
  if (!chunks.empty()) render_ahead(*map, chunks, n, step);
}

}  // namespace fenmoor::tallow
