/*
 * Drives a hostile_car by hand on a small test road and checks when it starts, how it gathers
 * speed and attacks, and that it survives saving. The fixture builds the level, the sprite and the
 * player once per test; spawn_car then makes the car through a map object, as a map would. The
 * tests move the player, call the car's update directly and read its state, velocity and the
 * level's list of attacks. TearDown takes the entities out of the world before it clears the
 * global player and game state.
 */
#include <gtest/gtest.h>

#include "game_specific/hostile_car.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

using wendlark::hostile_car;

// A road of 64 cells on one layer (ground at cell row 8), the game's player on it, the car's sprite.
class hostile_car_test : public world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    sprite_frame_info body;
    body.bounds = {{-24, -15}, {24, 1}};
    sprite_info car;
    car.bounds = body.bounds;
    car.frames.push_back(body);
    // The animation names match the two states the tests expect, "idle" for a parked car and "go"
    // for a driving one.
    for (const char* a : {"idle", "go"}) car.animations[qstring(a)] = {1, 0, 1, 0};
    sprites.sprites[qstring("car_oblique")] = car;
    level = make_level({64, 12}, 1);
    level->fake_attacks = true;
    for (int x = 0; x < 64; ++x) level->set_cell({x, 8}, 0, make_cell({floor_edge}));
    world.level = level;
    world.playing = true;
    the_game = make_game_state();
    the_game->current_level_state = level;
    game::current_game_state = the_game;
    player = gc_new<test_character>(vector<int, 2>{100, 255}, 0);
    player->enter_level(level);
    // The same figure is entered in the game state and as game::player, so both ways of finding
    // the player agree.
    the_game->player_character = player;
    game::player = player;
  }
  void TearDown() override {
    for (const gc_ptr<entity>& e : {gc_ptr<entity>(player), gc_ptr<entity>(car)})
      if (e && e->in_world()) e->remove_from_world();
    game::player = nullptr;
    game::current_game_state = nullptr;
  }
  // The car of spawn code "xhcar" at the pixel position, facing as told.
  gc_ptr<hostile_car> spawn_car(const vector<int, 2>& pixels, bool right) {
    // An empty parameter faces the car right and "_l" faces it left.
    map_object m({qstring("xhcar"), qstring(right ? "" : "_l"), qstring(), qstring()}, pixels, 0, 7, 0, false);
    m.run_spawn_code();
    // The box spans the whole map, 64 by 12 cells of 256 units. The car found is also kept in the
    // member, so that TearDown can remove it if a test leaves it in the world.
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {64 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<hostile_car>(e)) car = c;
    return car;
  }

  test_host world;
  test_sprites sprites;
  gc_ptr<test_level> level;
  gc_ptr<game_state> the_game;
  gc_ptr<test_character> player;
  gc_ptr<hostile_car> car;
};

TEST_F(hostile_car_test, the_car_starts_when_the_player_is_within_1279_units_across) {
  struct distance_case {
    vector<int, 2> player_offset;  // world units from the car
    bool starts;
  };
  // Only the distance across counts: 1279 units to either side start the car and 1280 do not,
  // while a player straight above or below starts it even from 3000 units away.
  for (const distance_case& c : {distance_case{{1279, 0}, true}, distance_case{{-1279, 0}, true},
                                 distance_case{{1280, 0}, false}, distance_case{{-1280, 0}, false},
                                 distance_case{{0, -3000}, true}, distance_case{{0, 900}, true}}) {
    SCOPED_TRACE(::testing::Message() << c.player_offset.x << ", " << c.player_offset.y);
    const gc_ptr<hostile_car> parked = spawn_car({800, 255}, true);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->state.text(), "idle");
    EXPECT_EQ(parked->sprites.front().sprite_id.text(), "car_oblique");
    player->pos = parked->pos + c.player_offset;
    parked->update();
    EXPECT_EQ(parked->state.text(), c.starts ? "go" : "idle");
    // With the parked car gone, the next case finds only its own car in the level.
    parked->remove_from_world();
  }
}

TEST_F(hostile_car_test, a_started_car_speeds_up_to_64_and_runs_over_what_it_sweeps_for_good) {
  const gc_ptr<hostile_car> c = spawn_car({800, 255}, false);
  player->pos = c->pos;
  // This update only switches the state. The speed is still 0 afterwards, which is why the loop
  // expects 4 after its first step.
  c->update();
  ASSERT_EQ(c->state.text(), "go");
  const int start_x = c->pos.x;
  int travelled = 0;
  for (int t = 1; t <= 20; ++t) {
    c->prev_pos = c->pos;
    c->update();
    // The speed grows by 4 an update and reaches 64 at the 16th: 4 + 8 + ... + 64 = 544 units,
    // then four updates at 64 add 256, so the car travels 800 units in all.
    travelled += std::min(t * 4, 64);
    EXPECT_EQ(c->velocity.x, -std::min(t * 4, 64)) << t;
  }
  EXPECT_EQ(c->pos.x, start_x - travelled) << "facing left, it drives left";
  // One attack for each of the 20 driving updates; the update that started the car made none.
  ASSERT_EQ(level->attacks.size(), 20u);
  EXPECT_EQ(level->attacks.back().name, "physical");
  EXPECT_EQ(level->attacks.back().value, 2);
  player->pos.x = c->pos.x + 100000;
  c->update();
  EXPECT_EQ(c->state.text(), "go") << "it never stops";
}

TEST_F(hostile_car_test, a_saved_car_reads_back_as_saved) {
  // Built directly and not by spawn code, so the sprite, the bounds and the state are set by hand
  // here.
  const gc_ptr<hostile_car> c = gc_new<hostile_car>(vector<int, 2>{800, 255}, 0, 7);
  c->sprites.front().sprite_id = qstring("car_oblique");
  c->update_bounds();
  c->set_state(qstring("go"));
  c->velocity = {40, 0};
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    const std::string stream = write_stream(c, mode);
    EXPECT_NE(stream.find("wendlark::hostile_car"), std::string::npos);
    const auto back = dynamic_pointer_cast<hostile_car>(read_stream(stream));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state.text(), "go");
    EXPECT_EQ(back->velocity, c->velocity);
    // Writing the loaded car again must give the same stream, which also covers saved fields that
    // the checks above don't name.
    EXPECT_EQ(write_stream(back, mode), stream);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
