/*
 * Checks how names used by scripts reach a fighter: ability names as bits of caps, other names as
 * plain fields or status counts, and what a failed access leaves behind. The first two tests write
 * through set_attribute and compare with get_attribute and the C++ members, so both views must
 * stay in step. The last test works on the members directly and calls step where a value is
 * brought up to date by the running level.
 */
#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/script/expression.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_attributes : public level_harness {};

// An unknown ability name gives 0 rather than an error. caps_run and runny name the same bit, so a
// write through one shows in the other. The person also carries restrict_combat and fidget beyond
// the abilities asked for, which is why they remain once run is cleared.
TEST_F(humanoid_attributes, abilities_by_name) {
  EXPECT_EQ(ability_bit(qstring("regenerate")), 4096u);
  EXPECT_EQ(ability_bit(qstring("get_up")), 1u);
  EXPECT_EQ(ability_bit(qstring("fly")), 0u);

  const gc_ptr<fighter> f = add_person({96, 255}, abilities::run | abilities::jump);
  EXPECT_TRUE(f->get_attribute(qstring("caps_run")).to_bool());
  EXPECT_TRUE(f->get_attribute(qstring("runny")).to_bool());
  EXPECT_FALSE(f->get_attribute(qstring("caps_sleep")).to_bool());
  f->set_attribute(qstring("caps_run"), quillon::value(0));
  EXPECT_EQ(f->caps, abilities::jump | abilities::restrict_combat | abilities::fidget);
  EXPECT_FALSE(f->get_attribute(qstring("runny")).to_bool());
  f->set_attribute(qstring("sleepy"), quillon::value(qstring("yes")));
  EXPECT_TRUE(f->get_attribute(qstring("caps_sleep")).to_bool());
  f->set_attribute(qstring("caps_sleep"), quillon::value(qstring("")));
  EXPECT_FALSE(f->get_attribute(qstring("sleepy")).to_bool());
  // A "caps_" name without an ability goes whole to the character, which does not know it.
  EXPECT_NE(failure_of([&] { f->get_attribute(qstring("caps_fly")); }).find("caps_fly"), std::string::npos);
  EXPECT_NE(failure_of([&] { f->set_attribute(qstring("caps_fly"), quillon::value(1)); }), "");
  EXPECT_EQ(f->caps, abilities::jump | abilities::restrict_combat | abilities::fidget);
}

TEST_F(humanoid_attributes, fields_and_their_type_errors) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->set_attribute(qstring("reaction_time"), quillon::value(5));
  f->set_attribute(qstring("fighter_type"), quillon::value(qstring("spear")));
  f->set_attribute(qstring("damage_bonus"), quillon::value(2));
  EXPECT_EQ(f->get_attribute(qstring("reaction_time")).to_int(), 5);
  EXPECT_EQ(f->get_attribute(qstring("fighter_type")).to_qstring().text(), "spear");
  EXPECT_EQ(f->damage_bonus, 2);
  EXPECT_TRUE(f->get_attribute(qstring("sword_drawn")).to_bool());  // a spear is always in hand
  // The value is converted before the field is written, so after both failures z still has 24 and
  // emotion is still empty.
  EXPECT_EQ(failure_of([&] { f->set_attribute(qstring("z"), quillon::value(qstring("deep"))); }),
            "type error: not an integer");
  EXPECT_EQ(failure_of([&] { f->set_attribute(qstring("emotion"), quillon::value(3)); }), "type error: not a qstring");
  EXPECT_EQ(f->z, 24);
  EXPECT_TRUE(f->emotion.empty());
  EXPECT_FALSE(f->get_attribute(qstring("carried_object")).to_object_ptr());
  EXPECT_EQ(f->get_attribute(qstring("hp")).to_int(), 12);  // the character's

  // The count is stored scaled: 2 becomes 8192, which is 2 * 4096.
  f->set_attribute(qstring("cursed"), quillon::value(2));
  EXPECT_EQ(f->status_effects[qstring("cursed")], 8192);
  EXPECT_TRUE(f->get_attribute(qstring("cursed")).to_bool());
  // An entry of 0 reads as false although its key is still there.
  f->status_effects[qstring("cursed")] = 0;
  EXPECT_FALSE(f->get_attribute(qstring("cursed")).to_bool());
}

TEST_F(humanoid_attributes, infravision_light_and_facing) {
  const gc_ptr<fighter> f = add_player({96, 255});
  EXPECT_FALSE(f->emits_light());
  EXPECT_EQ(f->light_radius(), 0);
  level->get_zone_info(qstring()).properties[qstring("dark")] = expression::make_constant(quillon::value(1));
  f->status_effects[qstring("potion_infravision")] = 201;
  step();
  EXPECT_TRUE(f->infravision_active);
  EXPECT_EQ(f->light_color(), 0x800080u);
  EXPECT_EQ(f->light_radius(), 128);
  // The radius follows the potion's count at once, without a step, up to 128: 201 gave 128, 50
  // gives 50. infravision_active changes in step.
  f->status_effects[qstring("potion_infravision")] = 50;
  EXPECT_EQ(f->light_radius(), 50);
  f->status_effects[qstring("potion_infravision")] = 0;
  step();
  EXPECT_FALSE(f->infravision_active);

  // The lowest bit of variant is the facing, set for left. Turning right makes 3 into 2, turning
  // left makes 0 into 1, and the other bit is kept.
  f->variant = 3;
  f->set_facing(true);
  EXPECT_EQ(f->variant, 2);
  f->variant = 0;
  f->set_facing(false);
  EXPECT_EQ(f->variant, 1);
  EXPECT_FALSE(f->dir);

  // The start height of a jump moves along with the person, so a shift does not count as a rise or
  // a fall.
  const int anchor = f->jump_start_y;
  f->shift_position({0, -40});
  EXPECT_EQ(f->jump_start_y, anchor - 40);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
