/*
 * Turns a tileset file and its image sheet into per-tile images and records, with collision edges
 * packed into integers. The static load finds the file and handles errors, then hands the bytes to
 * the member load, which cuts the sheet first because frame numbers are checked against the image
 * count. Fields are read strictly in file order, with version tests around the parts that older
 * files lack. Records point back to their set, so a move has to redirect them.
 */
#include "tallow1/game/level/tile_set.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "glasswing/bitmap_file.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/level/level_file_reading.hpp"
#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

using level_file::read_count;
using level_file::read_string;

// Rounds 1/256 units to the nearest eighth, halves upwards: 111 gives 127 / 32 = 3, 112 gives 128
// / 32 = 4. The clamp keeps the result in 0..8, which fits the four bits make_edge gives it.
int eighths(int v) { return (std::clamp(v, 0, 256) + 16) / 32; }

// Edges past the sixteenth are dropped without a message, and used stays at 16, which keeps the
// later sort inside the array.
void add_edge(tile_record& t, int& used, tile_edge e) {
  if (used < 16) t.edges[static_cast<std::size_t>(used++)] = e;
}

}  // namespace

tile_edge make_edge(const vector<int, 2>& start, const vector<int, 2>& end, bool strong) {
  const tile_edge weak = strong ? 0u : weak_edge_bit;
  const int ax = eighths(start.x), ay = eighths(start.y), bx = eighths(end.x), by = eighths(end.y);
  if (ax == bx && ay == by) return weak;
  // A strong edge from (256, 0) to (256, 256) has eighths 8, 0, 8, 8 and packs to 0x8088, the
  // standard right edge.
  return weak | static_cast<tile_edge>(ax << 12 | ay << 8 | bx << 4 | by);
}

tile_set_t::tile_set_t(qstring set_name) : name(std::move(set_name)) {}

tile_set_t::tile_set_t(tile_set_t&& other) noexcept
    : tiles(std::move(other.tiles)),
      images(std::move(other.images)),
      tile_size(other.tile_size),
      name(std::move(other.name)) {
  rebind_owners();
}

tile_set_t& tile_set_t::operator=(tile_set_t&& other) noexcept {
  if (this != &other) {
    tiles = std::move(other.tiles);
    images = std::move(other.images);
    tile_size = other.tile_size;
    name = std::move(other.name);
    rebind_owners();
  }
  return *this;
}

tile_set_t::~tile_set_t() = default;

// Null owners are left alone, or get_tile could no longer report the record as missing.
void tile_set_t::rebind_owners() noexcept {
  for (tile_record& t : tiles)
    if (t.owner) t.owner = this;
}

tile_set_t tile_set_t::load(resource_cache& cache, qstring set_name) {
  tile_set_t set(set_name);
  fs::path file = cache.project_path() / ("tilesets/" + set_name.text() + ".tileset");
  std::string bytes;
  try {
    // Only this read sits in the first try: a missing sheet shows up in the second one and must
    // not pass for an empty tile set.
    bytes = file.read();
  } catch (const file_not_found&) {
    log_error("Unable to find file 'tilesets/%s.tileset'.", set_name);
    return set;
  }
  try {
    bin_istream in(std::move(bytes), file.to_string());
    set.load(in, cache.project_path());
  } catch (const error& e) {
    log_error_diagnostics(e);
    throw;
  }
  return set;
}

void tile_set_t::load(bin_istream& in, const fs::path& project) {
  const std::uint32_t version = in.read_u32();
  if (version < 1 || version > 5) log_error("Unsupported tileset version: %s", version);
  // Sizes above 0x7FFFFFFF turn negative in the cast and are caught by the test for <= 0.
  const auto width = static_cast<std::int32_t>(in.read_u32());
  const auto height = static_cast<std::int32_t>(in.read_u32());
  // A sheet cannot be cut into tiles without a size, and a map's size in pixels must fit an int.
  if (width <= 0 || height <= 0 || width > max_tile_side || height > max_tile_side) in.fail("Illegal tile size.");
  tile_size = {width, height};

  const glasswing::pixel_array sheet =
      glasswing::load_bitmap(project / "bitmaps" / "tilesets" / (name.text() + ".1"));
  const box<int, 2> sheet_box = sheet.bounds();
  const int columns = sheet_box.width() / width;
  const int rows = sheet_box.height() / height;
  log_info("Loading tileset image %s (%s×%s=%s images)", name, columns, rows, columns * rows);
  log_info("Base tileset image size: %s×%s", sheet_box.width(), sheet_box.height());
  images.clear();
  images.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Each image starts at (0, 0) with its hot spot there, whatever its place on the sheet.
      const int x0 = sheet_box.min.x + c * width, y0 = sheet_box.min.y + r * height;
      glasswing::pixel_array cut(box<int, 2>{{0, 0}, {width, height}}, glasswing::transparent_pixel);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) cut(x, y) = sheet(x0 + x, y0 + y);
      images.push_back(glasswing::bitmap::from_pixels(cut));
    }
  }

  std::vector<qstring> edge_names;
  if (version > 4) {
    const std::int32_t n = read_count(in, 4);
    edge_names.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) edge_names.push_back(qstring::intern(read_string(in)));
  }
  const qstring weak_name = qstring::intern("weak");

  const std::int32_t count = read_count(in, 6);
  tiles.assign(static_cast<std::size_t>(count), tile_record{});
  for (tile_record& t : tiles) {
    t.owner = this;
    t.tile_flags = in.read_byte();
    t.foreground = in.read_byte();
    int used = 0;
    if (version > 1) {
      t.edge_mask = in.read_byte();
      for (int j = 0; j < 8; ++j)
        if (t.edge_mask & (1 << j)) add_edge(t, used, standard_edges[static_cast<std::size_t>(j)]);
    }
    if (version > 2) {
      const int polygons = in.read_byte();
      for (int p = 0; p < polygons; ++p) {
        const int n = in.read_byte();
        std::vector<std::pair<vector<int, 2>, bool>> vertices;  // position, weak
        vertices.reserve(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v) {
          const std::uint8_t name_index = in.read_byte();
          const int x = in.read_byte() * 8;
          const int y = in.read_byte() * 8;
          // An index without a name means strong; below version 5 the list is empty, so every
          // polygon edge is strong.
          const bool weak = name_index < edge_names.size() && edge_names[name_index] == weak_name;
          vertices.push_back({{x, y}, weak});
        }
        // Two vertices make one edge, not a pair running there and back. With 4 vertices the
        // modulo closes the outline from 3 to 0; below 2 the loop is skipped, so n is never a zero
        // divisor.
        const int edge_count = n > 2 ? n : (n == 2 ? 1 : 0);
        for (int i = 0; i < edge_count; ++i) {
          const auto& a = vertices[static_cast<std::size_t>(i)];
          const auto& b = vertices[static_cast<std::size_t>((i + 1) % n)];
          add_edge(t, used, make_edge(a.first, b.first, !a.second));
        }
      }
    }
    // Sorting only the filled part leaves the unused zeros behind it. Bit 31 puts weak edges after
    // strong ones.
    if (version > 1) std::sort(t.edges.begin(), t.edges.begin() + used);
    // The text is unused but must be consumed, or its bytes would be taken for the frame count.
    if (version > 3) read_string(in);
    const std::int32_t frames = read_count(in, 2);
    t.frames.resize(static_cast<std::size_t>(frames));
    for (std::uint16_t& f : t.frames) {
      f = in.read<std::uint16_t>();
      // Numbers start at 1, so with 6 images 6 is valid and 7 is not; 0 passes too. A bad word is
      // cleared whole, orientation included, and loading goes on.
      if ((f & frame_image_mask) > images.size()) {
        log_error("Illegal tile image id.");
        f = 0;
      }
    }
  }
}

const tile_record& tile_set_t::get_tile(int index) const {
  if (index < 0 || index >= tile_count()) {
    log_error("Attempted to access out-of-bounds tile: %s:%d", name, index);
    throw std::out_of_range("tile index out of range");
  }
  const tile_record& t = tiles[static_cast<std::size_t>(index)];
  if (!t.owner) log_error("Attempted to access missing tile: %s:%d", name, index);
  return t;
}

}  // namespace fenmoor::tallow
