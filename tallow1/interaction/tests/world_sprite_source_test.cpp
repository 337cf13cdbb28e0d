// The world model's sprite source over real sprites: the conversion to sprite_info, layer masks,
// and loading and drawing the demo sprite through the installed source.

#include <gtest/gtest.h>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow {
namespace {

using testing::demo_data;

// Puts x into each field, so a converted frame reveals which source frame it came from: 11 gives
// bounds from 11, light point {11, 7} and attack vector {11, -1}. With x = 0 the hit zone's points
// coincide, but there are still three of them.
sprite_frame frame_with_x(int x) {
  sprite_frame f;
  f.local_bounds = {{x, 0}, {x + 1, 1}};
  f.light_point = {x, 7};
  f.attack_vector = {x, -1};
  f.hit_zones = {{{0, 0}, {x, 0}, {0, x}}};
  return f;
}

// "walk": 2 frames x 2 directions (frame i of direction d has bounds min x 10 d + i); "idle": one
// frame, one direction (min x 100). Layers "body" (number 3) and "glow" (number 0, glow pass).
sprite two_animations() {
  sprite s;
  s.bounds = {{-8, -16}, {8, 0}};
  sprite_animation walk;
  walk.frame_count = 2;
  // Indexed by frame, then direction; the box's upper corner is exclusive, so this holds 2 x 2
  // frames.
  walk.frames = multi_array<sprite_frame, 2>(box<int, 2>{{0, 0}, {2, 2}});
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < 2; ++i) walk.frames(i, d) = frame_with_x(10 * d + i);
  sprite_animation idle;
  idle.frame_count = 1;
  idle.frames = multi_array<sprite_frame, 2>(box<int, 2>{{0, 0}, {1, 1}});
  // 100 lies outside the values used by "walk" (0, 1, 10 and 11), so a mixed-up frame shows.
  idle.frames(0, 0) = frame_with_x(100);
  s.animations.emplace(qstring("walk"), std::move(walk));
  s.animations.emplace(qstring("idle"), std::move(idle));
  // The order here matters as much as the numbers: the position in this list is the placement that
  // placement_mask() reports. Number 64 is chosen to show that it wraps to 0.
  s.layers = {{qstring("body"), 3, {}, qstring("head"), qstring("hat"), 0}, {qstring("glow"), 64, {}, {}, {}, 2}};
  return s;
}

TEST(world_sprite_source, converts_animations_directions_and_layers) {
  const sprite_info info = make_sprite_info(two_animations());
  EXPECT_EQ(info.bounds, (box<int, 2>{{-8, -16}, {8, 0}}));
  EXPECT_EQ(info.variant_count, 2);
  const sprite_animation_info& walk = info.find_animation(qstring("walk"));
  ASSERT_EQ(walk.frame_count, 2);
  for (int v = 0; v < 2; ++v) {
    for (int i = 0; i < 2; ++i) {
      // All animations share one flat list, reached through a start and two steps. Swapped steps
      // would show: direction 1, frame 0 must give 10, not 1. at() throws on an index outside the
      // list.
      const sprite_frame_info& f = info.frames.at(walk.first_frame + i * walk.frame_step + v * walk.variant_step);
      EXPECT_EQ(f.bounds.min.x, 10 * v + i);
      EXPECT_EQ(f.light_point, (vector<int, 2>{10 * v + i, 7}));
      EXPECT_EQ(f.attack_direction, (vector<int, 2>{10 * v + i, -1}));
      ASSERT_EQ(f.hit_polygons.size(), 1u);
      EXPECT_EQ(f.hit_polygons[0].size(), 3u);
    }
  }
  // A one-direction animation repeats its direction for every variant, as drawing does.
  const sprite_animation_info& idle = info.find_animation(qstring("idle"));
  ASSERT_EQ(idle.frame_count, 1);
  EXPECT_EQ(info.frames.at(idle.first_frame + idle.variant_step).bounds.min.x, 100);
  // Four frames of "walk" plus "idle" stored once for each of the two variants.
  EXPECT_EQ(info.frames.size(), 6u);

  ASSERT_EQ(info.layers.size(), 2u);
  EXPECT_EQ(info.layers[0].number, 3);
  EXPECT_EQ(info.layers[0].slot, qstring("head"));
  EXPECT_EQ(info.layers[0].value, qstring("hat"));
  EXPECT_FALSE(info.layers[0].light);
  EXPECT_EQ(info.layers[1].number, 0);  // 64 & 63
  EXPECT_TRUE(info.layers[1].light);
  // Bit 3 is the number of "body", whose pass is 0; "glow" is in pass 2, so pass 1 stays empty.
  EXPECT_EQ(info.passes[0], std::uint64_t{1} << 3);
  EXPECT_EQ(info.passes[1], 0u);
  EXPECT_FALSE(info.has_animation(qstring("run")));
}

TEST(world_sprite_source, layer_numbers_become_placement_bits) {
  const sprite s = two_animations();
  // The incoming bit is the layer's number and the outgoing bit its position in the sprite's list,
  // so bit 3 becomes bit 0.
  EXPECT_EQ(placement_mask(s, std::uint64_t{1} << 3), 1u);    // body is placement 0
  EXPECT_EQ(placement_mask(s, 1u), 2u);                       // glow (number 0) is placement 1
  EXPECT_EQ(placement_mask(s, 0u), 0u);
  // A full mask passes through unchanged instead of shrinking to the two layers present.
  EXPECT_EQ(placement_mask(s, ~std::uint64_t{0}), ~std::uint64_t{0});
  EXPECT_EQ(placement_mask(s, (1u << 3) | (1u << 5)), 1u);  // number 5 names no layer
}

TEST(world_sprite_source, installed_source_loads_and_draws_the_demo_sprite) {
  resource_cache cache(demo_data());
  // The cache is a local of this test and is handed over by address, so it must be taken back
  // before the test ends.
  set_sprite_cache(&cache);
  install_world_sprite_source();
  ASSERT_NE(get_sprite_source(), nullptr);
  {
    const sprite_info& walker = fetch_sprite(qstring("demo_walker"));
    // A second fetch gives the same object, so the reference above stays usable across fetches.
    EXPECT_EQ(&walker, &fetch_sprite(qstring("demo_walker")));
    EXPECT_EQ(walker.find_animation(qstring("walk")).frame_count, 2);
    EXPECT_EQ(walker.variant_count, 2);
    // A sprite without a file reads as empty.
    EXPECT_TRUE(fetch_sprite(qstring("no_such_sprite")).animations.empty());

    glasswing::bitmap picture(64, 64);
    picture.clear(glasswing::clear_color);
    glasswing::draw_context context(picture);
    glasswing::push_draw_context(context);
    world_sprite_draw request;
    request.sprite = qstring("demo_walker");
    request.animation = qstring("walk");
    // Positions have 256 units to a pixel: {32, 48} becomes {8192, 12288}, a point inside the 64 x
    // 64 picture.
    request.position = vector<int, 2>{32, 48} * 256;
    request.layer_mask = 0;  // nothing
    get_sprite_source()->draw_world_sprite_flipped(request);
    picture.data()->allocate_pixels();
    // Counts pixels whose top byte is no longer the 0xFF that clearing left there.
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) drawn += (picture.data()->pixels(x, y) >> 24) != 0xFF;
    EXPECT_EQ(drawn, 0);
    // The same request with all layers on, so the mask alone accounts for the difference.
    request.layer_mask = ~std::uint64_t{0};
    get_sprite_source()->draw_world_sprite_flipped(request);
    glasswing::pop_draw_context();
    // The count goes on from the 0 checked above, so what it gains comes from the second draw.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) drawn += (picture.data()->pixels(x, y) >> 24) != 0xFF;
    EXPECT_GT(drawn, 0);
  }
  // Both globals are reset while the cache still exists; otherwise later tests could reach it
  // through them after it is destroyed.
  set_sprite_source(nullptr);
  set_sprite_cache(nullptr);
  cache.clear();
}

}  // namespace
}  // namespace fenmoor::tallow
