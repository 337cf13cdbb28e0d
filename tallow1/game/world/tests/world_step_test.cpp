// The world step (update order, the player, terminate, splashes, phases, sleepers, failures), the
// active area (spawning the cells that come in, deactivating the entities that leave, spawn keys)
// and the zones' phantasm state and wind.

#include "tallow1/game/world/world_step.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using vec = vector<int, 2>;
using quillon::value;

// Writes what happens to it into a shared journal: "<name>" for an update, "<name>.link" and
// "<name>.moved" for the later sub-steps, "<name>:<command>=<argument>" for commands.
class step_recorder : public test::test_entity {
public:
  step_recorder(std::vector<std::string>& journal_, std::string name_, const vec& pixels, std::int32_t layer = 0,
           std::uint32_t flags = entity_flags::collidable)
      : test_entity(pixels, layer, -1, flags), journal(journal_), name(std::move(name_)) {}

  void update() override {
    journal.push_back(name);
    pos += velocity;
    if (throws_terminate) throw terminate_update_exception();
    if (throws_error) FENMOOR_THROW(error("broken update"));
  }
  void link_layer_frames() override { journal.push_back(name + ".link"); }
  void on_moved() override {
    journal.push_back(name + ".moved");
    entity::on_moved();
  }
  bool command(const qstring& c, const quillon::argument_list& args, const gc_ptr<action>& continuation) override {
    journal.push_back(name + ":" + c.text() + "=" + args.first().to_string());
    return entity::command(c, args, continuation);
  }

  std::vector<std::string>& journal;
  std::string name;
  vec velocity{0, 0};
  bool throws_terminate = false;
  bool throws_error = false;
};

using test::player_host;

// Records the requests of its spawn code and places a plain, non-persistent entity for each.
class probe_spawner : public spawn_function {
public:
  explicit probe_spawner(const char* code) : spawn_function(qstring(code)) {}
  void spawn(const map_object& m) override {
    requests.push_back(m);
    auto e = gc_new<test::test_entity>(vec{0, 0}, m.layer, -1, entity_flags::collidable);
    m.place(e);
    spawned.push_back(e);
  }
  std::vector<map_object> requests;
  std::vector<gc_ptr<test::test_entity>> spawned;
};

// An action that counts its runs in a journal and, once, puts a further chain to sleep.
class journal_action : public chained_action {
public:
  journal_action(std::vector<std::string>& journal_, std::string name_) : journal(journal_), name(std::move(name_)) {}
  gc_ptr<action> execute() override {
    journal.push_back(name);
    if (then_sleep) {
      const gc_ptr<level_state> level = current_running_level();
      level->sleepers.push_back({then_sleep, then_ticks});
      then_sleep = nullptr;
    }
    return next;
  }
  std::vector<std::string>& journal;
  std::string name;
  gc_ptr<action> then_sleep;
  std::int32_t then_ticks = 0;
};

class world_step_test : public test::world_test {
protected:
  void TearDown() override { default_script_host().vars.clear(); }

  // A level of 64 x 32 cells (8 x 4 chunks) on two layers, current in the host.
  gc_ptr<test::test_level> plain_level() {
    auto level = test::make_level({64, 32}, 2);
    host.level = level;
    return level;
  }
  gc_ptr<step_recorder> add(const gc_ptr<level_state>& level, const std::string& name, const vec& pixels,
                       std::int32_t layer = 0, std::uint32_t flags = entity_flags::collidable) {
    auto e = gc_new<step_recorder>(journal, name, pixels, layer, flags);
    e->enter_level(level);
    return e;
  }
  // The splash effects in layer 0 of the level.
  static std::vector<gc_ptr<entity>> splashes(const gc_ptr<level_state>& level) {
    return level->entities_in_box(0, {{0, 0}, {64 * 256, 32 * 256}}, [](const gc_ptr<entity>& x) {
      return dynamic_cast<const splash_effect*>(x.get()) != nullptr;
    });
  }
  // The updates of the journal (no sub-steps, no commands).
  std::vector<std::string> updates() const {
    std::vector<std::string> out;
    for (const std::string& s : journal)
      if (s.find_first_of(".:") == std::string::npos) out.push_back(s);
    return out;
  }

  test::test_host host;
  std::vector<std::string> journal;
};

using names = std::vector<std::string>;

TEST_F(world_step_test, UpdatesEachActiveEntityOnceInDepthOrderAndThePlayerLast) {
  auto level = plain_level();
  level->active_zone = {{0, 0}, {3, 2}};
  // One chunk is 256 pixels. Collection order: layer, row, column, list, sequential id.
  auto child = add(level, "child", {300, 10});  // chunk (1, 0), depth 1
  child->child_depth = 1;
  auto wide = add(level, "wide", {280, 100});  // chunks (0..2, 0), taken once
  wide->bounds = {{-200, -16}, {200, 16}};
  wide->update_chunk_bounds();
  auto first = add(level, "first", {10, 10}, 0, 0);  // plain list, chunk (0, 0)
  auto upper = add(level, "upper", {10, 10}, 1);     // layer 1
  auto below = add(level, "below", {10, 300});       // chunk (0, 1)
  auto outside = add(level, "outside", {900, 10});   // chunk (3, 0): not active
  player_host players;
  auto player = add(level, "player", {1800, 900});   // chunk (7, 3)
  players.player = player;

  update_world(level);
  EXPECT_EQ(updates(), (names{"first", "wide", "below", "upper", "child", "player"}));
  EXPECT_TRUE(wide->active && wide->lit);
  EXPECT_FALSE(outside->active);

  // A player inside the area takes its place in the order.
  journal.clear();
  player->pos = player->prev_pos = vec{20, 20} * 8;
  player->update_chunk_bounds();
  update_world(level);
  EXPECT_EQ(updates(), (names{"first", "wide", "player", "below", "upper", "child"}));

  // A player of another running level is not updated here.
  journal.clear();
  auto elsewhere = test::make_level({16, 16}, 1);
  player->enter_level(elsewhere);
  update_world(level);
  EXPECT_EQ(updates(), (names{"first", "wide", "below", "upper", "child"}));
}

TEST_F(world_step_test, TerminateEndsOnlyTheUpdate) {
  auto level = plain_level();
  level->active_zone = {{0, 0}, {8, 4}};
  auto quitter = add(level, "quitter", {40, 40}, 0, entity_flags::collidable | entity_flags::splash);
  quitter->throws_terminate = true;
  quitter->wet_flag = true;  // no water here: the splash check clears it
  auto next = add(level, "next", {80, 40});
  update_world(level);
  EXPECT_EQ(journal, (names{"quitter", "quitter.link", "next", "next.link", "quitter.moved", "next.moved"}));
  EXPECT_FALSE(quitter->wet_flag);
}

TEST_F(world_step_test, OtherFailuresLeaveTheStep) {
  auto level = plain_level();
  level->active_zone = {{0, 0}, {8, 4}};
  auto broken = add(level, "broken", {40, 40});
  broken->throws_error = true;
  add(level, "next", {80, 40});
  level->zone_phases[qstring("z")] = 4;
  level->sleepers.push_back({gc_new<journal_action>(journal, "woken"), 1});
  EXPECT_THROW(update_world(level), error);
  EXPECT_EQ(journal, names{"broken"});
  EXPECT_EQ(level->zone_phases[qstring("z")], 4);
  ASSERT_EQ(level->sleepers.size(), 1u);
  EXPECT_EQ(level->sleepers[0].ticks, 1);
}

// Water in the cells of rows 10 and below; an entity 32 pixels high standing on its position.
TEST_F(world_step_test, SplashesWhenCrossingTheWaterSurface) {
  auto level = plain_level();
  level->active_zone = {{0, 0}, {8, 4}};
  map_cell water;
  water.tile_flags[0] = map_cell_flags::water;
  for (int y = 10; y < 32; ++y)
    for (int x = 0; x < 8; ++x) level->set_cell({x, y}, 0, water);

  struct row {
    int start_y;     // pixels
    int velocity_y;  // world units per step
    bool wet_before;
    int sounds;
    bool wet_after;
  };
  // Falling in splashes; rising out by at most 16 units per step only changes the flag; faster
  // rising splashes; staying on one side never splashes. The water test looks at the lowest pixel
  // row inside the bounds, one pixel above the position. A splash lies on the tile row of the
  // lower of the two positions: rising from 322 to 319.875 pixels puts it at 320, not 288.
  for (const row r : {row{320, 24, false, 1, true}, row{322, -16, true, 0, false}, row{322, -17, true, 1, false},
                      row{200, 24, false, 0, false}, row{400, 24, true, 0, true}}) {
    test::log_capture log;
    auto e = add(level, "swimmer", {100, r.start_y}, 0, entity_flags::collidable | entity_flags::splash);
    e->bounds = {{-8, -32}, {8, 0}};
    e->wet_flag = r.wet_before;
    e->velocity = {0, r.velocity_y};
    update_world(level);
    const auto effects = splashes(level);
    EXPECT_EQ(log.count(log_level::nfo, "Playing configurable sound splash_sound"), r.sounds) << r.start_y;
    ASSERT_EQ(static_cast<int>(effects.size()), r.sounds) << r.start_y;
    if (r.sounds) {
      EXPECT_EQ(effects[0]->pos, (vec{100, 320} * 8)) << r.start_y;
    }
    EXPECT_EQ(e->wet_flag, r.wet_after) << r.start_y;
    e->remove_from_world();
    for (auto& [chunk, c] : level->layers[0].cells)
      for (auto& list : c.lists)
        for (const auto& x : std::vector<gc_ptr<entity>>(list))
          if (dynamic_cast<splash_effect*>(x.get())) x->remove_from_world();
  }

  // Bounds reaching 4 pixels below the position: the test looks 3 pixels below it. From 313
  // pixels the first step (to 316) stays dry, the second (to 319) enters the water, and the splash
  // row is (319 + 4) rounded down to a tile: 320.
  auto faller = add(level, "faller", {100, 313}, 0, entity_flags::collidable | entity_flags::splash);
  faller->bounds = {{-8, -32}, {8, 4}};
  faller->velocity = {0, 24};
  update_world(level);
  EXPECT_FALSE(faller->wet_flag);
  EXPECT_TRUE(splashes(level).empty());
  update_world(level);
  EXPECT_TRUE(faller->wet_flag);
  const auto made = splashes(level);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->pos, (vec{100, 320} * 8));
  EXPECT_EQ(made[0]->flags, entity_flags::persistent);
  EXPECT_EQ(made[0]->flag_id, -1);
  EXPECT_EQ(made[0]->layer, 0);
}

TEST_F(world_step_test, PhasesAdvanceAndSleepersWake) {
  auto level = plain_level();
  for (const auto& [zone, phase] : {std::pair{"a", 4}, std::pair{"b", 508}, std::pair{"c", 0}, std::pair{"d", 256},
                                    std::pair{"e", 260}}) {
    level->zone_phases[qstring(zone)] = phase;
  }
  auto late = gc_new<journal_action>(journal, "three");
  auto soon = gc_new<journal_action>(journal, "one");
  // The first chain, when it runs, puts another to sleep for one step: it runs in the same pass.
  soon->then_sleep = gc_new<journal_action>(journal, "appended");
  soon->then_ticks = 1;
  level->sleepers = {{late, 3}, {soon, 1}};

  update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("a")], 8);
  EXPECT_EQ(level->zone_phases[qstring("b")], 0);
  EXPECT_EQ(level->zone_phases[qstring("c")], 0);
  EXPECT_EQ(level->zone_phases[qstring("d")], 256);
  EXPECT_EQ(level->zone_phases[qstring("e")], 264);
  EXPECT_EQ(journal, (names{"one", "appended"}));
  ASSERT_EQ(level->sleepers.size(), 1u);
  update_world(level);
  EXPECT_EQ(journal.size(), 2u);
  update_world(level);
  EXPECT_EQ(journal, (names{"one", "appended", "three"}));
  EXPECT_TRUE(level->sleepers.empty());
  EXPECT_EQ(level->zone_phases[qstring("b")], 0);
}

TEST_F(world_step_test, WindIsCachedPerStep) {
  auto level = plain_level();
  zone_info& windy = level->level->zones[qstring("windy")];
  windy.properties[qstring("wind_vector")] = expression::make_constant(value(vec{3, -1}));
  EXPECT_EQ(level->get_zone_wind_vector(qstring("windy")), (vec{3, -1}));
  EXPECT_EQ(level->get_zone_wind_vector(qstring("calm")), (vec{0, 0}));
  windy.properties[qstring("wind_vector")] = expression::make_constant(value(vec{5, 0}));
  EXPECT_EQ(level->get_zone_wind_vector(qstring("windy")), (vec{3, -1}));
  update_world(level);
  EXPECT_EQ(level->get_zone_wind_vector(qstring("windy")), (vec{5, 0}));
  // A value that is no vector fails; the zone keeps (0, 0) until the next step.
  windy.properties[qstring("wind_vector")] = expression::make_constant(value(std::int32_t{2}));
  update_world(level);
  EXPECT_THROW(level->get_zone_wind_vector(qstring("windy")), error);
  EXPECT_EQ(level->get_zone_wind_vector(qstring("windy")), (vec{0, 0}));
}

// ---------------------------------------------------------------------------------------------
// The active area

class active_area_test : public world_step_test {
protected:
  // 32 x 16 cells (4 x 2 chunks), two layers, probe tags at: (2, 2) layer 0 and (5, 5) layer 0 in
  // chunk (0, 0); (12, 3) layer 1 in chunk (1, 0); (17, 5) layer 0 with two tags and (20, 9)
  // layer 1 in chunk column 2.
  gc_ptr<test::test_level> tagged_level() {
    level_test::map_spec m;
    m.tags = {"", "ws_probe:one", "ws_probe:_l:*twin,ws_probe:two"};
    m.cells = {level_test::cell_spec{}, level_test::cell_spec{{}, {}, 1, 0}, level_test::cell_spec{{}, {}, 2, 0}};
    m.width = 32;
    m.height = 16;
    m.layers = 2;
    m.grid.assign(32 * 16 * 2, 0);
    const auto at = [&](int x, int y, int l) -> unsigned& { return m.grid[static_cast<std::size_t>(x + 32 * (y + 16 * l))]; };
    at(2, 2, 0) = 1;
    at(5, 5, 0) = 1;
    at(12, 3, 1) = 1;
    at(17, 5, 0) = 2;
    at(20, 9, 1) = 1;
    auto level = test::make_level_from(m);
    host.level = level;
    return level;
  }
  std::vector<std::string> spawned_cells() const {
    std::vector<std::string> out;
    for (const map_object& m : probe.requests)
      out.push_back(std::to_string(m.position.x / 32) + "," + std::to_string(m.position.y / 32) + "," +
                    std::to_string(m.layer) + ":" + m.parameter.text());
    return out;
  }

  probe_spawner probe{"ws_probe"};
};

TEST_F(active_area_test, MovingOneChunkRightSpawnsTheNewColumnAndDeactivatesLeavers) {
  auto level = tagged_level();
  level->spawn_flags.insert(map_object_key({5, 5}, 0));  // alive elsewhere: not spawned again
  level->update_active_area({{0, 0}, {2, 2}});
  EXPECT_EQ(spawned_cells(), (names{"2,2,0:one", "12,3,1:one"}));
  const map_object first = probe.requests[0];
  EXPECT_EQ(first.position, (vec{2 * 32 + 16, 2 * 32 + 16}));
  EXPECT_EQ(first.flag_id, map_object_key({2, 2}, 0));
  EXPECT_FALSE(first.phase_only);
  const gc_ptr<test::test_entity> leaver = probe.spawned[0];
  const gc_ptr<test::test_entity> stayer = probe.spawned[1];
  EXPECT_TRUE(level->spawn_flags.contains(map_object_key({2, 2}, 0)));
  // Entities of the old area: one straddling chunks 0 and 1, a persistent one, a plain one.
  auto straddler = add(level, "straddler", {250, 40});
  straddler->bounds = {{-16, -16}, {16, 16}};
  straddler->update_chunk_bounds();
  ASSERT_EQ(straddler->chunk_bounds, (box<int, 2>{{0, 0}, {2, 1}}));
  auto keeper = add(level, "keeper", {40, 40}, 0, entity_flags::persistent);
  auto goer = add(level, "goer", {40, 300}, 1);

  probe.requests.clear();
  test::log_capture log;
  level->update_active_area({{1, 0}, {3, 2}});
  EXPECT_EQ(spawned_cells(), (names{"17,5,0:", "17,5,0:two", "20,9,1:one"}));
  EXPECT_EQ(probe.requests[0].name, qstring("twin"));
  EXPECT_FALSE(probe.requests[0].facing);
  EXPECT_EQ(probe.requests[1].flag_id, map_object_key({17, 5}, 0) + 1);
  EXPECT_FALSE(leaver->in_world());
  EXPECT_FALSE(level->spawn_flags.contains(map_object_key({2, 2}, 0)));
  EXPECT_FALSE(goer->in_world());
  EXPECT_EQ(log.count(log_level::nfo, "Deactivating entity"), 2);
  EXPECT_TRUE(stayer->in_world());
  EXPECT_TRUE(straddler->in_world());
  EXPECT_TRUE(keeper->in_world());
  EXPECT_EQ(level->active_zone, (box<int, 2>{{1, 0}, {3, 2}}));

  // The same area again changes nothing; going back respawns the deactivated cell only.
  probe.requests.clear();
  level->update_active_area({{1, 0}, {3, 2}});
  EXPECT_TRUE(probe.requests.empty());
  level->update_active_area({{0, 0}, {2, 2}});
  EXPECT_EQ(spawned_cells(), (names{"2,2,0:one"}));

  // Leaving with the empty area deactivates every non-persistent entity of the area.
  level->update_active_area({});
  EXPECT_FALSE(stayer->in_world());
  EXPECT_FALSE(straddler->in_world());
  EXPECT_TRUE(keeper->in_world());
}

TEST_F(active_area_test, KeysWrapIn32Bits) {
  struct row {
    vec cell;
    int layer;
    std::int64_t key;
  };
  for (const row r : {row{{2, 2}, 0, 262208}, row{{17, 5}, 1, 655908}, row{{-1, 0}, 0, -32},
                      // 16384 rows down the product passes 2^31 and wraps to a negative key.
                      row{{3, 16384}, 1, -2147483548}, row{{0, 32768}, 0, 0}}) {
    EXPECT_EQ(map_object_key(r.cell, r.layer), r.key) << r.cell;
  }

  // A cell far below the map answers cell 0; give cell 0 a tag.
  level_test::map_spec m;
  m.tags = {"", "ws_probe:deep"};
  m.cells = {level_test::cell_spec{{}, {}, 1, 0}};
  m.width = 8;
  m.height = 8;
  m.layers = 2;
  m.grid.assign(8 * 8 * 2, 0);
  auto level = test::make_level_from(m);
  host.level = level;
  level->spawn_cell_objects({3, 16384}, 1, false);
  ASSERT_EQ(probe.requests.size(), 1u);
  EXPECT_EQ(probe.requests[0].flag_id, -2147483548);
  EXPECT_EQ(probe.spawned[0]->flag_id, -2147483548);
  // A negative id never enters spawn_flags (entity::set_active ignores it), so such a map object
  // spawns again whenever its cell comes into the area.
  EXPECT_TRUE(level->spawn_flags.empty());
}

// ---------------------------------------------------------------------------------------------
// Phantasm state

class phantasm_test : public world_step_test {
protected:
  // 32 x 16 cells on two layers; the zone "crypt" is cells x 0..7 on both, "hall" the rest. Tags
  // in the crypt: "_p" at (3, 3), "_a" at (4, 3), plain at (5, 3), all on layer 0.
  gc_ptr<test::test_level> crypt_level() {
    level_test::map_spec m;
    m.tags = {"", "ws_probe:ghost:_p", "ws_probe:lamp:_a", "ws_probe:plain"};
    m.zones = {"", "crypt", "hall"};
    m.cells = {level_test::cell_spec{{}, {}, 0, 2}, level_test::cell_spec{{}, {}, 0, 1},
               level_test::cell_spec{{}, {}, 1, 1}, level_test::cell_spec{{}, {}, 2, 1},
               level_test::cell_spec{{}, {}, 3, 1}};
    m.width = 32;
    m.height = 16;
    m.layers = 2;
    m.grid.clear();
    for (int l = 0; l < 2; ++l)
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) m.grid.push_back(x < 8 ? 1u : 0u);
    m.grid[3 + 32 * 3] = 2;
    m.grid[4 + 32 * 3] = 3;
    m.grid[5 + 32 * 3] = 4;
    auto level = test::make_level_from(m);
    host.level = level;
    return level;
  }
  static value& state(const char* zone) { return get_game_var(qstring(std::string(zone) + "_phantasm_state")); }

  probe_spawner probe{"ws_probe"};
};

TEST_F(phantasm_test, SwitchingOnAndOff) {
  auto level = crypt_level();
  level->update_active_area({{0, 0}, {4, 2}});
  ASSERT_EQ(probe.requests.size(), 2u);  // "_a" and plain; "_p" waits for the phantasm
  EXPECT_EQ(probe.requests[0].parameter, qstring("lamp"));

  // Standing in the crypt; overlapping its box from a hall cell; in the hall.
  auto inside = add(level, "inside", {100, 100});
  auto neighbour = add(level, "neighbour", {8 * 32 + 8, 100});
  neighbour->bounds = {{-24, -16}, {24, 16}};
  neighbour->update_chunk_bounds();
  auto far = add(level, "far", {600, 100});
  auto upper = add(level, "upper", {100, 100}, 1);

  probe.requests.clear();
  level->set_zone_phantasm_state(qstring("crypt"), true);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 4);
  EXPECT_TRUE(state("crypt").to_bool());
  EXPECT_EQ(journal, (names{"inside:set_phantasmal_state=true", "upper:set_phantasmal_state=true"}));
  // Only the phase-dependent objects are spawned again: the ghost comes, the lamp is alive.
  ASSERT_EQ(probe.requests.size(), 1u);
  EXPECT_EQ(probe.requests[0].parameter, qstring("ghost"));
  EXPECT_TRUE(probe.requests[0].phase_only);
  EXPECT_EQ(probe.requests[0].phase, 4);

  // A repeated request returns at once.
  journal.clear();
  probe.requests.clear();
  level->set_zone_phantasm_state(qstring("crypt"), true);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 4);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(probe.requests.empty());

  for (int i = 0; i < 62; ++i) update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 252);
  update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 256);
  update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 256);

  // Off half-way there: 100 mirrors to 412, which reaches 0 after 25 steps; on again at 412 gives
  // 100.
  level->zone_phases[qstring("crypt")] = 100;
  level->set_zone_phantasm_state(qstring("crypt"), false);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 412);
  EXPECT_FALSE(state("crypt").to_bool());
  level->set_zone_phantasm_state(qstring("crypt"), true);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 100);
  level->set_zone_phantasm_state(qstring("crypt"), false);
  for (int i = 0; i < 24; ++i) update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 508);
  update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 0);

  // Off from the full phantasm: 256 -> 260, back at 0 after 63 steps.
  level->zone_phases[qstring("crypt")] = 256;
  state("crypt") = value(true);
  level->set_zone_phantasm_state(qstring("crypt"), false);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 260);
  for (int i = 0; i < 63; ++i) update_world(level);
  EXPECT_EQ(level->zone_phases[qstring("crypt")], 0);
  (void)far;
}

}  // namespace
}  // namespace fenmoor::tallow
