#pragma once
// Tile maps: the static layout of one level, a grid (x, y, layer) of 16-bit indices into a table
// of shared map cells, with the zone boxes and the chunk regions that level setup and drawing use.
// Read-only resources in the resource cache, loaded from "maps/<name>.map" on the first lock.
//
// File ".map" (little-endian; "string" = u32 byte count, then the bytes):
//   u32 version (7), string tile set name,
//   u32 count + strings: tag strings; u32 count + strings: zone names,
//   u32 cell count, then 23-byte cells: 6 x u16 tile id (index + 1), 6 x u8 slot flags,
//     u16 tag index, u16 zone index, u8 reserved,
//   u32 width, u32 height, u32 layers (1..16),
//   width x height x layers x u16 cell index (x fastest, then y, then layer).

#include <array>
#include <cstdint>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tile_set.hpp"
#include "util/box.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor {
class bin_istream;
}

namespace fenmoor::tallow {

// Cells and layers with exclusive maxima.
using map_zone = box<int, 3>;

// What one map layer of a chunk region holds.
struct region_layer {
  qstring zone;  // the zone of every cell of the region on this layer
  // [kind][variant]: bit 1 some tile of that kind and variant lies here, bit 2 one of them is
  // animated. Kinds 0 background, 1 foreground, 2 glow, 3 light; variants 0 common, 1 phantasm
  // only, 2 normal only (column 3 unused).
  std::array<std::array<std::uint8_t, 4>, 4> presence{};
  bool covering = true;  // every cell covering (never in a loaded map)
};

// A rectangle of cells inside one chunk with the same zone names on every layer.
struct chunk_region {
  ::fenmoor::box<int, 2> box;        // map cells, maxima exclusive
  std::vector<region_layer> layers;  // one per map layer
};

inline constexpr int chunk_cells = 8;  // a chunk is 8 x 8 cells
// The widest and tallest map read, in cells; with tiles of at most max_tile_side pixels its size in
// pixels stays far inside an int.
inline constexpr int max_map_side = 65536;

class tile_map_t : public resource_base<tile_map_t, qstring> {
public:
  tile_map_t() = default;
  tile_map_t(tile_map_t&&) noexcept = default;
  tile_map_t& operator=(tile_map_t&&) noexcept = default;
  ~tile_map_t();

  // The cache's loader: reads "maps/<name>.map" relative to the cache's project path. A missing
  // map file (or tile-set sheet) is logged and gives a map without cells; a refused version is
  // logged and gives the empty map; malformed data throws parse_error.
  static tile_map_t load(resource_cache& cache, qstring name);
  // Reads a map from the bytes of a ".map" file; the tile set comes from the cache.
  static tile_map_t load(resource_cache& cache, qstring name, std::string bytes);

  // The cell at (pos, layer), or cell 0 outside the grid (a blank cell on a map without cells).
  const map_cell& get_cell(const vector<int, 2>& pos, int layer) const noexcept {
    if (pos.x >= bounds.min.x && pos.x < bounds.max.x && pos.y >= bounds.min.y && pos.y < bounds.max.y &&
        layer >= bounds.min.z && layer < bounds.max.z) {
      const std::size_t i = static_cast<std::size_t>(pos.x - bounds.min.x) +
                            static_cast<std::size_t>(pos.y - bounds.min.y) * stride_y_ +
                            static_cast<std::size_t>(layer - bounds.min.z) * stride_layer_;
      return cells[grid[i]];
    }
    return cells.empty() ? blank_cell() : cells.front();
  }
  // The extent in cells.
  vector<int, 2> get_size() const noexcept { return {bounds.width(), bounds.height()}; }
  // The extent in pixels (the tile set locked for the read; its load errors pass on). A map
  // without a tile set answers its extent in cells.
  vector<int, 2> get_pixel_size() const;
  // The zone's box; an unknown name logs "Zone not found: '%s:%s'" (the first time this map is
  // asked for it) and gives `bounds`.
  const map_zone& get_zone(const qstring& zone) const;
  // The zone's highest layer; an unknown name logs as get_zone does and gives the map's highest
  // layer.
  int get_zone_top_layer(const qstring& zone) const;
  int layer_count() const noexcept { return bounds.depth(); }
  // The regions of chunk (cx, cy).
  const std::vector<chunk_region>& get_chunk(int cx, int cy) const { return chunks.at(cx, cy); }

  std::vector<map_cell> cells;
  box<int, 3> bounds{};
  std::vector<std::uint16_t> grid;  // x fastest, then y, then layer
  resource_handle<tile_set_t> tile_set;
  qstring name;
  boost::unordered_map<qstring, map_zone> zones;
  multi_array<std::vector<chunk_region>, 2> chunks;  // over (0, 0)-(ceil(w / 8), ceil(h / 8))

  static const map_cell& blank_cell() noexcept;

private:
  void read(resource_cache& cache, bin_istream& in);
  void build_zones();
  void build_chunk_regions(const tile_set_t& set, int cx, int cy);
  void report_missing_zone(const qstring& zone) const;

  std::size_t stride_y_ = 0;
  std::size_t stride_layer_ = 0;
  // The unknown zone names already logged: a player in no zone asks for the same name every frame,
  // and one line says it.
  mutable boost::unordered_set<qstring> missing_zones_reported_;
};

}  // namespace fenmoor::tallow
