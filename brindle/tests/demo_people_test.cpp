// The demo data's person and lantern, read through the world's sprite source.

#include "brindle/tests/level_harness.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// Fixture that points the sprite lookup at a cache over the demo data directory and a world
// source, both owned by the fixture, so fetch_sprite and the entities built in the test resolve
// against real data.
class demo_people : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    set_sprite_cache(&cache);
    set_sprite_source(&source);
  }
  void TearDown() override {
    // The pointers set in SetUp refer to members that die with the fixture, so both are replaced
    // here before destruction; otherwise later lookups would follow dangling pointers.
    level_harness::TearDown();
    set_sprite_source(&sprites);
    set_sprite_cache(nullptr);
  }
  resource_cache cache{fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo")};
  world_sprite_source source;
};

TEST_F(demo_people, the_person_has_every_animation_its_states_show_and_carries_the_lantern) {
  const sprite_info& person = fetch_sprite(qstring("demo_person"));
  EXPECT_EQ(person.variant_count, 5);
  for (const std::string& a : person_animations()) {
    // These three names are exempt rather than required to be absent; a failure for another name
    // prints it.
    if (a != "happy" && a != "jump0_5" && a != "jump1_5") {
      EXPECT_TRUE(person.has_animation(qstring(a))) << a;
    }
  }

  const gc_ptr<fighter> f = add_person({100, 255}, 0, "demo_person");
  make_player(f);
  f->fighter_type = qstring("sword");
  f->variant = 2;
  EXPECT_EQ(f->current_frame().carry_point, (vector<int, 2>{12, -20}));
  EXPECT_FALSE(f->current_frame().block_polygons.empty());
  EXPECT_EQ(f->frame_extent(), (vector<int, 2>{128, -320}));

  const gc_ptr<props::portable> lantern = gc_new<props::portable>(vector<int, 2>{110, 255}, 0, -1);
  lantern->sprites.front().sprite_id = qstring("demo_lantern");
  lantern->update_bounds();
  lantern->set_state(qstring("idle"));
  lantern->enter_level(level);
  entities.push_back(lantern);
  // Asserted, not expected, because the position checks below mean nothing unless the lantern is
  // held.
  f->variant = 0;
  ASSERT_TRUE(f->pick_up(lantern));
  EXPECT_EQ(lantern->pos, (f->pos + vector<int, 2>{96, -72}));  // 8 x ((12, -20) - (0, -11))
  input(f).input = {1, 0};
  step(20);
  EXPECT_EQ(f->state.text(), "walk");
  EXPECT_EQ(f->pos.y, ground_y);
  // Measured from the fighter's new position, so a lantern left behind at the pickup point would
  // fail once walking changes pos.x.
  EXPECT_EQ(lantern->pos, (f->pos + vector<int, 2>{96, -72}));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
