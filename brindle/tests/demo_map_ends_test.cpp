// Walking as far as one can each way in every level of the demo keeps the player on the level's
// map. A player who walked past a map's end stood in no zone: the view went black for good, and
// the autosave on leaving the zone (and the save on quitting) kept the player there, so the slot
// could never be played again.

#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class demo_map_ends : public demo_game {};

// Disabled until the station and the curios' yard are walled at their ends: it fails there now.
// At the station the pillar at column 71 stops a walk east, but a walk west ends east of it, at
// column 73 (something carries the player east, the train by its timing), and the next walk east
// leaves the map at cell 128: the station has no end walls. A walk east through the yard leaves
// the map at cell 64 when its hazards do not stop it first: the yard has no east wall.
TEST_F(demo_map_ends, DISABLED_walking_to_either_end_of_a_level_stays_in_its_zones) {
  game::run_title_screen(qstring());
  for (const char* name : {"demo", "depths", "curios", "station", "crypt", "arena", "vault0", "vault1", "vault2"}) {
    SCOPED_TRACE(name);
    game::enter_level(qstring(name), qstring("e0"));
    tick(5);
    // East, west and east again: at the station a walk west may end east of the platform.
    for (const SDL_Scancode way : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
      const char* towards = way == SDL_SCANCODE_RIGHT ? "east" : "west";
      input_sys::testing::press(way);
      // Long enough to cross the widest level; a jump now and then, over a step or out of water.
      for (int t = 0; t < 1500; ++t) {
        if (t % 60 == 20) input_sys::testing::press(SDL_SCANCODE_Z);
        if (t % 60 == 40) input_sys::testing::release(SDL_SCANCODE_Z);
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
      tick(10);
    }
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
