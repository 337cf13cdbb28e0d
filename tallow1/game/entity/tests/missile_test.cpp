// Missiles: kinds, aiming, flight with gravity or floating, and their endings.

#include "tallow1/game/entity/missile.hpp"

#include <gmock/gmock.h>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using vec = vector<int, 2>;
using words = std::vector<std::string>;

using test::left_wall;

// The game's tick counter for the missiles.
class tick_host : public camera_host {
public:
  // Registers itself as the camera host for as long as it lives; the destructor clears the global
  // pointer so that the next test does not reach a destroyed host.
  tick_host() { set_camera_host(this); }
  ~tick_host() override { set_camera_host(nullptr); }
  std::int32_t frame_counter() const override { return frame; }
  // Moves only when a test moves it: tick() adds one before each update, and the drawing test sets
  // it by hand.
  std::int32_t frame = 0;
};

// Tests define a kind, launch a missile of it into the fixture's level and step it with tick().
// The level, sprites and tick counter are set up anew for each test, but kinds are registered by
// name outside the fixture, so tests define the kinds they rely on themselves.
class missile_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({32, 16}, 1);
    // Attacks are recorded in level->attacks and answered with level->attack_answer, so a test
    // chooses between hit and miss without placing a target.
    level->fake_attacks = true;
    host.level = level;
    sprite_info arrow;
    arrow.bounds = {{-6, -2}, {4, 2}};
    arrow.variant_count = 2;
    arrow.animations[qstring("idle")] = {1, 0, 1, 1};
    arrow.frames.resize(2);
    // The two frames differ in their bounds, which lets a test tell from local_bounds() which
    // variant was used.
    arrow.frames[0].bounds = {{-6, -2}, {4, 2}};
    arrow.frames[1].bounds = {{-3, -3}, {3, 1}};
    sprites.sprites[qstring("mt_arrow")] = arrow;
  }

  // Starts the definition afresh, then applies the properties in order. try_emplace adds an empty
  // sprite only when the name has none, so the arrow sprite from SetUp survives a definition of
  // mt_arrow.
  missile_def& kind(const char* name, std::initializer_list<std::pair<const char*, words>> props) {
    missile_def& d = define_missile(qstring(name));
    for (const auto& [p, v] : props) set_missile_property(d, qstring(p), v);
    sprites.sprites.try_emplace(qstring(name), sprite_info{});
    return d;
  }
  // The position is in pixels and becomes world units, 8 to a pixel; the velocity is already in
  // world units per tick. A damage of 0 takes the damage of the kind.
  gc_ptr<missile> launch(const char* name, const vec& pixels, const vec& velocity, std::int32_t damage = 0) {
    auto m = make_missile(qstring(name), pixels, 0, velocity, qstring("enemy"), damage);
    m->enter_level(level);
    return m;
  }
  void tick(missile& m) {
    ++ticks.frame;
    m.prev_pos = m.pos;  // as the world update step does before the updates
    m.update();
  }
  // Gives every cell of the 32 x 16 level the same content, so a missile meets it wherever it
  // flies.
  void fill(const map_cell& c) {
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 16; ++y) level->set_cell({x, y}, 0, c);
  }

  test::test_host host;
  test::test_sprites sprites;
  tick_host ticks;
  gc_ptr<test::test_level> level;
};

TEST_F(missile_test, DefinitionsAreFilledPropertyByProperty) {
  missile_def& d = kind("mt_bolt", {{"damage", {"7", "fire"}},
                                    {"impact_sound", {"fizzle"}},
                                    {"light", {"16711680", "24"}},
                                    {"gravity", {}},
                                    {"float", {}},
                                    {"underwater", {}},
                                    {"diagonal", {}},
                                    {"rotate_sprite", {}}});
  EXPECT_EQ(d.name, qstring("mt_bolt"));
  EXPECT_EQ(d.damage, 7);
  EXPECT_EQ(d.damage_kind, qstring("fire"));
  EXPECT_EQ(d.impact_sound, qstring("fizzle"));
  EXPECT_EQ(d.light_color, 0xFF0000u);
  EXPECT_EQ(d.light_radius, 24);
  // The five properties without values each set one bit, and together they fill the low five bits.
  EXPECT_EQ(d.flags, 0x1F);

  EXPECT_EQ(test::failure_of([&] { set_missile_property(d, qstring("speed"), {"3"}); }),
            "Unrecognized missile property: speed");
  // Wrong word counts, words that are not numbers, and a value given to a plain flag are all
  // refused. The checks after the loop show that the damage of 7 and the radius of 24 survive,
  // even where only one of the two words is bad.
  for (const auto& [p, v] : std::vector<std::pair<const char*, words>>{
           {"damage", {"x", "fire"}}, {"damage", {"3"}}, {"light", {"1"}}, {"light", {"1", "2z"}}, {"gravity", {"1"}}}) {
    EXPECT_EQ(test::failure_of([&] { set_missile_property(d, qstring(p), v); }),
              std::string("Bad value for missile property: ") + p);
  }
  EXPECT_EQ(d.damage, 7);
  EXPECT_EQ(d.light_radius, 24);

  // A later block replaces the earlier one; an unknown kind has the defaults.
  EXPECT_EQ(&kind("mt_bolt", {{"diagonal", {}}}), &d);
  EXPECT_EQ(d.flags, missile_flags::diagonal);
  EXPECT_TRUE(d.impact_sound.empty());
  const missile_def& unknown = lookup_missile_def(qstring("mt_unknown"));
  EXPECT_EQ(unknown.flags, 0);
  EXPECT_EQ(unknown.damage, 0);
}

TEST_F(missile_test, ScriptBlocksDefineKinds) {
  const token_list tokens = tokenize(
      "mt_fire { damage = 5 burn; impact_sound = 'crackle'; light = 16744448 40; gravity; rotate_sprite; }",
      qstring("missiles.txt"));
  token_scanner s(tokens);
  missile_def& d = read_missile_block(s);
  EXPECT_EQ(&d, find_missile_def(qstring("mt_fire")));
  EXPECT_EQ(d.damage, 5);
  EXPECT_EQ(d.damage_kind, qstring("burn"));
  EXPECT_EQ(d.impact_sound, qstring("crackle"));
  EXPECT_EQ(d.light_color, 16744448u);
  EXPECT_EQ(d.light_radius, 40);
  EXPECT_EQ(d.flags, missile_flags::gravity | missile_flags::rotate_sprite);
  // The reader also consumes the closing brace, so the scanner stands after the block and another
  // one could follow.
  EXPECT_TRUE(s.at_end());

  // Each text breaks one rule: an unknown property with a value, a missing second word, a value on
  // a flag, a number where a sound name belongs, and a block that is not closed.
  for (const char* bad : {"mt_bad { speed = 1; }", "mt_bad { damage = 5; }", "mt_bad { light = 1; }",
                          "mt_bad { gravity = 1; }", "mt_bad { impact_sound = 3; }", "mt_bad { float"}) {
    const token_list t = tokenize(bad, qstring("missiles.txt"));
    token_scanner bs(t);
    EXPECT_NE(test::failure_of([&] { read_missile_block(bs); }), "") << bad;
  }
  // A word outside the list followed directly by ";" is logged and skipped; "damage" without its
  // kind fails at the ";".
  const test::log_capture log;
  const token_list t = tokenize("mt_skip { speed; damage = 2 cut; }", qstring("missiles.txt"));
  token_scanner bs(t);
  // The empty failure text means nothing was thrown; the inner check shows that reading went on
  // after the skipped word and still took the damage.
  EXPECT_EQ(test::failure_of([&] { EXPECT_EQ(read_missile_block(bs).damage, 2); }), "");
  EXPECT_EQ(log.count(log_level::err, "Unrecognized missile property: speed"), 1);
  const token_list t2 = tokenize("mt_bad { damage = 5; }", qstring("missiles.txt"));
  token_scanner bs2(t2);
  EXPECT_THAT(test::failure_of([&] { read_missile_block(bs2); }), ::testing::HasSubstr("expected word"));
}

TEST_F(missile_test, AimAndDirectionCodes) {
  struct aim_case {
    vec velocity;
    int angle;
  };
  // Angles count 1024 to a full turn, from atan2(y, x) * 512 / pi. With y pointing down, {0, 8}
  // gives a quarter turn, 256, and {8, 8} half of that, 128.
  for (const aim_case& c : {aim_case{{0, 8}, 256}, aim_case{{-8, 0}, 512}, aim_case{{0, -8}, -256},
                            aim_case{{8, 8}, 128}, aim_case{{8, 0}, 0}}) {
    auto m = gc_new<missile>(vec{0, 0}, 0);
    m->velocity = c.velocity;
    m->aim();
    EXPECT_EQ(m->variant, c.angle) << c.velocity.x << "," << c.velocity.y;
  }
  // Without the diagonal flag the longer axis decides: 0 right, 1 left, 2 up, 3 down. A tie such
  // as {5, 5} goes to the horizontal axis, and no movement gives 0.
  EXPECT_EQ(missile_direction_code({5, 5}, false), 0);
  EXPECT_EQ(missile_direction_code({0, 0}, false), 0);
  EXPECT_EQ(missile_direction_code({-5, 2}, false), 1);
  EXPECT_EQ(missile_direction_code({1, -5}, false), 2);
  EXPECT_EQ(missile_direction_code({1, 5}, false), 3);
  // In diagonal mode the signs of both axes count: leftward adds 1 and upward adds 2, so {-1, -1}
  // gives 3 and {1, -1} gives 2.
  EXPECT_EQ(missile_direction_code({-1, -1}, true), 3);
  EXPECT_EQ(missile_direction_code({1, -1}, true), 2);
  EXPECT_EQ(missile_direction_code({-1, 0}, true), 1);

  kind("mt_arrow", {{"damage", {"9", "pierce"}}});
  auto m = make_missile(qstring("mt_arrow"), {10, 20}, 0, {-8, 2}, qstring("player"), 0);
  EXPECT_EQ(m->flags, 0u);
  EXPECT_EQ(m->damage, 9);
  // A kind that does not rotate its sprite keeps a direction code in variant, here 1 for mostly
  // left; a rotating kind keeps the angle in the same field, as mt_spin does below.
  EXPECT_EQ(m->variant, 1);
  EXPECT_EQ(m->get_alignment(), qstring("player"));
  EXPECT_EQ(make_missile(qstring("mt_arrow"), {0, 0}, 0, {8, 0}, qstring(), 3)->damage, 3);
  kind("mt_spin", {{"rotate_sprite", {}}});
  EXPECT_EQ(make_missile(qstring("mt_spin"), {0, 0}, 0, {0, 8}, qstring(), 0)->variant, 256);
}

TEST_F(missile_test, GravityReachesTerminalSpeed) {
  kind("mt_rock", {{"gravity", {}}});
  auto m = launch("mt_rock", {100, 40}, {0, -10});
  for (int i = 0; i < 50; ++i) tick(*m);
  EXPECT_EQ(m->velocity.y, 40);
  // Gravity adds 1 to the velocity before the move, so the 50 moves run from -9 to 40 and sum to
  // 775. The start is 40 pixels, or 320 units.
  EXPECT_EQ(m->pos.y, 320 + 775);
  // The limit was reached exactly on the 50th tick, so one more is needed to show that the speed
  // is held there.
  tick(*m);
  EXPECT_EQ(m->velocity.y, 40);
  EXPECT_TRUE(m->in_world());
}

TEST_F(missile_test, FloatingKindRisesUnderWaterAndFallsOutOfIt) {
  map_cell water;
  water.tile_flags[0] = map_cell_flags::water;
  fill(water);
  kind("mt_bubble", {{"gravity", {}}, {"float", {}}});
  auto m = launch("mt_bubble", {100, 400}, {0, 0});
  for (int i = 1; i <= 16; ++i) {
    tick(*m);
    // The upward speed grows on every second tick, starting with the first: -1, -1, -2, -2 and so
    // on, down to -8 at ticks 15 and 16.
    EXPECT_EQ(m->velocity.y, -((i + 1) / 2)) << i;
  }
  // Tick 17 would bring -9 by that pattern; the speed stays at -8, the limit for rising.
  tick(*m);
  tick(*m);
  EXPECT_EQ(m->velocity.y, -8);
  fill(map_cell{});
  tick(*m);
  EXPECT_EQ(m->velocity.y, -7);
}

TEST_F(missile_test, RotatingKinds) {
  // Without gravity the launch angle stays.
  kind("mt_spin", {{"rotate_sprite", {}}});
  auto m = launch("mt_spin", {100, 100}, {8, 8});
  EXPECT_EQ(m->variant, 128);
  // The velocity is changed by hand so that a fresh aim would give 0; the angle remaining at 128
  // shows that none was made.
  m->velocity = {8, 0};
  tick(*m);
  EXPECT_EQ(m->variant, 128);

  // With gravity it re-aims each tick, except at rest, where it does not move but a fire cell
  // still ends it.
  kind("mt_lob", {{"gravity", {}}, {"rotate_sprite", {}}});
  auto l = launch("mt_lob", {100, 100}, {8, -2});
  tick(*l);
  // Gravity acts before the aim, so the launch velocity {8, -2} is aimed as {8, -1}. The cast
  // drops the fraction: about -20.3 becomes -20.
  EXPECT_EQ(l->variant, static_cast<int>(std::atan2(-1.0, 8.0) * 512 / M_PI));
  // One tick of gravity turns this into {0, 0}, a state with no direction to aim at. The odd angle
  // 77 would be overwritten if the missile aimed anyway.
  l->velocity = {0, -1};
  l->variant = 77;
  const vec at = l->pos;
  tick(*l);
  EXPECT_EQ(l->pos, at);
  EXPECT_EQ(l->variant, 77);
  EXPECT_TRUE(l->in_world());
  map_cell fire;
  fire.tile_flags[0] = map_cell_flags::fire;
  fill(fire);
  // Set again so that gravity brings the missile to rest once more, and the fire has to end it
  // without any movement.
  l->velocity = {0, -1};
  tick(*l);
  EXPECT_FALSE(l->in_world());
}

TEST_F(missile_test, BlockedHorizontalMoveEndsWithoutTheVerticalMove) {
  level->set_cell({10, 5}, 0, [] {
    map_cell c;
    c.edges[0][0] = left_wall;
    return c;
  }());
  kind("mt_dart", {});
  // Starts at (2400, 1408), 160 units left of the wall at x 2560. Drifting down 3 a tick, it is
  // still within the wall's height, 1280 to 1536, when it arrives.
  auto m = launch("mt_dart", {300, 176}, {64, 3});
  int n = 0;
  int y = m->pos.y;
  while (m->in_world() && n < 100) {
    // Taken before each tick, so after the loop y holds the height at which the ending tick began.
    // The count stops the loop should the missile fly on.
    y = m->pos.y;
    tick(*m);
    ++n;
  }
  ASSERT_LT(n, 100);
  EXPECT_EQ(m->pos.y, y);  // the ending tick did not move vertically
  EXPECT_LE(m->pos.x, 10 * 256);
}

TEST_F(missile_test, AHitEndsTheMissileAndNamesTheDamage) {
  kind("mt_arrow", {{"damage", {"4", "pierce"}}});
  level->attack_answer = true;
  auto m = launch("mt_arrow", {100, 100}, {16, 0}, 6);
  tick(*m);
  EXPECT_FALSE(m->in_world());
  ASSERT_EQ(level->attacks.size(), 1u);
  EXPECT_EQ(level->attacks[0].name, "pierce");
  // The damage given at launch, 6, takes precedence over the kind's 4, while the attack's name
  // comes from the kind.
  EXPECT_EQ(level->attacks[0].value, 6);
  EXPECT_EQ(level->attacks[0].dx, 16);

  // A miss flies on.
  level->attack_answer = false;
  auto n = launch("mt_arrow", {100, 100}, {16, 0});
  tick(*n);
  EXPECT_TRUE(n->in_world());
}

TEST_F(missile_test, BoundsLightAndDrawing) {
  kind("mt_arrow", {{"light", {"255", "10"}}});
  auto m = make_missile(qstring("mt_arrow"), {0, 0}, 0, {-8, 0}, qstring(), 0);
  // The light's radius of 10 reaches beyond the arrow's own bounds, so the outer box covers the
  // light as well.
  EXPECT_EQ(m->relative_outer_bounds, (box<int, 2>{{-10, -10}, {10, 10}}));
  EXPECT_TRUE(m->emits_light());
  EXPECT_EQ(m->light_color(), 255u);
  EXPECT_EQ(m->draw_depth(), 20);
  EXPECT_EQ(m->variant, 1);
  EXPECT_EQ(m->local_bounds({}), (box<int, 2>{{-3, -3}, {3, 1}}));  // the frame of direction 1
  m->velocity = {8, 0};
  m->variant = 0;
  // Flying right mirrors frame 0 about the position: x from -6 to 4 becomes -4 to 6, with y
  // unchanged.
  EXPECT_EQ(m->local_bounds({}), (box<int, 2>{{-4, -2}, {6, 2}}));  // mirrored
  ticks.frame = 17;
  m->draw({1, 2});
  ASSERT_EQ(sprites.draws.size(), 1u);
  EXPECT_EQ(sprites.draws[0].sprite, qstring("mt_arrow"));
  EXPECT_EQ(sprites.draws[0].frame_counter, 2);
  EXPECT_EQ(sprites.draws[0].variant, 0);
  EXPECT_EQ(sprites.draws[0].angle, 0);

  // The redefinition applies to the missile that already exists. Its variant now counts as an
  // angle, so the draw passes 300 as the angle and 0 as the sprite's variant.
  kind("mt_arrow", {{"rotate_sprite", {}}});
  m->variant = 300;
  m->draw({1, 2});
  EXPECT_EQ(sprites.draws[1].variant, 0);
  EXPECT_EQ(sprites.draws[1].angle, 300);

  // Another kind given to the same missile: its own definition and sprite from then on.
  kind("mt_spark", {{"light", {"65280", "4"}}});
  sprite_info spark;
  spark.animations[qstring("idle")] = {1, 0, 1, 0};
  spark.frames.resize(1);
  spark.frames[0].bounds = {{-1, -1}, {1, 1}};
  // Replaces the empty sprite that kind() put in under this name, so this assignment has to come
  // after that call.
  sprites.sprites[qstring("mt_spark")] = spark;
  m->type = qstring("mt_spark");
  EXPECT_EQ(m->light_color(), 65280u);
  EXPECT_EQ(m->local_bounds({}), (box<int, 2>{{-1, -1}, {1, 1}}));

  // No kind: nothing drawn, the unit box.
  auto none = gc_new<missile>(vec{0, 0}, 0);
  none->update_outer_bounds();
  none->draw({});
  // Still the two draws made above by the other missile.
  EXPECT_EQ(sprites.draws.size(), 2u);
  EXPECT_EQ(none->local_bounds({}), (box<int, 2>{{0, 0}, {1, 1}}));
  EXPECT_EQ(none->relative_outer_bounds, (box<int, 2>{{0, 0}, {1, 1}}));
}

TEST_F(missile_test, SavedFormRoundTrips) {
  kind("mt_arrow", {{"light", {"255", "10"}}});
  auto m = make_missile(qstring("mt_arrow"), {3, 4}, 0, {-5, 6}, qstring("enemy"), 11);
  m->variant = 3;
  for (const int mode : {0, 1}) {
    // Holds a reference to the object read back for the whole pass, since r is only a plain
    // pointer to it.
    const auto hold = test::read_stream(test::write_stream(m, mode));
    auto r = dynamic_cast<missile*>(hold.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, qstring("mt_arrow"));
    EXPECT_EQ(r->velocity, (vec{-5, 6}));
    EXPECT_EQ(r->alignment, qstring("enemy"));
    EXPECT_EQ(r->damage, 11);
    EXPECT_EQ(r->variant, 3);
    // The position is kept in world units: pixel (3, 4) times 8.
    EXPECT_EQ(r->pos, (vec{24, 32}));
    EXPECT_EQ(r->relative_outer_bounds, (box<int, 2>{{-10, -10}, {10, 10}}));
  }
}

}  // namespace
}  // namespace fenmoor::tallow
