#include "brindle/props/platforms.hpp"
#include "brindle/props/tests/device_harness.hpp"
#include "quillon/error.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::falling_platform;
using props::moving_platform;

class platforms : public device_harness {
protected:
  // Tags a cell of layer 1 (open air everywhere).
  void tag_cell(const vector<int, 2>& cell, const std::string& tags) { level->set_cell(cell, 1, make_cell({}, 0, tags)); }
};

TEST_F(platforms, a_moving_platform_follows_its_track_from_tile_centre_to_tile_centre) {
  tag_cell({5, 5}, "re");
  tag_cell({6, 5}, "rs2");
  tag_cell({6, 7}, "rw+,rnl");
  const auto p = spawn<moving_platform>("pmplatform", "", "", {5 * 32 + 16, 5 * 32 + 16}, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->wait_ticks, -1);
  EXPECT_TRUE(p->has_flags(entity_flags::obstacle));
  const vector<int, 2> start = p->pos;
  world_step(1);  // reads the track where it stands, then moves east
  EXPECT_EQ(p->dir, 4);
  EXPECT_EQ(p->pos - start, (vector<int, 2>{8, 0}));
  world_step(31);  // at the next centre: south, waiting 64
  EXPECT_EQ(p->pos - start, (vector<int, 2>{256, 0}));
  EXPECT_EQ(p->dir, 8);
  EXPECT_EQ(p->wait_ticks, 64);
  world_step(63);
  EXPECT_EQ(p->pos - start, (vector<int, 2>{256, 0}));  // stood 63 ticks
  world_step(1);
  EXPECT_EQ(p->pos - start, (vector<int, 2>{256, 8}));  // and moves on the 64th
  world_step(63);
  // Two tags in one cell: the second starts from the first's direction and stops for good.
  EXPECT_EQ(p->pos - start, (vector<int, 2>{256, 512}));
  EXPECT_EQ(p->dir, 0);
  EXPECT_EQ(p->speed, 8);
  EXPECT_EQ(p->wait_ticks, -2);
  world_step(10);
  EXPECT_EQ(p->pos - start, (vector<int, 2>{256, 512}));
  EXPECT_EQ(sounds.count("switch_button_push_on_off_01_quiet"), 4);
}

TEST_F(platforms, a_moving_platform_freezes_outside_the_active_zone) {
  tag_cell({5, 5}, "re");
  const auto p = spawn<moving_platform>("pmplatform", "", "", {5 * 32 + 16, 5 * 32 + 16}, 1);
  game::active_zone = qstring("elsewhere");
  world_step(5);
  EXPECT_EQ(p->frame, 0);
  EXPECT_EQ(p->wait_ticks, -1);
  game::active_zone = qstring();
  world_step(1);
  EXPECT_EQ(p->frame, 1);
  EXPECT_EQ(p->dir, 4);
}

TEST_F(platforms, scripts_set_direction_names_and_integer_speeds) {
  const gc_ptr<quillon::class_object> cls = moving_platform::make_class();
  const auto p = dynamic_pointer_cast<moving_platform>(cls->derive()->instantiate());
  ASSERT_TRUE(p);
  p->init_from_arguments(nullptr, quillon::argument_list());
  EXPECT_EQ(p->wait_ticks, -1);
  EXPECT_EQ(p->speed, 4);
  EXPECT_EQ(p->dir, 0);
  EXPECT_TRUE(p->has_flags(entity_flags::obstacle));
  EXPECT_EQ(p->sprites.front().sprite_id.text(), "platform");
  for (const auto& [name, index] : {std::pair{"sw", 10}, std::pair{"nw", 14}, std::pair{"x", 4}}) {
    p->set_attribute(qstring("dir"), quillon::value(qstring(name)));
    EXPECT_EQ(p->dir, index) << name;
  }
  EXPECT_THROW(p->set_attribute(qstring("dir"), quillon::value(3)), quillon::error);
  EXPECT_THROW(p->set_attribute(qstring("speed"), quillon::value(qstring("fast"))), quillon::error);
  EXPECT_EQ(p->dir, 4);
  EXPECT_EQ(p->speed, 4);
  const auto f = dynamic_pointer_cast<falling_platform>(falling_platform::make_class()->instantiate());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->descended, 0);
}

TEST_F(platforms, a_saved_direction_keeps_its_low_four_bits) {
  const gc_ptr<moving_platform> p = gc_new<moving_platform>(0, 1);
  p->dir = 17;
  const auto back = dynamic_pointer_cast<moving_platform>(read_stream(write_stream(p, serializer::binary_mode)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dir, 1);
}

// A pushable box standing exactly on the platform's top.
gc_ptr<test_entity> rider_on(const gc_ptr<test_level>& level, const prop& platform, bool pushable) {
  const gc_ptr<test_entity> e = make_entity({0, 0}, 0, entity_flags::effect_default | (pushable ? entity_flags::pushable : 0));
  // Its feet one pixel below its position, as a figure's are, so that its collision box ends there.
  e->bounds = {{-4, -8}, {4, 1}};
  e->enter_world(level, {platform.pos.x, platform.bounding_box().min.y - 8}, 0);
  return e;
}

TEST_F(platforms, a_falling_platform_sinks_under_a_pushable_rider_and_comes_back_exactly) {
  const auto p = spawn<falling_platform>("pfplatform", "", "", {160, 160});
  ASSERT_TRUE(p);
  const vector<int, 2> home = p->pos;
  const gc_ptr<test_entity> still = rider_on(level, *p, false);
  world_step(10);
  EXPECT_EQ(p->pos, home);  // a non-pushable rider does nothing
  still->remove_from_world();

  const gc_ptr<test_entity> rider = rider_on(level, *p, true);
  world_step(12);
  EXPECT_EQ(p->velocity.y, 12);
  EXPECT_EQ(p->descended, 12 * 13 / 2);
  EXPECT_EQ(p->pos.y - home.y, p->descended);
  rider->remove_from_world();
  std::vector<int> speeds;
  for (int i = 0; i < 200 && p->descended != 0; ++i) {
    world_step(1);
    speeds.push_back(p->velocity.y);
  }
  EXPECT_EQ(p->descended, 0);
  EXPECT_EQ(p->pos, home);
  // Slowing by one a tick, then rising; the last step is cut to what was left.
  EXPECT_EQ(speeds[0], 11);
  EXPECT_LT(speeds.back(), 0);
  world_step(1);
  EXPECT_EQ(p->velocity, (vector<int, 2>{0, 0}));
  EXPECT_EQ(p->pos, home);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
