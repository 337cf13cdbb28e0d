// Particles, emitters, air bubbles and splashes in small hand-made levels.

#include "tallow1/game/entity/particle.hpp"

#include <set>

#include <gmock/gmock.h>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using vec = vector<int, 2>;

using test::cell_with;
using test::edge;
using test::left_wall;
using test::top_floor;

// Drives particles, emitters, air bubbles and splashes tick by tick in a small level and compares
// their movement, lifetime, drawing and saved forms with numbers worked out by hand; the script
// blocks that define particle kinds are parsed here too. The fixture holds host, sprite source and
// level, built anew for each test. A test then defines a kind, spawns an entity of it and calls
// update() itself, since nothing here ticks the level. Kinds live in a shared table outside the
// fixture, so redefining a name alters the entry that earlier particles point to. Pixels are
// stored as 8 units each, so a 32-pixel cell spans 256 units.
class particle_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({32, 16}, 1);
    // The spawn function in the pemitter test is given no level, and its emitter is looked for in
    // this one, so the host has to know it.
    host.level = level;
    sprite_info spark;
    spark.bounds = {{-2, -3}, {5, 3}};
    // Two frames from index 0, one apart. Their boxes differ, so a bounds test can tell which
    // frame was picked.
    spark.animations[qstring("idle")] = {2, 0, 1, 0};
    spark.frames.resize(2);
    spark.frames[0].bounds = {{-1, -1}, {3, 1}};
    spark.frames[1].bounds = {{-2, -3}, {5, 3}};
    sprites.sprites[qstring("spark")] = spark;
    // An entry for the kind with the empty name, which a saved particle of unknown type falls back
    // to.
    sprites.sprites[qstring()] = sprite_info{};
  }

  // A kind named `name` with the properties set.
  particle_def& kind(const char* name, std::initializer_list<std::pair<const char*, std::optional<int>>> props) {
    // Defining a name again resets its entry in place, so properties left out of `props` return to
    // their defaults and older references stay valid.
    particle_def& d = define_particle(qstring(name));
    for (const auto& [p, v] : props) set_particle_property(d, qstring(p), v);
    // The source throws for a sprite it does not list. try_emplace adds an empty sprite only where
    // there is none, so the frames SetUp gave "spark" survive.
    sprites.sprites.try_emplace(qstring(name), sprite_info{});
    return d;
  }
  // The position is in pixels, but the velocity is in units per tick: 64 is 8 pixels, a quarter of
  // a cell.
  gc_ptr<particle> spawn(const char* name, const vec& pixels, const vec& velocity = {0, 0}) {
    auto p = make_particle(qstring(name), pixels, 0, velocity);
    p->enter_level(level);
    return p;
  }
  // The first entity of the class in the level (particles have no area, so the point test finds them).
  template <class T>
  gc_ptr<entity> first_of() const {
    // The box reaches far beyond the level, so no entity is missed for its position, and the
    // filter accepts everything; the class is sorted out by the cast.
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{-100000, -100000}, {100000, 100000}},
                                                          [](const gc_ptr<entity>&) { return true; }))
      if (dynamic_cast<const T*>(e.get())) return e;
    return nullptr;
  }
  template <class T>
  int count_in_level() const {
    // Counts T and classes derived from it, as dynamic_cast accepts both.
    int n = 0;
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{-100000, -100000}, {100000, 100000}},
                                                          [](const gc_ptr<entity>&) { return true; }))
      if (dynamic_cast<const T*>(e.get())) ++n;
    return n;
  }

  test::test_host host;
  test::test_sprites sprites;
  gc_ptr<test::test_level> level;
};

TEST_F(particle_test, DefinitionsAreFilledPropertyByProperty) {
  // Flags are passed as nullopt and integers with a value; mixing the two up is an error, checked
  // below.
  particle_def& d = kind("pt_def", {{"frames", 40}, {"fade_frames", 10}, {"animation_speed", 3}, {"gravity", 2},
                                    {"friction", 8}, {"bounce", 4}, {"wind", 5}, {"noise", 6}, {"z", 30},
                                    {"ignores_obstacles", std::nullopt}, {"sticky", std::nullopt}});
  EXPECT_EQ(d.name, qstring("pt_def"));
  EXPECT_EQ(d.frames, 40);
  EXPECT_EQ(d.fade_frames, 10);
  EXPECT_EQ(d.animation_speed, 3);
  EXPECT_EQ(d.gravity, 2);
  EXPECT_EQ(d.friction, 8);
  EXPECT_EQ(d.bounce, 4);
  EXPECT_EQ(d.wind, 5);
  EXPECT_EQ(d.noise, 6);
  EXPECT_EQ(d.z, 30);
  EXPECT_TRUE(d.ignores_obstacles && d.sticky);
  EXPECT_EQ(find_particle_def(qstring("pt_def")), &d);

  // Unknown names, a flag with a value and an integer without one fail and change nothing.
  EXPECT_EQ(test::failure_of([&] { set_particle_property(d, qstring("speed"), 3); }),
            "Unrecognized particle property: speed");
  EXPECT_NE(test::failure_of([&] { set_particle_property(d, qstring("sticky"), 1); }), "");
  EXPECT_NE(test::failure_of([&] { set_particle_property(d, qstring("frames"), std::nullopt); }), "");
  // The failed call above left the earlier value in place.
  EXPECT_EQ(d.frames, 40);

  // A later block replaces the earlier values in the same entry.
  particle_def& again = kind("pt_def", {{"frames", 5}});
  // The same address: particles that already point to this definition see the new values.
  EXPECT_EQ(&again, &d);
  EXPECT_EQ(d.frames, 5);
  EXPECT_EQ(d.gravity, 0);
  EXPECT_FALSE(d.sticky);

  // A lookup of an unknown kind creates the defaults with an empty name.
  particle_def& unknown = lookup_particle_def(qstring("pt_never_defined"));
  EXPECT_TRUE(unknown.name.empty());
  EXPECT_EQ(unknown.animation_speed, 8);
  EXPECT_EQ(unknown.z, 20);
  // The first lookup stored its entry, so a second one finds it and does not create another.
  EXPECT_EQ(&lookup_particle_def(qstring("pt_never_defined")), &unknown);
}

TEST_F(particle_test, ScriptBlocksDefineKinds) {
  const token_list tokens = tokenize(
      "pt_block { frames = 40; fade_frames=10; gravity = -2; ignores_obstacles; sticky; z = 5; }\n"
      "pt_empty { }",
      qstring("particles.txt"));
  token_scanner s(tokens);
  // Reads one block and leaves the scanner behind its closing brace, so the next call below starts
  // at "pt_empty".
  particle_def& d = read_particle_block(s);
  EXPECT_EQ(&d, find_particle_def(qstring("pt_block")));
  EXPECT_EQ(d.name, qstring("pt_block"));
  EXPECT_EQ(d.frames, 40);
  EXPECT_EQ(d.fade_frames, 10);
  EXPECT_EQ(d.gravity, -2);
  EXPECT_EQ(d.z, 5);
  EXPECT_TRUE(d.ignores_obstacles && d.sticky);
  EXPECT_EQ(read_particle_block(s).name, qstring("pt_empty"));
  EXPECT_TRUE(s.at_end());

  // In order: an unknown word with a value, a flag with a value, an integer without one, a number
  // too large for 32 bits, a missing ";" before the brace, and a block cut off before its end.
  for (const char* bad : {"pt_bad { speed = 3; }", "pt_bad { sticky = 1; }", "pt_bad { frames; }",
                          "pt_bad { frames = 99999999999; }", "pt_bad { frames = 3 }", "pt_bad { frames = 3;"}) {
    const token_list t = tokenize(bad, qstring("particles.txt"));
    token_scanner bs(t);
    EXPECT_NE(test::failure_of([&] { read_particle_block(bs); }), "") << bad;
  }
  // A word outside the list followed directly by ";" is logged and skipped; with a value it fails
  // at the "=".
  const test::log_capture log;
  const token_list t = tokenize("pt_skip { speed; z = 7; }", qstring("particles.txt"));
  token_scanner bs(t);
  // failure_of gives an empty text when nothing is thrown, so this checks both that the block is
  // accepted and that the property after the skipped word is still read.
  EXPECT_EQ(test::failure_of([&] { EXPECT_EQ(read_particle_block(bs).z, 7); }), "");
  EXPECT_EQ(log.count(log_level::err, "Unrecognized particle property: speed"), 1);
  const token_list t2 = tokenize("pt_bad { speed = 3; }", qstring("particles.txt"));
  token_scanner bs2(t2);
  EXPECT_THAT(test::failure_of([&] { read_particle_block(bs2); }), ::testing::HasSubstr("expected symbol ';'"));
}

// Damaged script blocks fail cleanly: a bounded, deterministic mutation run over both block kinds.
TEST_F(particle_test, MutatedBlocksFailCleanly) {
  const std::string sources[] = {
      "pt_mut { frames = 40; fade_frames = 10; bounce = 4; sticky; }",
      "mt_mut { damage = 5 burn; impact_sound = 'crackle'; light = 255 40; gravity; }"};
  const char replacements[] = {'{', '}', ';', '=', '\'', '9', '-', ' ', 'x', '\0'};
  // A fixed seed makes each run produce the same 400 texts, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  // A linear congruential generator. The unsigned product wraps modulo 2^32, and bits 16 to 30 are
  // handed out, giving 0 to 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 400; ++round) {
    const bool particle_block = round % 2 == 0;
    std::string text = sources[particle_block ? 0 : 1];
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int i = 0; i < edits; ++i) {
      // The text must not be empty here, or the remainder would divide by zero; the refill after
      // each edit guarantees that.
      const std::size_t at = next() % text.size();
      // About one edit in four deletes a character and the others overwrite one, so both shortened
      // and garbled blocks occur.
      if (next() % 4 == 0) text.erase(at, 1);
      else text[at] = replacements[next() % sizeof replacements];
      if (text.empty()) text.push_back('x');
    }
    // There is no expectation inside: a round passes if the parser returns or throws a
    // std::exception. Anything else thrown escapes the handler and fails the test.
    try {
      const token_list t = tokenize(text, qstring("mutated.txt"));
      token_scanner s(t);
      if (particle_block) read_particle_block(s);
      else read_missile_block(s);
    } catch (const std::exception&) {
      // A clear failure is the expected outcome for most mutations.
    }
  }
}

TEST_F(particle_test, ConstructionFlagsAndBounds) {
  kind("spark", {{"ignores_obstacles", std::nullopt}, {"z", 33}});
  auto target = test::make_entity({0, 0});
  auto p = make_particle(qstring("spark"), {10, 20}, 0, {3, 4}, target);
  // The splash flag is there whatever the kind says; ignores_obstacles comes from the kind, as the
  // plain redefinition below shows.
  EXPECT_EQ(p->flags, entity_flags::splash | entity_flags::ignores_obstacles);
  EXPECT_EQ(p->pos, (vec{80, 160}));
  EXPECT_EQ(p->velocity, (vec{3, 4}));
  EXPECT_EQ(p->target.get(), target.get());
  EXPECT_EQ(p->draw_depth(), 33);
  // The sprite spans x -2..5. A particle may be drawn mirrored, which gives -5..2, so the outer
  // box joins both to -5..5; y is not mirrored and stays -3..3.
  EXPECT_EQ(p->relative_outer_bounds, (box<int, 2>{{-5, -3}, {5, 3}}));

  kind("spark", {});
  EXPECT_EQ(make_particle(qstring("spark"), {0, 0}, 0, {0, 0})->flags, entity_flags::splash);
}

TEST_F(particle_test, LocalBoundsFollowTheFrameAndMirrorWhenMovingRight) {
  kind("spark", {{"animation_speed", 2}});
  sprites.sprites[qstring("spark")].animations[qstring("idle")] = {2, 0, 1, 0};
  auto p = make_particle(qstring("spark"), {0, 0}, 0, {0, 0});
  EXPECT_EQ(p->local_bounds({}), (box<int, 2>{{-1, -1}, {3, 1}}));
  // The animation advances once every 2 ticks here, so 2 / 2 picks frame 1, and 4 / 2 = 2 wraps
  // round to frame 0 of 2.
  p->frame = 2;  // frame counter 1
  EXPECT_EQ(p->local_bounds({}), (box<int, 2>{{-2, -3}, {5, 3}}));
  p->frame = 4;  // wraps to frame 0
  p->velocity.x = 1;
  // Mirroring negates and swaps the x edges: -1..3 becomes -3..1. The y edges stay.
  EXPECT_EQ(p->local_bounds({}), (box<int, 2>{{-3, -1}, {1, 1}}));

  // No frames, or an empty frame: the unit box, mirrored too.
  kind("pt_plain", {});
  auto q = make_particle(qstring("pt_plain"), {0, 0}, 0, {0, 0});
  EXPECT_EQ(q->local_bounds({}), (box<int, 2>{{0, 0}, {1, 1}}));
  q->velocity.x = 5;
  EXPECT_EQ(q->local_bounds({}), (box<int, 2>{{-1, 0}, {0, 1}}));
}

// The kind keeps its sprite between bounds queries, and fetches it anew from a source installed
// later (and from the earlier one once it is back).
TEST_F(particle_test, LocalBoundsFollowTheSpriteSourceInstalled) {
  kind("spark", {});
  sprites.sprites[qstring("spark")].animations[qstring("idle")] = {1, 0, 1, 0};
  auto p = make_particle(qstring("spark"), {0, 0}, 0, {0, 0});
  const box<int, 2> first = p->local_bounds({});
  {
    // Constructing a test source also installs it, so the query below goes to `other` without a
    // further call.
    test::test_sprites other;
    sprite_info& s = other.sprites[qstring("spark")];
    s.frames.resize(1);
    s.frames[0].bounds = {{-7, -6}, {9, 4}};
    s.animations[qstring("idle")] = {1, 0, 1, 0};
    EXPECT_EQ(p->local_bounds({}), (box<int, 2>{{-7, -6}, {9, 4}}));
  }
  // `other` is gone by now. The fixture's source has to be installed again by hand, and the next
  // query must not answer with the box kept from `other`.
  set_sprite_source(&sprites);
  EXPECT_EQ(p->local_bounds({}), first);
}

TEST_F(particle_test, LifetimeAndFade) {
  kind("pt_short", {{"frames", 10}});
  auto p = spawn("pt_short", {100, 100});
  for (int i = 0; i < 9; ++i) p->update();
  // Nine updates bring the counter to 9, one short of the kind's 10 frames; the tenth update
  // reaches the limit and removes the particle.
  EXPECT_EQ(p->frame, 9);
  EXPECT_TRUE(p->in_world());
  p->update();
  EXPECT_FALSE(p->in_world());

  kind("pt_fade", {{"frames", 40}, {"fade_frames", 10}});
  auto f = make_particle(qstring("pt_fade"), {0, 0}, 0, {0, 0});
  // Remaining frames * 255 / fade_frames, rounded down: at frame 31 nine remain, 9 * 255 / 10 =
  // 229, and at frame 39 one remains, which gives 25.
  const int expected[] = {229, 204, 178, 153, 127, 102, 76, 51, 25};
  // Opacity depends on the frame counter alone, so the test sets it directly and the particle
  // never enters a level. At frame 30 exactly 10 frames remain, which is still full opacity.
  for (int frame = 0; frame <= 30; ++frame) {
    f->frame = frame;
    EXPECT_EQ(f->opacity(), 255) << frame;
  }
  for (int frame = 31; frame <= 39; ++frame) {
    f->frame = frame;
    EXPECT_EQ(f->opacity(), expected[frame - 31]) << frame;
  }
}

TEST_F(particle_test, DrawRequest) {
  kind("spark", {{"frames", 40}, {"fade_frames", 10}, {"animation_speed", 4}});
  auto p = make_particle(qstring("spark"), {0, 0}, 0, {0, 0});
  p->frame = 35;
  p->draw({1234, 5678});
  ASSERT_EQ(sprites.draws.size(), 1u);
  const world_sprite_draw& d = sprites.draws[0];
  EXPECT_EQ(d.sprite, qstring("spark"));
  EXPECT_EQ(d.animation, qstring("idle"));
  // 35 / 4 = 8, passed on without wrapping although the animation has only 2 frames.
  EXPECT_EQ(d.frame_counter, 8);
  // Five of 40 frames remain, and 5 * 255 / 10 = 127.
  EXPECT_EQ(d.opacity, 127);
  // The position comes from the argument of draw(), not from the particle's own place, which is
  // the origin.
  EXPECT_EQ(d.position, (vec{1234, 5678}));
  EXPECT_EQ(d.orientation, 0);
  EXPECT_EQ(d.angle, 0);
  EXPECT_EQ(d.variant, 0);
}

TEST_F(particle_test, GravityAndFriction) {
  kind("pt_heavy", {{"gravity", 2}});
  auto p = spawn("pt_heavy", {200, 100});
  for (int i = 1; i <= 8; ++i) {
    p->update();
    // Gravity is added on each tick from the first, so the speed is 2 after one update and 16
    // after eight.
    EXPECT_EQ(p->velocity.y, 2 * i);
  }

  kind("pt_slow", {{"friction", 8}});
  auto q = spawn("pt_slow", {200, 100}, {64, 0});
  q->update();
  q->update();
  q->update();
  EXPECT_EQ(q->velocity.x, 64);
  q->update();  // frame 4
  EXPECT_EQ(q->velocity.x, 32);
  EXPECT_EQ(q->drift, (vec{0, 0}));
  // The start is 200 * 8 = 1600. Three ticks move 64 each and the fourth only 32, so friction acts
  // before the move of the same tick: 1824 in all.
  EXPECT_EQ(q->pos.x, 1600 + 3 * 64 + 32);
}

TEST_F(particle_test, NoiseAndWindSetTheDriftEveryEighthTick) {
  kind("pt_noisy", {{"noise", 4}});
  std::set<int> seen;
  // The drift is random, so many particles are tried. Only membership in the allowed values is
  // checked, which cannot fail by bad luck.
  for (int trial = 0; trial < 40; ++trial) {
    auto p = spawn("pt_noisy", {200, 200});
    p->update();
    seen.insert(p->drift.y);
    EXPECT_TRUE(p->drift.x == -4 || p->drift.x == 0 || p->drift.x == 4);
    const vec first = p->drift;
    for (int i = 0; i < 7; ++i) p->update();
    EXPECT_EQ(p->drift, first);  // ages 1..7 keep it
    p->remove_from_world();
  }
  // The vertical noise takes the same steps -4, 0 and 4 as the horizontal one, and the slow rise
  // of 1 unit shifts them to -5, -1 and 3.
  for (const int y : seen) EXPECT_TRUE(y == -5 || y == -1 || y == 3) << y;

  // Wind alone: the zone's wind times the factor, and a slow rise.
  level->add_zone(qstring("windy"), {{0, 0}, {32, 16}}, 0, 1);
  level->zone_winds[qstring("windy")] = {3, 0};
  kind("pt_leaf", {{"wind", 2}});
  auto leaf = spawn("pt_leaf", {200, 200});
  leaf->update();
  // 3 * 2 = 6 sideways, while the windless vertical part keeps only the rise of -1.
  EXPECT_EQ(leaf->drift, (vec{6, -1}));
}

// A bounce factor in eighths and the velocity expected after the hit. The blocked component
// reverses, and both components are scaled: {64, -6} with 4 gives {-32, -3}.
struct bounce_case {
  int bounce;
  vec after;
};

TEST_F(particle_test, BlockedMovesBounceByTheKindsEighths) {
  level->set_cell({10, 5}, 0, cell_with({left_wall}));
  for (const bounce_case& c : {bounce_case{8, {-64, -6}}, bounce_case{4, {-32, -3}}, bounce_case{0, {0, 0}}}) {
    kind("pt_ball", {{"bounce", c.bounce}});
    // The particle starts at x 2400 and the wall stands at 2560. Steps of 64 reach 2464 and 2528,
    // and the third would cross the wall; the climb of 6 a tick keeps it in row 5 meanwhile.
    auto p = spawn("pt_ball", {300, 176}, {64, -6});
    int ticks = 0;
    // Stops at zero as well as at a reversed speed, since a bounce of 0 leaves no speed. The cap
    // keeps a missed wall from looping forever.
    while (p->velocity.x > 0 && ticks < 100) {
      p->update();
      ++ticks;
    }
    ASSERT_LT(ticks, 100) << c.bounce;
    EXPECT_EQ(p->velocity, c.after) << c.bounce;
    EXPECT_LE(p->pos.x, 10 * 256);
    p->remove_from_world();
  }

  // Vertically: the vertical component reverses.
  level->set_cell({5, 10}, 0, cell_with({top_floor}));
  kind("pt_drop", {{"bounce", 4}});
  auto d = spawn("pt_drop", {176, 300}, {0, 40});
  int ticks = 0;
  while (d->velocity.y > 0 && ticks < 100) {
    d->update();
    ++ticks;
  }
  ASSERT_LT(ticks, 100);
  // The downward 40 turns round and is scaled by 4 / 8, giving -20.
  EXPECT_EQ(d->velocity.y, -20);
  EXPECT_LE(d->pos.y, 10 * 256);
}

TEST_F(particle_test, StickyParticleFinishesItsTickThenStays) {
  level->set_cell({10, 5}, 0, cell_with({left_wall}));
  kind("pt_glue", {{"sticky", std::nullopt}});
  auto p = spawn("pt_glue", {300, 176}, {64, 8});
  int ticks = 0;
  while (!p->stuck && ticks < 100) {
    // The place before each tick is kept because the tick of the hit is only known afterwards.
    const vec before = p->pos;
    p->update();
    ++ticks;
    if (p->stuck) {
      EXPECT_EQ(p->pos.y, before.y + 8);  // the vertical move still happened
    }
  }
  ASSERT_TRUE(p->stuck);
  const vec at = p->pos;
  const vec velocity = p->velocity;
  // Once stuck, the particle keeps its velocity but no longer moves by it.
  for (int i = 0; i < 10; ++i) p->update();
  EXPECT_EQ(p->pos, at);
  EXPECT_EQ(p->velocity, velocity);
}

TEST_F(particle_test, EmitterEmitsOnItsFirstUpdateAndThenAfter32To159Ticks) {
  kind("spark", {{"frames", 1000}});
  auto e = gc_new<emitter>(qstring("spark"), 0, 7);
  // enter_world takes the position in units, so it is compared unscaled with that of the emitted
  // particle below.
  e->enter_world(level, {800, 1600}, 0);
  e->update();
  ASSERT_EQ(count_in_level<particle>(), 1);
  const gc_ptr<entity> found = first_of<particle>();
  auto* p = dynamic_cast<particle*>(found.get());
  // An emitted particle has its emitter as target.
  EXPECT_EQ(p->target.get(), e.get());
  EXPECT_EQ(p->pos, (vec{800, 1600}));
  EXPECT_EQ(p->definition, find_particle_def(qstring("spark")));
  EXPECT_GE(e->countdown, 32);
  EXPECT_LE(e->countdown, 159);

  const int wait = e->countdown;
  // The wait is drawn at random, so it is read back. The loop runs one update fewer than it, and
  // the next update must be the one that emits.
  for (int i = 1; i < wait; ++i) e->update();
  EXPECT_EQ(count_in_level<particle>(), 1);
  e->update();
  EXPECT_EQ(count_in_level<particle>(), 2);
  e->draw({});
  // The emitter has a draw depth but makes no draw request of its own.
  EXPECT_TRUE(sprites.draws.empty());
  EXPECT_EQ(e->draw_depth(), 16);
}

TEST_F(particle_test, PemitterSpawnCodeNamesTheKind) {
  kind("spark", {});
  spawn_function* f = find_spawn_function(qstring("pemitter"));
  ASSERT_NE(f, nullptr);
  map_object m;
  // The first word of the code finds the spawn function and the second names the particle kind.
  m.code = qstring("pemitter spark");
  m.position = {10, 20};
  m.flag_id = 42;
  f->spawn(m);
  const gc_ptr<entity> found = first_of<emitter>();
  ASSERT_TRUE(found);
  auto* e = dynamic_cast<emitter*>(found.get());
  EXPECT_EQ(e->definition, find_particle_def(qstring("spark")));
  EXPECT_EQ(e->flag_id, 42);
  EXPECT_EQ(e->pos, (vec{80, 160}));
  EXPECT_EQ(e->flags, entity_flags::effect_default);
}

TEST_F(particle_test, AirBubbleRisesAndPopsAtTheSurface) {
  const map_cell water = cell_with({0}, map_cell_flags::water);
  // A column of water in rows 3 to 7, so the surface lies at 3 * 256 = 768 units.
  for (int r = 3; r < 8; ++r) level->set_cell({4, r}, 0, water);
  auto b = gc_new<air_bubble>(vec{144, 7 * 32 + 8}, 0);
  b->enter_level(level);
  EXPECT_EQ(b->flags, entity_flags::persistent);
  EXPECT_EQ(b->draw_depth(), 24);
  EXPECT_EQ(b->local_bounds({}), (box<int, 2>{{-4, -4}, {4, 4}}));
  int ticks = 0;
  // From (7 * 32 + 8) * 8 = 1856 the bubble takes 137 steps of 8 units to reach 760, well inside
  // the cap.
  while (b->in_world() && ticks < 1000) {
    const int y = b->pos.y;
    b->update();
    if (b->in_world()) {
      EXPECT_EQ(b->pos.y, y - 8);
    }
    ++ticks;
  }
  EXPECT_FALSE(b->in_world());
  EXPECT_EQ(b->pos.y, 3 * 256 - 8);  // the first pixel above the water

  // A bubble under a ceiling pops without moving.
  level->set_cell({4, 6}, 0, cell_with({edge(8, 8, 0, 8)}, map_cell_flags::water));
  // The box reaches 4 pixels up and the bubble starts 4 pixels below the top of row 7, so its
  // upper edge already touches the cell above.
  auto c = gc_new<air_bubble>(vec{144, 7 * 32 + 4}, 0);
  c->enter_level(level);
  for (int i = 0; i < 100 && c->in_world(); ++i) c->update();
  EXPECT_FALSE(c->in_world());
  EXPECT_GE(c->pos.y, 7 * 256);

  // The first bubble has left the world, but drawing it still makes a request.
  b->draw({5, 6});
  ASSERT_EQ(sprites.draws.size(), 1u);
  EXPECT_EQ(sprites.draws[0].sprite, qstring("misc8x8"));
  EXPECT_TRUE(sprites.draws[0].animation.empty());
}

TEST_F(particle_test, SplashLivesThirtyTwoTicks) {
  auto s = make_splash({50, 60}, 0);
  s->enter_level(level);
  EXPECT_EQ(s->flags, entity_flags::persistent);
  EXPECT_EQ(s->draw_depth(), 64);
  // 31 updates leave the splash in the world; the update after the drawing is the 32nd and removes
  // it.
  for (int i = 1; i < 32; ++i) {
    s->update();
    ASSERT_TRUE(s->in_world()) << i;
  }
  s->draw({});
  ASSERT_EQ(sprites.draws.size(), 1u);
  EXPECT_EQ(sprites.draws[0].sprite, qstring("splash32x32"));
  EXPECT_EQ(sprites.draws[0].animation, qstring("idle"));
  EXPECT_EQ(sprites.draws[0].frame_counter, 3);
  s->update();
  EXPECT_FALSE(s->in_world());
}

TEST_F(particle_test, SavedFormsRoundTrip) {
  kind("spark", {{"z", 25}});
  auto target = test::make_entity({1, 2});
  auto p = make_particle(qstring("spark"), {10, 20}, 0, {5, -7}, target);
  p->frame = 13;
  p->stuck = true;
  // The drift is not part of the saved form, so a value other than zero is set here to show that
  // it reads back as zero.
  p->drift = {3, 3};
  auto e = gc_new<emitter>(qstring("spark"), 0, 9);
  e->countdown = 77;
  auto s = make_splash({3, 4}, 0);
  s->frame = 17;
  auto b = gc_new<air_bubble>(vec{5, 6}, 0);
  // Both forms of the stream have to give the same result.
  for (const int mode : {0, 1}) {
    // The result is held in a variable of its own because the cast below yields a plain pointer
    // that does not keep the entity alive.
    const auto hold_p = test::read_stream(test::write_stream(p, mode));
    auto rp = dynamic_cast<particle*>(hold_p.get());
    ASSERT_NE(rp, nullptr);
    EXPECT_EQ(rp->definition, find_particle_def(qstring("spark")));
    EXPECT_EQ(rp->velocity, (vec{5, -7}));
    EXPECT_EQ(rp->frame, 13);
    EXPECT_TRUE(rp->stuck);
    EXPECT_EQ(rp->drift, (vec{0, 0}));
    ASSERT_TRUE(rp->target);
    // The target is saved along with the particle and comes back as an entity of its own, so it is
    // recognised by its place: {1, 2} pixels are {8, 16} units.
    EXPECT_EQ(rp->target->pos, (vec{8, 16}));
    EXPECT_EQ(rp->relative_outer_bounds, (box<int, 2>{{-5, -3}, {5, 3}}));

    const auto hold_e = test::read_stream(test::write_stream(e, mode));
    auto re = dynamic_cast<emitter*>(hold_e.get());
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->definition, find_particle_def(qstring("spark")));
    EXPECT_EQ(re->countdown, 77);
    EXPECT_EQ(re->flag_id, 9);

    const auto hold_s = test::read_stream(test::write_stream(s, mode));
    auto rs = dynamic_cast<splash_effect*>(hold_s.get());
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->frame, 17);

    const auto hold_b = test::read_stream(test::write_stream(b, mode));
    auto rb = dynamic_cast<air_bubble*>(hold_b.get());
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->pos, (vec{40, 48}));
  }
}

TEST_F(particle_test, UnknownSavedTypeFallsBackToTheEmptyKind) {
  kind("pt_gone", {});
  auto p = make_particle(qstring("pt_gone"), {0, 0}, 0, {0, 0});
  std::string stream = test::write_stream(p, 1);
  // Rename the kind in the text form so that it names no definition.
  const auto at = stream.find("pt_gone");
  ASSERT_NE(at, std::string::npos);
  // The new name has the same 7 letters in length, so the rest of the stream keeps its place.
  stream.replace(at, 7, "pt_none");
  test::log_capture logs;
  const auto hold = test::read_stream(stream);
  auto r = dynamic_cast<particle*>(hold.get());
  ASSERT_NE(r, nullptr);
  // An unknown name is logged but does not fail the load; the particle gets the kind with the
  // empty name.
  EXPECT_EQ(r->definition, find_particle_def(qstring()));
  EXPECT_EQ(logs.count(4, "Unrecognized particle type: 'pt_none'"), 1);
}

}  // namespace
}  // namespace fenmoor::tallow
