#include "tallow1/game/level/chunk_bitmap_cache.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

#include <boost/container_hash/hash.hpp>

#include "glasswing/pixel.hpp"
#include "tallow1/game/level/level.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow {

namespace {

// An entry with what the bound needs: the frame it was last used in and the bytes counted for it.
struct cache_slot {
  chunk_bitmap_entry entry;
  std::uint64_t used = 0;
  std::size_t bytes = 0;
};

using cache_map = std::unordered_map<chunk_bitmap_key, cache_slot, chunk_bitmap_key_hash>;

cache_map& entries() {
  static cache_map m;
  return m;
}

// The bookkeeping of the bound.
struct chunk_cache_state {
  std::size_t bytes = 0;
  std::size_t limit = chunk_bitmap_cache::default_byte_limit;
  std::uint64_t frame = 1;  // entries used in this frame are never dropped
  qstring map_name;         // the map in view, and its chunks in view
  box<int, 2> chunks{{0, 0}, {0, 0}};
  std::uint64_t generation = 0;  // counts the clears and the entries dropped
};

chunk_cache_state& chunk_cache_bookkeeping() {
  static chunk_cache_state s;
  return s;
}

// What an entry counts besides its pixels: its key, node and bitmap store, so that entries without
// pixels are bounded too.
constexpr std::size_t chunk_entry_overhead = 256;

std::size_t chunk_bytes_of(const chunk_bitmap_entry& e) {
  return chunk_entry_overhead + static_cast<std::size_t>(e.bitmap.width()) * static_cast<std::size_t>(e.bitmap.height()) *
                              sizeof(std::uint32_t);
}

// Pixel arrays of dropped entries and of a cleared cache, kept for new ones. A region's bitmap is at
// most a chunk, 256 x 256 pixels, and most are whole chunks, so an array of the same element count
// is usually at hand once entries are being dropped, or in the level entered after another. As
// much as the demo's largest level holds (15.6 MiB), so that entering a level after another makes
// little new memory.
constexpr std::size_t spare_array_limit = std::size_t{16} << 20;

struct spare_pixel_array_pool {
  std::vector<glasswing::pixel_array> arrays;
  std::size_t bytes = 0;
};

spare_pixel_array_pool& spare_pixel_arrays() {
  static auto* s = new spare_pixel_array_pool;  // kept to the end, as the scratch bitmap is
  return *s;
}

void keep_spare_array(glasswing::pixel_array&& a) {
  spare_pixel_array_pool& s = spare_pixel_arrays();
  const std::size_t b = a.size() * sizeof(std::uint32_t);
  if (b == 0 || s.bytes + b > spare_array_limit) return;
  s.bytes += b;
  s.arrays.push_back(std::move(a));
}

// Releases a bitmap, keeping its pixel array when nothing else holds its store (a draw queued by a
// driver holds it until the frame is shown).
void release_chunk_bitmap(glasswing::bitmap& b) {
  if (!b.empty() && b.data()->use_count() == 1) keep_spare_array(std::move(b.data()->pixels));
  b.reset();
}

std::size_t element_count_of(const box<int, 2>& b) {
  return static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height());
}

bool has_spare_array(const box<int, 2>& b) {
  const spare_pixel_array_pool& s = spare_pixel_arrays();
  const std::size_t n = element_count_of(b);
  return std::any_of(s.arrays.begin(), s.arrays.end(), [n](const glasswing::pixel_array& a) { return a.size() == n; });
}

// An array over the box: a kept one of the same element count, or a new one. Its elements are
// whatever they were: the caller writes every one.
glasswing::pixel_array spare_or_new_array(const box<int, 2>& b) {
  spare_pixel_array_pool& s = spare_pixel_arrays();
  const std::size_t n = element_count_of(b);
  for (std::size_t i = s.arrays.size(); i-- > 0;) {
    if (s.arrays[i].size() != n) continue;
    glasswing::pixel_array a = std::move(s.arrays[i]);
    s.arrays.erase(s.arrays.begin() + static_cast<std::ptrdiff_t>(i));
    s.bytes -= n * sizeof(std::uint32_t);
    a.set_bounds(b);
    return a;
  }
  return glasswing::pixel_array(b, glasswing::transparent_pixel);
}

// How far an entry lies from the chunks in view, in chunks; entries of another map lie beyond all.
int distance_from_view(const chunk_bitmap_key& k) {
  const chunk_cache_state& st = chunk_cache_bookkeeping();
  if (k.map_name != st.map_name) return std::numeric_limits<int>::max();
  const box<int, 2>& v = st.chunks;
  const int dx = k.chunk_x < v.min.x ? v.min.x - k.chunk_x : k.chunk_x >= v.max.x ? k.chunk_x - v.max.x + 1 : 0;
  const int dy = k.chunk_y < v.min.y ? v.min.y - k.chunk_y : k.chunk_y >= v.max.y ? k.chunk_y - v.max.y + 1 : 0;
  return std::max(dx, dy);
}

void drop_slot(cache_map::iterator it) {
  ++chunk_cache_bookkeeping().generation;
  chunk_cache_bookkeeping().bytes -= it->second.bytes;
  release_chunk_bitmap(it->second.entry.bitmap);
  entries().erase(it);
}

// Drops entries not used in this frame, farthest and then least recently used first, until the
// entries and `incoming` more bytes fit the bound or only this frame's entries are left. A scan per
// dropped entry: entries are dropped about as often as made, a few a frame at most.
void make_room_for(std::size_t incoming) {
  chunk_cache_state& st = chunk_cache_bookkeeping();
  cache_map& m = entries();
  while (st.bytes + incoming > st.limit) {
    auto victim = m.end();
    int victim_distance = -1;
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (it->second.used >= st.frame) continue;
      const int d = distance_from_view(it->first);
      if (d > victim_distance || (d == victim_distance && it->second.used < victim->second.used)) {
        victim = it;
        victim_distance = d;
      }
    }
    if (victim == m.end()) return;
    drop_slot(victim);
  }
}

// Sets a slot's entry as rendered and counts it, making room for it first.
void store_rendered_entry(cache_slot& slot, chunk_bitmap_entry&& e) {
  chunk_cache_state& st = chunk_cache_bookkeeping();
  st.bytes -= slot.bytes;
  slot.bytes = 0;
  release_chunk_bitmap(slot.entry.bitmap);
  slot.used = st.frame;
  const std::size_t b = chunk_bytes_of(e);
  make_room_for(b);
  slot.entry = std::move(e);
  slot.bytes = b;
  st.bytes += b;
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
// draw next; once every row is drawn, the used cells' array and how many of its pixel rows have been
// copied into it. Rows are drawn in the same order whether in one go or a few at a time, so the
// picture is the same either way.
struct region_render {
  chunk_bitmap_key key;
  box<int, 2> used{{0, 0}, {0, 0}};
  bool any = false;
  int next_row = 0;  // map cells; set to the region's first row when the rendering starts
  bool started = false;
  bool rows_done = false;  // only the copy of the used cells is left
  glasswing::pixel_array out;  // the used cells, in scratch pixels; empty until the copy starts
  int copied = 0;              // pixel rows of out copied
};

// The rendering started with a time limit and not finished yet, if any: the scratch bitmap holds
// its rows. Another region's rendering drops it.
std::optional<region_render>& unfinished() {
  static std::optional<region_render> r;
  return r;
}

void drop_unfinished() {
  std::optional<region_render>& left = unfinished();
  if (left) keep_spare_array(std::move(left->out));
  left.reset();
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

// What one piece of the copy out of the scratch bitmap holds at most: a row of cells.
constexpr int copy_out_rows = 32;

// The cut of the used cells in scratch pixels.
box<int, 2> used_cut_of(const region_render& r) {
  return {{r.used.min.x * 32, r.used.min.y * 32}, {r.used.max.x * 32, r.used.max.y * 32}};
}

// Copies the next rows of the used cells out of the scratch bitmap, taking the array for them
// first. True when every row is copied (at once when no cell was used).
bool copy_out_piece(region_render& r) {
  if (!r.any) return true;
  const box<int, 2> cut = used_cut_of(r);
  if (r.out.empty()) {
    r.out = spare_or_new_array(cut);
    r.copied = 0;
  }
  const glasswing::pixel_array& from = scratch().data()->pixels;
  const int end = std::min(r.copied + copy_out_rows, cut.height());
  for (; r.copied < end; ++r.copied) {
    const int y = cut.min.y + r.copied;
    std::copy_n(from.data() + from.index(cut.min.x, y), cut.width(), r.out.data() + r.out.index(cut.min.x, y));
  }
  return r.copied == cut.height();
}

// The entry of a finished rendering: the used cells' array as a bitmap, its hot spot at the cut's
// corner. Its transparency is scanned now, while the words just copied are in the processor's cache
// and within the rendering's time (ahead of the camera), not at its first draw.
chunk_bitmap_entry entry_of_render(region_render& r) {
  chunk_bitmap_entry e;
  if (!r.any) return e;
  e.offset_x = r.used.min.x;
  e.offset_y = r.used.min.y;
  e.bitmap = glasswing::bitmap::from_image(std::move(r.out));
  static_cast<void>(e.bitmap.data()->is_opaque());
  return e;
}

// Renders the key's region into the slot, going on from a rendering of the key started with a time
// limit.
void render(const chunk_bitmap_key& key, cache_slot& slot) {
  std::optional<region_render>& left = unfinished();
  region_render r;
  if (left && left->key == key) {
    r = std::move(*left);
    left.reset();
  } else {
    drop_unfinished();
  }
  r.key = key;
  try {
    if (!r.rows_done && !render_rows(key, r, [] { return true; })) return;
    while (!copy_out_piece(r)) {
    }
  } catch (...) {
    keep_spare_array(std::move(r.out));
    throw;
  }
  store_rendered_entry(slot, entry_of_render(r));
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
  cache_slot& slot = entries()[key];
  slot.used = chunk_cache_bookkeeping().frame;
  if (slot.entry.bitmap.width() != 0 || slot.entry.bitmap.height() != 0) return slot.entry;
  render(key, slot);
  return slot.entry;
}

bool chunk_bitmap_cache::contains(const chunk_bitmap_key& key) { return entries().count(key) != 0; }

bool chunk_bitmap_cache::render_until(const chunk_bitmap_key& key, std::chrono::steady_clock::time_point until) {
  if (contains(key)) {
    get(key);
    return true;
  }
  std::optional<region_render>& left = unfinished();
  if (!left || left->key != key) {
    drop_unfinished();
    left.emplace();
    left->key = key;
  }
  region_render& r = *left;
  const auto more_time = [until] { return std::chrono::steady_clock::now() < until; };
  bool first_piece = true;
  try {
    if (!r.rows_done) {
      r.rows_done = render_rows(key, r, more_time);
      if (!r.rows_done || !more_time()) return false;
      first_piece = false;
    }
    for (;;) {
      // New memory costs most the first time it is touched (13-20 us a page on a busy machine,
      // 1-10 ms for a whole chunk), and a new array is touched whole when it is made: one long piece,
      // left for the start of a call (the start of a frame's time, ahead of the camera).
      if (!first_piece && r.any && r.out.empty() && !has_spare_array(used_cut_of(r))) return false;
      if (copy_out_piece(r)) break;
      if (!more_time()) return false;
      first_piece = false;
    }
  } catch (...) {
    drop_unfinished();
    throw;
  }
  region_render finished = std::move(r);
  left.reset();
  store_rendered_entry(entries()[key], entry_of_render(finished));
  return true;
}

void chunk_bitmap_cache::begin_frame(const qstring& map_name, const box<int, 2>& chunks) {
  chunk_cache_state& st = chunk_cache_bookkeeping();
  ++st.frame;
  st.map_name = map_name;
  st.chunks = chunks;
}

std::size_t chunk_bitmap_cache::bytes() { return chunk_cache_bookkeeping().bytes; }

std::size_t chunk_bitmap_cache::byte_limit() { return chunk_cache_bookkeeping().limit; }

void chunk_bitmap_cache::set_byte_limit(std::size_t limit) {
  chunk_cache_bookkeeping().limit = limit;
  make_room_for(0);
}

void chunk_bitmap_cache::clear() {
  cache_map old;
  old.swap(entries());
  for (auto& [key, slot] : old) release_chunk_bitmap(slot.entry.bitmap);
  drop_unfinished();
  chunk_cache_bookkeeping().bytes = 0;
  ++chunk_cache_bookkeeping().generation;
}

std::uint64_t chunk_bitmap_cache::generation() { return chunk_cache_bookkeeping().generation; }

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
