// Tile sets, map cells, tile maps and chunk regions: the file formats, the derivations and the
// demo data under data/wendlark_demo.

#include <functional>
#include <random>

#include <boost/exception/diagnostic_information.hpp>
#include <gtest/gtest.h>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "tallow1/game/level/tile_set.hpp"
#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow {
namespace {

using namespace level_test;

constexpr tile_edge top = 0x0080, bottom = 0x8808, left = 0x0800, right = 0x8088;

// A project folder with a tile set "t" (sheet of 4 x 1 tiles) and maps written by the tests.
class level_files : public ::testing::Test {
protected:
  void SetUp() override { folder.put("bitmaps/tilesets/t.1.bitmap", bitmap_file(128, 32, 0x00336699)); }
  void put_tiles(const std::vector<tile_spec>& tiles, unsigned version = 5) {
    folder.put("tilesets/t.tileset", tileset_file(tiles, version));
  }
  tile_set_t read_tiles(const std::vector<tile_spec>& tiles, unsigned version = 5) {
    put_tiles(tiles, version);
    return tile_set_t::load(cache, qstring("t"));
  }
  tile_map_t read_map(const map_spec& m) { return tile_map_t::load(cache, qstring("m"), map_file(m)); }
  std::string map_failure(const map_spec& m) {
    try {
      read_map(m);
    } catch (const parse_error& e) {
      return boost::diagnostic_information(e);
    }
    return "";
  }

  fs::testing::temp_folder folder;
  resource_cache cache{fs::native_path(folder.path())};
  log_lines log;
};

TEST(tile_edge_test, make_edge_encodes_clamps_and_rounds) {
  EXPECT_EQ(make_edge({0, 0}, {256, 0}, true), 0x0080u);
  EXPECT_EQ(make_edge({256, 256}, {0, 256}, true), 0x8808u);
  EXPECT_EQ(make_edge({264, 0}, {0, 300}, true), 0x8008u);      // clamped to the tile
  EXPECT_EQ(make_edge({15, -5}, {16, 47}, true), 0x0011u);       // (v + 16) / 32
  EXPECT_EQ(make_edge({0, 0}, {256, 0}, false), 0x80000080u);
  EXPECT_EQ(make_edge({40, 40}, {40, 40}, true), 0u);
  EXPECT_EQ(make_edge({40, 40}, {40, 40}, false), weak_edge_bit);
}

TEST_F(level_files, version_one_and_two_tiles) {
  tile_set_t v1 = read_tiles({tile_spec{}}, 1);
  ASSERT_EQ(v1.tile_count(), 1);
  EXPECT_EQ(v1.tiles[0].edge_mask, 0);
  EXPECT_EQ(v1.tiles[0].edges[0], 0u);
  EXPECT_EQ(v1.tiles[0].owner, &v1);

  tile_set_t v2 = read_tiles({tile_spec{.edge_mask = 0x41}}, 2);
  EXPECT_EQ(v2.tiles[0].edges[0], top);
  EXPECT_EQ(v2.tiles[0].edges[1], left);
  EXPECT_EQ(v2.tiles[0].edges[2], 0u);
  EXPECT_EQ(v2.tile_size, (vector<int, 2>{32, 32}));
  EXPECT_EQ(v2.images.size(), 4u);
}

TEST_F(level_files, polygons_give_edges_with_weak_vertices) {
  tile_set_t s = read_tiles({
      tile_spec{.polygons = {{{1, 0, 0}, {0, 32, 0}, {0, 32, 32}}}},  // triangle, first vertex weak
      tile_spec{.polygons = {{{0, 0, 32}, {0, 33, 32}}}},              // two vertices, x clamped
      tile_spec{.polygons = {{{0, 5, 5}}}},                            // one vertex: nothing
  });
  const auto& tri = s.tiles[0].edges;
  EXPECT_EQ(tri[0], 0x8088u);  // (8,0)-(8,8)
  EXPECT_EQ(tri[1], 0x8800u);  // (8,8)-(0,0)
  EXPECT_EQ(tri[2], 0x80000080u);  // weak (0,0)-(8,0) sorts last
  EXPECT_EQ(tri[3], 0u);
  EXPECT_EQ(s.tiles[1].edges[0], 0x0888u);
  EXPECT_EQ(s.tiles[1].edges[1], 0u);
  EXPECT_EQ(s.tiles[2].edges[0], 0u);
}

TEST_F(level_files, frames_beyond_the_images_are_dropped) {
  // The sheet holds four images; numbers are 1-based.
  tile_set_t s = read_tiles({tile_spec{.frames = {4, 5 | 1 << 13, 1 | 4 << 13}}});
  EXPECT_EQ(s.tiles[0].frames[0], 4);
  EXPECT_EQ(s.tiles[0].frames[1], 0);
  EXPECT_EQ(s.tiles[0].frames[2], 1 | 4 << 13);
  EXPECT_EQ(log.count(log_level::err, "Illegal tile image id."), 1);
}

TEST_F(level_files, sheet_columns_and_pixels) {
  folder.put("bitmaps/tilesets/t.1.bitmap", bitmap_file(100, 70, 0x00112233));
  tile_set_t s = read_tiles({tile_spec{}});
  EXPECT_EQ(s.images.size(), 6u);  // 3 columns (4 pixels unused) x 2 rows
  EXPECT_EQ(s.images[5].width(), 32);
  EXPECT_EQ(log.count(log_level::nfo, "Loading tileset image t (3×2=6 images)"), 1);
  EXPECT_EQ(log.count(log_level::nfo, "Base tileset image size: 100×70"), 1);
}

TEST_F(level_files, get_tile_checks_its_index) {
  tile_set_t s = read_tiles({tile_spec{}});
  EXPECT_THROW(s.get_tile(1), std::out_of_range);
  EXPECT_EQ(log.count(log_level::err, "Attempted to access out-of-bounds tile: t:1"), 1);
  s.tiles[0].owner = nullptr;
  s.get_tile(0);
  EXPECT_EQ(log.count(log_level::err, "Attempted to access missing tile: t:0"), 1);
}

TEST_F(level_files, tile_set_failures) {
  // Missing file: logged, the empty set.
  tile_set_t missing = tile_set_t::load(cache, qstring("none"));
  EXPECT_EQ(missing.tile_count(), 0);
  EXPECT_EQ(log.count(log_level::err, "Unable to find file 'tilesets/none.tileset'."), 1);
  // Truncated file: a parse error naming the stream.
  std::string bytes = tileset_file({tile_spec{}, tile_spec{}});
  folder.put("tilesets/t.tileset", bytes.substr(0, bytes.size() - 3));
  try {
    tile_set_t::load(cache, qstring("t"));
    ADD_FAILURE() << "no error";
  } catch (const parse_error& e) {
    EXPECT_NE(boost::diagnostic_information(e).find("Read past end of stream."), std::string::npos);
  }
  // Unsupported version: logged, read on.
  EXPECT_EQ(read_tiles({tile_spec{}}, 6).tile_count(), 1);
  EXPECT_EQ(log.count(log_level::err, "Unsupported tileset version: 6"), 1);
  // Missing sheet: the bitmap loader's error.
  std::filesystem::remove(folder / "bitmaps/tilesets/t.1.bitmap");
  put_tiles({tile_spec{}});
  EXPECT_THROW(tile_set_t::load(cache, qstring("t")), file_not_found);
  // A tile size of zero cannot cut the sheet; one beyond the cap is refused too.
  for (std::uint32_t size : {0u, static_cast<std::uint32_t>(max_tile_side) + 1}) {
    bytes_out bad;
    bad.u32(5).u32(size).u32(32).u32(0).u32(0);
    folder.put("tilesets/z.tileset", bad.data);
    EXPECT_THROW(tile_set_t::load(cache, qstring("z")), parse_error) << size;
  }
}

TEST_F(level_files, moved_tile_sets_keep_their_records_owned) {
  tile_set_t a = read_tiles({tile_spec{}});
  tile_set_t b(std::move(a));
  EXPECT_EQ(b.tiles[0].owner, &b);
}

// ---- map cells ----

class cell_test : public level_files {
protected:
  void SetUp() override {
    level_files::SetUp();
    set = read_tiles({
        tile_spec{.edge_mask = 0x01},                                         // 1: top
        tile_spec{.polygons = {{{1, 0, 0}, {0, 32, 0}}}},                      // 2: weak top
        tile_spec{.polygons = {{{1, 0, 32}, {0, 32, 32}}}},                    // 3: weak bottom-ish
        tile_spec{.foreground = 1, .edge_mask = 0x04},                         // 4: foreground, right
        tile_spec{.flags = 0x81, .edge_mask = 0x40},                           // 5: glow, left
    });
  }
  map_cell derive(std::vector<unsigned> tiles, std::vector<unsigned> flags = {}) {
    map_cell c;
    for (std::size_t k = 0; k < tiles.size(); ++k) c.tiles[k] = static_cast<std::uint16_t>(tiles[k]);
    for (std::size_t k = 0; k < flags.size(); ++k) c.slot_flags[k] = static_cast<std::uint8_t>(flags[k]);
    c.derive(set);
    return c;
  }
  tile_set_t set;
};

TEST_F(cell_test, groups_follow_the_slot_flags) {
  const map_cell plain = derive({1, 5});
  EXPECT_EQ(plain.edges[0], plain.edges[1]);
  EXPECT_FALSE(plain.phase_dependent);
  EXPECT_EQ(plain.edges[0][0], top);
  EXPECT_EQ(plain.edges[0][1], left);
  EXPECT_EQ(plain.edge_mask, 0x41);
  EXPECT_EQ(plain.tile_flags[0], 0x81);
  EXPECT_EQ(plain.foreground_split, 6);

  const map_cell both = derive({1}, {0x30});  // both bits: like no flags
  EXPECT_FALSE(both.phase_dependent);
  EXPECT_EQ(both.edges[1][0], top);

  const map_cell phantasm = derive({1, 5}, {0x10, 0x20});
  EXPECT_TRUE(phantasm.phase_dependent);
  EXPECT_EQ(phantasm.edges[1][0], top);
  EXPECT_EQ(phantasm.edges[1][1], 0u);
  EXPECT_EQ(phantasm.edges[0][0], left);
  EXPECT_EQ(phantasm.tile_flags[0], 0x81);
  EXPECT_EQ(phantasm.tile_flags[1], 0);
  EXPECT_EQ(map_cell::group_of_phase(128), 1);
  EXPECT_EQ(map_cell::group_of_phase(384), 0);
}

TEST_F(cell_test, weak_edges_yield_to_strong_twins) {
  const map_cell twin = derive({2, 1});
  EXPECT_EQ(twin.edges[0][0], top);
  EXPECT_EQ(twin.edges[0][1], 0u);
  const map_cell alone = derive({1, 3});
  EXPECT_EQ(alone.edges[0][0], top);
  EXPECT_EQ(alone.edges[0][1], weak_edge_bit | 0x0888u);
}

TEST_F(cell_test, summaries_split_and_bad_ids) {
  EXPECT_EQ(derive({1}).edge_summary[0], 1);
  EXPECT_EQ(derive({1}).edge_summary[1], 1);
  EXPECT_EQ(derive({4}).edge_summary[0], 16);
  EXPECT_EQ(edge_summary_bits(0x0084), 2 | 8);
  EXPECT_EQ(edge_summary_bits(0x4080), 4 | 8);
  EXPECT_EQ(edge_summary_bits(0x0484), 8);
  EXPECT_EQ(edge_summary_bits(0x8000), 0);  // leftward
  EXPECT_EQ(edge_summary_bits(0x4044), 0);  // short vertical

  EXPECT_EQ(derive({1, 4, 4}).foreground_split, 1);
  EXPECT_EQ(derive({0, 0, 1}).foreground_split, 6);

  const map_cell bad = derive({1, 9});
  EXPECT_EQ(bad.tiles[1], 0);
  EXPECT_EQ(log.count(log_level::err, "Malformed map file: out of range tile id (8)."), 1);
}

TEST_F(cell_test, more_than_sixteen_edges_are_dropped_with_a_line_each) {
  std::vector<tile_spec> many;
  for (unsigned i = 0; i < 6; ++i) {
    tile_spec t;
    for (unsigned j = 0; j < 3; ++j) t.polygons.push_back({{0, i * 4, j * 4}, {0, 32, 32 - i}});
    many.push_back(t);
  }
  set = read_tiles(many);
  const map_cell c = derive({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(log.count(log_level::err, "Map cell has too many edges."), 4);  // two per group
  EXPECT_NE(c.edges[0][15], 0u);
  EXPECT_TRUE(std::is_sorted(c.edges[0].begin(), c.edges[0].end()));
}

TEST(cell_tags_test, parsing) {
  struct example {
    const char* text;
    std::vector<std::vector<std::string>> tags;
  };
  const std::vector<example> examples = {
      {"spawn:x(a,b):3,door", {{"spawn", "x(a,b)", "3"}, {"door"}}},
      {"a:b:c:d:e", {{"a", "b", "c", "d"}}},
      {"a,\nb", {{"a"}, {"b"}}},
      {"a,,b", {{"a"}, {",b"}}},
      {"f(a:b):c", {{"f(a:b)", "c"}}},
      {"a,b,c,d,e", {{"a"}, {"b"}, {"c"}, {"d"}}},
  };
  for (const example& e : examples) {
    const cell_tag_table& t = parse_cell_tags(qstring(e.text));
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < 4; ++j) {
        const std::string want = i < e.tags.size() && j < e.tags[i].size() ? e.tags[i][j] : "";
        EXPECT_EQ(t[i][j].text(), want) << e.text << " tag " << i << " part " << j;
      }
  }
  EXPECT_EQ(&parse_cell_tags(qstring("a:b")), &parse_cell_tags(qstring("a:b")));
  EXPECT_TRUE(parse_cell_tags(qstring()).front().front().empty());
}

// ---- tile maps ----

TEST_F(level_files, map_cells_grid_and_zones) {
  put_tiles({tile_spec{.edge_mask = 1}});
  map_spec m;
  m.tags = {"", "door:1"};
  m.zones = {"", "z"};
  m.cells = {cell_spec{}, cell_spec{.tiles = {1}, .tag = 1}, cell_spec{.zone = 1}};
  m.width = 9;
  m.height = 8;
  m.layers = 4;
  m.grid.assign(9 * 8 * 4, 0);
  m.grid[8 + 7 * 9 + 3 * 72] = 1;  // last position
  m.grid[5 + 7 * 9 + 3 * 72] = 2;  // zone z only on layer 3 at (5, 7)
  const tile_map_t map = read_map(m);
  EXPECT_EQ(map.get_size(), (vector<int, 2>{9, 8}));
  EXPECT_EQ(map.get_pixel_size(), (vector<int, 2>{288, 256}));
  EXPECT_EQ(&map.get_cell({8, 7}, 3), &map.cells[1]);
  EXPECT_EQ(map.get_cell({8, 7}, 3).tags[0][0].text(), "door");
  for (const auto& [p, l] : std::vector<std::pair<vector<int, 2>, int>>{{{-1, 0}, 0}, {{9, 0}, 0}, {{0, 0}, 4}})
    EXPECT_EQ(&map.get_cell(p, l), &map.cells[0]);
  EXPECT_EQ(map.get_zone(qstring("z")), (box<int, 3>{{5, 7, 3}, {6, 8, 4}}));
  EXPECT_EQ(map.get_zone_top_layer(qstring("z")), 3);
  EXPECT_EQ(map.get_zone(qstring("")), (box<int, 3>{{0, 0, 0}, {9, 8, 4}}));
  EXPECT_EQ(map.get_zone(qstring("nowhere")), map.bounds);
  EXPECT_EQ(log.count(log_level::err, "Zone not found: 'm:nowhere'"), 1);
  // Asked again every frame (a player in no zone), the same name is logged once; another once more.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(map.get_zone(qstring("nowhere")), map.bounds);
    EXPECT_EQ(map.get_zone_top_layer(qstring("nowhere")), 3);
    EXPECT_EQ(map.get_zone_top_layer(qstring("elsewhere")), 3);
  }
  EXPECT_EQ(log.count(log_level::err, "Zone not found: 'm:nowhere'"), 1);
  EXPECT_EQ(log.count(log_level::err, "Zone not found: 'm:elsewhere'"), 1);
  EXPECT_EQ(map.chunks.width(), 2);
  EXPECT_EQ(map.chunks.height(), 1);
  EXPECT_EQ(map.get_chunk(1, 0).front().box, (box<int, 2>{{8, 0}, {9, 8}}));
  EXPECT_EQ(log.count(log_level::nfo, "Loaded map m; memory usage"), 1);
}

TEST_F(level_files, map_format_errors) {
  put_tiles({tile_spec{}});
  map_spec m;
  for (std::uint32_t layers : {0u, 17u}) {
    m.layers = layers;
    EXPECT_NE(map_failure(m).find("Illegal number map of layers."), std::string::npos) << layers;
  }
  m.layers = 16;
  m.grid.assign(16, 0);
  EXPECT_EQ(read_map(m).layer_count(), 16);
  m.layers = 1;
  m.grid = {1};  // equal to the cell count
  EXPECT_NE(map_failure(m).find("Value out of range."), std::string::npos);
  m.cells.push_back(cell_spec{});
  EXPECT_EQ(read_map(m).grid[0], 1);
  m.cells[1].zone = 1;  // beyond the zone table
  EXPECT_NE(map_failure(m).find("Value out of range."), std::string::npos);
  m.cells[1].zone = 0;
  m.width = m.height = max_map_side;  // a grid far beyond the file
  EXPECT_NE(map_failure(m).find("Read past end of stream."), std::string::npos);
  // Empty grids and sides beyond the cap, refused before their rows are walked.
  const struct {
    std::uint32_t width, height;
  } refused[] = {{0, 0x4E000013}, {0x2C000000, 0}, {0, 0}, {max_map_side + 1, 1}, {1, max_map_side + 1}};
  for (const auto& r : refused) {
    m.width = r.width;
    m.height = r.height;
    m.grid.assign(std::min<std::size_t>(std::size_t{r.width} * r.height, max_map_side + 1), 0);
    EXPECT_NE(map_failure(m).find("Value out of range."), std::string::npos) << r.width << " x " << r.height;
  }
  m.width = max_map_side;
  m.height = 1;
  m.grid.assign(max_map_side, 0);
  EXPECT_EQ(read_map(m).get_pixel_size(), (vector<int, 2>{max_map_side * 32, 32}));
}

// Maps found damaged in the wild: each fails at once, without walking or allocating a huge grid.
TEST_F(level_files, damaged_map_files_fail_fast) {
  put_tiles({tile_spec{}});
  const std::string files[] = {
      // width 0, height near 2^30, two layers
      std::string("\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x13\0\0\x4E\x02\0\0\0", 32),
      // width 738197504, height 0: once it overflowed the size in pixels
      std::string("\x07\0\0\0\x01\0\0\0t\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x2C\0\0\0\0\x02\0\0\0", 33),
  };
  for (const std::string& bytes : files) {
    try {
      tile_map_t::load(cache, qstring("m"), bytes);
      ADD_FAILURE() << "accepted";
    } catch (const parse_error& e) {
      EXPECT_NE(boost::diagnostic_information(e).find("Value out of range."), std::string::npos);
    }
  }
}

TEST_F(level_files, empty_maps_answer_every_query) {
  put_tiles({tile_spec{}});
  for (std::uint32_t version : {6u, 8u}) {
    map_spec m;
    m.version = version;
    const tile_map_t map = read_map(m);
    EXPECT_EQ(map.get_size(), (vector<int, 2>{0, 0}));
    EXPECT_EQ(map.get_pixel_size(), (vector<int, 2>{0, 0}));
    EXPECT_EQ(map.get_zone(qstring("a")), (box<int, 3>{}));
    EXPECT_EQ(map.get_cell({0, 0}, 0).foreground_split, 6);
  }
  EXPECT_EQ(log.count(log_level::err, "Map 'm': Unsupported map version 6"), 1);
  EXPECT_EQ(log.count(log_level::nfo, "Loaded map m; memory usage 0"), 2);

  const tile_map_t missing = tile_map_t::load(cache, qstring("gone"));
  EXPECT_EQ(missing.name.text(), "gone");
  EXPECT_TRUE(missing.cells.empty());
  EXPECT_EQ(log.count(log_level::err, "Unable to find file 'maps/gone.map'."), 1);

  // The tile set's sheet is missing: the same line, then the diagnostic naming the sheet.
  std::filesystem::remove(folder / "bitmaps/tilesets/t.1.bitmap");
  map_spec m;
  EXPECT_TRUE(read_map(m).cells.empty());
  EXPECT_EQ(log.count(log_level::err, "Unable to find file 'maps/m.map'."), 1);
  EXPECT_GE(log.count(log_level::err, "t.1"), 1);
}

// ---- chunk regions ----

class region_test : public level_files {
protected:
  // An 8 x 8 map of one layer; zone 1 where `in_b` says so.
  tile_map_t zoned(const std::function<bool(int, int)>& in_b) {
    put_tiles({tile_spec{}});
    map_spec m;
    m.zones = {"a", "b"};
    m.cells = {cell_spec{.zone = 0}, cell_spec{.zone = 1}};
    m.width = m.height = 8;
    m.grid.clear();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) m.grid.push_back(in_b(x, y) ? 1 : 0);
    return read_map(m);
  }
  // The presence flags of a 1 x 1 map with one cell.
  std::array<std::array<std::uint8_t, 4>, 4> presence(const cell_spec& c) {
    put_tiles({tile_spec{}, tile_spec{.foreground = 1}, tile_spec{.flags = 1}, tile_spec{.flags = 3},
               tile_spec{.frames = {1, 2}}});
    map_spec m;
    m.cells = {c};
    return read_map(m).get_chunk(0, 0).front().layers[0].presence;
  }
};

TEST_F(region_test, regions_split_by_zone) {
  const tile_map_t one = zoned([](int, int) { return false; });
  ASSERT_EQ(one.get_chunk(0, 0).size(), 1u);
  EXPECT_EQ(one.get_chunk(0, 0)[0].box, (box<int, 2>{{0, 0}, {8, 8}}));
  EXPECT_EQ(one.get_chunk(0, 0)[0].layers[0].zone.text(), "a");

  const tile_map_t halves = zoned([](int x, int) { return x >= 4; });
  ASSERT_EQ(halves.get_chunk(0, 0).size(), 2u);
  EXPECT_EQ(halves.get_chunk(0, 0)[0].box, (box<int, 2>{{0, 0}, {4, 8}}));
  EXPECT_EQ(halves.get_chunk(0, 0)[1].box, (box<int, 2>{{4, 0}, {8, 8}}));

  // An L of zone b: rows 0-3 full width, rows 4-7 only columns 0-3.
  const tile_map_t l = zoned([](int x, int y) { return y < 4 || x < 4; });
  const auto& r = l.get_chunk(0, 0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].box, (box<int, 2>{{0, 0}, {8, 4}}));
  EXPECT_EQ(r[1].box, (box<int, 2>{{0, 4}, {4, 8}}));
  EXPECT_EQ(r[2].box, (box<int, 2>{{4, 4}, {8, 8}}));
  EXPECT_FALSE(r[0].layers[0].covering);
}

TEST_F(region_test, presence_by_kind_variant_and_animation) {
  auto p = presence(cell_spec{.tiles = {1, 3, 4, 5}});
  EXPECT_EQ(p[0][0], 3);  // plain background, and the two-frame tile animated
  EXPECT_EQ(p[2][0], 1);  // glow
  EXPECT_EQ(p[3][0], 1);  // light
  // A normal-only tile in slot 0 and a plain one in slot 2 (split 6): slot 2 promoted.
  p = presence(cell_spec{.tiles = {1, 0, 1}, .flags = {0x20}});
  EXPECT_EQ(p[0][0], 0);
  EXPECT_EQ(p[0][1], 1);
  EXPECT_EQ(p[0][2], 1);
  // The same with the foreground split at slot 2: slot 2 common and foreground.
  p = presence(cell_spec{.tiles = {1, 0, 2}, .flags = {0x20}});
  EXPECT_EQ(p[0][2], 1);
  EXPECT_EQ(p[0][1], 0);
  EXPECT_EQ(p[1][0], 1);
  EXPECT_EQ(p[1][1], 0);
  p = presence(cell_spec{.tiles = {1}, .flags = {0x10}});
  EXPECT_EQ(p[0][1], 1);
}

// ---- the demo data ----

fs::path demo_data() { return fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo"); }

TEST(demo_level_data, loads_through_the_cache) {
  resource_cache cache(demo_data());
  {
    resource_lock<tile_map_t> map(cache, qstring("demo"));
    EXPECT_EQ(map->get_size(), (vector<int, 2>{64, 20}));
    EXPECT_EQ(map->layer_count(), 2);
    EXPECT_EQ(map->get_pixel_size(), (vector<int, 2>{2048, 640}));
    EXPECT_EQ(map->get_zone(qstring("cave")), (box<int, 3>{{32, 0, 0}, {64, 20, 2}}));
    // The step's polygon, the water's two frames, the phantasmal brick.
    EXPECT_EQ(map->get_cell({4, 7}, 0).edge_summary[0], 8);
    EXPECT_TRUE(map->get_cell({38, 7}, 0).phase_dependent);
    EXPECT_EQ(map->get_cell({38, 7}, 0).edges[0][0], 0u);
    EXPECT_EQ(map->get_cell({38, 7}, 0).edges[1][0], 0x0080u);  // the weak top yields to the strong one
    EXPECT_EQ(map->get_cell({12, 7}, 1).tags[0][1].text(), "walker(1,2)");
    // Water for the world code, a tile of the normal world only, spawn tags with modifiers and
    // script text, and cell 0 without tags.
    EXPECT_EQ(map->get_cell({7, 8}, 0).tile_flags[0], 0x80);
    EXPECT_TRUE(map->get_cell({14, 7}, 1).phase_dependent);
    EXPECT_EQ(map->get_cell({38, 5}, 1).tags[0][2].text(), "!demo_walker");
    EXPECT_EQ(map->get_cell({3, 6}, 0).tags[1][0].text(), "pemitter");  // the leaves fall on the grass's layer
    // The lamp's lantern hangs under its hook in the cave's wall, clear of the hive east of it.
    EXPECT_EQ(map->get_cell({32, 2}, 1).tags[0][0].text(), "@spawn");
    EXPECT_EQ(map->get_cell({32, 2}, 1).tags[0][1].text(), "demo_lamp()");
    EXPECT_EQ(map->get_cell({32, 1}, 0).tiles[0], 24);
    EXPECT_TRUE(map->cells.front().tag_string.empty());
    EXPECT_EQ(map->get_cell({10, 7}, 1).foreground_split, 0);  // a bush in front
    ASSERT_EQ(map->chunks.width(), 8);
    EXPECT_EQ(map->get_chunk(4, 0).size(), 1u);
    // The pond's water animates on layer 1, in front of the player's layer, where it is unseen.
    EXPECT_EQ(map->get_chunk(0, 1).front().layers[1].presence[0][0], 3);
    EXPECT_EQ(map->get_chunk(0, 1).front().layers[0].presence[0][0], 1);
    // The cave's lamp glows on the wall's layer: a glow lights only its own layer, and layer 1
    // holds nothing there for it to light.
    EXPECT_EQ(map->get_chunk(4, 0).front().layers[0].presence[2][0], 1);
    EXPECT_EQ(map->get_chunk(4, 0).front().layers[1].presence[2][0], 0);
    // Layer 1 is drawn in front of the cave's floor, where the player walks (layer 0): over the
    // cave's open space it draws nothing, or the player walking past the elevator's shaft (whose
    // places are there) vanished behind the wall tiles of those places. The shaft's sides are there,
    // solid and without a picture, to hold the cabin's rider.
    const resource_lock<tile_set_t> set = map->tile_set.lock();
    for (int x = 32; x < 62; ++x)
      for (int y = 1; y < 8; ++y) {
        const auto t = map->get_cell({x, y}, 1).tiles[0];
        if (t != 0) {
          EXPECT_EQ(set->tiles[t - 1u].frames[0], 0) << x << "," << y;  // a cell counts tiles from 1
        }
      }
  }
  cache.clear();
}

// The demo map drawn cell by cell from its tile images (first frames, both layers), saved for a
// person to look at.
TEST(demo_level_data, draws_a_picture) {
  resource_cache cache(demo_data());
  {
    resource_lock<tile_map_t> map(cache, qstring("demo"));
    const resource_lock<tile_set_t> set = map->tile_set.lock();
    const vector<int, 2> size = map->get_pixel_size();
    glasswing::bitmap picture(size.x, size.y);
    glasswing::draw_context context(picture);
    context.fill(0x0080B0E0u, glasswing::blend_over);
    glasswing::push_draw_context(context);
    for (int layer = 0; layer < map->layer_count(); ++layer) {
      for (int y = 0; y < map->get_size().y; ++y) {
        for (int x = 0; x < map->get_size().x; ++x) {
          const map_cell& c = map->get_cell({x, y}, layer);
          for (std::size_t k = 0; k < 6; ++k) {
            if (c.tiles[k] == 0) continue;
            const tile_record& t = set->get_tile(c.tiles[k] - 1);
            if (t.frames.empty() || (t.frames[0] & frame_image_mask) == 0) continue;
            const glasswing::bitmap& image = set->images[(t.frames[0] & frame_image_mask) - 1u];
            glasswing::bitmap::draw_flipped(image, {x * 32 * 256, y * 32 * 256}, {32 * 256, 32 * 256},
                                            t.frames[0] >> frame_orientation_shift,
                                            glasswing::color_matrix::identity());
          }
        }
      }
    }
    glasswing::pop_draw_context();
    picture.data()->allocate_pixels();
    EXPECT_EQ(picture.data()->pixels(40, 0), 0x0080B0E0u);               // sky
    EXPECT_NE(picture.data()->pixels(0, 0), 0x0080B0E0u);                // the west wall
    EXPECT_NE(picture.data()->pixels(100, 300), 0x0080B0E0u);            // dirt
    EXPECT_TRUE(testing::write_png(picture, "demo_map.png"));
  }
  cache.clear();
}

// Damaged files never crash the loaders: every failure is an orderly error.
TEST(demo_level_data, damaged_files_fail_in_order) {
  const std::string map_bytes = demo_data().operator/=("maps/demo.map").read();
  fs::testing::temp_folder folder;
  folder.put("bitmaps/tilesets/demo.1.bitmap", bitmap_file(128, 64, 0));
  const std::string set_bytes = (demo_data() / "tilesets/demo.tileset").read();
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::string s = round % 2 ? map_bytes : set_bytes;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = random() % s.size();
      switch (random() % 3) {
        case 0: s[at] = static_cast<char>(random()); break;
        case 1: s[at] = static_cast<char>(0xFF); break;
        default: s.resize(at); break;
      }
      if (s.empty()) break;
    }
    folder.put("tilesets/demo.tileset", round % 2 ? set_bytes : s);
    resource_cache cache(fs::native_path(folder.path()));
    try {
      if (round % 2) {
        tile_map_t::load(cache, qstring("damaged"), s).get_pixel_size();
      } else {
        tile_set_t::load(cache, qstring("demo"));
      }
    } catch (const error&) {
    }
    cache.clear();
  }
}

}  // namespace
}  // namespace fenmoor::tallow
