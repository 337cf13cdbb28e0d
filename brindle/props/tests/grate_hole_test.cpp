#include <random>

#include "brindle/props/grate.hpp"
#include "brindle/props/tests/device_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::grate;
using props::hole;

class grates_and_holes : public device_harness {};

// A map code that no spawn function of this test program answers to stops the test loudly: a
// class of a library the program does not link would otherwise spawn nothing in silence.
TEST_F(grates_and_holes, spawning_a_code_not_linked_here_fails_loudly) {
  const auto spawn_code = [&](const char* code) {
    return spawn_words({qstring(code), qstring(), qstring(), qstring()}, {320, 200});
  };
  EXPECT_THROW(spawn_code("zzunlinked"), std::logic_error);
  EXPECT_EQ(spawn_code("dh").size(), 1u);
}

TEST_F(grates_and_holes, a_map_text_names_the_variable_and_a_tilde_negates_it) {
  struct row {
    const char* text;
    const char* name;
    bool negated;
  };
  for (const row& r : {row{"~gate", "gate", true}, row{"~", "", true}, row{"gate", "gate", false}, row{"", "", false},
                       row{"~~x", "~x", true}, row{"a~", "a~", false}}) {
    const auto [name, negated] = grate::parse_text(qstring(r.text));
    EXPECT_EQ(name.text(), r.name) << r.text;
    EXPECT_EQ(negated, r.negated) << r.text;
  }
  EXPECT_ANY_THROW(grate::parse_text(qstring("~\xC3")));
}

TEST_F(grates_and_holes, mutated_grate_words_never_crash_or_read_past_the_text) {
  std::mt19937 gen(45);
  for (int i = 0; i < 5000; ++i) {
    std::string text = "~";
    for (int k = 0, n = static_cast<int>(gen() % 8); k < n; ++k) text.push_back(static_cast<char>(gen()));
    try {
      const auto [name, negated] = grate::parse_text(qstring(text));
      EXPECT_TRUE(negated);
      EXPECT_EQ(name.text(), text.substr(1));
    } catch (const std::exception&) {
    }
  }
}

TEST_F(grates_and_holes, grates_slide_their_full_length_and_finish_a_slide_before_looking_again) {
  const auto tall = spawn<grate>("ptvgrate", "lift", "", {160, 160});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->axis, 1);
  EXPECT_TRUE(tall->tall);
  EXPECT_EQ(tall->sprites.front().sprite_id.text(), "vgrate");
  EXPECT_TRUE(tall->has_flags(entity_flags::blocks_missile | entity_flags::ignores_obstacles | entity_flags::obstacle));
  EXPECT_FALSE(tall->has_flags(entity_flags::pushable));
  const auto never = spawn<grate>("phgrate", "~", "", {320, 96});
  const auto inverse = spawn<grate>("pvgrate", "~missing", "", {480, 96});
  const vector<int, 2> home = tall->pos;
  world_step(3);
  EXPECT_EQ(tall->state.text(), "closed");
  EXPECT_EQ(never->state.text(), "closed");
  EXPECT_EQ(inverse->state.text(), "open");  // a missing variable is false
  get_game_var(qstring("lift")) = quillon::value(true);
  world_step(1);
  EXPECT_EQ(tall->state.text(), "open");
  world_step(48);
  get_game_var(qstring("lift")) = quillon::value(false);  // half open
  world_step(47);
  EXPECT_EQ(tall->state.text(), "open");
  world_step(1);
  EXPECT_EQ(tall->state.text(), "opened");
  EXPECT_EQ(tall->pos - home, (vector<int, 2>{0, -768}));
  EXPECT_EQ(tall->animation.text(), "idle");
  world_step(1);
  EXPECT_EQ(tall->state.text(), "close");
  world_step(96);
  EXPECT_EQ(tall->state.text(), "closed");
  EXPECT_EQ(tall->pos, home);
  // The sound on the first tick of each slide only: tall open and close, the inverse one's open.
  EXPECT_EQ(sounds.count("manhole_metal_slide_door_open_close_1"), 3);
  EXPECT_EQ(never->state.text(), "closed");
}

TEST_F(grates_and_holes, a_hole_closes_in_combat_lets_the_player_in_but_not_out_until_it_reopens) {
  const auto h = spawn<hole>("dh", "", "", {320, 200}, 1);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->state.text(), "opened");
  EXPECT_EQ(h->inv_animation_speed, 8);
  EXPECT_EQ(h->draw_depth(), 0);
  // The hole shows the animation of its state: each step of closing and opening has its own.
  EXPECT_EQ(h->animation.text(), "");
  EXPECT_EQ(h->effective_animation().text(), "opened");
  const gc_ptr<fighter> hero = add_player({320, 200 + 31});
  set_combat(true);
  world_step(1);
  EXPECT_EQ(h->state.text(), "close");
  EXPECT_EQ(h->effective_animation().text(), "close");
  world_step(40);
  EXPECT_EQ(h->state.text(), "closed");
  EXPECT_EQ(h->effective_animation().text(), "closed");
  // From the front the player still gets in, and the hole is "opened" at once...
  EXPECT_TRUE(h->try_use());
  EXPECT_EQ(hero->layer, 1);
  EXPECT_EQ(h->state.text(), "opened");
  EXPECT_EQ(h->frame, 0);
  // ...and starts closing on the next tick; from inside there is no way out.
  world_step(1);
  EXPECT_EQ(h->state.text(), "close");
  EXPECT_FALSE(h->interact(hero));
  world_step(40);
  set_combat(false);
  world_step(1);
  EXPECT_EQ(h->state.text(), "open");
  EXPECT_EQ(h->effective_animation().text(), "open");
  EXPECT_FALSE(h->interact(hero));
  world_step(40);
  EXPECT_EQ(h->state.text(), "opened");
  EXPECT_TRUE(h->interact(hero));
  EXPECT_EQ(hero->layer, 0);
  // A hole on layer 0 never lets anyone out.
  const auto front = spawn<hole>("dh", "", "", {480, 200}, 0);
  EXPECT_FALSE(front->interact(hero));
  // A hole saved with its animation fixed at "opened" follows its states again from its next change.
  front->animation = qstring("opened");
  front->set_state(qstring("close"));
  EXPECT_EQ(front->effective_animation().text(), "close");
}

TEST_F(grates_and_holes, saved_forms_fill_in_their_defaults_and_refuse_bad_expressions) {
  // Optional fields left out of the stream keep their defaults; a condition of an unknown kind is
  // refused by the validation and becomes the constant 0.
  const gc_ptr<grate> g = gc_new<grate>(0, 1);
  g->var_name = qstring("v");
  g->tall = true;
  g->negated = true;
  std::string text = write_stream(g, serializer::text_mode);
  for (const char* field : {"tall", "negated"}) {
    const std::size_t at = text.find(std::string(":") + field + " ");
    ASSERT_NE(at, std::string::npos) << text;
    text.erase(at, text.find(',', at) + 1 - at);
  }
  const auto back = dynamic_pointer_cast<grate>(read_stream(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->var_name.text(), "v");
  EXPECT_FALSE(back->tall);
  EXPECT_FALSE(back->negated);

  const gc_ptr<hole> h = gc_new<hole>(0, 2);
  h->condition.type = 27;
  log_capture log;
  const auto read = dynamic_pointer_cast<hole>(read_stream(write_stream(h, serializer::binary_mode)));
  ASSERT_TRUE(read);
  EXPECT_EQ(log.count(4, "Illegal expression type"), 1);
  EXPECT_TRUE(read->condition.is_constant());
}

TEST_F(grates_and_holes, grates_struck_on_every_tick_warn_of_their_missing_hit_zone_once_each) {
  // The grates' sprites here have no hit zone: every attack over them would repeat the warning on
  // every tick, as it did next to the cave's grate.
  const auto flat = spawn<grate>("phgrate", "~", "", {320, 96});
  const auto tall = spawn<grate>("pvgrate", "~", "", {480, 96});
  ASSERT_TRUE(flat && tall);
  const auto strike = [&](const gc_ptr<grate>& attacker, const gc_ptr<grate>& target) {
    const box<int, 2> b = target->world_bounds();
    const polygon over{{double(b.min.x), double(b.min.y)}, {double(b.max.x), double(b.min.y)},
                       {double(b.max.x), double(b.max.y)}, {double(b.min.x), double(b.max.y)}};
    level->attack(attacker, target->layer, {over}, qstring("physical"), 1, 1.0, 0.0);
  };
  log_capture log;
  for (int tick = 0; tick < 300; ++tick) {
    world_step(1);
    strike(flat, tall);
    strike(tall, flat);
  }
  EXPECT_EQ(log.count(log_level::wrn, "has no hit zone."), 2);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
