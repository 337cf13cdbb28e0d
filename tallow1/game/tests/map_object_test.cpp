// Map placement: a spawned entity takes its map object's settings and enters the running level;
// modifier words and the phase rule of the spawn step; spawn functions by code; events with two
// arguments.

#include "tallow1/game/entity/map_object.hpp"

#include <string>
#include <vector>

#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/script_host.hpp"
#include "tallow1/game/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;

// Records the events it is handed.
template <class Base>
class recording : public Base {
public:
  using Base::Base;
  bool handle_event(const gc_ptr<event>& e) override {
    // Recorded before the base class handles the event, so the list and the in-world flag show the
    // state at delivery, whatever the base does next.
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
    // Makes this level the running one; a test that needs none sets host.level back to null.
    host.level = level;
  }
  // Named props are stored as variables of the default host, which outlives a single test, so
  // their names would otherwise leak into the next one.
  void TearDown() override { default_script_host().vars.clear(); }

  test::test_host host;
  gc_ptr<test::test_level> level;
};

TEST_F(map_object_test, PlacesAPropWithTheMapObjectsSettings) {
  auto p = gc_new<recording_prop>(vector<int, 2>{2, 0}, 0, -1);  // pixel (2, 0): a spawn offset
  map_object m;
  m.pos = {10, 20};
  m.layer = 2;
  m.id = 77;
  m.facing = false;
  m.name = qstring("gatekeeper");
  m.place(p);

  // One map unit counts as 8 position units and the prop's own offset is added: x = (10 + 2) * 8 =
  // 96, y = (20 + 0) * 8 = 160.
  EXPECT_EQ(p->pos, (vector<int, 2>{96, 160}));
  EXPECT_EQ(p->layer, 2);
  EXPECT_EQ(p->flag_id, 77);
  EXPECT_TRUE(level->spawn_flags.contains(77));
  EXPECT_EQ(p->get_level_state(), level);
  EXPECT_FALSE(p->dir);
  EXPECT_EQ(p->script_id, qstring("gatekeeper"));
  EXPECT_EQ(get_game_var(qstring("gatekeeper")).to_ptr<prop>(), p);
  EXPECT_EQ(p->seen, std::vector<std::string>{"activate"});
  // Fails if the activation event is sent before the prop has entered the world.
  EXPECT_TRUE(p->in_world_when_seen);

  // An offset moves the place; a negative id keeps its sign.
  auto q = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  m.id = -3;
  m.name = qstring();
  m.place(q, {1, -1});
  // The extra offset is in map units too: (10 + 1) * 8 = 88 and (20 - 1) * 8 = 152.
  EXPECT_EQ(q->pos, (vector<int, 2>{88, 152}));
  EXPECT_EQ(q->flag_id, -3);
}

TEST_F(map_object_test, PhantasmalTypeDecidesThePhase) {
  struct row {
    int type, zone_phase, expected;
  };
  // Type 2 takes the distance of the zone phase from 256 (300 gives 44, not -44), type 1 takes the
  // zone phase itself, and type 0 gets 256 whatever the zone says.
  for (const row r : {row{2, 0, 256}, row{2, 256, 0}, row{2, 300, 44}, row{1, 100, 100}, row{1, 0, 0}, row{0, 100, 256}}) {
    auto p = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
    map_object m;
    m.phantasmal_type = r.type;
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
  // The value is the min.y of the lantern box, so place() has to refresh the bounds after it sets
  // the sprite.
  EXPECT_EQ(q->relative_outer_bounds.min.y, -40);
}

TEST_F(map_object_test, PlainEntityGetsOnlyIdWorldEntryAndActivation) {
  auto e = gc_new<recording_entity>(vector<int, 2>{0, 0});
  map_object m;
  m.pos = {4, 4};
  m.layer = 1;
  m.id = 5;
  m.facing = false;
  m.name = qstring("ignored");
  m.place(e);
  EXPECT_EQ(e->flag_id, 5);
  EXPECT_EQ(e->pos, (vector<int, 2>{32, 32}));
  EXPECT_EQ(e->layer, 1);
  EXPECT_TRUE(e->in_world());
  EXPECT_EQ(e->seen, std::vector<std::string>{"activate"});
  // Asks the table directly: get_game_var would create the missing variable with value 0 and hide
  // the difference.
  EXPECT_FALSE(default_script_host().vars.contains(qstring("ignored")));
}

TEST_F(map_object_test, NullEntityAndMissingLevel) {
  map_object m;
  // An empty failure text means nothing was thrown. The repeat without a level shows that a null
  // entity is accepted before the level is needed.
  EXPECT_EQ(test::failure_of([&] { m.place(nullptr); }), "");
  host.level = nullptr;
  EXPECT_EQ(test::failure_of([&] { m.place(nullptr); }), "");
  auto e = test::make_entity({0, 0});
  EXPECT_NE(test::failure_of([&] { m.place(e); }).find("no running level"), std::string::npos);
  // The failed placement must not leave the entity half placed.
  EXPECT_FALSE(e->in_world());
}

TEST_F(map_object_test, ModifierWordsAndPhaseRule) {
  map_object m;
  EXPECT_TRUE(m.apply_modifier("_p"));
  EXPECT_EQ(m.phantasmal_type, 1);
  EXPECT_TRUE(m.apply_modifier("_a"));
  EXPECT_EQ(m.phantasmal_type, 2);
  EXPECT_TRUE(m.apply_modifier("_l"));
  EXPECT_FALSE(m.facing);
  EXPECT_TRUE(m.apply_modifier("*guard"));
  EXPECT_EQ(m.name, qstring("guard"));
  EXPECT_TRUE(m.apply_modifier("!barrel"));
  EXPECT_EQ(m.sprite, qstring("barrel"));
  EXPECT_TRUE(m.apply_modifier("*"));  // an empty name: none
  EXPECT_TRUE(m.name.empty());
  // Words are matched whole: "_pl" is refused although it starts with "_p". A refused word must
  // leave the object as it was, which the type check after the loop confirms.
  for (const char* other : {"", "_x", "p", "_pl"}) EXPECT_FALSE(m.apply_modifier(other)) << other;
  EXPECT_EQ(m.phantasmal_type, 2);

  struct row {
    int type, phase;
    bool present;
  };
  // Type 0 is present at both ends of the phase range, type 1 is missing only at 0 and type 2 only
  // at 256. These are the zone phases at which the placement test above gives a phase of 0.
  for (const row r : {row{0, 0, true}, row{0, 256, true}, row{1, 0, false}, row{1, 256, true}, row{1, 100, true},
                      row{2, 256, false}, row{2, 0, true}, row{2, 100, true}}) {
    m.phantasmal_type = r.type;
    EXPECT_EQ(m.present_at_phase(r.phase), r.present) << r.type << " at " << r.phase;
  }
}

// Builds a test entity for its code and places it.
class test_spawner : public spawn_function {
public:
  using spawn_function::spawn_function;
  void spawn(const map_object& object) override {
    // Kept so that the test can look at the entity after spawn(), which returns nothing.
    last = gc_new<test::test_entity>(vector<int, 2>{0, 0});
    object.place(last);
  }
  gc_ptr<test::test_entity> last;
};

// A spawn function is registered for as long as its object lives, so the lookup gives null before
// the outer scope and again after it.
TEST_F(map_object_test, SpawnFunctionsAreFoundByCode) {
  EXPECT_EQ(find_spawn_function(qstring("tq")), nullptr);
  {
    test_spawner s(qstring("tq"));
    ASSERT_EQ(find_spawn_function(qstring("tq")), &s);
    {
      test::log_capture log;
      // A second object with the same code logs an error and does not take the place of the first.
      test_spawner again(qstring("tq"));
      EXPECT_EQ(log.count(log_level::err, "Spawn code registered twice: tq"), 1);
    }
    EXPECT_EQ(find_spawn_function(qstring("tq")), &s);  // the second one's end leaves the first
    map_object m;
    m.code = qstring("tq");
    m.pos = {1, 2};
    find_spawn_function(m.code)->spawn(m);
    ASSERT_TRUE(s.last);
    EXPECT_EQ(s.last->pos, (vector<int, 2>{8, 16}));
    EXPECT_TRUE(s.last->in_world());
  }
  EXPECT_EQ(find_spawn_function(qstring("tq")), nullptr);
}

TEST_F(map_object_test, EventWithTwoArguments) {
  auto musician = test::make_entity({0, 0});
  auto e = make_event_with_arguments(qstring("play_flute_music_begin"), qstring("musician"), value(musician),
                                     qstring("song"), qstring("lullaby"));
  EXPECT_EQ(e->type, qstring("play_flute_music_begin"));
  // The count is one more than the two name and value pairs passed in.
  EXPECT_EQ(e->arguments.size(), 3u);
  // The entity comes back as the same object, not as a copy.
  EXPECT_EQ(e->get_attribute(qstring("musician")).to_ptr<entity>(), musician);
  EXPECT_EQ(e->get_attribute(qstring("song")), value(qstring("lullaby")));
}

}  // namespace
}  // namespace fenmoor::tallow
