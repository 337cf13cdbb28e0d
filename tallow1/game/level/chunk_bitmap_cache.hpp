#pragma once
// The chunk bitmap cache: every chunk region of a tile map is rendered once per (layer, kind,
// animation step, phase variant) into an off-screen bitmap cut to the cells that hold such tiles,
// and the bitmap is blitted whenever the region is visible. The cache is process-wide and emptied as
// a whole when the level view draws another running level. Within a level it is bounded by bytes:
// past the bound, entries go that lie farthest from the camera's chunks (entries of other maps
// first), the least recently used first among equals; an entry used since the frame started is never
// dropped, so the bound may be passed while one frame's draw needs more. The pixel arrays of dropped
// entries and of a cleared cache are kept, up to 16 MiB besides the bound, for the next entries: new
// memory costs far more to touch the first time than to fill again.
//
// Kinds: 0 background tiles (slots below the cell's foreground_split), 1 foreground tiles (from the
// split up), 2 glow tiles (tile flag bit 0), 3 light tiles (bits 0 and 1); drawn in blend modes 0,
// 0, 3 (added to the light map) and 5 (taken from the light map). Variants: 0 common to both phases
// of a zone, 1 phantasm only, 2 normal only.
//
// Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

namespace tile_kind {
inline constexpr int background = 0;
inline constexpr int foreground = 1;
inline constexpr int glow = 2;
inline constexpr int light = 3;
}  // namespace tile_kind

// Presence bits of a region layer's [kind][variant] byte.
inline constexpr std::uint8_t presence_present = 0x01;
inline constexpr std::uint8_t presence_animated = 0x02;

struct chunk_bitmap_key {
  int chunk_x = 0;
  int chunk_y = 0;
  int region = 0;
  int layer = 0;
  int kind = 0;
  int animation_step = 0;
  int variant = 0;
  qstring map_name;  // the tile map's resource name

  friend bool operator==(const chunk_bitmap_key&, const chunk_bitmap_key&) = default;
};

struct chunk_bitmap_key_hash {
  std::size_t operator()(const chunk_bitmap_key& k) const noexcept;
};

struct chunk_bitmap_entry {
  int offset_x = 0;  // cells: the top-left of the used cells within the region
  int offset_y = 0;
  glasswing::bitmap bitmap;  // the used cells only; empty when no cell had a tile
};

class chunk_bitmap_cache {
public:
  // The entry of the key, rendered from the map named in the key (through the level definitions'
  // resource cache) when its bitmap is empty. An entry that renders no pixels stays empty and is
  // rendered again on the next request. Load errors of the map or tile set and a tile id beyond
  // the tile set pass on.
  static chunk_bitmap_entry& get(const chunk_bitmap_key& key);
  // Whether the key has an entry (rendered, possibly to nothing).
  static bool contains(const chunk_bitmap_key& key);
  // Renders the key's entry as get does, a row of cells at a time, then copies the used cells out a
  // row of cells at a time, stopping after the piece during which the time passed: true when the
  // entry is in the cache, false when work is left. The work done is kept, and the next
  // render_until or get of the key goes on from it, so a large region costs a few short pieces of
  // work rather than one long one, and the picture is the same. Making a new array for the copy
  // (rather than taking a kept one) is only ever a call's first piece: touching new memory is the
  // one piece that cannot be split.
  static bool render_until(const chunk_bitmap_key& key, std::chrono::steady_clock::time_point until);
  // Starts a frame of drawing: entries used from now on are the frame's and stay until the next
  // start; the others are ranked for dropping by their distance in chunks from `chunks` (the
  // chunks in view) when they belong to map_name, and lie farther than any such entry otherwise.
  static void begin_frame(const qstring& map_name, const box<int, 2>& chunks);
  // The bytes the entries hold (their pixels and a fixed amount per entry), and the bound on them.
  static std::size_t bytes();
  static std::size_t byte_limit();
  // Sets the bound and drops entries down to it at once.
  static void set_byte_limit(std::size_t limit);
  // About four times what a 1920 x 1080 view at scale 1 and the ring of chunks around it (11 x 8
  // chunks) hold in the demo's densest level, the station (about 0.33 MiB a chunk).
  static constexpr std::size_t default_byte_limit = std::size_t{128} << 20;
  // Empties the cache, releasing every bitmap.
  static void clear();
  // Counts the clears and the entries the bound drops: equal numbers mean no entry has been dropped
  // in between.
  static std::uint64_t generation();
  static std::size_t size();
};

// The blend mode a kind is drawn in.
int chunk_kind_blend_mode(int kind) noexcept;

// Draws the cached bitmap of the key (its region's cells at their map position, in pixels) into the
// context, in the blend mode of its kind. Always true.
bool draw_chunk_bitmap(const chunk_region& region, const chunk_bitmap_key& key, const glasswing::draw_context& context);

// Draws variant 0 of the key's layer and kind and, by the zone phase (0..512), variant 2 (phase 0),
// variant 1 (phase 256) or both cross-faded through white. The key's variant and animation step are
// set here (the step kept only for animated variants). True when any present variant was drawn.
bool draw_chunk_region(const chunk_region& region, chunk_bitmap_key key, const glasswing::draw_context& context,
                       int phase);

// The whitening matrix for w = r / 256: colour * (1 - w) + white * w.
glasswing::color_matrix whitening_matrix(int r) noexcept;

}  // namespace fenmoor::tallow
