// The way through the demo level's cave as a newcomer walks it: east from the tile slot the way goes
// on only once both grates are raised, a game over past them comes back with them raised, and at the
// cave's east end the elevator's call button says how the elevator is called and ridden, and nothing
// drops on a player waiting there.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "brindle/monsters/spider.hpp"
#include "brindle/player_character.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// The cave's columns as tools/demo_levels lays them out: the tile slot, the room's east wall over the
// way on, the spear trap, the thorn bush and the elevator's call button beside its door; the foot
// of its ceiling (world units).
constexpr int slot_column = 36, east_wall_column = 39, trap_column = 42, bush_column = 46, lift_call_column = 58;
constexpr int ceiling_y = 256;

class demo_cave : public demo_game_with_bubbles {
protected:
  gc_ptr<player_character> enter_the_cave(int column) {
    game::run_title_screen(qstring());
    tick(10);
    const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
    EXPECT_TRUE(p);
    if (p) teleport(*p, {column * 256 + 128, 8 * 256 - 8}, true);
    tick(10);
    return p;
  }
  // Holds <right> for a while, jumping every so often as a player does at something in the way; the
  // farthest east the player got.
  int walk_and_jump_east(player_character& p, int ticks) {
    int farthest = p.pos.x;
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < ticks; ++t) {
      if (t % 40 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 40 == 12) input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
      farthest = std::max(farthest, p.pos.x);
    }
    input_sys::testing::release(SDL_SCANCODE_Z);
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    tick(2);
    return farthest;
  }
};

std::string hint_shown() {
  for (const auto& b : get_game()->current_level_state->speech_bubbles)
    if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && !bubble->hint_id.empty())
      return bubble->hint_id.text();
  return "";
}

// The sun tile's grate and the lever's grate stand side by side under the room's east wall: with
// either shut, no walk or jump gets past them (the sun tile's grate was jumped over), and with both
// raised a player walks on east under the wall (which stopped a player even then).
TEST_F(demo_cave, the_way_east_opens_once_both_grates_are_raised) {
  struct raised {
    bool sun_gate, cave_gate;
  };
  for (const raised r : {raised{false, false}, raised{false, true}, raised{true, false}, raised{true, true}}) {
    SCOPED_TRACE(std::string("sun grate ") + (r.sun_gate ? "raised" : "shut") + ", lever's grate " +
                 (r.cave_gate ? "raised" : "shut"));
    const gc_ptr<player_character> p = enter_the_cave(slot_column);
    ASSERT_TRUE(p);
    p->caps |= abilities::damage_immunity;  // the spear trap before the grates is no business here
    game::get_game_var(qstring("sun_gate")) = quillon::value(r.sun_gate ? 1 : 0);
    game::get_game_var(qstring("cave_gate")) = quillon::value(r.cave_gate ? 1 : 0);
    tick(80);  // a raised grate slides up in 64 ticks
    const int farthest = walk_and_jump_east(*p, 360);
    if (r.sun_gate && r.cave_gate)
      EXPECT_GT(farthest, (east_wall_column + 3) * 256) << "stopped at " << farthest / 256.0;
    else
      EXPECT_LT(farthest, east_wall_column * 256) << "got past a shut grate";
  }
}

// A newcomer walks east past the grates and stops where the way asks for it: before the spear trap
// to time a jump over it, before the thorn bush, and at the elevator's call button, reading each
// hint. Waiting there half a minute, nothing knocks the player down. (The cave's spider crawled the
// whole ceiling along with a player walking east and dropped on whoever stood still below it, and
// again as it climbed back: three hearts went in three drops.)
TEST_F(demo_cave, nothing_drops_on_a_player_stopping_where_the_way_east_asks_for_it) {
  for (const int stop : {trap_column - 1, bush_column - 1, lift_call_column}) {
    SCOPED_TRACE("stopped at column " + std::to_string(stop));
    const gc_ptr<player_character> p = enter_the_cave(slot_column);
    ASSERT_TRUE(p);
    game::get_game_var(qstring("sun_gate")) = quillon::value(1);
    game::get_game_var(qstring("cave_gate")) = quillon::value(1);
    tick(80);
    // The spider clings to the ceiling from the start, as it comes from its map cell (it hung a few
    // pixels below it, turning on the spot, until it first dropped on a player passing beneath).
    for (const gc_ptr<monsters::spider>& s : all_in_level<monsters::spider>())
      EXPECT_EQ(s->world_bounds().min.y, ceiling_y) << "the spider's back is not against the ceiling";
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 900 && p->pos.x < stop * 256 + 64; ++t) {
      // Over the trap and the bush with a jump (the bush hurts only a runner or a jumper it touches).
      const int column = p->pos.x / 256;
      if (column == trap_column - 1 || column == bush_column - 1)
        input_sys::testing::press(SDL_SCANCODE_Z);
      else
        input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
    }
    input_sys::testing::release(SDL_SCANCODE_Z);
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    ASSERT_GE(p->pos.x, stop * 256) << "stopped short";
    const int hp = p->hp;
    int knocked_down = 0;
    bool was_hit = false;
    const gc_ptr<monsters::spider> spider = all_in_level<monsters::spider>().front();
    int west = spider->pos.x, east = spider->pos.x;
    for (int t = 0; t < 30 * 60; ++t) {
      west = std::min(west, spider->pos.x);
      east = std::max(east, spider->pos.x);
      const bool hit = p->state == qstring("hit");
      knocked_down += hit && !was_hit;
      was_hit = hit;
      if (p->state == qstring("fallen"))
        input_sys::testing::press(SDL_SCANCODE_UP);
      else
        input_sys::testing::release(SDL_SCANCODE_UP);
      tick();
    }
    EXPECT_EQ(knocked_down, 0);
    EXPECT_EQ(p->hp, hp);
    EXPECT_GT(east - west, 2 * 256) << "the spider did not crawl";
  }
}

// The way east opened is a checkpoint: beaten past the grates (by the trap, the spider or the
// thorns), the player comes back in the cave with both grates raised, not in the meadow where the
// game began with the cave's puzzle to do again.
TEST_F(demo_cave, a_game_over_past_the_raised_grates_comes_back_in_the_cave_with_them_raised) {
  gc_ptr<player_character> p = enter_the_cave(slot_column);
  ASSERT_TRUE(p);
  game::get_game_var(qstring("sun_gate")) = quillon::value(1);
  game::get_game_var(qstring("cave_gate")) = quillon::value(1);
  tick(10);
  teleport(*p, {(east_wall_column + 8) * 256 + 128, 8 * 256 - 8}, true);
  tick(10);
  ASSERT_TRUE(lose_and_play_on(*p));
  p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_GE(p->pos.x, 32 * 256) << "back in the meadow, at " << p->pos.x / 256.0;
  EXPECT_TRUE(game::get_game_var(qstring("sun_gate")).to_bool());
  EXPECT_TRUE(game::get_game_var(qstring("cave_gate")).to_bool());
  EXPECT_GT(p->hp, 0);
}

// Up at the call button calls the elevator: there its hint names the keys that call it, step in and
// ride it, and a step away it goes.
TEST_F(demo_cave, at_the_elevators_call_button_its_hint_tells_how_to_ride) {
  const gc_ptr<player_character> p = enter_the_cave(lift_call_column);
  ASSERT_TRUE(p);
  EXPECT_EQ(hint_shown(), "elevator");
  teleport(*p, {(lift_call_column - 3) * 256 + 128, 8 * 256 - 8}, true);
  tick(10);
  EXPECT_NE(hint_shown(), "elevator");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
