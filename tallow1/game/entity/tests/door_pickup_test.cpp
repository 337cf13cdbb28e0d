// Doors, pickups with their indicators, and touch props.

#include <string>
#include <vector>

#include "tallow1/game/entity/door.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;
using test::make_cell;

// Fixture: three layers floored along row 8, sprites of 32 by 32 pixels with one idle frame, and
// the player on layer 1. Its position (1408, 1920) is pixel (176, 240), so things spawned at pixel
// (5 * 32 + 16, 7 * 32 + 16) on that layer touch it.
class engine_kinds : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    test::register_test_items();
    // This tick is shared between tests and would otherwise carry over from an earlier one.
    last_pickup_chime_tick() = 0;
    level = test::make_level({32, 12}, 3);
    for (int layer = 0; layer < 3; ++layer)
      for (int x = 0; x < 32; ++x) level->set_cell({x, 8}, layer, make_cell({test::floor_edge}));
    host.level = level;
    for (const char* name : {"gem", "lamp_switch", "door_wood"}) {
      sprite_info& info = sprites.sprites[qstring(name)];
      info.bounds = {{-16, -16}, {16, 16}};
      info.animations[qstring("idle")] = sprite_animation_info{1, 0, 1, 0};
      info.frames.resize(1);
      info.frames[0].bounds = info.bounds;
    }
    player = gc_new<test::test_character>(vector<int, 2>{0, 0});
    player->enter_world(level, {5 * 256 + 128, 7 * 256 + 128}, 1);
    game.player = player;
  }
  // Spawns through the registered spawn function of the code.
  gc_ptr<entity> spawn(const std::string& code, const std::string& parameter, const vector<int, 2>& pixels,
                       std::int32_t layer) {
    const std::array<qstring, 4> words{qstring(code), qstring(parameter), qstring(), qstring()};
    const map_object m(words, pixels, layer, -1, 0, false);
    spawn_function* f = find_spawn_function(qstring(code));
    EXPECT_NE(f, nullptr) << code;
    f->spawn(m);
    // The new entity is looked up within one unit of its spawn point. The player is left out
    // because it can stand on the very same spot.
    const gc_ptr<entity> found = level->first_entity_in_box(layer, box<int, 2>{pixels * 8 - vector<int, 2>{1, 1}, pixels * 8 + vector<int, 2>{1, 1}},
                                                            [&](const gc_ptr<entity>& e) { return e != player; });
    return found;
  }
  test::test_sprites sprites;
  gc_ptr<test::test_level> level;
  test::test_host host;
  test::game_host game;
  gc_ptr<test::test_character> player;
};

TEST(door_parameters, key_and_sprite_assignments) {
  // An assignment is found even after other text, as in "junk s=gate". A line break inside a value
  // is dropped, and a name without "=" sets nothing.
  const struct {
    std::string text;
    std::string key;
    std::string sprite;
  } cases[] = {
      {"k=key_red&s=door_wood", "key_red", "door_wood"},
      {"s=door_wood", "", "door_wood"},
      {"", "", ""},
      {"k=ke\ny_red", "key_red", ""},
      {"xk=a&k=b", "b", ""},  // a later assignment replaces an earlier one
      {"junk s=gate", "", "gate"},
      {"k", "", ""},
  };
  for (const auto& c : cases) {
    const door_parameters p = parse_door_parameters(c.text);
    EXPECT_EQ(p.key.text(), c.key) << c.text;
    EXPECT_EQ(p.sprite.text(), c.sprite) << c.text;
  }
}

TEST_F(engine_kinds, doors_lead_in_and_out_with_keys) {
  const auto d = dynamic_pointer_cast<door>(spawn("dd", "k=key_red&s=door_wood", {5 * 32 + 16, 7 * 32 + 16}, 1));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->key, qstring("key_red"));
  EXPECT_FALSE(d->no_sprite);
  EXPECT_EQ(d->flags, entity_flags::effect_default);
  // The sprite reaches 128 units each way, but the lower edge lies one cell deeper: 128 + 256 =
  // 384.
  EXPECT_EQ(d->world_bounds(), (box<int, 2>{d->pos + vector<int, 2>{-128, -128}, d->pos + vector<int, 2>{128, 384}}));

  // In: through the player's use, from the layer in front; the key is not asked for.
  player->set_layer(0);
  game.combat = true;
  // Combat blocks the door. Once the flag is cleared, the same call takes the player from layer 0
  // to the door's layer 1.
  EXPECT_FALSE(d->try_use());
  game.combat = false;
  EXPECT_TRUE(d->try_use());
  EXPECT_EQ(player->layer, 1);
  EXPECT_EQ(d->world_bounds(), (box<int, 2>{{d->pos.x - 128, d->pos.y - 128}, {d->pos.x + 128, d->pos.y + 384}}));
  // With both positions equal, the passage does not count as movement.
  EXPECT_EQ(player->prev_pos, player->pos);

  // Out: locked without the key, answered as handled.
  EXPECT_TRUE(d->interact(player));
  // True only says that the door dealt with the request; without the key the player stays where it
  // is.
  EXPECT_EQ(player->layer, 1);
  player->gain_item(qstring("key_red"), 1);
  EXPECT_TRUE(d->interact(player));
  EXPECT_EQ(player->layer, 0);
  // The key is not used up. Its use is noted in a game variable named "used_key_" plus the key's
  // name, hence the doubled "key".
  EXPECT_EQ(player->item_count(qstring("key_red")), 1);
  EXPECT_TRUE(get_game_var(qstring("used_key_key_red")).to_bool());

  const auto front = dynamic_pointer_cast<door>(spawn("dd", "", {9 * 32, 7 * 32}, 0));
  ASSERT_TRUE(front);
  EXPECT_TRUE(front->no_sprite);
  EXPECT_FALSE(front->interact(player));  // layer 0 has nothing in front
}

TEST_F(engine_kinds, hidden_doors_count_down_and_draw_when_visible) {
  const auto d = dynamic_pointer_cast<door>(spawn("dd", "s=door_wood", {9 * 32, 7 * 32}, 1));
  d->hide_ticks = 2;
  d->draw({0, 0});
  EXPECT_TRUE(sprites.draws.empty());
  d->update();
  d->update();
  d->update();
  // The three updates give 1, 0 and 0: the count stops at zero instead of going negative.
  EXPECT_EQ(d->hide_ticks, 0);
  d->draw({0, 0});
  ASSERT_EQ(sprites.draws.size(), 1u);
  // The sprite set up for this test only has "idle"; the door asks for "closed" itself and the
  // test sprites record the request.
  EXPECT_EQ(sprites.draws[0].animation, qstring("closed"));
}

TEST_F(engine_kinds, pickups_bounce_and_stop_sliding) {
  // Landing reverses the speed and about halves it: 10 comes back as -5 and 4 as -2. The slide of
  // 7 survives the hard landing but is dropped at the soft one, while a pickup still rising at -1
  // keeps it.
  const struct {
    int vy;       // before the gravity step
    int vy_after;
    int vx_after;
  } cases[] = {{10, -5, 7}, {4, -2, 0}, {-1, 0, 7}};
  for (const auto& c : cases) {
    // Starts with its lower bound on the floor, 8 * 32 - 16 + 16 = 256, and on layer 2, out of the
    // player's reach.
    const auto p = make_pickup({20 * 32 + 16, 8 * 32 - 16}, 2, -1, qstring("gem"));
    p->enter_level(level);
    p->velocity = {7, c.vy};
    p->update();
    EXPECT_EQ(p->velocity.y, c.vy_after) << c.vy;
    EXPECT_EQ(p->velocity.x, c.vx_after) << c.vy;
    p->remove_from_world();
  }
}

TEST_F(engine_kinds, two_pickups_in_one_tick_chime_once_and_give_two_items) {
  const auto a = dynamic_pointer_cast<pickup>(spawn("ppickup", "gem", {5 * 32 + 16, 7 * 32 + 16}, 1));
  const auto b = make_pickup({5 * 32 + 20, 7 * 32 + 16}, 1, -1, qstring("gem"));
  b->enter_level(level);
  ASSERT_TRUE(a);
  test::log_capture log;
  game.frame = 77;
  test::tick({a, b});
  EXPECT_FALSE(a->in_world());
  EXPECT_FALSE(b->in_world());
  EXPECT_EQ(player->item_count(qstring("gem")), 2);
  EXPECT_EQ(last_pickup_chime_tick(), 77);
  // The message reports the comparison, not the sound. The first pickup sees 0 != 77 and stores
  // 77; the second sees 77 != 77 and stays silent, but still gives its item and its own indicator.
  EXPECT_EQ(log.count(log_level::dbg, "Playing chime if 0 != 77"), 1);
  EXPECT_EQ(log.count(log_level::dbg, "Playing chime if 77 != 77"), 1);
  const auto indicators = level->entities_in_box(1, box<int, 2>{{0, 0}, {32 * 256, 12 * 256}},
                                                 [](const gc_ptr<entity>& e) { return dynamic_cast<pickup_indicator*>(e.get()); });
  EXPECT_EQ(indicators.size(), 2u);
}

TEST_F(engine_kinds, indicators_rise_from_above_the_pickup_and_fade) {
  const auto p = make_pickup({0, 0}, 1, -1, qstring("gem"));
  p->enter_world(level, {100, 800}, 1);
  player->pos = p->pos;
  // pos was written directly, so the chunk bounds have to be brought up to date by hand before the
  // pickup looks for the player.
  player->update_chunk_bounds();
  p->update();
  const auto found = level->entities_in_box(1, box<int, 2>{{-2000, -2000}, {2000, 2000}},
                                            [](const gc_ptr<entity>& e) { return dynamic_cast<pickup_indicator*>(e.get()); });
  ASSERT_EQ(found.size(), 1u);
  const auto indicator = dynamic_pointer_cast<pickup_indicator>(found[0]);
  // 100 / 8 is 12 in whole pixels, which gives 96 again, and 800 / 8 is 100, from which 64 pixels
  // are taken: 36 * 8 = 288.
  EXPECT_EQ(indicator->pos, (vector<int, 2>{96, 288}));  // pixel (12, 36)
  EXPECT_EQ(indicator->tile_style, 16);
  EXPECT_EQ(indicator->flags & (entity_flags::splash | entity_flags::collidable | entity_flags::ignores_obstacles),
            entity_flags::ignores_obstacles);
  int ticks = 0;
  // The limit of 300 turns an indicator that stays forever into a failed check instead of an
  // endless loop.
  while (indicator->in_world() && ticks < 300) {
    indicator->update();
    ++ticks;
  }
  EXPECT_EQ(ticks, 255);
}

TEST_F(engine_kinds, touch_props_hear_every_tick_of_contact) {
  const auto t = dynamic_pointer_cast<touch_prop>(spawn("ptouch", "lamp_switch", {5 * 32 + 16, 7 * 32 + 16}, 1));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->script_id, qstring("lamp_switch"));
  EXPECT_EQ(t->state, qstring("idle"));
  // A second, shorter code is registered as well.
  ASSERT_TRUE(find_spawn_function(qstring("pt")));
  test::log_capture log;
  test::tick({t});
  test::tick({t});
  // Contact is reported on both ticks, not just when it begins. Moving the player to another layer
  // ends it although the position stays the same.
  EXPECT_EQ(log.count(log_level::nfo, "received event touch"), 2);
  player->set_layer(2);
  test::tick({t});
  EXPECT_EQ(log.count(log_level::nfo, "received event touch"), 2);
}

TEST_F(engine_kinds, pickup_animation_and_the_touch_prop_script_class) {
  // The animation is chosen when the pickup is made: "pickup" if the sprite has it, otherwise
  // "idle".
  EXPECT_EQ(make_pickup({0, 0}, 1, -1, qstring("gem"))->animation, qstring("idle"));
  sprites.sprites[qstring("gem")].animations[qstring("pickup")] = sprite_animation_info{1, 0, 1, 0};
  EXPECT_EQ(make_pickup({0, 0}, 1, -1, qstring("gem"))->animation, qstring("pickup"));

  script_class_record* record = script_class_list();
  while (record && record->name != qstring("touch_prop")) record = record->next;
  ASSERT_TRUE(record);
  const auto cls = record->define().to_ptr<quillon::class_object>();
  ASSERT_TRUE(cls);
  EXPECT_TRUE(cls->has_member(qstring("sprite_id")));
  EXPECT_TRUE(dynamic_pointer_cast<touch_prop>(cls->instantiate()));
  // A class derived in script still creates the C++ touch_prop underneath.
  EXPECT_TRUE(dynamic_pointer_cast<touch_prop>(cls->derive()->instantiate()));
}

}  // namespace
}  // namespace fenmoor::tallow
