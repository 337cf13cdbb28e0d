// The arena level of the demo data, played as the game runs it: every spawn code of the arena's
// people and effects stands in the level, the crowd cheers and throws coins on the scene script's
// commands, the explosion burns out, and the arena is drawn into arena.png.

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

#include "brindle/critters/horse.hpp"
#include "brindle/monsters/skeleton.hpp"
#include "brindle/props/explosion.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "game_specific/spectator.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using wendlark::npcs::spectator;

calendar_date arena_test_easter() { return {2025, 4, 20}; }

class arena_level : public demo_game {
protected:
  void TearDown() override {
    set_shell_services(nullptr, nullptr);
    demo_game::TearDown();
  }
  static std::vector<gc_ptr<entity>> on_layer(std::int32_t layer) {
    const gc_ptr<level_state> level = get_game()->current_level_state;
    return level->entities_in_box(layer, {{-4096, -4096}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; });
  }
  template <class C>
  static std::vector<gc_ptr<C>> of_class(std::int32_t layer) {
    std::vector<gc_ptr<C>> found;
    for (const gc_ptr<entity>& e : on_layer(layer))
      if (auto c = dynamic_pointer_cast<C>(e)) found.push_back(c);
    return found;
  }
  static int pickups(std::int32_t layer, const char* item) {
    int n = 0;
    for (const auto& p : of_class<pickup>(layer)) n += p->type.text() == item ? 1 : 0;
    return n;
  }
};

TEST_F(arena_level, the_arena_fills_its_crowd_cheers_and_throws_coins_and_the_blast_burns_out) {
  fenmoor::testing::recording_logger log;
  set_shell_services(&arena_test_easter, nullptr);
  game::run_title_screen(qstring());
  game::enter_level(qstring("arena"), qstring("e0"));
  tick(3);
  ASSERT_EQ(game::get_current_level()->name, qstring("arena"));
  const gc_ptr<character> player = game::get_player_character();
  ASSERT_TRUE(player);
  ASSERT_EQ(player->layer, 1);

  // The floor: two gladiators, the thief and Zurud, a guard and a heap of bones, the blast, and an
  // egg (it is Easter Sunday). The two fires burn at the feet of the stands, on the crowd's layer.
  std::map<std::string, int> people;
  for (const auto& f : of_class<fighter>(1))
    if (f.get() != player.get()) ++people[f->sprites.front().sprite_id.text()];
  EXPECT_EQ(people, (std::map<std::string, int>{{"axe_skeleton", 1}, {"baqir", 1}, {"skeleton", 1}, {"thief", 1},
                                                {"wahida", 1}, {"zurud", 1}}));
  EXPECT_EQ(of_class<monsters::skeleton>(1).size(), 2u);
  EXPECT_EQ(of_class<props::fire>(0).size(), 2u);
  EXPECT_EQ(of_class<props::explosion>(1).size(), 1u);
  EXPECT_EQ(pickups(1, "egg"), 1);

  // The stands: fourteen spectators, seven a side, and a skeleton riding its horse between them.
  const std::vector<gc_ptr<spectator>> crowd = of_class<spectator>(0);
  ASSERT_EQ(crowd.size(), 14u);
  int left = 0;
  for (const auto& s : crowd) left += s->side == 0 ? 1 : 0;
  EXPECT_EQ(left, 7);
  ASSERT_EQ(of_class<monsters::skeleton>(0).size(), 1u);
  const gc_ptr<monsters::skeleton> rider = of_class<monsters::skeleton>(0)[0];
  EXPECT_TRUE(dynamic_pointer_cast<critters::horse>(rider->parent));

  tick(45);
  EXPECT_TRUE(of_class<props::explosion>(1).empty()) << "the blast is over";

  glasswing::push_draw_context(glasswing::draw_context(screen));
  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  glasswing::pop_draw_context();
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "arena.png"));
  // No fight yet as the player arrives (the fighters beside the way in are onlookers): the status
  // bar names the place.
  EXPECT_EQ(game::status_caption().key(), qstring("The Arena"));
  // The crowd stands in its stands, above the sand (row 9 begins at 288 pixels), where it stood
  // among the fighters: on the top of a tier of solid brick, in tiers that rise away from the
  // arena on each side; the figures reach down to their tier, not half a cell above it.
  const gc_ptr<level_state> level = get_game()->current_level_state;
  std::map<int, int> feet_at;  // column -> the pixel row below the feet
  for (const auto& s : crowd) {
    SCOPED_TRACE(s->pos.x / 256);
    const box<int, 2> drawn = s->local_bounds(s->pos) + s->pos.floor_eighth();
    EXPECT_LT(drawn.max.y, 288) << "on the sand";
    EXPECT_EQ((drawn.max.y - 1) % 32, 0) << "between the rows of its cells";
    const vector<int, 2> under{s->pos.x / 256, (drawn.max.y - 1) / 32};
    EXPECT_NE(level->get_map_cell(under, 0).edge_summary[0], 0) << "in the air";
    EXPECT_EQ(level->get_map_cell(under - vector<int, 2>{0, 1}, 0).edge_summary[0], 0) << "inside the stand";
    feet_at[under.x] = drawn.max.y;
  }
  ASSERT_EQ(feet_at.size(), 14u);
  const auto outermost = feet_at.begin(), innermost_left = std::next(feet_at.begin(), 6);
  EXPECT_LT(outermost->second, innermost_left->second) << "the left stand rises to the wall";
  EXPECT_LT(std::prev(feet_at.end())->second, std::next(feet_at.begin(), 7)->second) << "and the right one";
  // Everyone landed on the sand (row 9 begins at 2304), but the heap of bones, which lies where
  // the map put it.
  for (const auto& f : of_class<fighter>(1)) {
    SCOPED_TRACE(f->sprites.front().sprite_id.text());
    if (f->state.text() == "fallen")
      EXPECT_EQ(f->sprites.front().sprite_id.text(), "skeleton");
    else
      EXPECT_EQ(f->pos.y, 2304 - 8);
  }
  // Once the level had faded in, the scene script cheered for the left side; later the crowd
  // throws its coins.
  for (const auto& s : crowd) EXPECT_EQ(s->animation.text(), "cheer") << s->side;
  EXPECT_EQ(pickups(1, "coin"), 0);
  // The coin's sprite came with the level: throwing and drawing the coins loads nothing.
  const std::size_t before_coins = log.snapshot().size();
  for (int i = 0; i < 300 && pickups(1, "coin") == 0; ++i) tick();
  EXPECT_EQ(pickups(1, "coin"), 14) << "a coin from every spectator, into the arena";
  tick();
  for (const auto& s : crowd) EXPECT_EQ(s->animation.text(), "cheer_wild");
  glasswing::push_draw_context(glasswing::draw_context(screen));
  game::draw(0);
  glasswing::pop_draw_context();
  const auto lines = log.messages();
  for (std::size_t i = before_coins; i < lines.size(); ++i)
    EXPECT_FALSE(lines[i].second.starts_with("Loaded sprite ")) << lines[i].second;

  for (const auto& [level, line] : log.snapshot()) {
    EXPECT_EQ(line.find("Animation not found"), std::string::npos) << line;
    EXPECT_EQ(line.find("Unable to resolve name"), std::string::npos) << line;
  }
}

// A newcomer arriving in the arena is given a moment: the axe skeleton waits while the fight's hint
// says how to meet it, then comes for the player (it came at once, with no word, and its first
// blows fell as the view faded in).
class arena_arrival : public demo_game_with_bubbles {
protected:
  void hold(SDL_Scancode key, int ticks) {
    input_sys::testing::press(key);
    tick(ticks);
    input_sys::testing::release(key);
  }
  // The way down from the depths taken with a sword in hand: the player and the axe skeleton.
  std::pair<gc_ptr<humanoid>, gc_ptr<humanoid>> arrive_with_a_sword() {
    game::run_title_screen(qstring());
    game::enter_level(qstring("arena"), qstring("e0"));
    const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
    if (p) p->gain_item(qstring("sword"), 1);
    return {p, dynamic_pointer_cast<humanoid>(game::get_var_entity(qstring("axe_skeleton")))};
  }
  static std::string arena_hint() {
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && !bubble->hint_id.empty())
        return bubble->hint_id.text();
    return "";
  }
};

// On the way in, its hint (the way back up) is the one shown, and it types out: the fight's hint,
// asked for every tick as well, took its place every tick, and the newcomer saw an empty bubble
// flicker in the window's corner.
TEST_F(arena_arrival, on_the_way_in_the_way_back_up_is_hinted_and_typed_out) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("arena"), qstring("e0"));
  ASSERT_TRUE(game::get_player_character());
  bool typed_out = false;
  for (int t = 0; t < 90; ++t) {
    tick();
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && !bubble->hint_id.empty())
        typed_out = typed_out || bubble->state != bubble_state::typing;
    if (t >= 10) {
      EXPECT_EQ(arena_hint(), "climb_up") << "tick " << t;
    }
  }
  EXPECT_TRUE(typed_out) << "the hint's words were typed out";
}

TEST_F(arena_arrival, the_axe_skeleton_waits_a_moment_while_the_fights_hint_shows) {
  const auto [p, skeleton] = arrive_with_a_sword();
  ASSERT_TRUE(p && skeleton);
  const int hp = p->hp;
  const int post = skeleton->pos.x;
  tick(60);
  teleport(*p, p->pos + vector<int, 2>{256, 0}, true);  // a step off the way in
  int hinted = 0;
  for (int t = 0; t < 180; ++t) {
    tick();
    hinted += arena_hint() == "arena_fight" ? 1 : 0;
  }
  EXPECT_EQ(p->hp, hp) << "no blow in the first four seconds";
  EXPECT_LT(std::abs(skeleton->pos.x - post), 256) << "the skeleton waited at its post";
  EXPECT_GE(hinted, 150) << "the hint showed for a moment's reading";
  for (int t = 0; t < 400 && std::abs(skeleton->pos.x - post) < 1024; ++t) tick();
  EXPECT_GE(std::abs(skeleton->pos.x - post), 1024) << "then it came for the player";
}

// The status bar shows a row of hearts for each fighter in the fight: the gladiators, the thief and
// Zurud, who stand ready but never come for the player, put four more rows beside the axe
// skeleton's and the heap's, six unnamed rows along the bar. Only the player's foes count, and the
// caption names the first.
TEST_F(arena_arrival, only_the_players_foes_have_hearts_in_the_status_bar) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("arena"), qstring("e0"));
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  const gc_ptr<entity> skeleton = game::get_var_entity(qstring("axe_skeleton"));
  const gc_ptr<entity> heap = game::get_var_entity(qstring("bone_heap"));
  tick(60);
  teleport(*p, p->pos + vector<int, 2>{256, 0}, true);  // a step off the way in
  int fought = 0;
  for (int t = 0; t < 900; ++t) {
    tick();
    if (!get_game()->combat_flag) continue;
    ++fought;
    for (const gc_ptr<entity>& e : get_game()->combatants)
      ASSERT_TRUE(e == skeleton || e == heap) << "tick " << t << ": " << get_game()->combatants.size() << " fighters";
  }
  EXPECT_GT(fought, 0) << "the axe skeleton's fight came";
  ASSERT_TRUE(get_game()->combat_flag);
  game::draw(0);
  EXPECT_EQ(game::status_caption().key(), qstring("Axe Skeleton"));
}

// A newcomer as the fight's hint asks: draw the sword, walk east from the way in and strike once at
// the axe skeleton's side. The way is clear of the onlookers (a gladiator stood on it, and the
// player stopped at her body with the skeleton beyond her), and the skeleton falls. A newcomer who
// waits instead is met by it: it came to its axe's range and swung at the air there, for as long
// as the player waited. Once beaten, it lies still.
TEST_F(arena_arrival, the_axe_skeleton_falls_to_a_newcomer_walking_east_and_its_blows_reach_one_who_waits) {
  for (const bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "waiting" : "walking east");
    const auto [p, skeleton] = arrive_with_a_sword();
    ASSERT_TRUE(p && skeleton);
    tick(60);
    hold(SDL_SCANCODE_C, 3);  // draws the sword
    tick(30);
    const int hp = p->hp;
    if (waits) {
      teleport(*p, p->pos + vector<int, 2>{256, 0}, true);  // a step off the way in
      for (int t = 0; t < 20 * 60 && p->hp == hp; ++t) tick();
      EXPECT_LT(p->hp, hp) << "the skeleton stands " << skeleton->pos.x - p->pos.x << " units off in state "
                           << skeleton->state.text();
      continue;
    }
    int nearest = 1 << 20;
    for (int t = 0; t < 30 * 60 && skeleton->hp > 0 && p->hp > 0; t += 6) {
      const int dx = skeleton->pos.x - p->pos.x;
      nearest = std::min(nearest, std::abs(dx));
      if (p->state.text() == "fallen") {
        hold(SDL_SCANCODE_UP, 6);
      } else if (std::abs(dx) > 190) {
        hold(dx > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT, 6);
      } else if ((dx > 0) != p->dir) {
        hold(dx > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT, 2);
        tick(4);
      } else {
        hold(SDL_SCANCODE_C, 2);
        tick(4);
      }
    }
    EXPECT_LE(nearest, 190) << "the player came no nearer to the skeleton";
    ASSERT_LE(skeleton->hp, 0);
    EXPECT_GT(p->hp, 0);
    // Its bones lie still under a player who steps onto them: the beaten skeleton struck from the
    // ground a second after its fall.
    const int won_with = p->hp;
    // The heap of bones strikes from the ground by its nature: where the fight ended beside it, it
    // is moved off, so that only the beaten skeleton lies under the player.
    if (const gc_ptr<entity> heap = game::get_var_entity(qstring("bone_heap"));
        heap && std::abs(heap->pos.x - skeleton->pos.x) < 8 * 256)
      teleport(*heap, skeleton->pos + vector<int, 2>{skeleton->pos.x > p->pos.x ? 12 * 256 : -12 * 256, 0}, true);
    teleport(*p, skeleton->pos, true);
    tick(240);
    EXPECT_EQ(p->hp, won_with) << "struck by the beaten skeleton, lying " << skeleton->state.text();
  }
}

// The fires light the sand from the feet of the stands, out of a fighter's way: a player running
// the arena from end to end and jumping as it goes (over the onlookers too) is never burnt. On the
// sand a fire took two of the three hearts at a touch and two more as the player fell back into
// it, so that one jump over an onlooker ended the game.
// A player who comes down with hearts lost on the way arrives with them whole while the axe
// skeleton stands, and a game over in its fight brings them back whole: its blow takes two hearts,
// and one who came with two fell to the first blow after every game over.
TEST_F(arena_arrival, a_player_coming_down_hurt_meets_the_axe_skeleton_with_whole_hearts) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  tick(40);
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  ASSERT_GT(p->mhp, 2);
  p->hp = 2;
  game::enter_level(qstring("arena"), qstring("e0"));
  tick(40);
  const gc_ptr<humanoid> arrived = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->hp, arrived->mhp);
}

TEST_F(arena_arrival, no_run_or_jump_across_the_sand_lands_in_a_fire) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("arena"), qstring("e0"));
  const gc_ptr<humanoid> p = dynamic_pointer_cast<humanoid>(game::get_player_character());
  ASSERT_TRUE(p);
  game::get_var_entity(qstring("axe_skeleton"))->remove_from_world();  // no blows but the fires'
  tick(60);
  const int hp = p->hp;
  int west = p->pos.x, east = p->pos.x;
  for (const SDL_Scancode way : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT}) {
    input_sys::testing::press(way);
    for (int t = 0; t < 600; ++t) {
      if (t % 24 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 24 == 12) input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
      west = std::min(west, p->pos.x);
      east = std::max(east, p->pos.x);
      ASSERT_EQ(p->hp, hp) << "burnt at x=" << p->pos.x / 256.0;
    }
    input_sys::testing::release(way);
    input_sys::testing::release(SDL_SCANCODE_Z);
  }
  EXPECT_LT(west, 8 * 256) << "the run west came past the fire's column";
  EXPECT_GT(east, 23 * 256) << "the run east came past the fire's column";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
