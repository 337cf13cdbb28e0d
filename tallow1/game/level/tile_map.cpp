/*
 * Turns the bytes of a map file into a grid of cell indices and answers lookups on it. The loader
 * that takes only a name fetches the bytes and hands them to the other loader, whose call to read
 * fills the cells and the grid in file order. Two products are then derived from the grid: a
 * bounding box per zone name, and rectangles of equal zones for each chunk. Both go through
 * get_cell, so cells, grid, bounds and strides must be complete first. Later lookups change
 * nothing but the record of unknown zone names.
 */
#include "tallow1/game/level/tile_map.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "tallow1/game/level/level_file_reading.hpp"
#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

using level_file::read_count;
using level_file::read_string;

std::vector<qstring> read_names(bin_istream& in) {
  // 4 is the least a string can take in the file: its u32 byte count with no bytes after it.
  const std::int32_t n = read_count(in, 4);
  std::vector<qstring> names;
  names.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) names.push_back(qstring::intern(read_string(in)));
  return names;
}

// Index checks compare 16-bit values, so a table holds at most 65,535 usable entries.
std::uint16_t checked_index(bin_istream& in, std::uint16_t index, std::size_t count) {
  if (index >= static_cast<std::uint16_t>(count)) in.fail("Value out of range.");
  return index;
}

// Rounds up by negating around an arithmetic right shift, which rounds down: 9 gives -9 >> 3 = -2,
// so 2, and 16 gives exactly 2.
int ceil_div8(int v) { return -((-v) >> 3); }

}  // namespace

tile_map_t::~tile_map_t() = default;

const map_cell& tile_map_t::blank_cell() noexcept {
  static const map_cell blank = [] {
    map_cell c;
    // With the split past the last of the six slots (0 to 5), no slot of this cell counts as
    // foreground.
    c.foreground_split = 6;
    return c;
  }();
  return blank;
}

tile_map_t tile_map_t::load(resource_cache& cache, qstring map_name) {
  tile_map_t map;
  map.name = map_name;
  std::string bytes;
  try {
    // Only a missing file is caught here; errors in the data arise in the second overload and pass
    // to the caller.
    bytes = (cache.project_path() / ("maps/" + map_name.text() + ".map")).read();
  } catch (const file_not_found& e) {
    log_error("Unable to find file 'maps/%s.map'.", map_name);
    log_error_diagnostics(e);
    return map;
  }
  return load(cache, std::move(map_name), std::move(bytes));
}

tile_map_t tile_map_t::load(resource_cache& cache, qstring map_name, std::string bytes) {
  tile_map_t map;
  map.name = map_name;
  // Named, so that a read error says which map is damaged.
  bin_istream in(std::move(bytes), "maps/" + map_name.text() + ".map");
  try {
    map.read(cache, in);
  } catch (const file_not_found& e) {
    // The tile set's sheet is missing: the map keeps its name and tile-set handle, but no cells.
    log_error("Unable to find file 'maps/%s.map'.", map_name);
    log_error_diagnostics(e);
    map.cells.clear();
    map.grid.clear();
    map.bounds = {};
    map.zones.clear();
    map.chunks = {};
    return map;
  }
  log_info("Loaded map %s; memory usage %s", map.name,
           map.cells.size() * sizeof(map_cell) + map.grid.size() * sizeof(std::uint16_t));
  return map;
}

void tile_map_t::read(resource_cache& cache, bin_istream& in) {
  const std::uint32_t version = in.read_u32();
  if (version != 7) {
    log_error("Map '%s': Unsupported map version %s", name, version);
    return;
  }
  // The handle is stored before the lock, so it survives when locking throws file_not_found. The
  // lock is then held to the end of read, because derive and build_chunk_regions both use the set.
  tile_set = resource_handle<tile_set_t>(cache, qstring::intern(read_string(in)));
  const resource_lock<tile_set_t> set = tile_set.lock();

  const std::vector<qstring> tag_strings = read_names(in);
  const std::vector<qstring> zone_names = read_names(in);

  // 23 bytes per cell: 12 for tiles, 6 for slot flags, 2 + 2 for the tag and zone indices, 1
  // reserved.
  const std::int32_t cell_count = read_count(in, 23);
  cells.resize(static_cast<std::size_t>(cell_count));
  for (map_cell& c : cells) {
    for (std::uint16_t& t : c.tiles) t = in.read<std::uint16_t>();
    for (std::uint8_t& f : c.slot_flags) f = in.read_byte();
    c.tag_string = tag_strings[checked_index(in, in.read<std::uint16_t>(), tag_strings.size())];
    c.zone = zone_names[checked_index(in, in.read<std::uint16_t>(), zone_names.size())];
    // The byte must still be consumed, or every later cell would be read one byte off.
    in.read_byte();  // reserved
    c.derive(*set);
  }

  // A u32 of 2^31 or more turns negative in this cast, so the "< 1" tests below refuse it too.
  const auto width = static_cast<std::int32_t>(in.read_u32());
  const auto height = static_cast<std::int32_t>(in.read_u32());
  const auto layers = static_cast<std::int32_t>(in.read_u32());
  if (layers < 1 || layers > 16) in.fail("Illegal number map of layers.");
  // An empty grid would still walk every row of its other side when the zones are built, and a
  // side beyond the cap would overflow the map's size in pixels.
  if (width < 1 || height < 1 || width > max_map_side || height > max_map_side) in.fail("Value out of range.");
  // Taken in 64 bits: at the caps the product is 65536 x 65536 x 16 = 2^36, too large for 32 bits.
  const std::uint64_t entries =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(layers);
  // A grid larger than the rest of the file cannot be read: refuse it before allocating.
  if (entries * 2 > in.remaining()) in.fail("Read past end of stream.");
  bounds = {{0, 0, 0}, {width, height, layers}};
  // get_cell multiplies y and layer by these strides. In a 10 x 5 map, cell (3, 2) on layer 1 is
  // entry 3 + 2 * 10 + 1 * 50 = 73.
  stride_y_ = static_cast<std::size_t>(width);
  stride_layer_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  grid.assign(static_cast<std::size_t>(entries), 0);
  // Checking each index here lets get_cell use cells[grid[i]] unchecked. The grid has at least one
  // entry, so a file with no cells fails at this point.
  for (std::uint16_t& v : grid) v = checked_index(in, in.read<std::uint16_t>(), cells.size());

  build_zones();
  // Rounding up gives partial chunks at the right and bottom edges: a 20 x 9 map has 3 x 2 chunks.
  chunks = multi_array<std::vector<chunk_region>, 2>(box<int, 2>{{0, 0}, {ceil_div8(width), ceil_div8(height)}});
  for (int cy = 0; cy < chunks.height(); ++cy)
    for (int cx = 0; cx < chunks.width(); ++cx) build_chunk_regions(*set, cx, cy);
}

void tile_map_t::build_zones() {
  zones.clear();
  for (int layer = bounds.min.z; layer < bounds.max.z; ++layer) {
    for (int y = bounds.min.y; y < bounds.max.y; ++y) {
      for (int x = bounds.min.x; x < bounds.max.x; ++x) {
        const map_zone unit{{x, y, layer}, {x + 1, y + 1, layer + 1}};
        // The first cell of a zone inserts its unit box; later ones only widen it. Cells (2, 3, 0)
        // and (5, 1, 1) give min (2, 1, 0) and max (6, 4, 2), so a box can also enclose cells of
        // other zones.
        auto [it, inserted] = zones.try_emplace(get_cell({x, y}, layer).zone, unit);
        if (!inserted) {
          map_zone& z = it->second;
          for (std::size_t i = 0; i < 3; ++i) {
            z.min[i] = std::min(z.min[i], unit.min[i]);
            z.max[i] = std::max(z.max[i], unit.max[i]);
          }
        }
      }
    }
  }
}

// Works in two passes: number each cell by its list of zones over the layers, then cut the chunk
// into rectangles of equal number. Together the rectangles cover each cell of the chunk exactly
// once.
void tile_map_t::build_chunk_regions(const tile_set_t& set, int cx, int cy) {
  const int x0 = chunk_cells * cx, y0 = chunk_cells * cy;
  // Trims a chunk at the map's edge: with width 20, chunk 2 starts at 16 and is 4 cells wide.
  const int w = std::min(bounds.width() - x0, chunk_cells);
  const int h = std::min(bounds.height() - y0, chunk_cells);
  const int layers = bounds.depth();
  std::vector<int> signature(static_cast<std::size_t>(w * h));
  std::vector<std::vector<qstring>> lists;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::vector<qstring> list;
      list.reserve(static_cast<std::size_t>(layers));
      for (int l = 0; l < layers; ++l) list.push_back(get_cell({x0 + x, y0 + y}, l).zone);
      // Reuses the number of an equal list, so two cells share a number exactly when their zones
      // match on every layer.
      std::size_t number = 0;
      while (number < lists.size() && lists[number] != list) ++number;
      if (number == lists.size()) lists.push_back(std::move(list));
      signature[static_cast<std::size_t>(y * w + x)] = static_cast<int>(number);
    }
  }
  const auto at = [&](int x, int y) -> int& { return signature[static_cast<std::size_t>(y * w + x)]; };
  std::vector<chunk_region>& out = chunks(cx, cy);
  // Greedy: from the first free cell, grow right, then down while the whole row matches. Rows "A A
  // B" and "A B B" give four regions: the top two A, the right column of B, then the single A and
  // the single B left in the second row.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int f = at(x, y);
      if (f < 0) continue;
      int x2 = x + 1;
      while (x2 < w && at(x2, y) == f) ++x2;
      int y2 = y + 1;
      for (; y2 < h; ++y2) {
        bool same = true;
        for (int i = x; i < x2 && same; ++i) same = at(i, y2) == f;
        if (!same) break;
      }
      chunk_region region;
      region.box = {{x0 + x, y0 + y}, {x0 + x2, y0 + y2}};
      region.layers.resize(static_cast<std::size_t>(layers));
      for (int l = 0; l < layers; ++l) region.layers[static_cast<std::size_t>(l)].zone = lists[static_cast<std::size_t>(f)][static_cast<std::size_t>(l)];
      for (int ry = y; ry < y2; ++ry) {
        for (int rx = x; rx < x2; ++rx) {
          // -1 marks the cell as taken. List numbers start at 0, so a taken cell neither starts
          // nor extends another region.
          at(rx, ry) = -1;
          for (int l = 0; l < layers; ++l) {
            region_layer& rl = region.layers[static_cast<std::size_t>(l)];
            const map_cell& c = get_cell({x0 + rx, y0 + ry}, l);
            if (!c.covering) rl.covering = false;
            // Starts afresh for each cell and layer. Once a slot limited to one variant is met,
            // later unrestricted tiles count for both variants 1 and 2 instead of common, until
            // one in slot foreground_split returns to common. With a split of 3, slots plain,
            // phantasm only, plain, plain give common, 1, 1 and 2, common.
            bool promoting = false;
            for (std::size_t k = 0; k < 6; ++k) {
              // Must come before the subtraction: id 0 means an empty slot and would wrap round to
              // a huge index.
              if (c.tiles[k] == 0) continue;
              const std::size_t index = c.tiles[k] - 1u;
              if (index >= set.tiles.size()) continue;  // emptied by the cell derivation already
              const tile_record& tile = set.tiles[index];
              bool variants[3] = {false, false, false};
              const std::uint8_t flags = c.slot_flags[k];
              if (flags & (slot_phantasm_only | slot_normal_only)) {
                // A slot with both flags set counts as phantasm only.
                variants[(flags & slot_phantasm_only) ? 1 : 2] = true;
                promoting = true;
              } else if (promoting && k != c.foreground_split) {
                variants[1] = variants[2] = true;
              } else {
                variants[0] = true;
                promoting = false;
              }
              int kind;
              // The split decides only for tiles without flag 1; glow and light tiles keep their
              // kind in whichever slot they lie.
              if (!(tile.tile_flags & 1)) kind = k < c.foreground_split ? 0 : 1;
              else kind = (tile.tile_flags & 2) ? 3 : 2;
              // 3 sets both presence bits, for a tile with two or more frames; 1 sets only the
              // first. They are OR-ed over the region, so one animated tile is enough to set bit
              // 2.
              const std::uint8_t v = tile.frames.size() >= 2 ? 3 : 1;
              for (int variant = 0; variant < 3; ++variant)
                if (variants[variant]) rl.presence[static_cast<std::size_t>(kind)][static_cast<std::size_t>(variant)] |= v;
            }
          }
        }
      }
      out.push_back(std::move(region));
    }
  }
}

vector<int, 2> tile_map_t::get_pixel_size() const {
  const vector<int, 2> size = get_size();
  if (!tile_set) return size;
  const resource_lock<tile_set_t> set = tile_set.lock();
  // Both factors are capped by their readers; the product is still taken in 64 bits.
  const auto scaled = [](int cells, int pixels) {
    const std::int64_t v = std::int64_t{cells} * pixels;
    // Clamping makes an oversized product stop at the int limits instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
  };
  return {scaled(size.x, set->tile_size.x), scaled(size.y, set->tile_size.y)};
}

// The result refers into this map, to an entry of zones or to bounds itself, so it must not
// outlive the map.
const map_zone& tile_map_t::get_zone(const qstring& zone) const {
  const auto it = zones.find(zone);
  if (it != zones.end()) return it->second;
  report_missing_zone(zone);
  return bounds;
}

int tile_map_t::get_zone_top_layer(const qstring& zone) const {
  const auto it = zones.find(zone);
  // Maxima are exclusive, hence the - 1: a zone on layers 0 to 2 has max.z 3 and gives 2.
  if (it != zones.end()) return it->second.max.z - 1;
  report_missing_zone(zone);
  return bounds.max.z - 1;
}

void tile_map_t::report_missing_zone(const qstring& zone) const {
  // insert reports true only for a new name. Both zone lookups share this set, so a name missed by
  // one is not logged again by the other.
  if (missing_zones_reported_.insert(zone).second) log_error("Zone not found: '%s:%s'", name, zone);
}

}  // namespace fenmoor::tallow
