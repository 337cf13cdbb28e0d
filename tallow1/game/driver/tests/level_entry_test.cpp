/*
 * Enters levels by name and entry point through game::enter_level and checks what that leaves
 * behind: the current level and its state, the player, the water level, the log and the run of the
 * level's "enter" handler. The fixture writes a tile set and small maps into a temporary folder
 * and installs a cache over it, so a map file has to be written before its level is constructed
 * and entered. The game state, the player, the registry and the caches are process-wide, so the
 * fixture and the tests reset what they install.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "core/garbage_collector.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "util/error.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {
namespace {

using namespace level_test;

// Remembers the entity and entry point of the events it runs for (the chain sees the event as the
// game variable "event").
class event_recorder : public action {
public:
  // Each run overwrites entity and entry_point while runs adds up, so after several runs the two
  // fields describe the last event and only the counter tells of the earlier ones.
  gc_ptr<action> execute() override {
    const gc_ptr<event> e = game::get_game_var(qstring("event")).to_ptr<event>();
    ++runs;
    entity = e->get_attribute(qstring("entity")).to_ptr<tallow::entity>();
    entry_point = e->get_attribute(qstring("entry_point")).to_qstring();
    return nullptr;
  }
  void append(const gc_ptr<action>&) override {}
  int runs = 0;
  gc_ptr<tallow::entity> entity;
  qstring entry_point;
};

// Cells of the test maps: their tag strings, by index; every tagged cell lies in the zone "z".
const std::vector<std::string> tags{"", "e0", "water", "a:x,:y,e0", "e0:hospital", "e1"};
// These index tags and are also written into the map grid as cell numbers. hidden_e0 carries e0
// behind the nameless tag ":y", where a look for e0 must not reach it.
constexpr unsigned e0 = 1, water = 2, hidden_e0 = 3, hospital = 4, e1 = 5;

// x runs from 0 to 3, y from 0 to 2 and layer from 0 to 1. make_level does not check this: an x of
// 4 would land in the next row.
struct placement {
  int x, y, layer;
  unsigned cell;
};

// A project with the 32 x 32 tile set "t" and maps of 4 x 3 cells on 2 layers, each a level.
class level_entry_test : public game_fixture {
protected:
  void SetUp() override {
    game_fixture::SetUp();
    level_registry().clear();
    folder.put("bitmaps/tilesets/t.1.bitmap", bitmap_file(32, 32, 0x00336699));
    folder.put("tilesets/t.tileset", tileset_file({tile_spec{}}));
    set_level_resource_cache(&cache);
    // Entering a level preloads the status bar's sprites: from this project, never through the
    // process-wide cache, which would keep this temporary folder as its project for later tests.
    set_sprite_cache(&cache);
    game::current_game_state = make_game_state();
    game::current_game_state->current_level_state = gc_new<level_state>();
  }
  void TearDown() override {
    game_fixture::TearDown();
    // The registry lets go of the levels first, so that the full collection can reclaim them while
    // the cache is still installed.
    level_registry().clear();
    garbage_collector::get()->collect_full();
    // The cache is a member of the fixture and dies with it, so both process-wide pointers are
    // cleared before that.
    set_level_resource_cache(nullptr);
    set_sprite_cache(nullptr);
  }

  // A level of that name over a map with the cells placed.
  gc_ptr<level> make_level(const std::string& name, const std::vector<placement>& cells) {
    map_spec m;
    m.tags = tags;
    m.zones = {"", "z"};
    // The grid names cells by the constants above, so once the first entry is erased cell t must
    // carry tag t. Tag 0 stays outside any named zone, the others lie in zone 1, "z".
    for (unsigned t = 0; t < tags.size(); ++t) m.cells.push_back(cell_spec{{}, {}, t, t == 0 ? 0u : 1u});
    m.cells.erase(m.cells.begin());
    m.width = 4;
    m.height = 3;
    m.layers = 2;
    m.grid.assign(4 * 3 * 2, 0);
    // Layers follow one another, each row by row: {1, 2, 1} goes to (1 * 3 + 2) * 4 + 1 = 21 of
    // the 24 entries.
    for (const placement& p : cells) m.grid[static_cast<std::size_t>((p.layer * 3 + p.y) * 4 + p.x)] = p.cell;
    folder.put("maps/" + name + ".map", map_file(m));
    return gc_new<level>(qstring(name.c_str()));
  }

  // Declared before the cache, whose initializer already asks the folder for its path.
  fs::testing::temp_folder folder;
  resource_cache cache{fs::native_path(folder.path())};
};

TEST_F(level_entry_test, entries_on_generated_maps) {
  struct row {
    const char* what;
    std::vector<placement> cells;
    std::int32_t water_level;
    std::optional<std::tuple<int, int, int>> player_cell;  // none: nobody was placed
    bool faces_right;
    int errors;
  };
  // Water levels count in eighths of a pixel, 32 * 8 = 256 to a row. Without water the level is
  // 256 * 3, the bottom edge of the map. In the second row, layer 0 has water in rows 2 and 1, so
  // row 1 gives 256, and the water on layer 1 in row 0 does not count.
  const row rows[] = {
      {"no water: below every cell", {{1, 2, 1, e0}}, 256 * 3, {{1, 2, 1}}, false, 0},
      {"the lowest layer with water wins, then its top row",
       {{0, 0, 1, water}, {3, 2, 0, water}, {2, 1, 0, water}, {1, 2, 1, e0}}, 256 * 1, {{1, 2, 1}}, false, 0},
      {"hospital faces right", {{2, 0, 0, hospital}}, 256 * 3, {{2, 0, 0}}, true, 0},
      {"two spawns: the last one wins", {{0, 1, 0, e0}, {3, 0, 1, e0}}, 256 * 3, {{3, 0, 1}}, false, 1},
      {"no spawn and no player: the entry stops", {{0, 0, 0, e1}}, 256 * 3, std::nullopt, false, 1},
      {"an empty tag name ends the look", {{0, 0, 0, hidden_e0}}, 256 * 3, std::nullopt, false, 1},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    game::current_game_state = make_game_state();
    game::current_game_state->current_level_state = gc_new<level_state>();
    // The rows without a spawn expect no player at all, and the row before them has just left one
    // behind.
    game::player = nullptr;
    const std::string name = "m" + std::to_string(n++);
    const gc_ptr<level> l = make_level(name, r.cells);
    const gc_ptr<event_recorder> seen = gc_new<event_recorder>();
    // Hooked in before the entry, since the handler runs during enter_level.
    l->event_table.handlers[qstring("enter")].chain = seen;
    game_log log;
    game::enter_level(qstring(name.c_str()), qstring("e0"));

    EXPECT_EQ(log.count(log_level::nfo, "Entering level: '" + name + "'"), 1);
    EXPECT_EQ(game::get_current_level(), l);
    EXPECT_EQ(game::current_game_state->current_level_state->id, qstring(name.c_str()));
    EXPECT_EQ(game::water_level, r.water_level);
    EXPECT_EQ(game::current_game_state->current_level_state->layer_count(), 2);
    // The two messages are added up, so a row states how many errors it expects but not which of
    // them.
    EXPECT_EQ(log.count(log_level::err, "During level activation: multiple player spawns") +
                  log.count(log_level::err, "Level activation error: no player spawn (e0)"),
              r.errors);
    const gc_ptr<character> p = game::get_player_character();
    // Without any player the level still becomes current, as checked above, but its "enter"
    // handler does not run, and nothing further is there to compare.
    if (!r.player_cell) {
      EXPECT_FALSE(p);
      EXPECT_EQ(seen->runs, 0);
      continue;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p, game::player);
    const auto [x, y, layer] = *r.player_cell;
    // Positions are the cell's centre in eighths of a pixel: cell (1, 2) gives ((32 + 16) * 8, (64
    // + 16) * 8) = (384, 640).
    EXPECT_EQ(p->pos, (vector<int, 2>{(x * 32 + 16) * 8, (y * 32 + 16) * 8}));
    EXPECT_EQ(p->layer, layer);
    EXPECT_EQ(p->flag_id, map_object_key({x, y}, layer));
    EXPECT_EQ(p->dir, r.faces_right);
    EXPECT_EQ(p->get_level_state(), game::current_game_state->current_level_state);
    EXPECT_EQ(game::last_player_cell, (vector<int, 2>{x, y}));
    EXPECT_EQ(game::last_player_layer, layer);
    EXPECT_EQ(game::active_zone, qstring("z"));
    EXPECT_EQ(game::current_game_state->camera.zoom_factor, 4096);
    EXPECT_EQ(game::current_game_state->camera.prev_zoom_factor, 4096);
    EXPECT_EQ(seen->runs, 1);
    EXPECT_EQ(seen->entity, p);
    EXPECT_EQ(seen->entry_point, qstring("e0"));
  }
}

// Going from a to b and back to a must find the state made on the first visit, compared by
// identity, and place the new player in it.
TEST_F(level_entry_test, a_level_state_is_kept_and_reused) {
  make_level("a", {{0, 0, 0, e0}});
  make_level("b", {{1, 1, 1, e0}});
  game::enter_level(qstring("a"), qstring("e0"));
  const gc_ptr<level_state> first = game::current_game_state->current_level_state;
  const gc_ptr<character> in_a = game::player;
  game::enter_level(qstring("b"), qstring("e0"));
  EXPECT_FALSE(in_a->get_level_state());  // the player of a left the world
  game::enter_level(qstring("a"), qstring("e0"));
  EXPECT_EQ(game::current_game_state->level_states.size(), 2u);
  EXPECT_EQ(game::current_game_state->current_level_state, first);
  EXPECT_EQ(game::player->get_level_state(), first);
}

// Map b offers only e1, so the look for e0 fails as in the rows above, but here a player exists:
// game::player keeps the same object, detached from any level state.
TEST_F(level_entry_test, without_a_spawn_the_earlier_player_stays_out_of_the_world) {
  make_level("a", {{0, 0, 0, e0}});
  make_level("b", {{1, 1, 1, e1}});
  game::enter_level(qstring("a"), qstring("e0"));
  const gc_ptr<character> before = game::player;
  game_log log;
  game::enter_level(qstring("b"), qstring("e0"));
  EXPECT_EQ(log.count(log_level::err, "Level activation error: no player spawn (e0)"), 1);
  EXPECT_EQ(game::player, before);
  EXPECT_FALSE(before->get_level_state());
  // Still the cell from level a; the only tagged cell of b is (1, 1).
  EXPECT_EQ(game::last_player_cell, (vector<int, 2>{0, 0}));
}

TEST_F(level_entry_test, an_unknown_level_throws_after_the_player_left) {
  make_level("a", {{0, 0, 0, e0}});
  game::enter_level(qstring("a"), qstring("e0"));
  const gc_ptr<character> p = game::player;
  EXPECT_THROW(game::enter_level(qstring("nowhere"), qstring("e0")), data_error);
  EXPECT_FALSE(p->get_level_state());
  EXPECT_EQ(game::current_game_state->level_states.count(qstring("nowhere")), 0u);  // no empty entry
  EXPECT_TRUE(game::current_game_state->current_level_state->active_zone.empty());  // a was deactivated
}

// The content's creators replace the stand-ins: a mounted spawn seats the player on a horse.
gc_ptr<character> made_horse;
// The creators below note their calls here, so the test can compare their order as well as their
// arguments.
std::vector<std::string> creations;
gc_ptr<character> test_player(const spawn_request& s) {
  creations.push_back("player " + std::to_string(s.pixels.y) + " " + s.entry_state.text());
  return make_plain_player(s);
}
// Notes coat, state and height, and keeps the horse in made_horse for the checks after the entry.
gc_ptr<character> test_horse(const spawn_request& s, const qstring& coat, const qstring& state) {
  creations.push_back(std::string("horse ") + coat.text() + " " + state.text() + " " + std::to_string(s.pixels.y));
  made_horse = gc_new<character>(s.pixels, s.layer, s.flag_id);
  return made_horse;
}
void test_mount(const gc_ptr<character>& rider, const gc_ptr<character>& horse) {
  creations.push_back("mount");
  horse->add_child(rider);
}

TEST_F(level_entry_test, a_mounted_spawn_uses_the_installed_creators) {
  // A map of its own with the one cell "e0:mounted:_r".
  map_spec m;
  m.tags = {"", "e0:mounted:_r"};
  m.zones = {"", "z"};
  m.cells = {cell_spec{}, cell_spec{{}, {}, 1, 1}};
  m.width = 2;
  m.height = 1;
  m.grid = {0, 1};
  folder.put("maps/ride.map", map_file(m));
  // The pointer is not needed: enter_level finds the level by its name.
  gc_new<level>(qstring("ride"));
  set_player_creator(&test_player);
  set_horse_creator(&test_horse, &test_mount);
  creations.clear();
  game::enter_level(qstring("ride"), qstring("e0"));
  // Taken out again before the checks, so that later tests get the default creators.
  set_player_creator(nullptr);
  set_horse_creator(nullptr, nullptr);
  // The horse comes first, at the centre of its cell, y = 16. The rider is made 12 pixels higher,
  // at 16 - 12 = 4, and is mounted once both exist.
  EXPECT_EQ(creations, (std::vector<std::string>{"horse deep_black_horse trot 16", "player 4 mounted", "mount"}));
  EXPECT_EQ(game::get_var_entity(qstring("ravo_horse")), made_horse);
  EXPECT_EQ(made_horse->script_id, qstring("ravo_horse"));
  EXPECT_TRUE(made_horse->dir);
  EXPECT_EQ(made_horse->get_level_state(), game::current_game_state->current_level_state);
  // A global pointer would keep the horse alive through the collection in TearDown.
  made_horse = nullptr;
}

}  // namespace
}  // namespace fenmoor::tallow::test
