#include "tallow1/game/level/chunk_bitmap_cache.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <unordered_map>

#include <boost/container_hash/hash.hpp>

#include "glasswing/pixel.hpp"
#include "tallow1/game/level/level.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow {

namespace {

using cache_map = std::unordered_map<chunk_bitmap_key, chunk_bitmap_entry, chunk_bitmap_key_hash>;

cache_map& entries() {
  static cache_map m;
  return m;
}

bool kind_takes(int kind, std::uint8_t flags) noexcept {
  switch (kind) {
    case tile_kind::background:
    case tile_kind::foreground:
      return (flags & 1) == 0;
    case tile_kind::glow:
      return (flags & 3) == 1;
    case tile_kind::light:
      return (flags & 3) == 3;
    default:
      return false;
  }
}

// Regions are drawn into one kept bitmap, as large as the largest region met, and the used cells
// copied out of it: the memory drawn into is reused rather than new on every region (new pages cost
// more than the drawing on a busy machine), and the cache keeps only the used cells' colours.
glasswing::bitmap& scratch() {
  static auto* b = new glasswing::bitmap;  // kept to the end: it may outlive the display
  return *b;
}

// A region's rendering under way in the scratch bitmap: the cells used so far and the cell row to
// draw next. Rows are drawn in the same order whether in one go or a few at a time, so the picture
// is the same either way.
struct region_render {
  chunk_bitmap_key key;
  box<int, 2> used{{0, 0}, {0, 0}};
  bool any = false;
  int next_row = 0;  // map cells; set to the region's first row when the rendering starts
  bool started = false;
  bool rows_done = false;  // only the copy of the used cells is left
};

// The rendering started with a time limit and not finished yet, if any: the scratch bitmap holds
// its rows. Another region's rendering drops it.
std::optional<region_render>& unfinished() {
  static std::optional<region_render> r;
  return r;
}

// Makes the scratch bitmap at least w x h pixels and its top-left w x h clear, as a new bitmap is.
void clear_scratch(int w, int h) {
  glasswing::bitmap& b = scratch();
  if (b.width() < w || b.height() < h) {
    b = glasswing::bitmap(std::max(w, b.width()), std::max(h, b.height()));
    b.data()->allocate_pixels();
    b.data()->allocate_light_pixels();
    return;
  }
  b.make_unique();
  glasswing::bitmap_data& d = *b.data();
  d.allocate_pixels();
  d.allocate_light_pixels();
  for (int y = 0; y < h; ++y) {
    std::fill_n(d.pixels.data() + d.pixels.index(0, y), w, glasswing::transparent_pixel);
    std::fill_n(d.light_pixels.data() + d.light_pixels.index(0, y), w, 0u);
  }
}

// Draws the key's region into the scratch bitmap row by row from r.next_row, stopping after a row
// once more_rows() is false. True when every row is drawn.
template <class MoreRows>
bool render_rows(const chunk_bitmap_key& key, region_render& r, MoreRows more_rows) {
  const resource_lock<tile_map_t> map(level_resource_cache(), key.map_name);
  if (!map->tile_set) return true;
  const resource_lock<tile_set_t> set = map->tile_set.lock();
  const chunk_region& region = map->get_chunk(key.chunk_x, key.chunk_y).at(static_cast<std::size_t>(key.region));
  const box<int, 2>& cells = region.box;
  const vector<int, 2> tile = set->tile_size;

  if (!r.started) {
    clear_scratch(cells.width() * 32, cells.height() * 32);
    r.next_row = cells.min.y;
    r.started = true;
  }
  // Clipped to the region, as a bitmap of the region's size is.
  glasswing::draw_context context(scratch());
  context.clip(box<int, 2>{{0, 0}, {cells.width() * 32, cells.height() * 32}});
  glasswing::push_draw_context(context);
  struct pop_guard {
    ~pop_guard() { glasswing::pop_draw_context(); }
  } guard;
  box<int, 2>& used = r.used;
  bool& any = r.any;
  while (r.next_row < cells.max.y) {
    const int y = r.next_row++;
    for (int x = cells.min.x; x < cells.max.x; ++x) {
      const map_cell& c = map->get_cell({x, y}, key.layer);
      int first = 0, last = 6;
      if (key.kind == tile_kind::background) last = c.foreground_split;
      if (key.kind == tile_kind::foreground) first = c.foreground_split;
      bool phase_seen = false;
      for (int s = first; s < last && s < 6; ++s) {
        const std::uint8_t f = c.slot_flags[static_cast<std::size_t>(s)] & (slot_phantasm_only | slot_normal_only);
        bool take;
        if (f == slot_phantasm_only) {
          phase_seen = true;
          take = key.variant == 1;
        } else if (f == slot_normal_only) {
          phase_seen = true;
          take = key.variant == 2;
        } else if (f == 0) {
          take = (key.variant != 0) == phase_seen;
        } else {
          take = false;  // both phase bits: in no variant
        }
        if (!take) continue;
        const std::uint16_t id = c.tiles[static_cast<std::size_t>(s)];
        if (id == 0) continue;
        const tile_record& t = set->get_tile(id - 1);
        if (!kind_takes(key.kind, t.tile_flags)) continue;
        const vector<int, 2> cell{x - cells.min.x, y - cells.min.y};
        const box<int, 2> one{cell, {cell.x + 1, cell.y + 1}};
        used = any ? box<int, 2>{{std::min(used.min.x, one.min.x), std::min(used.min.y, one.min.y)},
                                 {std::max(used.max.x, one.max.x), std::max(used.max.y, one.max.y)}}
                   : one;
        any = true;
        // A tile without frames draws nothing.
        if (t.frames.empty()) continue;
        const std::uint16_t v = t.frames[static_cast<std::size_t>(key.animation_step) % t.frames.size()];
        const int image = v & frame_image_mask;
        if (image == 0 || static_cast<std::size_t>(image) > set->images.size()) continue;
        glasswing::bitmap::draw_flipped(set->images[static_cast<std::size_t>(image - 1)],
                                        {cell.x * 32 * 256, cell.y * 32 * 256}, {tile.x * 256, tile.y * 256},
                                        v >> frame_orientation_shift, glasswing::color_matrix::identity());
      }
    }
    if (r.next_row < cells.max.y && !more_rows()) return false;
  }
  return true;
}

// Sets the entry (offset and bitmap) from a finished rendering: the used cells copied out of the
// scratch bitmap.
void finish(const region_render& r, chunk_bitmap_entry& entry) {
  if (!r.any) {
    entry.offset_x = entry.offset_y = 0;
    entry.bitmap.reset();
    return;
  }
  const box<int, 2>& used = r.used;
  entry.offset_x = used.min.x;
  entry.offset_y = used.min.y;
  const box<int, 2> cut{{used.min.x * 32, used.min.y * 32}, {used.max.x * 32, used.max.y * 32}};
  entry.bitmap = glasswing::bitmap::from_image(glasswing::pixel_array(scratch().data()->pixels, cut));
}

// Renders the key's region into the entry, going on from a rendering of the key started with a time
// limit.
void render(const chunk_bitmap_key& key, chunk_bitmap_entry& entry) {
  std::optional<region_render>& left = unfinished();
  region_render r;
  if (left && left->key == key) r = *left;
  left.reset();
  r.key = key;
  if (!r.rows_done && !render_rows(key, r, [] { return true; })) return;
  finish(r, entry);
}

}  // namespace

std::size_t chunk_bitmap_key_hash::operator()(const chunk_bitmap_key& k) const noexcept {
  std::size_t h = 0;
  for (int v : {k.chunk_x, k.chunk_y, k.region, k.layer, k.kind, k.animation_step, k.variant})
    boost::hash_combine(h, v);
  boost::hash_combine(h, std::hash<qstring>{}(k.map_name));
  return h;
}

chunk_bitmap_entry& chunk_bitmap_cache::get(const chunk_bitmap_key& key) {
  chunk_bitmap_entry& e = entries()[key];
  if (e.bitmap.width() != 0 || e.bitmap.height() != 0) return e;
  render(key, e);
  return e;
}

bool chunk_bitmap_cache::contains(const chunk_bitmap_key& key) { return entries().count(key) != 0; }

bool chunk_bitmap_cache::render_until(const chunk_bitmap_key& key, std::chrono::steady_clock::time_point until) {
  if (contains(key)) {
    get(key);
    return true;
  }
  std::optional<region_render>& left = unfinished();
  if (!left || left->key != key) left = region_render{key};
  region_render& r = *left;
  const auto more_time = [until] { return std::chrono::steady_clock::now() < until; };
  if (!r.rows_done) {
    try {
      r.rows_done = render_rows(key, r, more_time);
    } catch (...) {
      left.reset();
      throw;
    }
    // The copy of the used cells takes new memory: a piece of work of its own.
    if (!r.rows_done || !more_time()) return false;
  }
  const region_render finished = r;
  left.reset();
  finish(finished, entries()[key]);
  return true;
}

namespace {
std::uint64_t& chunk_cache_generation() {
  static std::uint64_t g = 0;
  return g;
}
}  // namespace

void chunk_bitmap_cache::clear() {
  cache_map().swap(entries());
  unfinished().reset();
  ++chunk_cache_generation();
}

std::uint64_t chunk_bitmap_cache::generation() { return chunk_cache_generation(); }

std::size_t chunk_bitmap_cache::size() { return entries().size(); }

int chunk_kind_blend_mode(int kind) noexcept {
  return kind == tile_kind::glow    ? glasswing::blend_light_add
         : kind == tile_kind::light ? glasswing::blend_light_subtract
                                    : glasswing::blend_over;
}

bool draw_chunk_bitmap(const chunk_region& region, const chunk_bitmap_key& key, const glasswing::draw_context& context) {
  const chunk_bitmap_entry& e = chunk_bitmap_cache::get(key);
  if (e.bitmap.empty()) return true;
  glasswing::draw_context c = context;
  c.translate(vector<int, 2>{(e.offset_x + region.box.min.x) * 32, (e.offset_y + region.box.min.y) * 32});
  c.blit(e.bitmap, chunk_kind_blend_mode(key.kind));
  return true;
}

glasswing::color_matrix whitening_matrix(int r) noexcept {
  const auto a = static_cast<std::int16_t>((256 - r) * 255 / 256);
  const auto b = static_cast<std::int16_t>(r * 255 / 256);
  return glasswing::color_matrix(std::array<std::int16_t, 12>{a, 0, 0, b, 0, a, 0, b, 0, 0, a, b});
}

bool draw_chunk_region(const chunk_region& region, chunk_bitmap_key key, const glasswing::draw_context& context,
                       int phase) {
  if (key.layer < 0 || static_cast<std::size_t>(key.layer) >= region.layers.size()) return false;
  const auto& presence = region.layers[static_cast<std::size_t>(key.layer)].presence[static_cast<std::size_t>(key.kind)];
  const int step = key.animation_step;
  bool drawn = false;
  const auto draw_variant = [&](int variant, const glasswing::draw_context& c) {
    const std::uint8_t p = presence[static_cast<std::size_t>(variant)];
    if ((p & presence_present) == 0) return;
    key.variant = variant;
    key.animation_step = (p & presence_animated) ? step : 0;
    draw_chunk_bitmap(region, key, c);
    drawn = true;
  };

  draw_variant(0, context);
  if (phase == 0) {
    draw_variant(2, context);
  } else if (phase == 256) {
    draw_variant(1, context);
  } else {
    const int t = phase <= 256 ? phase : 512 - phase;
    const int alpha = context.state.alpha;
    glasswing::draw_context one = context;
    one.state.alpha = static_cast<std::uint8_t>(std::min(2 * t, 255) * alpha / 255);
    if (key.kind != tile_kind::glow) {
      const glasswing::color_matrix w = whitening_matrix(std::min(2 * (256 - t), 256));
      one.transform_colors(w, w);
    }
    draw_variant(1, one);
    glasswing::draw_context two = context;
    two.state.alpha = static_cast<std::uint8_t>(std::min(2 * (256 - t), 255) * alpha / 255);
    if (key.kind != tile_kind::glow) {
      const glasswing::color_matrix w = whitening_matrix(std::min(2 * t, 256));
      two.transform_colors(w, w);
    }
    draw_variant(2, two);
  }
  return drawn;
}

}  // namespace fenmoor::tallow
