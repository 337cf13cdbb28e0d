#include "brindle/props/switches.hpp"
#include "brindle/props/tests/device_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::eye_switch;
using props::lever;
using props::phantasm_switch;

class switches : public device_harness {
protected:
  quillon::value& var(const char* name) { return get_game_var(qstring(name)); }
  // A still light of the radius at a distance from a point, straight to the right.
  gc_ptr<prop> light_at(const vector<int, 2>& from, int distance, int radius, std::uint32_t color = 0xFFFFFF) {
    const gc_ptr<prop> l = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
    l->light_radius_ = radius;
    l->light_color_ = color;
    l->enter_world(level, from + vector<int, 2>{distance, 0}, 0);
    return l;
  }
};

TEST_F(switches, a_lever_toggles_its_variable_and_shows_its_truth) {
  const auto l = spawn<lever>("plever", "gate", "", {160, 160});
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pos, (vector<int, 2>{160 * 8, 144 * 8}));
  EXPECT_TRUE(l->interaction_priority());
  EXPECT_EQ(l->state.text(), "off");
  // A missing variable counts as false: the first use sets true.
  EXPECT_TRUE(l->interact(nullptr));
  EXPECT_TRUE(var("gate").to_bool());
  EXPECT_EQ(l->state.text(), "off");  // shown on the next update
  world_step(1);
  EXPECT_EQ(l->state.text(), "on");
  var("gate") = quillon::value(5);
  world_step(1);
  EXPECT_EQ(l->state.text(), "on");
  l->interact(nullptr);
  EXPECT_TRUE(var("gate").is_bool());
  EXPECT_FALSE(var("gate").to_bool());
  l->interact(nullptr);
  EXPECT_TRUE(var("gate").to_bool());
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"switch_button_push_on_off_01", "switch_button_push_on_off_02",
                                                     "switch_button_push_on_off_01"}));
}

TEST_F(switches, an_eye_closes_in_the_light_and_opens_in_the_dark_writing_its_variable_on_arrival) {
  const auto eye = spawn<eye_switch>("peye_switch", "eye", "", {320, 160});
  ASSERT_TRUE(eye);
  EXPECT_EQ(eye->state.text(), "open");
  world_step(11);
  EXPECT_FALSE(default_script_host().vars.contains(qstring("eye")));  // first written 12 ticks in
  world_step(1);
  EXPECT_EQ(eye->state.text(), "opened");
  EXPECT_EQ(var("eye").to_int(), 0);
  // A light exactly at its radius, one without colour, and one outside the search box do nothing.
  const auto edge = light_at(eye->pos, 600, 600);
  const auto dark = light_at(eye->pos, 10, 4000, 0);
  const auto far = light_at(eye->pos, 1030, 100000);
  world_step(5);
  EXPECT_EQ(eye->state.text(), "opened");
  edge->light_radius_ = 601;
  world_step(1);
  EXPECT_EQ(eye->state.text(), "close");
  EXPECT_EQ(eye->animation.text(), "open");
  EXPECT_EQ(eye->inv_animation_speed, -4);
  edge->remove_from_world();  // a flash: the eye still closes fully and writes 1
  world_step(11);
  EXPECT_EQ(eye->state.text(), "close");
  world_step(1);
  EXPECT_EQ(eye->state.text(), "closed");
  EXPECT_EQ(var("eye").to_int(), 1);
  world_step(1);
  EXPECT_EQ(eye->state.text(), "open");
  EXPECT_EQ(var("eye").to_int(), 1);
  world_step(12);
  EXPECT_EQ(var("eye").to_int(), 0);
  // The writes come with every call of those names, also when the state stays.
  var("eye") = quillon::value(7);
  eye->set_state(qstring("opened"));
  EXPECT_EQ(var("eye").to_int(), 0);
}

TEST_F(switches, the_phantasm_switch_shows_and_toggles_its_zones_phase) {
  const auto s = spawn<phantasm_switch>("ppswitch", "", "", {480, 160});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pos, (vector<int, 2>{480 * 8, 144 * 8}));
  for (const auto& [phase, shown] : {std::pair{127, "off"}, std::pair{128, "on"}, std::pair{383, "on"},
                                    std::pair{384, "off"}, std::pair{0, "off"}}) {
    level->zone_phases[qstring()] = phase;
    s->update();
    EXPECT_EQ(s->state.text(), shown) << phase;
    EXPECT_EQ(s->frame, 0);  // the prop's own update does not run
  }
  EXPECT_TRUE(s->interact(nullptr));
  EXPECT_TRUE(var("_phantasm_state").to_bool());
  world_step(40);
  EXPECT_EQ(s->state.text(), "on");
  // Mid-transition, the phase at that moment decides.
  EXPECT_GT(level->zone_phases[qstring()], 128);
  s->interact(nullptr);
  EXPECT_FALSE(var("_phantasm_state").to_bool());
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
