#pragma once
// Builders of tile-set, map and bitmap files for the level-file tests, and a log capture.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/log.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::level_test {

// Little-endian bytes.
struct bytes_out {
  std::string data;
  bytes_out& u8(unsigned v) {
    data += static_cast<char>(v & 0xFF);
    return *this;
  }
  bytes_out& u16(unsigned v) { return u8(v).u8(v >> 8); }
  bytes_out& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  bytes_out& str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    data += s;
    return *this;
  }
};

// A ".bitmap" file of one colour.
inline std::string bitmap_file(int width, int height, std::uint32_t color) {
  bytes_out b;
  b.data = std::string("Kelomira bitmap") + '\0';
  b.u32(0).u32(static_cast<std::uint32_t>(width)).u32(static_cast<std::uint32_t>(height));
  for (int i = 0; i < width * height; ++i) b.u32(color);
  return b.data;
}

// One tile entry of a tile-set file of version 5.
struct tile_spec {
  unsigned flags = 0;
  unsigned foreground = 0;
  unsigned edge_mask = 0;
  // Polygons of (name index, x, y) vertices, x and y in 1/32 tile.
  std::vector<std::vector<std::array<unsigned, 3>>> polygons{};
  std::vector<unsigned> frames{1};
};

inline std::string tileset_file(const std::vector<tile_spec>& tiles, unsigned version = 5) {
  bytes_out b;
  b.u32(version).u32(32).u32(32);
  if (version > 4) b.u32(2).str("").str("weak");
  b.u32(static_cast<std::uint32_t>(tiles.size()));
  for (const tile_spec& t : tiles) {
    b.u8(t.flags).u8(t.foreground);
    if (version > 1) b.u8(t.edge_mask);
    if (version > 2) {
      b.u8(static_cast<unsigned>(t.polygons.size()));
      for (const auto& p : t.polygons) {
        b.u8(static_cast<unsigned>(p.size()));
        for (const auto& v : p) b.u8(v[0]).u8(v[1]).u8(v[2]);
      }
    }
    if (version > 3) b.str("comment");
    b.u32(static_cast<std::uint32_t>(t.frames.size()));
    for (unsigned f : t.frames) b.u16(f);
  }
  return b.data;
}

struct cell_spec {
  std::vector<unsigned> tiles{};  // tile index + 1 per slot
  std::vector<unsigned> flags{};  // slot flags
  unsigned tag = 0;
  unsigned zone = 0;
};

struct map_spec {
  std::string tile_set = "t";
  std::vector<std::string> tags{""};
  std::vector<std::string> zones{""};
  std::vector<cell_spec> cells{cell_spec{}};
  std::uint32_t width = 1, height = 1, layers = 1;
  std::vector<unsigned> grid{0};
  std::uint32_t version = 7;
};

inline std::string map_file(const map_spec& m) {
  bytes_out b;
  b.u32(m.version);
  if (m.version != 7) return b.data;
  b.str(m.tile_set);
  b.u32(static_cast<std::uint32_t>(m.tags.size()));
  for (const auto& s : m.tags) b.str(s);
  b.u32(static_cast<std::uint32_t>(m.zones.size()));
  for (const auto& s : m.zones) b.str(s);
  b.u32(static_cast<std::uint32_t>(m.cells.size()));
  for (const cell_spec& c : m.cells) {
    for (std::size_t k = 0; k < 6; ++k) b.u16(k < c.tiles.size() ? c.tiles[k] : 0);
    for (std::size_t k = 0; k < 6; ++k) b.u8(k < c.flags.size() ? c.flags[k] : 0);
    b.u16(c.tag).u16(c.zone).u8(0);
  }
  b.u32(m.width).u32(m.height).u32(m.layers);
  for (unsigned v : m.grid) b.u16(v);
  return b.data;
}

// Collects the log lines written during its lifetime, but for the collector's reports of its
// collections: loading levels and running their scripts allocates, so one may come at any point.
class log_lines : public ::fenmoor::testing::recording_logger {
public:
  log_lines() : recording_logger(collector_reports::left_out) {}
};

}  // namespace fenmoor::tallow::level_test
