// Prop animation, drawing, bounds and sprite layers.

#include "tallow1/game/entity/prop.hpp"

#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_level;

// Checks how a prop turns its state, frame counter and sprite entries into an animation frame,
// bounds and draw requests. The fixture supplies a sprite "hero", whose frames differ in size so
// that a wrong choice shows, and a "hat" to attach as a second entry. Tests set the prop's fields
// directly and then ask it, which works for frames and animations because they are worked out on
// demand. The outer bounds are stored instead, so update_bounds() has to follow a change of
// sprite, light or angle.
class prop_animation_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    sprite_info s;
    s.bounds = {{0, -8}, {10, 0}};
    s.variant_count = 3;
    // "walk": 3 frames of 3 variants, frames 0..8 laid out frame-major.
    s.animations[qstring("walk")] = {3, 0, 3, 1};
    s.animations[qstring("stand")] = {2, 9, 1, 0};
    s.animations[qstring("stand_H")] = {1, 11, 1, 0};
    s.animations[qstring("stand_W_H")] = {1, 12, 1, 0};
    s.animations[qstring("stand_speak")] = {1, 13, 1, 0};
    // Indices 0 to 8 belong to "walk", 9 and 10 to "stand", and 11 to 13 to its three variants
    // with one frame each.
    s.frames.resize(14);
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
      const int k = static_cast<int>(i);
      s.frames[i].bounds = {{-k, -10}, {k + 1, 2}};
    }
    // Uneven on purpose of the mirror test: -4..6 turns into -6..4.
    s.frames[9].bounds = {{-4, -10}, {6, 2}};
    s.layers = {{qstring("body"), 0, qstring(), qstring(), false}, {qstring("glow"), 5, qstring(), qstring(), true}};
    // A pass is a mask of layer bits: bit 0 is the body in pass 0 and bit 5, 0x20, the glow in
    // pass 1. The hat's 0x80 is its bit 7.
    s.passes[0] = 0x1;
    s.passes[1] = 0x20;
    sprites.sprites[qstring("hero")] = s;

    sprite_info hat;
    hat.layers = {{qstring("feather"), 7, qstring(), qstring(), false}};
    hat.passes[1] = 0x80;
    hat.animations[qstring("stand")] = {1, 0, 1, 0};
    hat.frames.resize(1);
    sprites.sprites[qstring("hat")] = hat;
  }

  gc_ptr<prop> make_hero() {
    auto p = gc_new<prop>(vector<int, 2>{100, 100}, 0, -1);
    p->sprites[0].sprite_id = qstring("hero");
    // The sprite is set after construction, so the bounds have to be computed again here.
    p->update_bounds();
    return p;
  }

  test::test_sprites sprites;
};

TEST_F(prop_animation_test, FrameIndexFollowsTheSpeed) {
  auto p = make_hero();
  const auto indices = [&](boost::rational<std::int32_t> speed, int frames) {
    p->inv_animation_speed = speed;
    std::vector<int> out;
    for (p->frame = 0; p->frame < frames; ++p->frame) out.push_back(p->animation_frame_index());
    return out;
  };
  EXPECT_EQ(indices({4, 1}, 9), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
  // The index is the frame divided by the speed, rounded down. With 5/2, frame 3 gives 1.2 and so
  // 1, and frame 5 gives exactly 2.
  EXPECT_EQ(indices({5, 2}, 11), (std::vector<int>{0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 4}));
  // A speed of zero is not divided by; the index then equals the frame.
  EXPECT_EQ(indices({0, 1}, 3), (std::vector<int>{0, 1, 2}));
}

TEST_F(prop_animation_test, AnimationFinishedMarksEachNewCycle) {
  auto p = make_hero();
  p->set_state(qstring("walk"));
  std::vector<int> finished_at;
  for (int tick = 0; tick < 30; ++tick) {
    const int before = p->frame;
    p->update();
    if (p->animation_finished) finished_at.push_back(before);
  }
  // Three frames of 4 ticks make a cycle of 12. The update from 11 to 12 raises the mark, then the
  // one from 23 to 24; the start at 0 does not count.
  EXPECT_EQ(finished_at, (std::vector<int>{11, 23}));
}

TEST_F(prop_animation_test, ModifiersStackOnlyAsFarAsTheSpriteHasThem) {
  auto p = make_hero();
  p->set_state(qstring("stand"));
  p->animation_modifiers = {qstring("W"), qstring("H"), qstring(), qstring()};
  // There is no "stand_W", so W is dropped and H is tried on plain "stand". That "stand_W_H"
  // exists does not help while the step before it is missing.
  EXPECT_EQ(p->effective_animation(), qstring("stand_H"));
  sprites.sprites[qstring("hero")].animations[qstring("stand_W")] = {1, 12, 1, 0};
  EXPECT_EQ(p->effective_animation(), qstring("stand_W_H"));
  p->animation = qstring("walk");
  EXPECT_EQ(p->effective_animation(), qstring("walk"));
}

TEST_F(prop_animation_test, SetStateRestartsOnlyForANewState) {
  auto p = make_hero();
  p->set_state(qstring("walk"));
  p->frame = 7;
  // Animation and state are made to differ: the repeated call compares the state, so it leaves
  // both this name and the frame alone.
  p->animation = qstring("other");
  p->set_state(qstring("walk"));
  EXPECT_EQ(p->frame, 7);
  EXPECT_EQ(p->animation, qstring("other"));
  p->set_state(qstring("stand"));
  EXPECT_EQ(p->frame, 0);
  EXPECT_EQ(p->animation, qstring("stand"));
}

TEST_F(prop_animation_test, CurrentFrameWrapsFrameAndVariant) {
  auto p = make_hero();
  p->set_state(qstring("walk"));
  p->variant = -1;  // the last of 3 variants
  p->frame = 4 * 4;  // frame index 4: frame 1 of the cycle
  // 16 / 4 = 4, which wraps to 1 of 3 frames; variant -1 wraps to 2. The index is 1 * 3 + 0 + 2 *
  // 1 = 5. Addresses are compared, so the very frame of the sprite must come back.
  EXPECT_EQ(&p->current_frame(), &sprites.sprites[qstring("hero")].frames[1 * 3 + 0 + 2 * 1]);

  test::log_capture log;
  p->set_state(qstring("jump"));
  EXPECT_EQ(&p->current_frame(), &sprite_frame_info::empty());
  EXPECT_EQ(log.count(log_level::wrn, "Animation not found: jump"), 1);
  // A missing animation counts as one frame, not zero.
  EXPECT_EQ(p->animation_frame_count(), 1);
  // Asked again on every frame, it stays one warning per missing animation.
  for (int i = 0; i < 100; ++i) p->current_frame();
  EXPECT_EQ(log.count(log_level::wrn, "Animation not found: jump"), 1);
  p->set_state(qstring("fly"));
  for (int i = 0; i < 100; ++i) p->current_frame();
  EXPECT_EQ(log.count(log_level::wrn, "Animation not found: fly"), 1);

  // Without a sprite: the empty frame, unit bounds, nothing drawn.
  auto bare = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  EXPECT_EQ(&bare->current_frame(), &sprite_frame_info::empty());
  EXPECT_EQ(bare->local_bounds(bare->pos), (box<int, 2>{{0, 0}, {1, 1}}));
  bare->draw({0, 0});
  EXPECT_TRUE(sprites.draws.empty());
}

TEST_F(prop_animation_test, LocalBoundsMirrorWhenFacingLeft) {
  auto p = make_hero();
  p->set_state(qstring("stand"));
  EXPECT_EQ(p->local_bounds(p->pos), (box<int, 2>{{-4, -10}, {6, 2}}));
  p->set_facing(false);
  EXPECT_EQ(p->local_bounds(p->pos), (box<int, 2>{{-6, -10}, {4, 2}}));
  // In units around the centre at 800: the mirrored box -6..4 by -10..2, times 8.
  EXPECT_EQ(p->bounding_box(), (box<int, 2>{{800 - 48, 800 - 80}, {800 + 32, 800 + 16}}));
}

TEST_F(prop_animation_test, OuterBoundsCoverBothFacingsTheAngleAndTheLight) {
  auto p = make_hero();
  // The sprite's x 0..10 and its mirror image -10..0 together.
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-10, -8}, {10, 0}}));
  p->light_radius_ = 20;
  p->update_bounds();
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-20, -20}, {20, 20}}));
  // The light is put out first, as its square would cover the effect of the turn.
  p->light_radius_ = 0;
  p->set_angle(256);  // a quarter turn: (x, y) -> (-y, x)
  p->update_bounds();
  // Turning -10..10 by -8..0 gives 0..8 by -10..10; the far edges come out one larger, at 9 and
  // 11.
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{0, -10}, {9, 11}}));
}

// A class that answers its own light radius (a glowing creature, a ghost light) leaves the field
// at 0: its bounds still reach as far as its light, or the light is cut at the chunk regions.
class own_light_prop : public prop {
public:
  using prop::prop;
  std::int32_t light_radius() const override { return radius; }
  std::int32_t radius = 0;
};

TEST_F(prop_animation_test, OuterBoundsFollowTheRadiusTheClassAnswers) {
  auto p = gc_new<own_light_prop>(vector<int, 2>{100, 100}, 0, -1);
  p->sprites[0].sprite_id = qstring("hero");
  p->radius = 64;
  p->update_bounds();
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-64, -64}, {64, 64}}));
  p->radius = 0;
  // The bounds are computed afresh and not merely widened, so they shrink back once the light is
  // gone.
  p->update_bounds();
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-10, -8}, {10, 0}}));
}

TEST_F(prop_animation_test, PhaseRunsOutAndRemovesTheProp) {
  auto level = make_level();
  auto p = make_hero();
  p->set_state(qstring("stand"));
  p->flag_id = 5;
  p->enter_level(level);
  p->phase = 4;
  // The phase rises by 4 a tick: 4 + 63 * 4 = 256.
  for (int i = 0; i < 63; ++i) p->update();
  EXPECT_EQ(p->phase, 256);
  p->phase = 260;
  // 260 + 62 * 4 = 508. The next step would reach 512, where the prop is removed.
  for (int i = 0; i < 62; ++i) p->update();
  EXPECT_EQ(p->phase, 508);
  EXPECT_TRUE(p->in_world());
  // The removing update ends by an exception, so code that updates props has to expect it. The
  // phase is already back at 0 when it arrives.
  EXPECT_THROW(p->update(), terminate_update_exception);
  EXPECT_EQ(p->phase, 0);
  EXPECT_FALSE(p->in_world());
  EXPECT_FALSE(level->spawn_flags.contains(5));
}

TEST_F(prop_animation_test, DrawingFadesWhitensAndRunsThePasses) {
  auto level = make_level();
  auto p = make_hero();
  p->sprites.push_back(sprite_entry{});
  p->sprites[1].sprite_id = qstring("hat");
  p->sprites[1].attachment_offset = {3, 4};
  p->set_state(qstring("stand"));
  p->enter_level(level);

  // Above 256 the white grows by 2 for each step of phase: (300 - 256) * 2 = 88, with the opacity
  // still full.
  p->phase = 300;
  p->draw({10, 20});
  ASSERT_EQ(sprites.draws.size(), 3u);  // pass 0: hero body; pass 1: hero glow, hat feather
  EXPECT_EQ(sprites.draws[0].opacity, 255);
  EXPECT_EQ(sprites.draws[0].layer_mask, 0x1u);
  EXPECT_EQ(sprites.draws[1].layer_mask, 0x20u);
  EXPECT_EQ(sprites.draws[2].sprite, qstring("hat"));
  // The entry's offset is added to the drawing position as it is: {10 + 3, 20 + 4}.
  EXPECT_EQ(sprites.draws[2].position, (vector<int, 2>{13, 24}));
  // white 88: coefficients 255 * 168 / 256, offsets 88 * 255 / 256
  EXPECT_EQ(sprites.draws[0].matrix.at(0, 0), 255 * 168 / 256);
  EXPECT_EQ(sprites.draws[0].matrix.at(1, 3), 88 * 255 / 256);

  sprites.draws.clear();
  p->phase = 450;
  p->alpha = 200;
  p->set_facing(false);
  p->tile_style = 2;
  p->draw({0, 0});
  ASSERT_FALSE(sprites.draws.empty());
  // (512 - 450) * 2 = 124 is the fade, scaled by the prop's own alpha of 200 to 97. The white is
  // complete by then, so the matrix keeps no source colour.
  EXPECT_EQ(sprites.draws[0].opacity, 124 * 200 / 255);
  EXPECT_EQ(sprites.draws[0].matrix.at(0, 0), 0);
  EXPECT_EQ(sprites.draws[0].matrix.at(2, 3), 255);
  EXPECT_EQ(sprites.draws[0].orientation, 3);

  // A speaking prop draws the speaking variant where the sprite has one.
  sprites.draws.clear();
  // Neither white nor fade applies at 256, hence the identity matrix below.
  p->phase = 256;
  test::add_bubble(level, p, bubble_style::speech);
  p->draw({0, 0});
  ASSERT_EQ(sprites.draws.size(), 3u);
  EXPECT_EQ(sprites.draws[0].animation, qstring("stand_speak"));
  EXPECT_TRUE(sprites.draws[0].matrix.is_identity());

  // The light drawing uses the light layers, tinted by the light colour.
  sprites.draws.clear();
  p->light_color_ = 0xFF8000;
  p->draw_light({0, 0});
  ASSERT_EQ(sprites.draws.size(), 1u);
  EXPECT_EQ(sprites.draws[0].orientation, 33);
  // The colour is split into its bytes: 0xFF, 0x80 and 0x00 are 255, 128 and 0.
  EXPECT_EQ(sprites.draws[0].matrix, glasswing::color_matrix::diagonal(255, 128, 0));
}

TEST_F(prop_animation_test, LinkedEntriesTakeTheirParentsOffset) {
  auto p = make_hero();
  p->sprites.resize(4);
  p->sprites[0].attachment_offset = {5, 5};
  p->sprites[0].parent = -1;
  p->sprites[1].parent = 0;
  p->sprites[2].parent = 3;  // a later entry: its offset from before this call
  p->sprites[3].parent = 1;
  p->sprites[3].attachment_offset = {9, 9};
  // Entries are handled in order. Entry 0 has no parent and is reset to zero, and entry 1 takes
  // that zero. Entry 2 copies {9, 9} from entry 3 before entry 3 takes its own zero from entry 1.
  p->link_layer_frames();
  EXPECT_EQ(p->sprites[0].attachment_offset, (vector<int, 2>{0, 0}));
  EXPECT_EQ(p->sprites[1].attachment_offset, (vector<int, 2>{0, 0}));
  EXPECT_EQ(p->sprites[2].attachment_offset, (vector<int, 2>{9, 9}));
  EXPECT_EQ(p->sprites[3].attachment_offset, (vector<int, 2>{0, 0}));
}

TEST_F(prop_animation_test, SpriteLayersSwitchByName) {
  auto p = make_hero();
  p->sprites.push_back(sprite_entry{});
  p->sprites[1].sprite_id = qstring("hat");
  test::log_capture log;
  p->disable_sprite_layer(qstring("feather"));
  // The hero has no such layer, so its mask keeps all bits; only the hat loses bit 7.
  EXPECT_EQ(p->sprites[0].layers, ~std::uint64_t{0});
  EXPECT_EQ(p->sprites[1].layers, ~(std::uint64_t{1} << 7));
  p->enable_sprite_layer(qstring("feather"), true);
  EXPECT_EQ(p->sprites[1].layers, ~std::uint64_t{0});
  // One entry with the layer is enough: the hero's lack of it gives no warning.
  EXPECT_TRUE(log.snapshot().empty());

  // A missing layer is reported once per process: a name of its own for each run of this test.
  static int runs = 0;
  const std::string missing = "cape" + std::to_string(++runs);
  p->enable_sprite_layer(qstring(missing), true);
  p->enable_sprite_layer(qstring(missing), false);
  // Enabling and disabling share one report, which names the first entry's sprite.
  EXPECT_EQ(log.count(log_level::wrn, "Sprite layer not found: hero:" + missing), 1);
}

TEST_F(prop_animation_test, MissingSpriteIsTheSourcesFailure) {
  auto p = make_hero();
  p->sprites[0].sprite_id = qstring("ghost");
  // Setting the id alone does not fetch the sprite. The lookup happens in update_bounds(), which
  // lets the exception through.
  EXPECT_THROW(p->update_bounds(), file_not_found);
}

}  // namespace
}  // namespace fenmoor::tallow
