// The level devices of the demo level's cave, in a new game with the real player: spawned from the
// map as the player comes near, the lever opens the grate, the elevator carries its cabin up to
// the top floor, the platform rides its track; the scene is saved as devices_screen.png.

#include <functional>

#include "brindle/player_character.hpp"
#include "brindle/props/elevator.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/props/platforms.hpp"
#include "brindle/props/switches.hpp"
#include "brindle/props/tile_slot.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// The cave's elevator stands at its east end: the column of its doors, the cabin's first.
constexpr int lift_door_column = 59;

class demo_devices : public demo_game {
protected:
  // The first device of the class (that the test accepts).
  template <class T>
  gc_ptr<T> find_device(const std::function<bool(const T&)>& wanted = nullptr) const {
    const gc_ptr<level_state> running = get_game()->current_level_state;
    for (std::int32_t layer = 0; layer < running->layer_count(); ++layer)
      for (const gc_ptr<entity>& e : running->entities_in_box(layer, {{0, 0}, {64 * 256, 20 * 256}},
                                                              [](const gc_ptr<entity>&) { return true; }))
        if (auto t = dynamic_pointer_cast<T>(e); t && (!wanted || wanted(*t))) return t;
    return nullptr;
  }
  // The cabin's button of a floor.
  gc_ptr<props::elevator_button> find_button(const char* floor) const {
    const gc_ptr<level_state> running = get_game()->current_level_state;
    for (const gc_ptr<entity>& e : running->entities_in_box(1, {{0, 0}, {64 * 256, 20 * 256}},
                                                            [](const gc_ptr<entity>&) { return true; }))
      if (auto b = dynamic_pointer_cast<props::elevator_button>(e); b && b->floor_id.text() == floor) return b;
    return nullptr;
  }
};

TEST_F(demo_devices, the_caves_devices_spawn_and_act_in_a_new_game) {
  glasswing::bitmap screen(1280, 720);
  screen.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(screen));
  struct pop_at_end {
    ~pop_at_end() { glasswing::pop_draw_context(); }
  } pop;
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  // Into the cave, beside the lever.
  teleport(*p, {33 * 256 + 128, 8 * 256 - 8}, true);
  tick(5);
  const auto lever = find_device<props::lever>();
  const auto grate = find_device<props::grate>([](const props::grate& g) { return g.var_name.text() == "cave_gate"; });
  const auto platform = find_device<props::elevator_platform>();
  const auto moving = find_device<props::moving_platform>();
  ASSERT_TRUE(lever && grate && platform && moving);
  EXPECT_TRUE(find_device<props::elevator_door>());
  EXPECT_TRUE(find_device<props::elevator_floor_display>());
  EXPECT_TRUE(find_device<props::elevator_button>());
  EXPECT_TRUE(find_device<props::spear_trap>());
  EXPECT_TRUE(find_device<props::thorn_bush>());
  EXPECT_TRUE(find_device<props::tile_slot>());

  // The lever opens the grate: it slides up two tiles.
  const int grate_y = grate->pos.y;
  EXPECT_TRUE(lever->interact(p));
  tick(70);
  EXPECT_EQ(lever->state.text(), "on");
  EXPECT_EQ(grate->state.text(), "opened");
  EXPECT_EQ(grate->pos.y, grate_y - 512);

  // The cabin goes up to floor 2 and the displays follow.
  tick(1);
  EXPECT_EQ(platform->current_floor, 0);
  const auto top_button = find_button("2");
  ASSERT_TRUE(top_button);
  EXPECT_TRUE(top_button->interact(p));
  tick(21 + 128 + 1);
  EXPECT_EQ(platform->current_floor, 2);

  // The platform rides its track: within two seconds (longer than its wait at an end) it moves.
  const int x = moving->pos.x;
  bool moved = false;
  for (int t = 0; t < 130 && !moved; ++t) {
    tick();
    moved = moving->pos.x != x;
  }
  EXPECT_TRUE(moved) << "still at " << x;

  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "devices_screen.png"));
}

// The elevator ridden with the keys, as a player does: the call button outside brings the cabin,
// Down at the opened door steps in, Up at the cabin's button sends it on (0 to 1 to 2 and down to 0),
// Up at the opened door steps out. Walking either way in the cabin never leaves it.
TEST_F(demo_devices, the_elevator_is_ridden_with_the_keys_and_holds_its_rider) {
  game::run_title_screen(qstring());
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  const auto key = [&](SDL_Scancode k, int ticks) {
    input_sys::testing::press(k);
    tick(ticks);
    input_sys::testing::release(k);
    tick(2);
  };
  const auto walk_to = [&](int x) {
    const SDL_Scancode way = x > p->pos.x ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
    input_sys::testing::press(way);
    for (int t = 0; t < 120 && (way == SDL_SCANCODE_RIGHT ? p->pos.x < x : p->pos.x > x); ++t) tick();
    input_sys::testing::release(way);
    tick(20);
  };
  const int door = lift_door_column * 256;
  teleport(*p, {door - 256 + 128, 8 * 256 - 8}, true);
  tick(5);
  const auto platform = find_device<props::elevator_platform>();
  ASSERT_TRUE(platform);
  key(SDL_SCANCODE_UP, 3);  // the call button
  tick(60);
  walk_to(door + 128);
  key(SDL_SCANCODE_DOWN, 3);
  ASSERT_EQ(p->layer, 1) << "stepped into the cabin";
  const int floor0 = p->pos.y;
  for (const SDL_Scancode way : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
    key(way, 90);
    tick(20);
    EXPECT_EQ(p->pos.y, floor0) << "on the cabin floor";
    EXPECT_GE(p->pos.x, door);
    EXPECT_LT(p->pos.x, door + 2 * 256);
  }
  for (const int floor : {1, 2, 0}) {
    key(SDL_SCANCODE_UP, 3);  // the cabin's button, beside the door
    tick(21 + 2 * 128 + 10);
    EXPECT_EQ(platform->current_floor, floor);
    EXPECT_EQ(p->layer, 1);
    EXPECT_EQ(p->pos.y, floor0 - (floor == 1 ? 512 : floor == 2 ? 1024 : 0)) << "rode along to floor " << floor;
  }
  walk_to(door + 128);
  key(SDL_SCANCODE_UP, 3);
  EXPECT_EQ(p->layer, 0) << "stepped out at floor 0";
  EXPECT_EQ(p->pos.y, floor0);
}

// Up calls the elevator from anywhere in the cell of its call button, beside its door, and pulls
// the lever from the lever's own cell.
TEST_F(demo_devices, up_by_the_call_button_calls_the_elevator_and_by_the_lever_pulls_it) {
  game::run_title_screen(qstring());
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  const int cave = 32 * 256, door = lift_door_column * 256;
  teleport(*p, {door - 256 + 128, 8 * 256 - 8}, true);
  tick(5);
  const auto lever = find_device<props::lever>();
  const auto platform = find_device<props::elevator_platform>();
  ASSERT_TRUE(lever && platform);
  const auto up_at = [&](int x) {
    teleport(*p, {x, 8 * 256 - 8}, true);
    tick(3);
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick(2);
  };
  for (int x = door - 256 + 16; x < door; x += 32) {
    SCOPED_TRACE(x);
    platform->target_floor_id = qstring();
    up_at(x);
    EXPECT_EQ(platform->target_floor_id.text(), "0") << "the call button took <up>";
    EXPECT_EQ(lever->state.text(), "off");
  }
  up_at(cave + 256 + 128);
  EXPECT_EQ(lever->state.text(), "on") << "<up> in the lever's cell pulls it";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
