// The crypt of the demo data: the player walks into the level and meets its three bosses one at a
// time, the bone serpent leaping in its pit, the skeletal centaur mage conjuring in its nave and the
// watcher asleep in its vault, each run by the game's own tick. The pit and the nave are drawn by
// the game into crypt_serpent.png and crypt_mage.png.

#include <cstdio>
#include <deque>

#include "brindle/monsters/bone_serpent.hpp"
#include "brindle/monsters/skeletal_centaur_mage.hpp"
#include "brindle/monsters/watcher.hpp"
#include "brindle/props/explosion.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class crypt_level : public demo_game {
protected:
  // The columns of brick beyond the crypt's end walls (CRYPT_MARGIN of the level generator).
  static constexpr int crypt_rock = 6;
  template <class C>
  static std::vector<gc_ptr<C>> in_crypt() {
    std::vector<gc_ptr<C>> found;
    const gc_ptr<level_state> level = get_game()->current_level_state;
    for (const gc_ptr<entity>& e :
         level->entities_in_box(0, {{-4096, -4096}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e)) found.push_back(c);
    return found;
  }
  // Puts the player on the crypt's floor at a cell column (counted from the hall's outer wall, as
  // tools/make_demo_levels.py lays the crypt out): the rooms' floor (row 12) or, in the pit's
  // columns, the pit's far below (row 30); and lets the game run a while.
  void stand_at(int column, int n) {
    const gc_ptr<character> p = game::get_player_character();
    teleport(*p, {(crypt_rock + column) * 256 + 128, (in_the_pit(column) ? pit_floor : 12) * 256 - 8}, true);
    tick(n);
  }
  static constexpr int pit_floor = 30;
  static bool in_the_pit(int column) { return 33 <= column && column <= 61; }
  // Climbs the ladder from the pit's east end up to the nave's way in, as a player does once the
  // serpent has fallen: Down at its foot.
  void climb_up_to_the_nave() {
    stand_at(61, 2);
    input_sys::testing::press(SDL_SCANCODE_DOWN);
    tick(4);
    input_sys::testing::release(SDL_SCANCODE_DOWN);
  }
  // Enters the crypt at its entry with the player unhurt by anything (a spectator, not a fighter);
  // the crypt's one serpent.
  gc_ptr<monsters::bone_serpent_head> enter_as_a_spectator() {
    game::run_title_screen(qstring());
    game::enter_level(qstring("crypt"), qstring("e0"));
    tick(3);
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    EXPECT_TRUE(p);
    if (p) p->caps |= abilities::damage_immunity;
    const auto serpents = in_crypt<monsters::bone_serpent_head>();
    EXPECT_EQ(serpents.size(), 1u);
    return serpents.empty() ? gc_ptr<monsters::bone_serpent_head>() : serpents[0];
  }
  // Reads the words showing on, as a player does, pressing Z now and then.
  void read_on() {
    for (int i = 0; i < 20 && speaking(); ++i) {
      input_sys::testing::press(SDL_SCANCODE_Z);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_Z);
      tick(20);
    }
  }
  // The hint showing, if any.
  static std::string shown_hint() {
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (const auto bubble = dynamic_pointer_cast<speech_bubble>(b); bubble && !bubble->hint_id.empty())
        return bubble->hint_id.text();
    return std::string();
  }
  void draw(const char* file) {
    game::level_view_box = {{0, 0}, {1280, 720 - 16}};
    game::draw(0);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, file));
  }
};

TEST_F(crypt_level, the_three_bosses_are_met_one_at_a_time) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  tick(3);
  ASSERT_EQ(game::get_current_level()->name, qstring("crypt"));
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;  // a spectator, not a fighter

  // The pit: the serpent leaps to the right of where it rose.
  stand_at(33, 3);
  const auto serpents = in_crypt<monsters::bone_serpent_head>();
  ASSERT_EQ(serpents.size(), 1u);
  const gc_ptr<monsters::bone_serpent_head> serpent = serpents[0];
  EXPECT_EQ(serpent->children.size(), 32u);
  EXPECT_EQ(in_crypt<monsters::bone_serpent_segment>().size(), 32u);
  EXPECT_EQ(serpent->get_zone(), qstring("serpent_pit"));
  const vector<int, 2> risen = serpent->pos;
  bool drawn = false;
  for (int t = 0; t < 400; ++t) {
    tick();
    if (!drawn && serpent->pos.y < risen.y - 900) {  // high in its arc
      draw("crypt_serpent.png");
      drawn = true;
    }
  }
  EXPECT_TRUE(drawn);
  EXPECT_GT(serpent->pos.x, risen.x);

  // The nave: the mage walks in and conjures skulls that circle above it.
  stand_at(61, 3);
  const auto mages = in_crypt<monsters::skeletal_centaur_mage>();
  ASSERT_EQ(mages.size(), 1u);
  const gc_ptr<monsters::skeletal_centaur_mage> mage = mages[0];
  EXPECT_EQ(mage->get_zone(), qstring("mage_nave"));
  stand_at(65, 300);  // in the nave, where the camera shows it
  EXPECT_NE(mage->state, qstring("walk"));
  EXPECT_FALSE(mage->skulls.empty());
  EXPECT_EQ(in_crypt<monsters::skeletal_centaur_mage_skull_missile>().size(), mage->skulls.size());
  draw("crypt_mage.png");

  // The vault: the watcher sleeps until struck, then wakes unhurt.
  stand_at(98, 3);
  const auto watchers = in_crypt<monsters::watcher>();
  ASSERT_EQ(watchers.size(), 1u);
  const gc_ptr<monsters::watcher> eye = watchers[0];
  EXPECT_EQ(eye->get_zone(), qstring("watcher_vault"));
  EXPECT_EQ(eye->state, qstring("sleep"));
  eye->take_damage(qstring("physical"), 4);
  EXPECT_EQ(eye->state, qstring("awaken"));
  EXPECT_EQ(eye->hp, 32);
  tick(100);
  EXPECT_EQ(eye->state, qstring("rise"));
}

// Each beaten boss is a checkpoint: the hearts are whole again, and a game over brings the player
// back to that moment, the boss still beaten (a game over brought a newcomer back to the way in
// with the serpent alive again, and nothing healed the hearts the serpent took before the mage).
TEST_F(crypt_level, a_beaten_boss_heals_the_player_and_a_game_over_returns_there) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p && p->mhp > 2);
  const auto beat = [this, &p](character& boss, int column) {
    stand_at(column, 30);
    p->hp = 2;
    boss.invincibility_frames = 0;  // not flashing from a hit, nor kept from harm
    boss.take_damage(qstring("physical"), 999);
    tick(30);
    EXPECT_EQ(p->hp, p->mhp) << "the hearts are whole again";
  };
  beat(*serpent, 40);
  const auto mages = in_crypt<monsters::skeletal_centaur_mage>();
  ASSERT_EQ(mages.size(), 1u);
  beat(*mages[0], 70);
  EXPECT_TRUE(game::get_game_var(qstring("serpent_beaten")).to_int());
  EXPECT_TRUE(game::get_game_var(qstring("zuruv_beaten")).to_int());

  // Beaten on the way to the watcher: the game over brings the player back to the nave, both
  // bosses still beaten, with whole hearts.
  stand_at(90, 10);
  p->caps &= ~abilities::damage_immunity;
  ASSERT_TRUE(lose_and_play_on(*p)) << "a key after the game over plays on";
  ASSERT_EQ(game::get_current_level()->name, qstring("crypt"));
  p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get_zone(), qstring("mage_nave")) << "back where the mage fell, not at the way in";
  EXPECT_EQ(p->hp, p->mhp);
  EXPECT_TRUE(in_crypt<monsters::bone_serpent_head>().empty()) << "the serpent stays beaten";
  EXPECT_TRUE(in_crypt<monsters::skeletal_centaur_mage>().empty()) << "and the mage";
}

// The crypt with the game's speech bubbles, drawn as the game draws them.
class crypt_level_with_bubbles : public crypt_level {
protected:
  void SetUp() override {
    install_speech_bubbles();
    crypt_level::SetUp();
  }
  void TearDown() override {
    crypt_level::TearDown();
    set_bubble_opener(nullptr);
    set_speech_bubble_drawer(nullptr);
    set_speak_action_factory(nullptr);
  }
  // Comes into the crypt as a spectator, sees the serpent fall (the knight's call and its thought
  // read), walks on into Zuruv's nave and hears his words and the player's out; his nave's mage.
  gc_ptr<monsters::skeletal_centaur_mage> hear_zuruv_out() {
    const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
    const auto mages = in_crypt<monsters::skeletal_centaur_mage>();
    if (!serpent || mages.size() != 1) {
      ADD_FAILURE() << "no serpent or no Zuruv";
      return nullptr;
    }
    stand_at(50, 30);
    read_on();  // the knight's call
    serpent->invincibility_frames = 0;  // the knight's last blow may have left it flashing
    serpent->take_damage(qstring("physical"), 99999);
    tick(120);
    read_on();  // the serpent's fall
    climb_up_to_the_nave();
    for (int t = 0; t < 600 && speaking() != gc_ptr<entity>(mages[0]); ++t) tick();
    EXPECT_EQ(speaking(), gc_ptr<entity>(mages[0])) << "Zuruv did not speak";
    for (int i = 0; i < 600 && (game::cutscene_depth > 0 || speaking()); ++i) {
      read_on();
      tick();
    }
    EXPECT_EQ(game::cutscene_depth, 0);
    return mages[0];
  }
  // Comes into the crypt as a player does, reads the knight's call, walks east with <right> held to
  // the ladder down into the pit (where its hint shows), waits there `wait` ticks and climbs down.
  gc_ptr<humanoid> climb_down_into_the_pit(int wait) {
    game::run_title_screen(qstring());
    game::enter_level(qstring("crypt"), qstring("e0"));
    tick(3);
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    if (!p) {
      ADD_FAILURE() << "no player";
      return p;
    }
    for (int t = 0; t < 200 && !speaking(); ++t) tick();
    read_on();  // the knight's call, once faded in
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 600 && shown_hint() != "climb_down"; ++t) tick();
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(shown_hint(), "climb_down") << "no ladder on the way, at column " << p->pos.x / 256.0;
    tick(wait);
    EXPECT_EQ(p->get_zone(), qstring("crypt_hall"));
    input_sys::testing::press(SDL_SCANCODE_DOWN);
    tick(4);
    input_sys::testing::release(SDL_SCANCODE_DOWN);
    return p;
  }
};

// As a boss falls, the words that the hearts are whole again sit above the speaker's head, clear of
// the player and of the knight beside the player (centred on the screen, only their legs showed).
TEST_F(crypt_level_with_bubbles, the_words_of_a_beaten_boss_sit_above_the_speakers_head) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<character> p = game::get_player_character();
  stand_at(40, 30);
  read_on();  // the knight's call first
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  ASSERT_TRUE(knight);
  teleport(*knight, p->pos + vector<int, 2>{24 * 8, 0}, true);
  serpent->invincibility_frames = 0;  // the knight's last blow may have left it flashing
  serpent->take_damage(qstring("physical"), 999);
  gc_ptr<speech_bubble> words;
  for (int t = 0; t < 60 && !words; ++t) {
    tick();
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (const auto bubble = dynamic_pointer_cast<speech_bubble>(b); bubble && bubble->hint_id.empty()) words = bubble;
  }
  ASSERT_TRUE(words) << "no words as the serpent fell";
  EXPECT_EQ(words->speaker, gc_ptr<entity>(p));
  game::level_view_box = {{0, 0}, {screen.width(), screen.height() - 16}};
  for (int i = 0; i < 3; ++i) {
    tick();
    game::draw(256);
  }
  const camera::view v = get_game()->camera.get_view();
  const auto on_screen = [&](const entity& e) {
    const box<int, 2> w = e.world_bounds();
    const auto x = [&](int u) { return static_cast<int>((std::int64_t{u} * 32 - v.view_min.x) * v.zoom_factor / 1024 / 256); };
    const auto y = [&](int u) { return static_cast<int>((std::int64_t{u} * 32 - v.view_min.y) * v.zoom_factor / 1024 / 256); };
    return box<int, 2>{{x(w.min.x), y(w.min.y)}, {x(w.max.x), y(w.max.y)}};
  };
  const vector<int, 2> size{std::max(words->picture.width(), words->laid_text.size().x), words->content_height()};
  const box<int, 2> bubble{words->position, words->position + size};
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "crypt_boss_beaten_words.png"));
  for (const entity* e : {static_cast<const entity*>(p.get()), static_cast<const entity*>(knight.get())}) {
    const box<int, 2> body = on_screen(*e);
    EXPECT_FALSE(intersects(bubble, body)) << e->describe() << " under the words";
  }
  EXPECT_LE(bubble.max.y, on_screen(*p).min.y) << "the words sit above the speaker's head";
}

// Beaten by the mage after the serpent fell, the player plays on from the serpent's fall: the hearts
// whole, and no word of a boss falling (the thought of the serpent's fall, said again, told of a win
// that the player had just lost).
TEST_F(crypt_level_with_bubbles, a_game_over_after_a_boss_fell_does_not_say_again_that_it_fell) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  const int way_in = p->pos.x;
  stand_at(40, 30);
  read_on();  // the knight's call first
  serpent->invincibility_frames = 0;  // the knight's last blow may have left it flashing
  serpent->take_damage(qstring("physical"), 999);
  bool said = false;
  for (int t = 0; t < 60 && !said; ++t) {
    tick();
    said = speaking() == gc_ptr<entity>(p);
  }
  ASSERT_TRUE(said) << "no words as the serpent fell";
  read_on();
  stand_at(70, 30);  // into the nave
  p->caps &= ~abilities::damage_immunity;
  ASSERT_TRUE(lose_and_play_on(*p));
  p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  for (int t = 0; t < 120; ++t) {
    tick();
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && bubble->hint_id.empty())
        ADD_FAILURE() << "words after the game over, tick " << t << ": " << bubble->text.key().text();
    if (speaking()) break;
  }
  EXPECT_TRUE(game::get_game_var(qstring("serpent_beaten")).to_int());
  // And the way out is free: up the ladder from the pit (Down at its foot, as its hint says), then
  // west to the way in, where Down climbs back up to the depths.
  const int foot = (crypt_rock + 42) * 256 + 128;
  const SDL_Scancode towards = p->pos.x > foot ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT;
  input_sys::testing::press(towards);
  for (int t = 0; t < 300 && std::abs(p->pos.x - foot) > 64; ++t) tick();
  input_sys::testing::release(towards);
  tick(10);
  EXPECT_EQ(shown_hint(), "climb_up") << "at column " << p->pos.x / 256.0;
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  tick(4);
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  tick(10);
  EXPECT_EQ(p->get_zone(), qstring("crypt_hall")) << "Down at the ladder's foot";
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  for (int t = 0; t < 900 && p->pos.x > way_in; ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  tick(10);
  EXPECT_LE(p->pos.x, way_in + 256) << "stopped at column " << p->pos.x / 256.0;
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  for (int t = 0; t < 60 && game::get_current_level()->name == qstring("crypt"); ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  EXPECT_EQ(game::get_current_level()->name, qstring("depths")) << "Down at the way in";
}

// In the pit a hint tells where a blow of the sword lands on the serpent, also once the knight has
// hurt it, until the player strikes.
TEST_F(crypt_level_with_bubbles, in_the_pit_a_hint_tells_where_a_blow_lands_on_the_serpent) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  stand_at(34, 30);
  read_on();  // the knight's call
  serpent->take_damage(qstring("physical"), 2);
  stand_at(36, 10);
  EXPECT_EQ(shown_hint(), "strike_serpent");
  input_sys::testing::press(SDL_SCANCODE_C);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_C);
  tick(2);
  EXPECT_NE(shown_hint(), "strike_serpent");
  EXPECT_TRUE(game::seen_hints.count(qstring("strike_serpent")));
}

// The player's sword hurts the serpent: a blow that reaches one of its bones, where a bone comes
// down to the floor by the player, counts against the serpent's hit points and stalls it (its
// crack and its stop are the hit's signs).
TEST_F(crypt_level, a_blow_of_the_players_sword_on_a_bone_hurts_the_serpent) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  p->gain_item(qstring("sword"), 1);
  stand_at(40, 3);
  p->set_state(qstring("draw"));
  tick(80);
  ASSERT_TRUE(p->is_armed());
  const int floor = pit_floor * 256;
  bool struck = false;
  for (int t = 0; t < 3000 && !struck; ++t) {
    stand_at(40, 0);
    tick();
    // A bone low over the floor, in the pit: the player steps up to it and strikes.
    for (const gc_ptr<entity>& bone : serpent->children) {
      if (bone->pos.y < floor - 20 * 8 || bone->pos.y > floor - 4 * 8) continue;
      if (bone->get_zone() != qstring("serpent_pit")) continue;
      teleport(*p, {bone->pos.x - 14 * 8, floor - 8}, true);
      p->set_facing(true);
      input_sys::testing::press(SDL_SCANCODE_C);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_C);
      for (int k = 0; k < 20 && serpent->hp == serpent->mhp; ++k) tick();
      struck = true;
      break;
    }
  }
  ASSERT_TRUE(struck) << "no bone came down by the player";
  EXPECT_LT(serpent->hp, serpent->mhp) << "the blow did not hurt the serpent";
  EXPECT_LT(serpent->speed, 4) << "a hit stalls it";
}

// The crypt's brick is drawn in front of the serpent, so that where it leaps through stone the stone
// hides it: carried, leaping on, into the hall's outer wall beside the player, frames with and
// without the serpent differ only out of the wall.
TEST_F(crypt_level, the_serpent_is_hidden_in_the_stone_it_leaps_through) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const int wall_end = (crypt_rock + 2) * 256;  // the inner side of the outer wall (columns 0 and 1)
  game::level_view_box = {{0, 0}, {screen.width(), screen.height() - 16}};
  int frames = 0;
  for (int t = 0; t < 2400 && frames < 20; ++t) {
    stand_at(3, 0);
    tick();
    // The whole serpent is carried into the wall beside the player, its path going on.
    teleport(*serpent, {wall_end - 40 * 8, serpent->pos.y}, true);
    const camera::view v = get_game()->camera.get_view();
    const auto screen_x = [&](int x) {
      return static_cast<int>((std::int64_t{x} * 32 - v.view_min.x) * v.zoom_factor / 1024 / 256);
    };
    const int head = screen_x(serpent->pos.x);
    if (serpent->pos.x + 256 > wall_end || head < 0) continue;  // not wholly in the wall, or not in view
    ++frames;
    game::draw(0);
    const glasswing::pixel_array with = screen.data()->pixels;
    if (frames == 1) {
      EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "crypt_serpent_in_the_wall.png"));
    }
    std::vector<gc_ptr<entity>> parts{serpent};
    for (const auto& c : serpent->children) parts.push_back(c);
    std::vector<std::int32_t> alphas;
    for (const auto& e : parts) {
      auto* part = dynamic_cast<prop*>(e.get());
      alphas.push_back(part ? part->alpha : 0);
      if (part) part->alpha = 0;
    }
    game::draw(0);
    const glasswing::pixel_array without = screen.data()->pixels;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (auto* part = dynamic_cast<prop*>(parts[i].get())) part->alpha = alphas[i];
    const int wall = screen_x(wall_end);
    int seen = 0;
    for (int y = 0; y < screen.height() - 16; ++y)
      for (int x = 0; x < std::min(wall, screen.width()); ++x)
        seen += (with(x, y) & 0xFFFFFFu) != (without(x, y) & 0xFFFFFFu) ? 1 : 0;
    EXPECT_EQ(seen, 0) << "pixels of the serpent show on the wall, its head " << serpent->pos.x / 256.0 << ","
                       << serpent->pos.y / 256.0;
  }
  EXPECT_GT(frames, 0) << "the serpent never rose in the wall in view";
}

// The serpent starts each leap 7 cells to one side of the player, through walls: with the player
// against either end wall it still leaps on the map, and keeps leaping (a part off the map is never
// moved again). Each end in a game of its own: the serpent sleeps while it is far from the camera.
class crypt_serpent_reach : public crypt_level, public ::testing::WithParamInterface<int> {};

TEST_P(crypt_serpent_reach, the_serpent_keeps_leaping_on_the_map) {
  const int column = GetParam();
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const int map_width = game::current_tile_map.lock()->get_size().x * 256;
  int leftmost = serpent->pos.x, rightmost = serpent->pos.x, arcs = 0;
  for (int t = 0; t < 2400; ++t) {
    stand_at(column, 0);  // the player stays put
    const int before = serpent->abstract_pos;
    tick();
    arcs += serpent->abstract_pos < before ? 1 : 0;
    leftmost = std::min(leftmost, serpent->pos.x);
    rightmost = std::max(rightmost, serpent->pos.x);
  }
  EXPECT_GE(arcs, 4) << "the serpent stopped at " << serpent->pos.x / 256.0 << "," << serpent->pos.y / 256.0;
  EXPECT_GE(leftmost, 0);
  EXPECT_LT(rightmost, map_width);
}

// Beside the hall's outer wall, beside the vault's.
INSTANTIATE_TEST_SUITE_P(crypt_ends, crypt_serpent_reach, ::testing::Values(2, 69));

// The serpent's fight belongs to its pit: a player who walks on, either way, stays in the pit until
// the serpent falls, and Zuruv's fight never takes the serpent in. Its head leaps through the
// pillars into the rooms beside the pit, and in a tick it was out the fight let go: a player held at
// the nave's pillar walked in, followed by the serpent, and the two bosses fought the player
// together. Once it falls, the way on is open.
TEST_F(crypt_level_with_bubbles, the_serpents_fight_holds_the_player_in_its_pit_until_it_falls) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<character> p = game::get_player_character();
  const gc_ptr<entity> mage = in_crypt<monsters::skeletal_centaur_mage>().front();
  const auto walk = [&](SDL_Scancode key, int ticks, const qstring& zone) {
    input_sys::testing::press(key);
    for (int t = 0; t < ticks; ++t) {
      serpent->hp = serpent->mhp;  // not beaten by the knight meanwhile
      tick();
      if (p->get_zone() != zone) {
        ADD_FAILURE() << "walked out of " << zone.text() << " into " << p->get_zone().text() << ", tick " << t;
        break;
      }
      for (const gc_ptr<entity>& foe : get_game()->combatants)
        if (foe == mage) {
          ADD_FAILURE() << "Zuruv in the serpent's fight, tick " << t;
          break;
        }
    }
    input_sys::testing::release(key);
  };
  stand_at(40, 30);
  read_on();  // the knight's call first
  walk(SDL_SCANCODE_RIGHT, 2400, qstring("serpent_pit"));  // long enough for several leaps under the nave
  EXPECT_GT(p->pos.x, (crypt_rock + 60) * 256) << "held short of the pit's east wall";
  walk(SDL_SCANCODE_LEFT, 900, qstring("serpent_pit"));
  EXPECT_LT(p->pos.x, (crypt_rock + 34) * 256) << "held short of the pit's wall";
  EXPECT_TRUE(get_game()->combat_flag);
  serpent->hp = serpent->mhp;
  climb_up_to_the_nave();  // which leads up only once it has fallen
  tick(10);
  EXPECT_EQ(p->get_zone(), qstring("serpent_pit")) << "up the ladder while the serpent lives";

  serpent->invincibility_frames = 0;  // the knight's last blow may have left it flashing
  serpent->take_damage(qstring("physical"), 999);
  tick(10);
  EXPECT_FALSE(get_game()->force_combat_flag) << "the pit let the fight go with the serpent";
  climb_up_to_the_nave();
  tick(10);
  EXPECT_EQ(p->get_zone(), qstring("mage_nave")) << "the way on stayed shut";
}

// A player who has not stepped into the serpent's pit is never reached by it: waiting in the hall,
// by the way in, in its middle or by the pit's pillar, for half a minute, the player is never hurt
// nor knocked down, and no fight holds the way back up. Its leaps came into the hall after about
// 16 s and knocked the waiting player down, its fight shutting the climb back to the depths.
class crypt_hall_wait : public crypt_level_with_bubbles, public ::testing::WithParamInterface<int> {};

TEST_P(crypt_hall_wait, a_player_waiting_in_the_hall_is_never_reached_by_the_serpent) {
  const int column = GetParam();
  {
    game::run_title_screen(qstring());
    game::enter_level(qstring("crypt"), qstring("e0"));
    tick(3);
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    ASSERT_TRUE(p);
    const auto serpents = in_crypt<monsters::bone_serpent_head>();
    ASSERT_EQ(serpents.size(), 1u);
    const gc_ptr<monsters::bone_serpent_head> serpent = serpents[0];
    read_on();  // the knight's call
    stand_at(column, 1);
    const std::int32_t whole = p->hp;
    for (int t = 0; t < 30 * 60; ++t) {
      tick();
      ASSERT_EQ(p->get_zone(), qstring("crypt_hall"));
      ASSERT_EQ(p->hp, whole) << "hurt at tick " << t;
      ASSERT_NE(p->state, qstring("fallen")) << "knocked down at tick " << t;
      ASSERT_FALSE(get_game()->combat_flag) << "a fight holds the hall at tick " << t;
      ASSERT_EQ(serpent->get_zone(), qstring("serpent_pit")) << "its head left the pit at tick " << t;
    }
  }
}

// By the way in, in the hall's middle, against the pit's wall.
INSTANTIATE_TEST_SUITE_P(crypt_hall, crypt_hall_wait, ::testing::Values(3, 16, 31));

// The way down into the pit is the ladder in the hall's floor by the pit's wall. Whenever the player
// climbs down, waiting at its top a while or not, wherever the serpent is in its leaps, the player
// comes out on the pit's floor unhurt, the fight begins there with the knight come down too, and
// a player who keeps still at the ladder's foot is passed by each leap. (A player partway down
// steps into the pit stood where the bones pass over a player, and was struck.)
class crypt_way_down : public crypt_level_with_bubbles, public ::testing::WithParamInterface<int> {};

TEST_P(crypt_way_down, down_the_ladder_the_player_comes_out_unhurt_where_the_fight_begins) {
  const gc_ptr<humanoid> p = climb_down_into_the_pit(GetParam());  // after a while at the ladder's top
  ASSERT_TRUE(p);
  const std::int32_t whole = p->mhp;
  EXPECT_EQ(p->hp, whole);
  EXPECT_EQ(p->get_zone(), qstring("serpent_pit"));
  const auto serpents = in_crypt<monsters::bone_serpent_head>();
  ASSERT_EQ(serpents.size(), 1u);
  for (int t = 0; t < 15 * 60; ++t) {
    serpents[0]->hp = serpents[0]->mhp;  // not beaten by the knight meanwhile
    tick();
    ASSERT_EQ(p->hp, whole) << "hurt at tick " << t << " after climbing down";
  }
  EXPECT_EQ(p->get_zone(), qstring("serpent_pit"));
  EXPECT_TRUE(get_game()->combat_flag) << "no fight";
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  ASSERT_TRUE(knight);
  EXPECT_EQ(knight->get_zone(), qstring("serpent_pit")) << "the knight stayed up in the hall";
}

// At once, and at times spread over the serpent's leaps (one every 341 ticks).
INSTANTIATE_TEST_SUITE_P(crypt_ladder, crypt_way_down, ::testing::Values(0, 97, 211, 353, 601, 1013, 1499));

// The serpent's hearts stay on the status bar while its fight lasts, wherever in the pit the player
// stands: by either pillar its leaps rose in the rooms beside the pit, and while its head was out of
// the pit it left the fight's foes (those in the player's zone), its hearts gone from the bar.
TEST_F(crypt_level_with_bubbles, the_serpents_hearts_stay_shown_while_its_fight_lasts) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  stand_at(40, 30);
  read_on();  // the knight's call
  for (const int column : {33, 47, 60}) {
    SCOPED_TRACE(column);
    int out = 0, first = -1;
    for (int t = 0; t < 1500; ++t) {
      stand_at(column, 0);
      serpent->hp = serpent->mhp;  // not beaten by the knight meanwhile
      tick();
      const auto& foes = get_game()->combatants;
      if (!get_game()->combat_flag || std::find(foes.begin(), foes.end(), gc_ptr<entity>(serpent)) == foes.end()) {
        if (first < 0) first = t;
        ++out;
      }
    }
    EXPECT_EQ(out, 0) << "its hearts gone in " << out << " ticks, first at tick " << first;
  }
}

// In the pit each leap is seen coming: it rises out of the floor well to one side of the player, in
// view, about two seconds before it passes over, and it dives a column past or short of the player,
// so that a player who keeps still where it leaps, anywhere on the pit's floor, by its wall and at the
// foot of its steps too, is never touched. (This pins what the leap's aim keeps, by the floor's ends
// as in its middle.)
TEST_F(crypt_level_with_bubbles, each_leap_rises_in_view_well_aside_and_passes_a_player_who_keeps_still) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  stand_at(40, 30);
  read_on();  // the knight's call
  for (const int column : {33, 36, 40, 44, 47}) {
    SCOPED_TRACE(column);
    // Put there, unhurt by the leap under way and its body, which were aimed elsewhere.
    p->caps |= abilities::damage_immunity;
    for (int t = 0, before = 0, new_leaps = 0; t < 1200 && new_leaps < 2; ++t) {
      before = serpent->abstract_pos;
      stand_at(column, 1);
      new_leaps += serpent->abstract_pos < before ? 1 : 0;
    }
    p->caps &= ~abilities::damage_immunity;
    const std::int32_t whole = p->hp;
    int rises = 0, nearest_rise = 1 << 30;
    for (int t = 0; t < 1500; ++t) {
      stand_at(column, 0);
      serpent->hp = serpent->mhp;  // not beaten by the knight meanwhile
      const int before = serpent->abstract_pos;
      tick();
      if (serpent->abstract_pos < before) {  // a new leap begins where the head now is
        ++rises;
        nearest_rise = std::min(nearest_rise, std::abs(serpent->pos.x - p->pos.x));
      }
      ASSERT_EQ(p->hp, whole) << "touched at tick " << t;
    }
    EXPECT_GE(rises, 2);
    EXPECT_GE(nearest_rise, 7 * 256 - 8) << "a leap rose " << nearest_rise / 256.0 << " columns from the player";
  }
}

// The serpent fought as its hint tells a newcomer: down the ladder into the pit, the sword drawn,
// the player keeps still while its leaps pass over, and where its bones dive into the floor beside
// the player turns to them and strikes, again and again. The newcomer sees everything a quarter of
// a second late, never walks up to a dive, and climbs down at one of several moments of the
// serpent's leaps. The serpent falls within 50 s of game time, most of its hit points to the
// player's sword, and the player stands. (With all 24 of its hit points it took up to 66 s and
// nearly 300 swings; a newcomer told to step up to the dives walked under the bones still coming
// down.)
class crypt_serpent_newcomer : public crypt_level_with_bubbles, public ::testing::WithParamInterface<int> {};

TEST_P(crypt_serpent_newcomer, the_serpent_falls_to_a_newcomer_who_keeps_still_and_strikes_where_its_bones_dive) {
  const gc_ptr<humanoid> p = climb_down_into_the_pit(GetParam());  // after a while at the ladder's top
  ASSERT_TRUE(p);
  ASSERT_EQ(p->get_zone(), qstring("serpent_pit"));
  p->gain_item(qstring("sword"), 1);
  const auto serpents = in_crypt<monsters::bone_serpent_head>();
  ASSERT_EQ(serpents.size(), 1u);
  const gc_ptr<monsters::bone_serpent_head> serpent = serpents[0];
  input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_C);
  tick(60);

  // Where the bones were a quarter of a second ago: each seen as its offset from the player's
  // middle and its height over the floor (a dived bone sits half a cell over it).
  const int floor = p->pos.y + 8;
  std::deque<std::vector<vector<int, 2>>> seen;
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  int to_the_sword = 0, swings = 0, hits_taken = 0, t = 0;
  std::int32_t hearts = p->hp;
  for (; t < 50 * 60 && serpent->hp > 0 && p->hp > 0; ++t) {
    std::vector<vector<int, 2>> now;
    std::vector<gc_ptr<entity>> parts{serpent};
    for (const auto& c : serpent->children) parts.push_back(c);
    for (const auto& e : parts) now.push_back({e->pos.x - p->pos.x, floor - e->pos.y});
    seen.push_back(now);
    if (seen.size() > 15) seen.pop_front();
    if (t % 3 == 0) {
      if (key) input_sys::testing::release(key);
      key = SDL_SCANCODE_UNKNOWN;
      // The nearest dived bone within a step, if any.
      int dive = 0;
      for (const vector<int, 2>& b : seen.front())
        if (b.y <= 128 + 6 * 8 && std::abs(b.x) <= 48 * 8 && (!dive || std::abs(b.x) < std::abs(dive))) dive = b.x ? b.x : 1;
      if (p->state.text() == "fallen") {
        key = SDL_SCANCODE_UP;
      } else if (dive && (dive > 0) != p->dir) {
        key = dive > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;  // turns to it
      } else if (dive && t % 12 == 0) {
        key = SDL_SCANCODE_C;  // strikes, again and again
        ++swings;
      }
      if (key) input_sys::testing::press(key);
    }
    const std::int32_t before = serpent->hp;
    tick();
    const std::string state = p->state.text();
    if (serpent->hp < before && (state == "attack" || state == "duck_attack" || state == "jump_attack"))
      to_the_sword += before - serpent->hp;
    hits_taken += p->hp < hearts ? 1 : 0;
    hearts = p->hp;
  }
  if (key) input_sys::testing::release(key);
  EXPECT_LE(serpent->hp, 0) << "not beaten in " << t / 60 << " s: " << serpent->hp << " of " << serpent->mhp
                            << " hit points left, " << swings << " swings";
  EXPECT_GT(p->hp, 0) << "beaten by the serpent, " << hits_taken << " hits taken";
  EXPECT_GT(2 * to_the_sword, serpent->mhp) << "most hit points to the knight";
}

INSTANTIATE_TEST_SUITE_P(crypt_pit, crypt_serpent_newcomer, ::testing::Values(0, 500, 1300));

// The knight calls out once, as the player first arrives: a game over in the crypt brings the player
// back to the way in without his call again (it came after every game over).
TEST_F(crypt_level_with_bubbles, the_knight_calls_out_once_and_not_again_after_a_game_over) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  tick(3);
  gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  for (int t = 0; t < 200 && !speaking(); ++t) tick();
  ASSERT_EQ(speaking(), knight) << "no call as the player arrived";
  read_on();
  ASSERT_TRUE(lose_and_play_on(*p));
  for (int t = 0; t < 300; ++t) {
    tick();
    ASSERT_FALSE(speaking()) << "words after the game over, tick " << t;
  }
}

// A newcomer walks on into the nave as into every room before: there the player stops at the way in,
// well clear of Zuruv's circling skulls, while he speaks in view and the player says how his fight
// goes. Walking on took the player into them, and their bursts took two of the three hearts at once.
TEST_F(crypt_level_with_bubbles, walking_into_zuruvs_nave_the_player_stops_clear_of_his_skulls_and_is_told_his_fight) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  const gc_ptr<monsters::skeletal_centaur_mage> mage = in_crypt<monsters::skeletal_centaur_mage>().front();
  stand_at(50, 30);
  read_on();  // the knight's call
  serpent->invincibility_frames = 0;  // the knight's last blow may have left it flashing
  serpent->take_damage(qstring("physical"), 999);
  tick(300);  // its fall, and Zuruv's walk in and first skulls
  p->caps &= ~abilities::damage_immunity;
  const std::int32_t whole = p->hp;
  climb_up_to_the_nave();
  input_sys::testing::press(SDL_SCANCODE_RIGHT);  // walks on, which walks the serpent's fall's thought away
  for (int t = 0; t < 600 && speaking() != gc_ptr<entity>(mage) && p->hp == whole; ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  ASSERT_EQ(speaking(), gc_ptr<entity>(mage)) << "Zuruv did not speak";
  tick(60);
  const camera::view v = get_game()->camera.get_view();
  EXPECT_TRUE(v.view_min.x <= mage->pos.x * 32 && mage->pos.x * 32 <= v.view_max.x) << "Zuruv out of view as he speaks";
  EXPECT_EQ(p->get_zone(), qstring("mage_nave"));
  read_on();
  tick(120);
  EXPECT_EQ(p->hp, whole) << "hurt on the way in";
  EXPECT_GT(mage->pos.x - p->pos.x, 5 * 256) << "stopped among his skulls";
  EXPECT_FALSE(mage->skulls.empty());
}

// Zuruv, met as a newcomer meets him: stepping into his nave costs nothing, and he falls to a player
// who keeps clear of his circling skulls and strikes him once he has flung them (they fly off to
// his right, away from the way in), within three of his rounds of skulls (45 s; two blows land in
// an opening). Stepping in took a newcomer from three hearts to one at once, and no blow reached
// him; later his fight asked for four openings without a slip.
TEST_F(crypt_level, zuruv_falls_to_a_newcomer_who_strikes_between_his_skulls) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  tick(3);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  p->gain_item(qstring("sword"), 1);
  const gc_ptr<monsters::skeletal_centaur_mage> mage = in_crypt<monsters::skeletal_centaur_mage>().front();
  for (const auto& serpent : in_crypt<monsters::bone_serpent_head>()) serpent->take_damage(qstring("physical"), 99999);
  const auto hold = [&](SDL_Scancode key, int ticks) {
    input_sys::testing::press(key);
    tick(ticks);
    input_sys::testing::release(key);
  };
  // Zuruv has come in and conjured his skulls by the time the player, done with the pit, walks on.
  stand_at(58, 900);
  ASSERT_FALSE(mage->skulls.empty());
  p->hp = p->mhp;
  const std::int32_t whole = p->hp;
  climb_up_to_the_nave();
  hold(SDL_SCANCODE_RIGHT, 60);
  tick(60);
  EXPECT_EQ(p->hp, whole) << "stepping into the nave hurt";
  input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_C);
  tick(80);
  int blows_landed = 0;
  for (int t = 0; t < 45 * 60 && mage->hp > 0 && p->hp > 0; t += 6) {
    const int off = mage->pos.x - p->pos.x;
    const std::int32_t before = mage->hp;
    if (p->state.text() == "fallen") {
      hold(SDL_SCANCODE_UP, 6);
    } else if (!mage->skulls.empty() && off < 4 * 256) {
      hold(SDL_SCANCODE_LEFT, 6);  // clear of the circling skulls
    } else if (!mage->skulls.empty()) {
      tick(6);
    } else if (off > 43 * 8) {
      hold(SDL_SCANCODE_RIGHT, 6);  // up to him, where his body stops the player
    } else if (!p->dir) {
      hold(SDL_SCANCODE_RIGHT, 2);
      tick(4);
    } else {
      hold(SDL_SCANCODE_C, 2);
      tick(4);
    }
    if (mage->hp < before) ++blows_landed;
  }
  EXPECT_EQ(mage->hp, 0) << blows_landed << " blows landed";
  EXPECT_GT(p->hp, 0) << "beaten by Zuruv";
}

// Zuruv as his hint tells a newcomer to fight him: his skulls circle a tile above his head and swoop
// down in front of him, so a player who keeps a step back is clear of them, and once he has flung
// them all the player has a few seconds to walk up, strike twice (he flashes between blows) and
// step back before new ones come round. The newcomer here sees everything a quarter of a second
// late, keeps three tiles back while any skull circles, and walks up and strikes while none does.
// He falls to the sword alone within two openings: no skull bursts on him, and none on the player;
// and the view shows his skulls all round their circle (zoomed in for the fight, it lost the top).
// (Before, every place within a sword's reach lay inside the skulls' circle, the opening after his
// last throw was under two seconds, and a newcomer won by his own skulls bursting on both.)
TEST_F(crypt_level_with_bubbles, zuruv_falls_to_the_sword_of_a_newcomer_who_keeps_back_while_his_skulls_circle) {
  const gc_ptr<monsters::skeletal_centaur_mage> mage = hear_zuruv_out();
  ASSERT_TRUE(mage);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  p->gain_item(qstring("sword"), 1);
  p->caps &= ~abilities::damage_immunity;
  input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_C);
  tick(80);
  const std::int32_t whole = p->hp;

  // The newcomer's keys, chosen every third tick from what was seen a quarter second before.
  std::deque<bool> circling(15, true);
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  std::int32_t to_the_sword = 0, to_skulls = 0;
  int bursts_on_him = 0, bursts_on_the_player = 0, openings = 0, t = 0;
  int none_circling = -1, shortest_opening = 1 << 30, skulls_out_of_view = 0;
  bool was_open = false;
  for (; t < 30 * 60 && mage->hp > 0 && p->hp > 0; ++t) {
    circling.push_back(!mage->skulls.empty());
    circling.pop_front();
    const bool open = !circling.front();
    openings += open && !was_open ? 1 : 0;
    was_open = open;
    if (!mage->skulls.empty()) {
      if (none_circling > 0) shortest_opening = std::min(shortest_opening, none_circling);
      none_circling = 0;
    } else if (none_circling >= 0) {
      ++none_circling;  // counted from his last throw on
    }
    if (t % 3 == 0) {
      if (key) input_sys::testing::release(key);
      key = SDL_SCANCODE_UNKNOWN;
      const int off = mage->pos.x - p->pos.x;
      if (p->state.text() == "fallen")
        key = SDL_SCANCODE_UP;
      else if (!open && off < 3 * 256)
        key = SDL_SCANCODE_LEFT;  // keeps back while they circle
      else if (open && (off > 43 * 8 || !p->dir))
        key = SDL_SCANCODE_RIGHT;  // walks up once they are flung, and turns to him
      else if (open && t % 12 == 0)
        key = SDL_SCANCODE_C;  // strikes, again and again
      if (key) input_sys::testing::press(key);
    }
    const std::int32_t before = mage->hp;
    tick();
    const camera::view v = get_game()->camera.get_view();
    for (const auto& skull : mage->skulls) {
      const box<int, 2> b = skull->world_bounds();
      skulls_out_of_view += b.min.x * 32 < v.view_min.x || b.max.x * 32 > v.view_max.x ||
                                    b.min.y * 32 < v.view_min.y || b.max.y * 32 > v.view_max.y
                                ? 1
                                : 0;
    }
    bool burst_on_him = false;
    for (const auto& e : in_crypt<props::explosion>()) {
      if (e->frame > 20) continue;  // burnt out
      burst_on_him = burst_on_him || intersects(e->world_bounds(), mage->world_bounds());
      bursts_on_the_player += intersects(e->world_bounds(), p->world_bounds()) ? 1 : 0;
    }
    bursts_on_him += burst_on_him ? 1 : 0;
    (burst_on_him ? to_skulls : to_the_sword) += before - mage->hp;
  }
  if (key) input_sys::testing::release(key);
  EXPECT_LE(mage->hp, 0) << "not beaten in " << t / 60 << " s";
  // Each while from his last throw to his next skull, and the one he fell in: a while after his
  // throws there was, and none was short.
  if (none_circling > 0) shortest_opening = std::min(shortest_opening, std::max(none_circling, 3 * 60));
  EXPECT_LT(shortest_opening, 1 << 30) << "he never flung all his skulls";
  EXPECT_GE(shortest_opening, 3 * 60) << "ticks from his last throw to his next skull";
  EXPECT_EQ(to_the_sword, mage->mhp);
  EXPECT_EQ(to_skulls, 0);
  EXPECT_EQ(bursts_on_him, 0) << "his skulls burst on him";
  EXPECT_EQ(bursts_on_the_player, 0) << "his skulls burst on the player";
  EXPECT_EQ(p->hp, whole);
  EXPECT_LE(openings, 2);
  EXPECT_EQ(skulls_out_of_view, 0) << "ticks of a circling skull out of the view";
}

// A player walking on into Zuruv in his fight stops at his body, where a blow lands, and steps back
// from it freely (the player walked into him and out at his back, where a newcomer's blows went
// the wrong way or through nothing).
TEST_F(crypt_level_with_bubbles, a_player_walking_into_zuruv_stops_at_his_body_and_steps_back_freely) {
  const gc_ptr<monsters::skeletal_centaur_mage> mage = hear_zuruv_out();
  ASSERT_TRUE(mage);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  p->caps |= abilities::damage_immunity;  // his skulls burst on a player beside him
  int deepest = -(1 << 30);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 4 * 60; ++t) {
    if (p->state.text() == "fallen") p->set_state(qstring("idle"));
    tick();
    deepest = std::max(deepest, p->world_bounds().max.x - mage->world_bounds().min.x);
  }
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  ASSERT_TRUE(get_game()->combat_flag) << "his fight is not on";
  EXPECT_LE(deepest, 0) << "units into his body";
  EXPECT_GE(deepest, -64) << "stopped short of him";
  const int beside = p->pos.x;
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  tick(30);
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  EXPECT_LT(p->pos.x, beside - 256) << "could not step back from him";
}

// A player who walks on into Zuruv while his skulls circle is burst upon, and the bursts do not hurt
// him: they burnt everything they touched, and two of them on a player beside him ended him (or both
// fell together), a win by his own skulls and not by the sword.
TEST_F(crypt_level_with_bubbles, his_skulls_bursting_on_a_player_beside_him_leave_zuruv_unhurt) {
  const gc_ptr<monsters::skeletal_centaur_mage> mage = hear_zuruv_out();
  ASSERT_TRUE(mage);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  p->caps &= ~abilities::damage_immunity;
  int bursts = 0;
  for (int t = 0; t < 40 * 60 && bursts < 3 && mage->hp > 0; ++t) {
    if (mage->skulls.size() < 2) {
      stand_at(63, 1);  // waits at the way in for his skulls
      continue;
    }
    p->hp = p->mhp;  // as many bursts as it takes
    if (p->state.text() == "fallen") p->set_state(qstring("idle"));
    teleport(*p, {mage->pos.x - 36 * 8, 12 * 256 - 8}, true);
    tick();
    bursts += p->hp < p->mhp ? 1 : 0;
  }
  EXPECT_GE(bursts, 3) << "no skull burst on the player beside him";
  EXPECT_EQ(mage->hp, 8) << "his skulls' bursts hurt him";
}

// Once Zuruv has said his words, a game over in his fight brings the player back at the way into his
// nave, his fight going on as after the words: not his scene again (its checkpoint was the
// serpent's fall, before it), and no word of a boss falling (seen once after dying to him).
TEST_F(crypt_level_with_bubbles, a_game_over_in_zuruvs_fight_comes_back_at_the_way_in_without_his_words_again) {
  ASSERT_TRUE(hear_zuruv_out());
  gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  tick(30);
  const int way_in = p->pos.x;

  stand_at(70, 60);  // among his skulls, and lost
  p->caps &= ~abilities::damage_immunity;
  ASSERT_TRUE(lose_and_play_on(*p));
  p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get_zone(), qstring("mage_nave"));
  EXPECT_LE(std::abs(p->pos.x - way_in), 256) << "not back at the way in";
  EXPECT_EQ(p->hp, p->mhp);
  const auto mages = in_crypt<monsters::skeletal_centaur_mage>();
  ASSERT_EQ(mages.size(), 1u) << "Zuruv is gone";
  EXPECT_EQ(mages[0]->hp, 8);
  for (int t = 0; t < 600; ++t) {
    tick();
    EXPECT_EQ(game::cutscene_depth, 0) << "his scene again, tick " << t;
    if (const gc_ptr<entity> who = speaking()) {
      ADD_FAILURE() << "words after the game over, tick " << t << " by " << who->describe();
      break;
    }
    if (game::cutscene_depth > 0) break;
  }
  EXPECT_NE(mages[0]->state, qstring("walk")) << "his fight does not go on";
}

// A player who steps up to Zuruv once his skulls are flung and strikes from in front of him takes hit
// points off him, and he flashes with the hit (the frames in which he cannot be hurt again): standing
// just short of his body, against it, or half into it, and on coming up with the walking key held.
TEST_F(crypt_level, a_sword_blow_from_in_front_of_zuruv_hurts_him) {
  const gc_ptr<monsters::bone_serpent_head> serpent = enter_as_a_spectator();
  ASSERT_TRUE(serpent);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  p->gain_item(qstring("sword"), 1);
  const gc_ptr<monsters::skeletal_centaur_mage> mage = in_crypt<monsters::skeletal_centaur_mage>().front();
  serpent->take_damage(qstring("physical"), 99999);
  stand_at(58, 300);
  p->set_state(qstring("draw"));
  tick(80);
  ASSERT_TRUE(p->is_armed());
  ASSERT_NE(mage->state, qstring("walk"));
  for (const auto& s : std::vector(mage->skulls)) s->explode();  // as once he has flung them all
  tick(60);
  const int floor = 12 * 256;
  const int half_body = 24 * 8;
  const auto strike = [&] {
    input_sys::testing::press(SDL_SCANCODE_C);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_C);
  };
  // From the player's middle to the near side of his body, in eighths of a pixel.
  for (int gap : {16 * 8, 8 * 8, 0, -8 * 8}) {
    SCOPED_TRACE(gap);
    mage->hp = mage->mhp;
    mage->invincibility_frames = 0;
    teleport(*p, {mage->pos.x - half_body - gap, floor - 8}, true);
    p->set_facing(true);
    tick(2);
    strike();
    for (int k = 0; k < 30 && mage->hp == mage->mhp; ++k) tick();
    EXPECT_LT(mage->hp, mage->mhp) << "the blow did not reach him";
    EXPECT_GT(mage->invincibility_frames, 0) << "no flash";
    tick(70);
  }
  // Walking up to him, the key held, and striking once near.
  mage->hp = mage->mhp;
  mage->invincibility_frames = 0;
  teleport(*p, {mage->pos.x - 4 * 256, floor - 8}, true);
  p->set_facing(true);
  tick(2);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 120 && mage->pos.x - p->pos.x > half_body + 8 * 8; ++t) tick();
  strike();
  for (int k = 0; k < 30 && mage->hp == mage->mhp; ++k) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_LT(mage->hp, mage->mhp) << "the blow struck on the way up did not reach him";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
