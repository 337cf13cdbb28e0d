/*
 * Birds, camels, goats and snails are run tick by tick in a small level, and their states, facing,
 * speed and sounds are checked. The fixture first gives each sprite name one small frame for a
 * shared list of animations; birds and snails are then built by hand, camels and goats by their
 * map spawn codes. The tests step the level and compare what a critter does on its own with what
 * it does when a state is forced or a player stands near. The last test needs no level: it loads
 * the demo data's sprite files.
 */
#include <set>

#include "brindle/critters/critters.hpp"
#include "brindle/tests/level_harness.hpp"
#include "glasswing/bitmap_file.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/interaction/sprite.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using critters::bird;
using critters::camel;
using critters::goat;
using critters::snail;

class critters_test : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    sprite_frame_info small;
    // The box is 8 by 8 pixels, from 7 above the origin to 1 below it, since y grows downward. The
    // ceiling snails below are placed by that 7.
    small.bounds = {{-4, -7}, {4, 1}};
    for (const char* s : {"bird", "snail", "yellow_camel", "yellow_goat", "brown_camel", "grey_goat"})
      sprites.sprites[qstring(s)] = one_frame_sprite(
          small, {"idle", "eat", "fly", "crawl", "walk", "fall", "blink", "ear_flick", "stretch", "lower_head",
                  "drink", "raise_head", "flick_tail", "move_head", "bah"});
  }

  // A bird of the script class at the pixel position, in the level, friendly as its class says.
  gc_ptr<bird> add_bird(const vector<int, 2>& pixels) {
    const gc_ptr<bird> b = gc_new<bird>(bird::make_class());
    b->alignment = qstring("friendly");
    b->sprites.front().sprite_id = qstring("bird");
    // The sprite id was changed by hand, so the bounds are worked out again before the bird enters
    // the level.
    b->update_bounds();
    b->layer = 0;
    // Positions count eighths of a pixel: pixel 400 is stored as 3200. A tile of 32 pixels is thus
    // 256 units.
    b->pos = pixels * 8;
    b->prev_pos = b->pos;
    b->enter_level(level);
    entities.push_back(b);
    return b;
  }
  // Built like a bird, but its alignment stays as the class made it.
  gc_ptr<snail> add_snail(const vector<int, 2>& pixels) {
    const gc_ptr<snail> s = gc_new<snail>(snail::make_class());
    s->sprites.front().sprite_id = qstring("snail");
    s->update_bounds();
    s->layer = 0;
    s->pos = pixels * 8;
    s->prev_pos = s->pos;
    s->enter_level(level);
    entities.push_back(s);
    return s;
  }
  // Runs a map object's spawn code; the entity it placed (the newest in the level), or null.
  template <class C>
  gc_ptr<C> spawn(const char* code, const char* parameter, const char* sprite_modifier = nullptr) {
    require_spawn_code(qstring(code));
    // The 12 comes back as the entity's flag_id, and pixel {160, 255} as position {1280, 2040};
    // the spawn test below checks both. A null sprite modifier becomes an empty string.
    map_object m({qstring(code), qstring(parameter), qstring(sprite_modifier ? sprite_modifier : ""), qstring()},
                 {160, 255}, 0, 12, 0, false);
    m.run_spawn_code();
    gc_ptr<C> found;
    // The box reaches far beyond the level, so position does not matter. The last C in the query's
    // order wins, which is why a test that spawns several removes each one before the next.
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 32 * 256, 12 * 32 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e)) found = c;
    if (found) entities.push_back(found);
    return found;
  }
};

TEST_F(critters_test, a_take_off_sets_off_the_flock_one_bird_after_another) {
  // Birds 48 pixels apart (under two tiles): each sees only its neighbours. They update from the far
  // end, so each sees its neighbour fly only on the next tick.
  std::vector<gc_ptr<bird>> flock(4);
  // The birds stand at 400, 448, 496 and 544, and the one at 544 is added first.
  for (int i = 3; i >= 0; --i) flock[i] = add_bird({400 + 48 * i, 255});
  step();
  for (const auto& b : flock) EXPECT_NE(b->state.text(), "fly") << "idle and eating birds are no threat";

  // The player is 30 pixels from the first bird but 78 from the second, more than two tiles (64),
  // so the first alone can be startled by the player. The others must be set off by a flying
  // neighbour.
  add_player({370, 255});
  // -1 marks a bird that has not flown yet. It also fails the comparison below, because no earlier
  // value is less than -1.
  std::vector<int> took_off_at(flock.size(), -1);
  for (int t = 0; t < 8; ++t) {
    step();
    for (std::size_t i = 0; i < flock.size(); ++i)
      if (took_off_at[i] < 0 && flock[i]->state.text() == "fly") took_off_at[i] = t;
  }
  EXPECT_EQ(took_off_at[0], 0);
  for (std::size_t i = 1; i < flock.size(); ++i) EXPECT_GT(took_off_at[i], took_off_at[i - 1]) << i;
  // A flying bird climbs ever faster.
  EXPECT_LT(flock[0]->velocity[1], -5);
  EXPECT_EQ(std::abs(flock[0]->velocity[0]), 16);
}

TEST_F(critters_test, bird_filter_takes_friendly_non_birds_and_friendly_flying_birds) {
  const gc_ptr<bird> other = add_bird({400, 255});
  const gc_ptr<fighter> person = add_person({600, 255});
  EXPECT_TRUE(bird::is_threat(person));
  // Birds flee from friends: the same person stops being a threat once hostile.
  person->alignment = qstring("hostile");
  EXPECT_FALSE(bird::is_threat(person));
  for (const char* state : {"idle", "eat"}) {
    other->set_state(qstring(state));
    EXPECT_FALSE(bird::is_threat(other)) << state;
  }
  // Flight is what turns a friendly bird into a threat to others, and this is how a take-off
  // passes along the flock.
  other->set_state(qstring("fly"));
  EXPECT_TRUE(bird::is_threat(other));
  other->alignment = qstring("hostile");
  EXPECT_FALSE(bird::is_threat(other));
}

TEST_F(critters_test, a_flying_bird_under_a_ceiling_leaves_the_world) {
  // Under the ledge block of x 10 - 11 (its underside at pixel y 192).
  const gc_ptr<bird> b = add_bird({336, 210});
  b->set_state(qstring("fly"));
  // The bird starts 18 pixels below the underside. The loop ends as soon as it is gone, and 40
  // ticks is the limit if it stays.
  for (int t = 0; t < 40 && b->in_world(); ++t) step();
  EXPECT_FALSE(b->in_world());
  // The pointer still holds the removed bird, so its last position can be read: it did not rise
  // past the underside.
  EXPECT_GE(b->pos[1], 192 * 8);
}

TEST_F(critters_test, idle_bird_eats_and_turns_only_on_its_32_tick_checks) {
  const gc_ptr<bird> b = add_bird({400, 255});
  std::set<std::string> seen;
  int turns = 0;
  bool facing = b->dir;
  for (int t = 0; t < 4000; ++t) {
    const int frame = b->frame + 1;  // the clock the update's check sees
    const std::string before = b->state.text();
    step();
    if (b->dir != facing) {
      ++turns;
      // The low five bits are zero at multiples of 32, so a turn at clock 32 or 64 passes and one
      // at 33 fails.
      EXPECT_EQ(frame & 31, 0);
      facing = b->dir;
    }
    if (before == "idle" && b->state.text() == "eat") {
      EXPECT_EQ(frame & 31, 0);
    }
    if (before == "eat" && b->state.text() == "idle") {
      // A meal ends when the clock reads 64, which is its second check.
      EXPECT_EQ(frame, 64);
    }
    seen.insert(b->state.text());
  }
  // With no threat near, 4000 ticks must show both resting states and no flight.
  EXPECT_EQ(seen, (std::set<std::string>{"idle", "eat"}));
  EXPECT_GT(turns, 0);
  EXPECT_EQ(b->inv_animation_speed, 4);
}

TEST_F(critters_test, camel_and_goat_spawn_with_their_sprite_sets) {
  // One spawn case: a null modifier leaves the choice of sprite to the parameter, and an empty
  // parameter gives the yellow default. In the third row "!grey_goat" wins over "brown_camel".
  struct row {
    const char* code;
    const char* parameter;
    const char* modifier;
    const char* sprite;
  };
  for (const row& r : {row{"ccamel", "", nullptr, "yellow_camel"}, row{"ccamel", "brown_camel", nullptr, "brown_camel"},
                       row{"ccamel", "brown_camel", "!grey_goat", "grey_goat"}, row{"cgoat", "", nullptr, "yellow_goat"},
                       row{"cgoat", "grey_goat", nullptr, "grey_goat"}}) {
    SCOPED_TRACE(std::string(r.code) + " " + r.parameter);
    // The second letter tells the codes apart: "ccamel" has a c there, "cgoat" a g.
    gc_ptr<character> c = r.code[1] == 'c' ? gc_ptr<character>(spawn<camel>(r.code, r.parameter, r.modifier))
                                            : gc_ptr<character>(spawn<goat>(r.code, r.parameter, r.modifier));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sprites.front().sprite_id.text(), r.sprite);
    EXPECT_EQ(c->state.text(), "idle");
    EXPECT_EQ(c->inv_animation_speed, 16);
    EXPECT_EQ(c->flags & entity_flags::restrict_zone, 0u);
    EXPECT_EQ(c->flag_id, 12);
    EXPECT_EQ(c->pos, (vector<int, 2>{160 * 8, 255 * 8}));
    // Removed so that the next row's search cannot find this one.
    c->remove_from_world();
  }
}

TEST_F(critters_test, camel_idles_through_its_own_states_and_ends_outside_ones) {
  const gc_ptr<camel> c = spawn<camel>("ccamel", "");
  ASSERT_TRUE(c);
  std::set<std::string> seen;
  for (int t = 0; t < 20000; ++t) {
    step();
    seen.insert(c->state.text());
  }
  // Equality also shows what is absent: over 20000 ticks the camel does not start to drink or
  // lower its head by itself. Those states are forced below.
  EXPECT_EQ(seen, (std::set<std::string>{"idle", "blink", "ear_flick", "stretch"}));

  // An unchanged state keeps the clock but resets the animation speed.
  c->set_state(qstring("drink"));
  step(5);
  // 3 is neither drink's 8 nor blink's 4, so a reset cannot be missed.
  c->inv_animation_speed = 3;
  c->set_state(qstring("drink"));
  EXPECT_EQ(c->frame, 5);
  EXPECT_EQ(c->inv_animation_speed, 8);
  c->set_state(qstring("blink"));
  EXPECT_EQ(c->inv_animation_speed, 4);

  // lower_head runs on through drink and raise_head back to idle.
  c->set_state(qstring("lower_head"));
  // A state is added when it differs from the last one, so the many ticks spent in one state make
  // a single entry.
  std::vector<std::string> chain{"lower_head"};
  for (int t = 0; t < 200 && c->state.text() != "idle"; ++t) {
    step();
    if (c->state.text() != chain.back()) chain.push_back(c->state.text());
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"lower_head", "drink", "raise_head", "idle"}));
}

TEST_F(critters_test, goat_bleats_on_its_own_and_when_an_idle_goat_is_interacted_with) {
  std::vector<std::string> calls;
  // Gives goat_call_01 to goat_call_06.
  for (int i = 1; i <= 6; ++i) calls.push_back("goat_call_0" + std::to_string(i));
  sound_recorder sounds(calls);
  const gc_ptr<goat> g = spawn<goat>("cgoat", "");
  ASSERT_TRUE(g);
  add_player({140, 255});

  // Drinking: handled, yet nothing happens.
  g->set_state(qstring("drink"));
  EXPECT_TRUE(g->interact(game::get_player_character()));
  EXPECT_EQ(g->state.text(), "drink");
  EXPECT_TRUE(sounds.played.empty());

  g->set_state(qstring("idle"));
  EXPECT_TRUE(g->interact(game::get_player_character()));
  EXPECT_EQ(g->state.text(), "bah");
  // The interaction itself makes one call, at once, before any tick has run.
  ASSERT_EQ(sounds.played.size(), 1u);
  step(7);
  EXPECT_EQ(g->state.text(), "bah");
  step();  // the clock reaches 8
  EXPECT_EQ(g->state.text(), "idle");

  std::set<std::string> seen;
  for (int t = 0; t < 40000; ++t) {
    step();
    seen.insert(g->state.text());
  }
  // Here "bah" comes up with nobody interacting.
  EXPECT_EQ(seen, (std::set<std::string>{"idle", "flick_tail", "bah", "move_head"}));
  // Compared as sets, so order and repeats do not matter, but each of the six calls must have been
  // heard at least once.
  EXPECT_EQ(std::set<std::string>(sounds.played.begin(), sounds.played.end()),
            std::set<std::string>(calls.begin(), calls.end()));
}

TEST_F(critters_test, snail_crawls_along_a_ceiling_and_turns_at_its_end) {
  // Under the two-block ledge of x 10 - 11: its underside is 64 pixels long.
  const gc_ptr<snail> s = add_snail({336, 192 + 7});
  EXPECT_EQ(s->state.text(), "crawl");
  EXPECT_EQ(s->velocity, (vector<int, 2>{1, 0}));
  int turns = 0;
  bool facing = s->dir;
  for (int t = 0; t < 2000; ++t) {
    step();
    // Both steps belong to the if, joined by the comma: a turn is counted and the new facing
    // becomes the one to compare with.
    if (s->dir != facing) ++turns, facing = s->dir;
    // The ledge spans pixels 320 to 384. An origin beyond either end would mean the snail had
    // crawled off it.
    ASSERT_GE(s->pos[0], 320 * 8);
    ASSERT_LE(s->pos[0], 384 * 8);
  }
  EXPECT_GE(turns, 2);
  EXPECT_EQ(std::abs(s->velocity[0]), 1);
}

TEST_F(critters_test, boxed_in_snail_turns_every_tick_and_a_falling_one_walks_on_landing) {
  const gc_ptr<snail> s = add_snail({100, 100});
  // Started in mid-air, the snail has to reach the ground before it can walk; 200 ticks is the
  // limit.
  s->set_state(qstring("fall"));
  for (int t = 0; t < 200 && s->state.text() == "fall"; ++t) step();
  EXPECT_EQ(s->state.text(), "walk");

  s->velocity = {0, 0};  // no distance to make: stuck as between two walls
  const bool facing = s->dir;
  step();
  // Two turns in two ticks bring the first facing back, so both ticks are checked.
  EXPECT_NE(s->dir, facing);
  step();
  EXPECT_EQ(s->dir, facing);
}

TEST_F(critters_test, script_instantiation_and_saving_keep_the_critters_state) {
  // A set of bools holds at most two values, so a size of 2 means both facings turned up among the
  // 16 birds.
  std::set<bool> facings;
  for (int i = 0; i < 16; ++i) {
    const gc_ptr<quillon::class_instance> b = bird::make_class()->instantiate();
    EXPECT_EQ(dynamic_pointer_cast<bird>(b)->state.text(), "idle");
    facings.insert(dynamic_pointer_cast<bird>(b)->dir);
  }
  EXPECT_EQ(facings.size(), 2u);

  const gc_ptr<snail> s = add_snail({336, 199});
  step(3);
  s->set_class(nullptr);  // the test's class object is no global of a scripting environment
  s->set_facing(false);
  // Set directly, without entering a state, so that loading must bring back this velocity and not
  // one that a fresh crawl would give.
  s->velocity = {-1, 0};
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    const gc_ptr<snail> back = dynamic_pointer_cast<snail>(read_stream(write_stream(s, mode)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state.text(), "crawl");
    EXPECT_EQ(back->frame, s->frame);
    EXPECT_EQ(back->velocity, (vector<int, 2>{-1, 0})) << "only entering crawl resets the velocity";
    EXPECT_FALSE(back->dir);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test

namespace fenmoor::tallow::brindle::test {
namespace {

// The demo data's critter sprites load and show every state the critters enter.
TEST(critter_demo_sprites, every_state_has_its_animation) {
  const fs::path data = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  const std::vector<std::pair<const char*, std::vector<const char*>>> rows{
      {"bird", {"idle", "eat", "fly"}},
      {"yellow_camel", {"idle", "blink", "ear_flick", "stretch", "lower_head", "drink", "raise_head", "flick_tail",
                        "move_head", "bah"}},
      {"yellow_goat", {"idle", "flick_tail", "move_head", "lower_head", "drink", "raise_head", "bah"}},
      {"snail", {"crawl", "walk", "fall"}},
      // The creatures and monsters, and what they throw.
      {"frog_green", {"idle", "jump", "fall", "land", "jump0", "jump1", "jump2"}},
      {"glowfish", {"swim"}},
      {"dopefish_original_size", {"swim", "snap"}},
      {"moth", {"fly"}},
      {"yellow_cloud", {"appear", "idle", "disappear"}},
      {"spider", {"crawl", "hang", "walk"}},
      {"hive", {"closed", "idle"}},
      {"red_wasp", {"fly"}},
      {"fly", {"fly"}},
      {"lurker", {"idle", "blink", "rise", "attack", "sink"}},
      {"shroom_hopper", {"idle", "prejump", "jump", "jump0", "jump1", "jump2", "land", "explode"}},
      {"mini_slime_green", {"hang", "drop", "fall", "land", "idle", "launch", "jump"}},
      {"urchin", {"walk", "grow", "big"}},
      {"spitter", {"idle", "prepare", "attack"}},
      {"gas_spore", {"", "idle", "explode"}},  // "": a spore placed on the map keeps an empty state
      {"wandering_shade", {"walk", "grow"}},
      {"scorpion", {"idle", "walk", "attack"}},
      {"giant_spider", {"petrified", "unpetrify", "launch", "jump", "idle"}},
      {"rock_crab", {"idle", "walk", "jump"}},
      {"snapper", {"swim", "snap"}},
      {"boar", {"idle", "sniff", "walk", "stomp", "run"}},
      {"green_worm", {"walk", "attack"}},
      {"stone_shard", {"idle"}},
      {"purple_acid_chunk", {"idle"}},
      {"seed", {"idle"}},
  };
  for (const auto& [name, states] : rows) {
    SCOPED_TRACE(name);
    // For "bird" this reads sprites/bird.tallow_sprite, and below it bitmaps/sprites/bird.diffuse.
    const std::string text = (data / ("sprites/" + std::string(name) + ".tallow_sprite")).read();
    const sprite s = sprite::read(text, qstring(name),
                                  glasswing::load_bitmap(data / ("bitmaps/sprites/" + std::string(name) + ".diffuse")));
    // The names within a row are distinct, so equal counts together with each name found mean that
    // the sprite has these animations and no others. A new animation in the data needs its entry
    // in the table.
    EXPECT_EQ(s.animations.size(), states.size());
    for (const char* state : states) EXPECT_TRUE(s.animations.count(qstring(state))) << state;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
