// Level definitions and the level registry: registration, lazy attachment of the tile map, clones,
// the zone table built from the map, and the zone, tag-table and tag-position lookups.

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include "core/garbage_collector.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "util/error.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow {
namespace {

using namespace level_test;

// A project folder with a one-tile tile set "t", maps written by the tests, and the demo map.
class level_def : public ::testing::Test {
protected:
  void SetUp() override {
    test::start_services();
    // Other tests register levels of their own; these tests count the registry's entries.
    level_registry().clear();
    folder.put("bitmaps/tilesets/t.1.bitmap", bitmap_file(32, 32, 0x00336699));
    folder.put("tilesets/t.tileset", tileset_file({tile_spec{}}));
    set_level_resource_cache(&cache);
  }
  void TearDown() override {
    level_registry().clear();
    garbage_collector::get()->collect_full();
    set_level_resource_cache(nullptr);
  }
  void put_map(const std::string& name, const map_spec& m) { folder.put("maps/" + name + ".map", map_file(m)); }
  static gc_ptr<level> make(const char* name) { return gc_new<level>(qstring(name)); }
  // The entry of a map in the cache (made when absent).
  resource_cache::entry<tile_map_t>& entry(const char* name) {
    return cache.cache<tile_map_t>().find(qstring(name));
  }

  fs::testing::temp_folder folder;
  resource_cache cache{fs::native_path(folder.path())};
  log_lines log;
};

std::string description(const data_error& e) {
  const std::string* d = boost::get_error_info<error_description_info>(e);
  return d ? *d : "";
}

int constant_int(const expression& e) { return e.v.to_int(); }

TEST_F(level_def, registry_slots_and_missing_levels) {
  const gc_ptr<level> a = make("r");
  EXPECT_EQ(level_registry().at(qstring("r")).get(), a.get());
  EXPECT_EQ(a->map_name, qstring("r"));
  EXPECT_FALSE(a->tile_map);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->zones.count(qstring()), 1u);
  EXPECT_EQ(a->tag_event_tables.count(qstring()), 1u);
  // A second construction under the same name takes the slot.
  const gc_ptr<level> b = make("r");
  EXPECT_EQ(level_registry().at(qstring("r")).get(), b.get());

  try {
    get_level(qstring("nowhere"));
    ADD_FAILURE() << "no error";
  } catch (const data_error& e) {
    EXPECT_EQ(description(e), "Level does not exist: nowhere");
  }
  EXPECT_EQ(level_registry().count(qstring("nowhere")), 1u);  // an empty slot stays
  // Defining the name afterwards takes the slot; a level whose map file is missing cannot be
  // entered: the error names the level, and the map is not attached.
  const gc_ptr<level> late = make("nowhere");
  try {
    get_level(qstring("nowhere"));
    ADD_FAILURE() << "no error";
  } catch (const unreadable_level& e) {
    EXPECT_EQ(description(e), "The level 'nowhere' could not be read.");
    EXPECT_EQ(e.level, qstring("nowhere"));
  }
  EXPECT_EQ(level_registry().at(qstring("nowhere")).get(), late.get());
  EXPECT_FALSE(late->tile_map);
}

TEST_F(level_def, the_map_is_attached_once_by_map_name) {
  map_spec m;
  m.zones = {"", "z"};
  m.cells = {cell_spec{.zone = 1}};
  put_map("lvl", m);
  put_map("other", map_spec{});
  const gc_ptr<level> named_like_level = make("lvl");
  const gc_ptr<level> renamed = make("renamed");
  renamed->map_name = qstring("other");

  const gc_ptr<level> got = get_level(qstring("lvl"));
  EXPECT_EQ(got.get(), named_like_level.get());
  EXPECT_EQ(got->tile_map.entry(), &entry("lvl"));
  EXPECT_EQ(got->zones.at(qstring("z")).bounds, (box<int, 3>{{0, 0, 0}, {1, 1, 1}}));
  EXPECT_EQ(get_level(qstring("lvl")).get(), got.get());
  EXPECT_EQ(entry("lvl").handles, 1);
  EXPECT_EQ(log.count(log_level::nfo, "Loaded map lvl;"), 1);
  EXPECT_EQ(log.count(log_level::nfo, "Zone z bounds: (0:1, 0:1, 0:1)"), 1);

  EXPECT_EQ(get_level(qstring("renamed"))->tile_map.entry(), &entry("other"));
  EXPECT_EQ(cache.cache<tile_map_t>().find(qstring("renamed")).handles, 0);

  // Reattaching moves the handle.
  renamed->map_name = qstring("lvl");
  renamed->load_map();
  EXPECT_EQ(entry("lvl").handles, 2);
  EXPECT_EQ(entry("other").handles, 0);
  EXPECT_EQ(renamed->get_map_cell_at({0, 0}, 0).zone, qstring("z"));
}

TEST_F(level_def, a_failing_map_is_not_attached_and_is_tried_again) {
  folder.put("maps/bad.map", std::string("\x07\x00\x00\x00\xff\xff", 6));  // version 7, then a short read
  const gc_ptr<level> l = make("bad");
  EXPECT_THROW(get_level(qstring("bad")), data_error);
  EXPECT_FALSE(l->tile_map);
  EXPECT_EQ(entry("bad").handles, 0);
  EXPECT_THROW(get_level(qstring("bad")), data_error);
  EXPECT_EQ(log.count(log_level::nfo, "Zone "), 0);

  // Once the map is mended, the next fetch attaches it with its zones.
  map_spec m;
  m.zones = {"", "z"};
  m.cells = {cell_spec{.zone = 1}};
  folder.put("maps/bad.map", map_file(m));
  EXPECT_NO_THROW(get_level(qstring("bad")));
  EXPECT_EQ(entry("bad").handles, 1);
  EXPECT_EQ(l->get_zone_info(qstring("z")).bounds, (box<int, 3>{{0, 0, 0}, {1, 1, 1}}));
}

TEST_F(level_def, clones_start_empty_and_stay_unregistered) {
  const gc_ptr<level> proto = make("proto");
  proto->zones[qstring("z")].name = qstring("z");
  proto->flags = level_flags::mirrored;
  const gc_ptr<quillon::cloneable> c = proto->clone();
  auto* copy = dynamic_cast<level*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->prototype().get(), proto.get());
  EXPECT_TRUE(copy->name.empty());
  EXPECT_TRUE(copy->map_name.empty());
  EXPECT_FALSE(copy->tile_map);
  EXPECT_EQ(copy->flags, 0);
  EXPECT_TRUE(copy->zones.empty());
  EXPECT_TRUE(copy->tag_event_tables.empty());
  EXPECT_EQ(level_registry().size(), 1u);
  // Lookups on a clone answer default records and add nothing.
  EXPECT_TRUE(copy->get_zone_info(qstring("z")).name.empty());
  EXPECT_EQ(constant_int(copy->get_zone_info(qstring("z")).properties.at(qstring("lighting"))), 0xFFFFFF);
  EXPECT_TRUE(copy->get_tag_event_table(qstring("t")).handlers.empty());
  EXPECT_TRUE(copy->zones.empty());
}

// The demo map: "outside" left of x = 16, "cave" from there, both on two layers; the tags "spawn"
// and "door" share the cell (12, 7) of layer 1.
TEST_F(level_def, demo_map_zones_and_tags) {
  resource_cache demo(fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo"));
  set_level_resource_cache(&demo);
  {
    const gc_ptr<level> l = make("demo");
    zone_info& declared = l->zones[qstring("cave")];
    declared.name = qstring("cave");
    declared.properties[qstring("lighting")] = expression::make_constant(quillon::value(std::int32_t{0x404040}));
    get_level(qstring("demo"));

    const zone_info& outside = l->get_zone_info(qstring("outside"));
    EXPECT_EQ(outside.bounds, (box<int, 3>{{0, 0, 0}, {32, 20, 2}}));
    EXPECT_TRUE(outside.name.empty());
    EXPECT_EQ(constant_int(outside.properties.at(qstring("lighting"))), 0xFFFFFF);
    EXPECT_EQ(constant_int(outside.properties.at(qstring("additive_lighting"))), 0xFFFFFF);
    EXPECT_EQ(outside.lower_zones, (std::unordered_set<qstring>{qstring("outside")}));
    const zone_info& cave = l->get_zone_info(qstring("cave"));
    EXPECT_EQ(cave.bounds, (box<int, 3>{{32, 0, 0}, {64, 20, 2}}));
    EXPECT_EQ(cave.name, qstring("cave"));
    EXPECT_EQ(constant_int(cave.properties.at(qstring("lighting"))), 0x404040);
    // No cell lacks a zone: the empty name's record keeps empty bounds, and unknown names get it.
    EXPECT_TRUE(l->get_zone_info(qstring()).bounds.empty());
    EXPECT_EQ(&l->get_zone_info(qstring("nowhere")), &l->get_zone_info(qstring()));
    EXPECT_EQ(l->zones.count(qstring("nowhere")), 0u);
    EXPECT_EQ(log.count(log_level::nfo, "Zone cave bounds: (32:64, 0:20, 0:2)"), 1);

    EXPECT_EQ(l->get_tag_position(qstring("door")), (vector<int, 3>{12, 7, 1}));
    EXPECT_EQ(l->get_tag_position(qstring("spawn")), (vector<int, 3>{12, 7, 1}));
    EXPECT_EQ(l->get_map_size(), (vector<int, 3>{64, 20, 2}));

    // Tag tables fall back to the empty tag's.
    l->tag_event_tables[qstring("door")].handlers[qstring("enter")];
    EXPECT_EQ(l->get_tag_event_table(qstring("door")).handlers.size(), 1u);
    EXPECT_EQ(&l->get_tag_event_table(qstring("window")), &l->get_tag_event_table(qstring()));
  }
  level_registry().clear();
  set_level_resource_cache(&cache);
  demo.clear();
}

// One column of three layers: zone c at the bottom, b above it, a on top.
TEST_F(level_def, lower_zones_stop_at_covering_cells) {
  map_spec m;
  m.zones = {"", "a", "b", "c"};
  m.cells = {cell_spec{.zone = 3}, cell_spec{.zone = 2}, cell_spec{.zone = 1}};
  m.layers = 3;
  m.grid = {0, 1, 2};
  put_map("col", m);
  struct row {
    int covering_layer;  // -1: none
    std::unordered_set<qstring> under_a;
  };
  for (const row& r : {row{-1, {qstring("b"), qstring("c")}}, row{1, {qstring("b")}}, row{2, {}}}) {
    {
      resource_lock<tile_map_t> map(cache, qstring("col"));
      for (map_cell& c : map->cells) c.covering = false;
      if (r.covering_layer >= 0) map->cells[static_cast<std::size_t>(r.covering_layer)].covering = true;
    }
    const gc_ptr<level> l = make("col");
    l->load_map();
    EXPECT_EQ(l->zones.at(qstring("a")).lower_zones, r.under_a) << r.covering_layer;
    EXPECT_EQ(l->zones.at(qstring("a")).bounds, (box<int, 3>{{0, 0, 2}, {1, 1, 3}}));
  }
}

TEST_F(level_def, sub_zones_inherit_from_declared_parents_only) {
  map_spec m;
  m.zones = {"", "a", "a.b", "m", "m.n"};
  m.cells = {cell_spec{.zone = 1}, cell_spec{.zone = 2}, cell_spec{.zone = 3}, cell_spec{.zone = 4}};
  m.width = 4;
  m.layers = 2;
  m.grid = {0, 0, 2, 3, 0, 0, 1, 3};  // layer 1: a, a, a.b, m.n
  put_map("sub", m);
  const gc_ptr<level> l = make("sub");
  l->zones[qstring("a")].name = qstring("a");
  get_level(qstring("sub"));
  const zone_info& ab = l->get_zone_info(qstring("a.b"));
  EXPECT_EQ(ab.parent, qstring("a"));
  EXPECT_EQ(ab.bounds, (box<int, 3>{{0, 0, 0}, {2, 1, 2}}));
  EXPECT_EQ(ab.lower_zones, (std::unordered_set<qstring>{qstring("a")}));
  const zone_info& mn = l->get_zone_info(qstring("m.n"));
  EXPECT_TRUE(mn.parent.empty());
  EXPECT_EQ(mn.bounds, (box<int, 3>{{3, 0, 0}, {4, 1, 2}}));
  EXPECT_EQ(mn.lower_zones, (std::unordered_set<qstring>{qstring("m.n")}));
}

TEST_F(level_def, tag_positions_first_in_scan_order_and_missing_tags_logged_once) {
  map_spec m;
  m.tags = {"", "x,door", "door"};
  m.cells = {cell_spec{}, cell_spec{.tag = 1}, cell_spec{.tag = 2}};
  m.width = 3;
  m.height = 2;
  m.layers = 2;
  m.grid = {0, 0, 0, 0, 0, 2,    // layer 0: door at (2, 1)
            0, 1, 0, 0, 0, 0};   // layer 1: door (second tag) at (1, 0)
  put_map("tags", m);
  const gc_ptr<level> l = make("tags");
  get_level(qstring("tags"));
  EXPECT_EQ(l->get_tag_position(qstring("door")), (vector<int, 3>{2, 1, 0}));
  EXPECT_EQ(l->get_tag_position(qstring("x")), (vector<int, 3>{1, 0, 1}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(l->get_tag_position(qstring("gone")), (vector<int, 3>{1, 0, 0}));
  EXPECT_EQ(log.count(log_level::err, "Map cell tag not found: gone"), 1);
}

}  // namespace
}  // namespace fenmoor::tallow
