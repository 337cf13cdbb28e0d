// The holes of the demo's depths: crouching on one leads into its level, and crouching where the
// player arrives there leads back to the same hole, as a player finds the side levels.

#include "brindle/player_character.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/level/level.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class depths_ways : public demo_game {
protected:
  // Ducks as the player's Down key does, and lets the game enter the level that asks for it.
  void crouch() {
    const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
    ASSERT_TRUE(p);
    p->set_state(qstring("stand"));
    // A moment after arriving: a hole sends on no player who arrives crouching.
    tick(30);
    p->set_state(qstring("duck"));
    tick(20);
  }
  static std::string current_level() { return game::get_current_level()->name.text(); }
};

TEST_F(depths_ways, each_hole_leads_to_its_level_and_back) {
  game::run_title_screen(qstring());
  for (const auto& [hole, level] : {std::pair{"to_curios", "curios"}, std::pair{"to_station", "station"},
                                    std::pair{"to_crypt", "crypt"}, std::pair{"to_arena", "arena"}}) {
    SCOPED_TRACE(hole);
    game::enter_level(qstring("depths"), qstring(hole));
    tick(5);
    ASSERT_EQ(current_level(), "depths");
    crouch();
    EXPECT_EQ(current_level(), level);
    tick(5);
    crouch();
    EXPECT_EQ(current_level(), "depths");
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
