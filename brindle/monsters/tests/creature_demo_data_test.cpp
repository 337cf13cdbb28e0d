// The demo data's monster frames that the behaviour relies on (every creature sprite's animations
// are checked with the critters' in critters_test.cpp).

#include <gtest/gtest.h>

#include "glasswing/bitmap_file.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

TEST(creature_demo_frames, monsters_stand_on_their_position_with_a_body_a_bite_and_a_mouth) {
  const fs::path data = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  const sprite scorpion = sprite::read((data / "sprites/scorpion.tallow_sprite").read(), qstring("scorpion"),
                                       glasswing::load_bitmap(data / "bitmaps/sprites/scorpion.diffuse"));
  EXPECT_EQ(scorpion.bounds.max.y, 1) << "its feet one pixel below its position";
  const sprite_animation& attack = scorpion.find_animation(qstring("attack"));
  EXPECT_EQ(attack.frame_count, 7) << "the sting ends at seven frames";
  const sprite_frame& sting = attack.frames(0, 0);
  EXPECT_FALSE(sting.attack_zones.empty());
  EXPECT_FALSE(sting.hit_zones.empty());
  EXPECT_GT(sting.missile_point.x, 0) << "spitting forward";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
