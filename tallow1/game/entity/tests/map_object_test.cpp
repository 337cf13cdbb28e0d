// Spawn requests: modifier words and the phase rule; running a request through its spawn function
// or its script text; run-time spawns; placement, where a spawned entity takes the request's
// settings and enters the running level; events with two arguments.

#include "tallow1/game/entity/map_object.hpp"

#include <array>
#include <string>
#include <vector>

#include "tallow1/game/entity/event.hpp"
#include "quillon/global_context.hpp"
#include "quillon/project_environment.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;

// Records the events it is handed.
template <class Base>
class recording : public Base {
public:
  using Base::Base;
  bool handle_event(const gc_ptr<event>& e) override {
    seen.push_back(e->type.text());
    in_world_when_seen = this->in_world();
    return Base::handle_event(e);
  }
  std::vector<std::string> seen;
  bool in_world_when_seen = false;
};
using recording_prop = recording<prop>;
using recording_entity = recording<test::test_entity>;

class map_object_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({64, 32}, 3);
    host.level = level;
  }
  void TearDown() override { default_script_host().vars.clear(); }

  test::test_host host;
  gc_ptr<test::test_level> level;
};

TEST_F(map_object_test, PlacesAPropWithTheMapObjectsSettings) {
  auto p = gc_new<recording_prop>(vector<int, 2>{2, 0}, 0, -1);  // pixel (2, 0): a spawn offset
  map_object m;
  m.position = {10, 20};
  m.layer = 2;
  m.flag_id = 77;
  m.facing = false;
  m.name = qstring("gatekeeper");
  m.place(p);

  EXPECT_EQ(p->pos, (vector<int, 2>{96, 160}));
  EXPECT_EQ(p->layer, 2);
  EXPECT_EQ(p->flag_id, 77);
  EXPECT_TRUE(level->spawn_flags.contains(77));
  EXPECT_EQ(p->get_level_state(), level);
  EXPECT_FALSE(p->dir);
  EXPECT_EQ(p->script_id, qstring("gatekeeper"));
  EXPECT_EQ(get_game_var(qstring("gatekeeper")).to_ptr<prop>(), p);
  EXPECT_EQ(p->seen, std::vector<std::string>{"activate"});
  EXPECT_TRUE(p->in_world_when_seen);

  // An offset moves the place; a negative id keeps its sign.
  auto q = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  m.flag_id = -3;
  m.name = qstring();
  m.place(q, {1, -1});
  EXPECT_EQ(q->pos, (vector<int, 2>{88, 152}));
  EXPECT_EQ(q->flag_id, -3);
}

TEST_F(map_object_test, PhantasmalTypeDecidesThePhase) {
  struct row {
    int type, zone_phase, expected;
  };
  for (const row r : {row{2, 0, 256}, row{2, 256, 0}, row{2, 300, 44}, row{1, 100, 100}, row{1, 0, 0}, row{0, 100, 256}}) {
    auto p = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
    map_object m;
    m.phase_mode = r.type;
    m.phase = r.zone_phase;
    m.place(p);
    EXPECT_EQ(p->phase, r.expected) << r.type << " at " << r.zone_phase;
    EXPECT_EQ(p->phantasmal_type, r.type);
  }
}

TEST_F(map_object_test, ScriptIdAndSprite) {
  // A script id given by the spawn function stays when the map object has no name, and the prop
  // is still stored under it.
  auto p = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  p->script_id = qstring("well");
  map_object m;
  m.place(p);
  EXPECT_EQ(p->script_id, qstring("well"));
  EXPECT_EQ(get_game_var(qstring("well")).to_ptr<prop>(), p);

  // A sprite name goes to the first sprite entry, and the bounds follow it.
  test::test_sprites sprites;
  sprite_info lantern;
  lantern.bounds = box<int, 2>{{-4, -40}, {4, 0}};
  sprites.sprites[qstring("lantern")] = lantern;
  auto q = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  m.sprite = qstring("lantern");
  m.place(q);
  EXPECT_EQ(q->sprites.front().sprite_id, qstring("lantern"));
  EXPECT_EQ(q->relative_outer_bounds.min.y, -40);
}

TEST_F(map_object_test, PlainEntityGetsOnlyIdWorldEntryAndActivation) {
  auto e = gc_new<recording_entity>(vector<int, 2>{0, 0});
  map_object m;
  m.position = {4, 4};
  m.layer = 1;
  m.flag_id = 5;
  m.facing = false;
  m.name = qstring("ignored");
  m.place(e);
  EXPECT_EQ(e->flag_id, 5);
  EXPECT_EQ(e->pos, (vector<int, 2>{32, 32}));
  EXPECT_EQ(e->layer, 1);
  EXPECT_TRUE(e->in_world());
  EXPECT_EQ(e->seen, std::vector<std::string>{"activate"});
  EXPECT_FALSE(default_script_host().vars.contains(qstring("ignored")));
}

TEST_F(map_object_test, NullEntityAndMissingLevel) {
  map_object m;
  EXPECT_EQ(test::failure_of([&] { m.place(nullptr); }), "");
  host.level = nullptr;
  EXPECT_EQ(test::failure_of([&] { m.place(nullptr); }), "");
  auto e = test::make_entity({0, 0});
  EXPECT_NE(test::failure_of([&] { m.place(e); }).find("no running level"), std::string::npos);
  EXPECT_FALSE(e->in_world());
}

TEST_F(map_object_test, ModifierWordsAndPhaseRule) {
  // Construction reads words 1 to 3 as modifiers (a later one of a kind wins) and empties them;
  // other words stay for the spawn function; word 0 is never a modifier.
  struct words_row {
    std::array<const char*, 4> words;
    std::array<const char*, 4> left;
    int mode;
    bool facing;
    const char* name;
    const char* sprite;
  };
  for (const words_row& r : {
           words_row{{"mboar", "_p", "*tusk", "!boar2"}, {"mboar", "", "", ""}, 1, true, "tusk", "boar2"},
           words_row{{"ptorch", "lit", "_l", "_a"}, {"ptorch", "lit", "", ""}, 2, false, "", ""},
           words_row{{"_p", "_a", "x", "_p"}, {"_p", "", "x", ""}, 1, true, "", ""},
           words_row{{"n", "*", "_pl", "p"}, {"n", "", "_pl", "p"}, 0, true, "", ""},
       }) {
    const map_object m({qstring(r.words[0]), qstring(r.words[1]), qstring(r.words[2]), qstring(r.words[3])}, {5, 6}, 1,
                       8, 100, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.word(i).text(), r.left[static_cast<std::size_t>(i)]) << r.words[0] << " " << i;
    EXPECT_EQ(m.phase_mode, r.mode) << r.words[0];
    EXPECT_EQ(m.facing, r.facing) << r.words[0];
    EXPECT_EQ(m.name.text(), r.name) << r.words[0];
    EXPECT_EQ(m.sprite.text(), r.sprite) << r.words[0];
    EXPECT_EQ(m.flag_id, 8);
    EXPECT_EQ(m.position, (vector<int, 2>{5, 6}));
  }

  // Presence by phase mode, phase and phase_only.
  struct row {
    int mode, phase;
    bool phase_only, present;
  };
  for (const row r : {row{0, 0, false, true}, row{0, 256, false, true}, row{0, 128, true, false},
                      row{1, 0, false, false}, row{1, 256, false, true}, row{1, 128, true, true},
                      row{2, 256, false, false}, row{2, 0, true, true}, row{2, 128, false, true}}) {
    map_object m;
    m.phase_mode = r.mode;
    m.phase_only = r.phase_only;
    EXPECT_EQ(m.present_at_phase(r.phase), r.present) << r.mode << " at " << r.phase << " only " << r.phase_only;
  }
}

// Builds a test entity for its code and places it.
class test_spawner : public spawn_function {
public:
  using spawn_function::spawn_function;
  void spawn(const map_object& object) override {
    last = gc_new<test::test_entity>(vector<int, 2>{0, 0});
    object.place(last);
  }
  gc_ptr<test::test_entity> last;
};

TEST_F(map_object_test, SpawnFunctionsAreFoundByCodeAndRunByRequests) {
  EXPECT_EQ(find_spawn_function(qstring("tq")), nullptr);
  {
    test_spawner s(qstring("tq"));
    ASSERT_EQ(find_spawn_function(qstring("tq")), &s);
    {
      test_spawner later(qstring("tq"));  // a later registration replaces the earlier one
      EXPECT_EQ(find_spawn_function(qstring("tq")), &later);
    }
    EXPECT_EQ(find_spawn_function(qstring("tq")), nullptr);
    test_spawner again(qstring("tq"));

    // A request runs the function of its code with the words the modifiers left.
    const map_object m({qstring("tq"), qstring("_p"), qstring("arg"), qstring()}, {1, 2}, 1, 12, 4, false);
    m.run_spawn_code();
    ASSERT_TRUE(again.last);
    EXPECT_EQ(again.last->pos, (vector<int, 2>{8, 16}));
    EXPECT_EQ(again.last->layer, 1);
    EXPECT_EQ(again.last->flag_id, 12);
    EXPECT_TRUE(level->spawn_flags.contains(12));
    // Not present at its phase: nothing runs.
    again.last = nullptr;
    map_object absent = m;
    absent.phase = 0;
    absent.run_spawn_code();
    EXPECT_FALSE(again.last);
    // An unregistered code does nothing and says nothing.
    test::log_capture log;
    map_object unknown = m;
    unknown.code = qstring("no_such_code");
    unknown.run_spawn_code();
    EXPECT_TRUE(log.snapshot().empty());
  }
  EXPECT_EQ(find_spawn_function(qstring("tq")), nullptr);
}

// Spawn code written as script text, evaluated in the game's scripting environment.
TEST_F(map_object_test, ScriptSpawnCode) {
  const gc_ptr<quillon::project_environment> env = quillon::project_environment::make();
  basic_script_host scripts;
  scripts.globals = quillon::global_context::make(env);
  set_script_host(&scripts);
  struct detach {
    ~detach() { set_script_host(nullptr); }
  } detach_at_end;

  gc_ptr<quillon::class_object> cls = prop::make_class();
  cls->set_attribute(qstring("spawn_offset"), value(vector<int, 2>{2, -1}));
  auto lamp = gc_new<prop>(cls);
  env->define(qstring("lamp"), value(lamp), false);

  const auto request = [](const char* text) {
    return map_object({qstring("@spawn"), qstring(text), qstring("*lantern"), qstring()}, {64, 600}, 1, 33, 0, false);
  };
  request("lamp").run_spawn_code();
  EXPECT_TRUE(lamp->in_world());
  EXPECT_EQ(lamp->pos, (vector<int, 2>{(64 + 2) * 8, (600 - 1) * 8}));
  EXPECT_EQ(lamp->flag_id, 33);
  EXPECT_EQ(lamp->script_id, qstring("lantern"));

  // Anything but an entity spawns nothing.
  test::log_capture log;
  request("1 + 2").run_spawn_code();
  EXPECT_TRUE(log.snapshot().empty());

  // A script error is logged with the text and the place (pixels / 256, floored) and swallowed.
  request("no_such_name").run_spawn_code();
  EXPECT_EQ(log.count(log_level::err, "Exception while evaluating spawn code:\nno_such_name"), 1);
  EXPECT_EQ(log.count(log_level::err, "  (at (0, 2))"), 1);
  EXPECT_GE(log.snapshot().size(), 3u);

  // A class without a usable spawn_offset fails, and that failure reaches the caller.
  cls->set_attribute(qstring("spawn_offset"), value(std::int32_t{3}));
  lamp->remove_from_world();
  EXPECT_NE(test::failure_of([&] { request("lamp").run_spawn_code(); }), "");
}

// Run-time spawns take the phase of the zone at their cell from the current running level.
TEST_F(map_object_test, SpawnAtTakesTheZonesPhase) {
  level->add_zone(qstring("crypt"), {{2, 2}, {4, 4}}, 0, 3);
  level->zone_phases[qstring("crypt")] = 256;
  test_spawner s(qstring("tq_at"));
  const auto spawn = [&](vector<int, 2> pixels, const char* modifier) {
    s.last = nullptr;
    spawn_at(*level, pixels, 2, {qstring("tq_at"), qstring(modifier), qstring(), qstring()});
    return s.last;
  };
  // In the crypt (phase 256) an "_a" object stays away, a "_p" object comes.
  EXPECT_FALSE(spawn({64, 127}, "_a"));
  const gc_ptr<test::test_entity> e = spawn({95, 64}, "_p");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->flag_id, -1);
  EXPECT_EQ(e->layer, 2);
  EXPECT_EQ(e->pos, (vector<int, 2>{95 * 8, 64 * 8}));
  // Outside it (no entry yet: one is made with phase 0) the other way round.
  EXPECT_FALSE(spawn({63, 64}, "_p"));
  EXPECT_TRUE(spawn({63, 64}, "_a"));
  EXPECT_EQ(level->zone_phases.count(qstring()), 1u);
}

TEST_F(map_object_test, EventWithTwoArguments) {
  auto musician = test::make_entity({0, 0});
  auto e = make_event_with_arguments(qstring("play_flute_music_begin"), qstring("musician"), value(musician),
                                     qstring("song"), qstring("lullaby"));
  EXPECT_EQ(e->type, qstring("play_flute_music_begin"));
  EXPECT_EQ(e->arguments.size(), 3u);
  EXPECT_EQ(e->get_attribute(qstring("musician")).to_ptr<entity>(), musician);
  EXPECT_EQ(e->get_attribute(qstring("song")), value(qstring("lullaby")));
}

}  // namespace
}  // namespace fenmoor::tallow
