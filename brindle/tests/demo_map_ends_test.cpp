// Walking as far as one can each way in every level of the demo keeps the player on the level's
// map. A player who walked past a map's end stood in no zone: the view went black for good, and
// the autosave on leaving the zone (and the save on quitting) kept the player there, so the slot
// could never be played again.

#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// A level, and the column of the wall where a walk east ends (0: no wall is checked).
struct map_end_case {
  const char* level;
  int east_wall;
};

// With the game's speech: a scene that waits for its words to be read holds the walk, as it holds a
// player (the depths' last duel takes its snapshot while the champion speaks).
class demo_map_ends : public demo_game_with_bubbles, public ::testing::WithParamInterface<map_end_case> {};

// At the station the pillar at column 71 stops a walk east, but a walk west may end east of it (the
// train's jump carries the player 67 columns east), so the walk goes east, west and east again; the
// station's end walls keep every walk on the map. The curios' yard is walled at its east end, and a
// walk east ends at the bank before its volcano, three columns short of the wall.
TEST_P(demo_map_ends, walking_to_either_end_of_a_level_stays_in_its_zones) {
  const auto [name, east_wall] = GetParam();
  game::run_title_screen(qstring());
  game::enter_level(qstring(name), qstring("e0"));
  const gc_ptr<player_character> pc = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(pc);
  // Hazards must not end the walk (a knock back, or a game over that leaves the level).
  pc->invincibility_frames = 1 << 20;
  tick(5);
  int east_end = 0;  // the cell where the last walk east stopped
  // East, west and east again: at the station a walk west may end east of the platform.
  for (const SDL_Scancode way : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
    const char* towards = way == SDL_SCANCODE_RIGHT ? "east" : "west";
    input_sys::testing::press(way);
    // Long enough to cross the widest level; a jump now and then, over a step or out of water, and
    // <up> now and then, which climbs onto a ledge the player hangs from (the side of the curios'
    // deep pool).
    for (int t = 0; t < 1500; ++t) {
      if (t % 60 == 20) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 60 == 40) input_sys::testing::release(SDL_SCANCODE_Z);
      if (t % 60 == 45) input_sys::testing::press(SDL_SCANCODE_UP);
      if (t % 60 == 50) input_sys::testing::release(SDL_SCANCODE_UP);
      tick();
      const gc_ptr<entity> p = game::get_player_character();
      ASSERT_TRUE(p);
      if (p->get_zone().empty()) {
        ADD_FAILURE() << "walking " << towards << " the player left every zone at cell x " << p->pos.x / 256;
        break;
      }
    }
    input_sys::testing::release(way);
    input_sys::testing::release(SDL_SCANCODE_Z);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick(10);
    if (way == SDL_SCANCODE_RIGHT) east_end = game::get_player_character()->pos.x / 256;
  }
  // Where a wall ends the walk east, the walk stopped against it: the end was tried.
  if (east_wall != 0) {
    EXPECT_EQ(east_end, east_wall - 1);
  }
}

// Every level of the demo, each a test of its own.
INSTANTIATE_TEST_SUITE_P(every_level, demo_map_ends,
                         ::testing::Values(map_end_case{"demo", 0}, map_end_case{"depths", 0}, map_end_case{"curios", 60},
                                           map_end_case{"station", 127}, map_end_case{"crypt", 0},
                                           map_end_case{"arena", 0}, map_end_case{"vault0", 0},
                                           map_end_case{"vault1", 0}, map_end_case{"vault2", 0}),
                         [](const ::testing::TestParamInfo<map_end_case>& info) { return std::string(info.param.level); });

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
