// The holes of the demo's depths: crouching on one leads into its level, and crouching where the
// player arrives there leads back to the same hole, as a player finds the side levels; each hole
// shows in the floor.

#include "brindle/player_character.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"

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

// The depths' way in leads back up to the cave mouth, where the player lands on the hole it came
// down by: a newcomer who went down before seeing the cave can go back to it.
TEST_F(depths_ways, the_depths_way_in_leads_back_up_to_the_cave_mouth) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("demo"), qstring("to_depths"));
  tick(5);
  crouch();
  ASSERT_EQ(current_level(), "depths");
  tick(5);
  crouch();
  ASSERT_EQ(current_level(), "demo");
  tick(30);
  const gc_ptr<entity> p = game::get_player_character();
  const gc_ptr<level> l = game::get_current_level();
  const vector<int, 3> hole = l->get_tag_position(qstring("to_depths")) + vector<int, 3>{1, 0, 0};
  EXPECT_EQ(p->pos.x / 256, hole.x);
  EXPECT_EQ(p->pos.y / 256, hole.y) << "standing on the hole's floor";
  tick(5);
  crouch();
  EXPECT_EQ(current_level(), "depths") << "and down again";
}

// A hole is seen where it is: the floor under each way down is not the floor beside it (the holes
// were one-cell spots that looked like the rest of the floor).
TEST_F(depths_ways, the_floor_under_each_hole_shows_it) {
  game::run_title_screen(qstring());
  struct hole {
    const char* level;
    const char* tag;
    int past_first = 0;  // columns from the first cell of the tag to the hole
  };
  // The cave mouth's tag marks the statue's cell west of the hole too: crouching there goes down.
  for (const hole& h : {hole{"demo", "to_depths", 1}, hole{"depths", "to_curios"}, hole{"depths", "to_station"},
                        hole{"depths", "to_vaults"}, hole{"depths", "to_crypt"}, hole{"depths", "to_arena"},
                        hole{"curios", "e0"}, hole{"station", "e0"}, hole{"crypt", "e0"}, hole{"arena", "e0"},
                        hole{"vault0", "e0"}, hole{"vault0", "to_vault1"}, hole{"vault1", "e0"},
                        hole{"vault1", "to_vault2"}, hole{"vault2", "e0"}}) {
    SCOPED_TRACE(std::string(h.level) + " " + h.tag);
    game::enter_level(qstring(h.level), qstring("e0"));
    const gc_ptr<level> l = game::get_current_level();
    const vector<int, 3> at = l->get_tag_position(qstring(h.tag)) + vector<int, 3>{h.past_first, 0, 0};
    const auto floor_tiles = [&](int x) { return l->get_map_cell_at({x, at.y + 1}, at.z).tiles; };
    EXPECT_NE(floor_tiles(at.x), floor_tiles(at.x - 2)) << "west of the hole";
    EXPECT_NE(floor_tiles(at.x), floor_tiles(at.x + 2)) << "east of the hole";
  }
}

// The hall of two worlds: in the phantasmal world too the way back up shows in the floor where one
// arrives (the candle beside it belongs to the normal world), and crouching there leads back to the
// depths' hole.
TEST_F(depths_ways, the_halls_way_back_shows_and_works_in_its_phantasmal_world) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("to_vaults"));
  tick(5);
  crouch();
  ASSERT_EQ(current_level(), "vault0");
  const gc_ptr<level_state> running = get_game()->current_level_state;
  running->set_zone_phantasm_state(qstring("phases"), true);
  for (int t = 0; t < 200 && running->zone_phases[qstring("phases")] != 256; ++t) tick();
  ASSERT_EQ(running->zone_phases[qstring("phases")], 256);
  const gc_ptr<level> l = game::get_current_level();
  const vector<int, 3> at = l->get_tag_position(qstring("e0"));
  const map_cell& floor = running->get_map_cell({at.x, at.y + 1}, at.z);
  EXPECT_NE(floor.tiles, running->get_map_cell({at.x + 2, at.y + 1}, at.z).tiles) << "the hole shows";
  EXPECT_NE(floor.edge_summary[static_cast<std::size_t>(map_cell::group_of_phase(256))], 0) << "and is floor";
  crouch();
  EXPECT_EQ(current_level(), "depths");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
