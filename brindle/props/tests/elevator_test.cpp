#include "brindle/props/elevator.hpp"
#include "brindle/props/tests/device_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::elevator_button;
using props::elevator_door;
using props::elevator_floor_display;
using props::elevator_platform;

// A three-floor elevator "A" in column 20: the cabin, doors and displays on layer 1, a call button
// outside (layer 0) and one inside (layer 1) per floor. Floor 0 is lowest.
class elevator : public device_harness {
protected:
  void SetUp() override {
    device_harness::SetUp();
    for (int f = 0; f < 3; ++f) {
      const std::string id = std::to_string(f);
      for (const gc_ptr<entity>& e : spawn_words({qstring("pelevatord"), qstring("A"), qstring(id), qstring()},
                                                 {x, floor_y(f)}, 1)) {
        if (auto d = dynamic_pointer_cast<elevator_door>(e)) doors.push_back(d);
        if (auto d = dynamic_pointer_cast<elevator_floor_display>(e)) displays.push_back(d);
      }
      outside.push_back(spawn<elevator_button>("pelevatorbu", "A", id, {x + 24, floor_y(f)}, 0));
      inside.push_back(spawn<elevator_button>("pelevatorb", "A", id, {x + 8, floor_y(f) + 8}, 1));
    }
    platform = spawn<elevator_platform>("pelevatorp", "A", "", {x, floor_y(0) + 64}, 1);
  }
  static int floor_y(int f) { return 224 - 64 * f; }  // pixels

  void press(int floor, bool in_cabin = true) {
    (in_cabin ? inside : outside)[static_cast<std::size_t>(floor)]->interact(nullptr);
  }
  vector<int, 2> velocity_var() const {
    return get_game_var(qstring("elevator__A_velocity")).extract<vector<int, 2>>();
  }
  // Steps until the platform stands level with the floor; the steps taken (-1 when it never does).
  int ride_to(int floor, int limit = 400) {
    for (int i = 1; i <= limit; ++i) {
      world_step(1);
      if (platform->pos.y == doors[static_cast<std::size_t>(floor)]->pos.y + 512) return i;
    }
    return -1;
  }

  int x = 20 * 32 + 16;
  std::vector<gc_ptr<elevator_door>> doors;
  std::vector<gc_ptr<elevator_floor_display>> displays;
  std::vector<gc_ptr<elevator_button>> outside, inside;
  gc_ptr<elevator_platform> platform;
};

TEST_F(elevator, the_props_find_each_other_through_keys_built_from_the_ids) {
  ASSERT_EQ(doors.size(), 3u);
  ASSERT_EQ(displays.size(), 3u);
  ASSERT_TRUE(platform);
  EXPECT_EQ(props::elevator_platform_key(qstring("A")).text(), "elevator__A");
  EXPECT_EQ(props::elevator_door_key(qstring("A"), qstring("2")).text(), "elevator__A_2");
  EXPECT_EQ(props::find_elevator_platform(qstring("A")), platform);
  EXPECT_EQ(props::find_elevator_door(qstring("A"), qstring("1")), doors[1]);
  EXPECT_FALSE(props::find_elevator_platform(qstring("B")));
  EXPECT_EQ(platform->current_floor, 5);
  EXPECT_TRUE(platform->has_flags(entity_flags::obstacle));
  EXPECT_EQ(doors[0]->state.text(), "closed");
  EXPECT_FALSE(doors[0]->has_flags(entity_flags::pushable));
  EXPECT_EQ(outside[0]->variant, 1);
  EXPECT_EQ(inside[0]->variant, 0);
  EXPECT_EQ(displays[2]->pos - doors[2]->pos, (vector<int, 2>{16 * 8, -32 * 8}));
  // The display's own background layer (layer numbers: "0".."8" then "0_bg".."8_bg").
  EXPECT_EQ(displays[2]->sprites.front().layers >> 9 & 0x1FF, 1u << 2);
}

TEST_F(elevator, a_saved_platform_without_its_current_floor_reads_5) {
  const gc_ptr<elevator_platform> p = gc_new<elevator_platform>(1, 2);
  p->elevator_id = qstring("A");
  p->current_floor = 2;
  std::string text = write_stream(p, serializer::text_mode);
  const std::size_t at = text.find(":current_floor ");
  ASSERT_NE(at, std::string::npos);
  text.erase(at, text.find(',', at) + 1 - at);
  const auto back = dynamic_pointer_cast<elevator_platform>(read_stream(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->current_floor, 5);
  EXPECT_EQ(back->elevator_id.text(), "A");
}

TEST_F(elevator, before_any_call_the_platform_drifts_down_after_its_wait) {
  EXPECT_EQ(platform->distance_to_target_floor(), 1);  // no target: the key is the platform's own
  const vector<int, 2> start = platform->pos;
  world_step(20);
  EXPECT_EQ(platform->pos, start);
  EXPECT_EQ(velocity_var(), (vector<int, 2>{0, 8}));
  world_step(1);
  EXPECT_EQ(platform->pos - start, (vector<int, 2>{0, 8}));
}

TEST_F(elevator, a_call_waits_then_travels_rings_and_opens_the_door_for_20_32_20) {
  world_step(1);
  EXPECT_EQ(platform->current_floor, 0);
  press(2);
  EXPECT_EQ(sounds.count("ui_button_simple_click_01"), 1);
  EXPECT_EQ(inside[2]->state.text(), "on");
  const vector<int, 2> start = platform->pos;
  world_step(1);
  EXPECT_EQ(velocity_var(), (vector<int, 2>{0, -8}));  // from the first tick of the wait
  world_step(19);
  EXPECT_EQ(platform->pos, start);
  world_step(1);
  EXPECT_EQ(platform->pos - start, (vector<int, 2>{0, -8}));
  EXPECT_EQ(ride_to(2), 127);  // 1024 units at 8 a tick
  EXPECT_EQ(velocity_var(), (vector<int, 2>{0, -8}));
  world_step(1);
  EXPECT_EQ(velocity_var(), (vector<int, 2>{0, 0}));
  EXPECT_EQ(platform->current_floor, 2);
  // The door: "open" with the bell, "opened" 20 ticks later.
  EXPECT_EQ(doors[2]->state.text(), "open");
  EXPECT_EQ(sounds.count("elevator-bell-ding-01"), 1);
  int opened_after = 0;
  while (doors[2]->state.text() == "open" && opened_after < 50) {
    world_step(1);
    ++opened_after;
  }
  EXPECT_EQ(opened_after, 20);
  // The cabin's button went out on arrival; the call button outside stays lit while the door is not
  // closed.
  EXPECT_EQ(inside[2]->state.text(), "off");
  EXPECT_EQ(outside[2]->state.text(), "off");  // it was never pressed
  outside[2]->interact(nullptr);
  world_step(1);
  EXPECT_EQ(outside[2]->state.text(), "on");
  // Every display shows the digit 2 and no other.
  for (const auto& d : displays) EXPECT_EQ(d->sprites.front().layers & 0x1FF, 1u << 2);
  // Once the platform has stood 256 ticks, nobody wants the door open: it closes (20 ticks).
  int closing_at = 0;
  for (int i = 0; i < 400 && doors[2]->state.text() != "close"; ++i) {
    world_step(1);
    closing_at = platform->frame;
  }
  // The doors (draw depth 0) update before the platform: the door saw frame 256 of the previous
  // tick.
  EXPECT_EQ(closing_at, 257);
  EXPECT_EQ(doors[2]->animation.text(), "open");
  EXPECT_EQ(doors[2]->inv_animation_speed, -4);
  world_step(19);
  EXPECT_EQ(doors[2]->state.text(), "close");
  EXPECT_EQ(outside[2]->state.text(), "on");
  world_step(1);
  EXPECT_EQ(doors[2]->state.text(), "closed");
  world_step(1);
  EXPECT_EQ(outside[2]->state.text(), "off");
}

TEST_F(elevator, a_press_restarts_the_wait_only_when_standing_or_turning_back) {
  world_step(1);
  press(2);
  world_step(30);  // moving up
  const int y = platform->pos.y;
  press(1);  // up as well: no wait
  world_step(1);
  EXPECT_EQ(platform->pos.y, y - 8);
  press(0);  // down now: 20 still ticks, the variable already shows the new sign
  world_step(1);
  EXPECT_EQ(velocity_var(), (vector<int, 2>{0, 8}));
  world_step(19);
  EXPECT_EQ(platform->pos.y, y - 8);
  EXPECT_GT(ride_to(0), 0);
  // Pressing the floor it stands at: the frame restarts and the closed door opens with the bell.
  for (int i = 0; i < 400 && doors[0]->state.text() != "closed"; ++i) world_step(1);
  ASSERT_EQ(doors[0]->state.text(), "closed");
  const int bells = sounds.count("elevator-bell-ding-01");
  press(0);
  EXPECT_EQ(platform->frame, 0);
  world_step(1);
  EXPECT_EQ(doors[0]->state.text(), "open");
  EXPECT_EQ(sounds.count("elevator-bell-ding-01"), bells + 1);
}

TEST_F(elevator, the_player_steps_in_and_out_through_an_opened_door_and_reopens_it_from_outside) {
  const gc_ptr<fighter> hero = add_player({x, floor_y(0) + 31});
  world_step(1);
  press(0);
  world_step(25);
  ASSERT_EQ(doors[0]->state.text(), "opened");
  EXPECT_TRUE(doors[0]->try_use());
  EXPECT_EQ(hero->layer, 1);
  EXPECT_TRUE(doors[0]->interact(hero));
  EXPECT_EQ(hero->layer, 0);
  // Long after arrival the door closes, then opens again for the player standing in front of it.
  for (int i = 0; i < 400 && doors[0]->state.text() != "closed"; ++i) {
    teleport(*hero, {2000, 2000}, false);
    world_step(1);
  }
  ASSERT_EQ(doors[0]->state.text(), "closed");
  EXPECT_FALSE(doors[0]->try_use());
  teleport(*hero, {x * 8, floor_y(0) * 8 + 31 * 8}, false);
  world_step(1);
  EXPECT_EQ(doors[0]->state.text(), "open");
}

TEST_F(elevator, floors_named_otherwise_are_reached_but_never_shown_and_lone_props_do_nothing) {
  spawn_words({qstring("pelevatord"), qstring("A"), qstring("top"), qstring()}, {x, floor_y(3)}, 1);
  world_step(1);
  const auto top = spawn<elevator_button>("pelevatorb", "A", "top", {x, floor_y(3)}, 1);
  top->interact(nullptr);
  for (int i = 0; i < 300 && platform->distance_to_target_floor() != 0; ++i) world_step(1);
  EXPECT_EQ(platform->distance_to_target_floor(), 0);
  // The last digit floor it passed.
  EXPECT_EQ(platform->current_floor, 2);
  // A button of an elevator without a platform clicks and answers false.
  const auto lone = spawn<elevator_button>("pelevatorb", "B", "1", {100, 100}, 1);
  EXPECT_FALSE(lone->interact(nullptr));
  world_step(1);
  EXPECT_EQ(lone->state.text(), "off");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
