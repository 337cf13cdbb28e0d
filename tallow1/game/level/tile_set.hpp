#pragma once
// Tile sets: the palette of tiles that the cells of a tile map refer to. One image sheet cut into
// equal tile images, and one record per tile with its animation frames, collision edges and the
// bytes that steer drawing and collision. Read-only resources in the resource cache, loaded from
// "tilesets/<name>.tileset" and the sheet "bitmaps/tilesets/<name>.1" on the first lock.
//
// File ".tileset" (little-endian; "string" = u32 byte count, then the bytes):
//   u32 version (1..5; others are logged and read with every part whose version test they pass)
//   u32 tile width, u32 tile height (pixels)
//   version > 4: u32 count, count x string     edge-vertex names ("weak" marks weak vertices)
//   u32 tile count, then per tile:
//     u8 tile_flags, u8 foreground
//     version > 1: u8 edge mask (bit j = standard edge j)
//     version > 2: u8 polygon count, per polygon u8 n, n x (u8 name index, u8 x, u8 y) in 1/32 tile
//     version > 3: string comment (ignored)
//     u32 frame count, frame count x u16 frame (bits 0-12 image number, 1-based; 13-15 orientation)

#include <array>
#include <cstdint>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "glasswing/bitmap.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor {
class bin_istream;
}

namespace fenmoor::tallow {

// A directed segment inside one tile, coordinates in eighths of a tile (0..8, y downwards): start x
// in bits 12-15, start y 8-11, end x 4-7, end y 0-3; bit 31 marks a weak edge, which a map cell
// drops when it also has the same edge strong.
using tile_edge = std::uint32_t;
inline constexpr tile_edge weak_edge_bit = 0x80000000u;

// The edge from start to end (1/256 tile units, clamped to 0..256 and rounded to eighths). Equal
// ends give 0, or only the weak bit for a weak edge.
tile_edge make_edge(const vector<int, 2>& start, const vector<int, 2>& end, bool strong);

// The standard edges of edge mask bit 0..7: top, falling diagonal, right, rising diagonal, bottom
// (right to left), both diagonals reversed, left (upwards).
inline constexpr std::array<tile_edge, 8> standard_edges = {0x0080, 0x0088, 0x8088, 0x8008,
                                                           0x8808, 0x8800, 0x0800, 0x0880};

// Frame word parts.
inline constexpr std::uint16_t frame_image_mask = 0x1FFF;
inline constexpr int frame_orientation_shift = 13;
// The largest tile width or height read, in pixels.
inline constexpr int max_tile_side = 4096;

class tile_set_t;

struct tile_record {
  boost::container::small_vector<std::uint16_t, 4> frames;  // animation frames (frame words)
  const tile_set_t* owner = nullptr;  // null for a record that no file entry filled
  std::uint8_t foreground = 0;        // nonzero: starts a cell's foreground slots
  std::uint8_t tile_flags = 0;        // bit 0/1 kind (glow, light), bit 7 for world code
  std::uint8_t edge_mask = 0;         // standard edges of the tile
  std::uint8_t covering = 0;          // no file stores it
  std::array<tile_edge, 16> edges{};  // ascending, free entries 0 at the end
};

class tile_set_t : public resource_base<tile_set_t, qstring> {
public:
  explicit tile_set_t(qstring set_name = {});
  // Moves rebind the records' owner pointers to the new object.
  tile_set_t(tile_set_t&& other) noexcept;
  tile_set_t& operator=(tile_set_t&& other) noexcept;
  tile_set_t(const tile_set_t&) = delete;
  tile_set_t& operator=(const tile_set_t&) = delete;
  ~tile_set_t();

  // The cache's loader: reads "tilesets/<name>.tileset" relative to the cache's project path. A
  // missing file logs "Unable to find file 'tilesets/%s.tileset'." and gives the empty tile set;
  // any error of the file (or a missing sheet) is logged and passed on.
  static tile_set_t load(resource_cache& cache, qstring name);
  // Fills this tile set (its name already set) from the file's bytes; the sheet is read from
  // project / "bitmaps/tilesets" / (name + ".1"). Throws parse_error on malformed data and
  // file_not_found for a missing sheet.
  void load(bin_istream& in, const fs::path& project);

  // The record of a tile index. Out of range: logged, then std::out_of_range. A record that no
  // file entry filled is logged as missing and still returned.
  const tile_record& get_tile(int index) const;
  int tile_count() const noexcept { return static_cast<int>(tiles.size()); }

  std::vector<tile_record> tiles;
  std::vector<glasswing::bitmap> images;  // cut from the sheet row by row
  vector<int, 2> tile_size{0, 0};         // pixels
  qstring name;

private:
  void rebind_owners() noexcept;
};

}  // namespace fenmoor::tallow
