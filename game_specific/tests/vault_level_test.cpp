// The vaults of the demo data and the other side-area placements, played as the game runs them:
// the phantasm switch moves the hall of two worlds between its phases (its wall goes, its ledge,
// gem and ghost lights come), the lantern carried to the eye opens the grate, the falling platform
// sinks under the player, the spike ball rolls in its trough, the lever wakes the stone spider,
// the hole leads into the den's alcove and out again, the knight of the crypt takes on the serpent
// (in the pit, or in the hall, where he waits, when the serpent comes there) and the curios' green drip drips. Each
// placement is drawn into a picture (vault_*.png, crypt_knight.png, crypt_knight_in_the_hall.png,
// curios_green_drip.png).

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "brindle/monsters/bone_serpent.hpp"
#include "brindle/monsters/scorpion.hpp"
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/props/hazards.hpp"
#include "brindle/props/lights.hpp"
#include "brindle/props/platforms.hpp"
#include "brindle/props/switches.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "game_specific/hostile_car.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class vault_level : public demo_game {
protected:
  template <class C>
  static std::vector<gc_ptr<C>> in_level(std::int32_t layer = 0) {
    std::vector<gc_ptr<C>> found;
    const gc_ptr<level_state> level = get_game()->current_level_state;
    for (const gc_ptr<entity>& e :
         level->entities_in_box(layer, {{-4096, -4096}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e)) found.push_back(c);
    return found;
  }
  static gc_ptr<humanoid> player() { return dynamic_pointer_cast<humanoid>(game::get_player_character()); }
  void enter(const char* level) {
    game::run_title_screen(qstring());
    game::enter_level(qstring(level), qstring("e0"));
    tick(3);
    ASSERT_EQ(game::get_current_level()->name, qstring(level));
    ASSERT_TRUE(player());
    player()->caps |= abilities::damage_immunity;
  }
  // Puts the player on the floor of a room (row 9) at a column and lets the game run a while.
  void stand_at(int column, int n, int floor_row = 9) {
    teleport(*player(), {column * 256 + 128, floor_row * 256 - 8}, true);
    tick(n);
  }
  void draw(const char* file) {
    game::level_view_box = {{0, 0}, {1280, 720 - 16}};
    game::draw(0);
    EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, file));
  }
  static bool solid_at(int x, int y) {
    const gc_ptr<level_state> level = get_game()->current_level_state;
    const map_cell& cell = level->get_map_cell({x, y}, 0);
    const int phase = level->zone_phases[cell.zone];
    return cell.edge_summary[static_cast<std::size_t>(map_cell::group_of_phase(phase))] != 0;
  }
};

TEST_F(vault_level, the_phantasm_switch_moves_the_hall_between_its_two_worlds) {
  fenmoor::testing::recording_logger log;
  enter("vault0");
  const gc_ptr<level_state> level = get_game()->current_level_state;
  const auto switches = in_level<props::phantasm_switch>();
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(level->zone_phases[qstring("phases")], 0);
  EXPECT_EQ(in_level<props::ghost_light>().size(), 0u);
  EXPECT_EQ(in_level<props::candle>().size(), 2u);
  EXPECT_TRUE(solid_at(12, 7)) << "the wall of the normal world";
  EXPECT_FALSE(solid_at(21, 6)) << "no ledge in the normal world";
  draw("vault_hall_normal.png");

  stand_at(7, 2);
  switches[0]->interact(player());
  for (int t = 0; t < 200 && level->zone_phases[qstring("phases")] != 256; ++t) {
    tick();
    if (t == 20) draw("vault_hall_crossfade.png");
  }
  EXPECT_EQ(level->zone_phases[qstring("phases")], 256);
  tick(3);
  EXPECT_FALSE(solid_at(12, 7)) << "the wall is gone in the phantasmal world";
  EXPECT_TRUE(solid_at(21, 6)) << "the ledge stands in it";
  EXPECT_EQ(in_level<props::ghost_light>().size(), 2u);
  EXPECT_EQ(switches[0]->state, qstring("on"));
  draw("vault_hall_phantasmal.png");

  // Through the wall, and back into the normal world from the switch on the other side.
  stand_at(16, 10);
  EXPECT_GT(player()->pos.x, 12 * 256);
  switches[1]->interact(player());
  for (int t = 0; t < 200 && level->zone_phases[qstring("phases")] != 0; ++t) tick();
  EXPECT_EQ(level->zone_phases[qstring("phases")], 0);

  // The chest behind the wall counts out three coins; the oracle's stone speaks.
  const auto chests = in_level<props::chest>();
  ASSERT_EQ(chests.size(), 1u);
  stand_at(14, 2);
  chests[0]->interact(player());
  tick(200);
  EXPECT_EQ(game::get_game_var(qstring("vault_coins")).to_int(), 3);
  EXPECT_EQ(player()->item_count(qstring("coin")), 3);
  const gc_ptr<entity> oracle = game::get_var_entity(qstring("oracle"));
  ASSERT_TRUE(oracle);
  stand_at(19, 2);
  oracle->interact(player());
  tick(30);
  draw("vault_oracle.png");
  EXPECT_EQ(game::get_game_var(qstring("oracle_readings")).to_int(), 1);
  // The test's game has no speech bubbles and no save folder; nothing else may go wrong.
  for (const auto& [lvl, line] : log.snapshot()) {
    if (line.find("speech bubbles") != std::string::npos || line.find("save slot") != std::string::npos) continue;
    EXPECT_EQ(line.find("Unable to resolve"), std::string::npos) << line;
    EXPECT_EQ(line.find(" err]"), std::string::npos) << line;
  }
}

// The gem of the other world comes with it at once, and its ledge turns solid only halfway through
// the change: the gem lies where it appears, under the ledge, as the oracle says (set on the
// ledge, it fell through it to the floor while the oracle spoke of it on the ledge).
TEST_F(vault_level, the_other_worlds_gem_lies_where_it_appears_under_its_ledge) {
  enter("vault0");
  const gc_ptr<level_state> level = get_game()->current_level_state;
  EXPECT_TRUE(in_level<pickup>().empty()) << "no gem in the normal world";
  const auto switches = in_level<props::phantasm_switch>();
  ASSERT_EQ(switches.size(), 2u);
  stand_at(7, 2);
  switches[0]->interact(player());
  std::optional<vector<int, 2>> appeared;
  gc_ptr<pickup> gem;
  for (int t = 0; t < 300; ++t) {
    tick();
    if (!gem && !in_level<pickup>().empty()) {
      gem = in_level<pickup>()[0];
      appeared = gem->pos;
    }
  }
  ASSERT_EQ(level->zone_phases[qstring("phases")], 256);
  ASSERT_TRUE(gem && gem->in_world());
  EXPECT_EQ(gem->type, qstring("gem"));
  EXPECT_LT(std::abs(gem->pos.y - appeared->y), 256) << "the gem fell from where it appeared";
  const vector<int, 2> cell = gem->pos.floor_div256();
  EXPECT_TRUE(solid_at(cell.x, 6)) << "the ledge stands over the gem";
  EXPECT_TRUE(solid_at(cell.x, cell.y + 1)) << "the gem lies on the floor";
}

// Each room's three lamps hang on its back wall where a player sees them: in the hall the wall
// between the worlds, and in the room of the eye the spike ball's trough, had taken the place of a
// lamp (its cell was brick, in either world).
TEST_F(vault_level, every_rooms_three_lamps_hang_on_open_wall) {
  constexpr std::uint16_t wall_lamp = 9;  // the vault tile set's lamp on the wall behind
  for (const char* room : {"vault0", "vault1", "vault2"}) {
    SCOPED_TRACE(room);
    enter(room);
    const gc_ptr<level_state> level = get_game()->current_level_state;
    int lamps = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 32; ++x) {
        const map_cell& cell = level->get_map_cell({x, y}, 0);
        if (std::find(cell.tiles.begin(), cell.tiles.end(), wall_lamp) == cell.tiles.end()) continue;
        ++lamps;
        EXPECT_EQ(cell.edge_summary[0] | cell.edge_summary[1], 0) << "a lamp in a solid cell at " << x << "," << y;
        for (std::size_t slot = 0; slot < cell.tiles.size(); ++slot)
          EXPECT_EQ(cell.slot_flags[slot], 0) << "a lamp cell that changes with the world at " << x << "," << y;
      }
    EXPECT_EQ(lamps, 3);
  }
}

TEST_F(vault_level, the_lantern_at_the_eye_opens_the_grate_and_the_room_holds_its_hazards) {
  enter("vault1");
  const auto eyes = in_level<props::eye_switch>();
  const auto grates = in_level<props::grate>();
  const auto lanterns = in_level<props::lantern>();
  ASSERT_EQ(eyes.size(), 1u);
  ASSERT_EQ(grates.size(), 1u);
  ASSERT_EQ(lanterns.size(), 1u);
  ASSERT_EQ(in_level<props::spike_ball>().size(), 1u);
  ASSERT_EQ(in_level<props::falling_platform>().size(), 1u);
  tick(40);
  EXPECT_EQ(eyes[0]->state, qstring("opened")) << "dark: the eye is open";
  EXPECT_EQ(grates[0]->state, qstring("closed"));
  draw("vault_eye_dark.png");

  // A lantern put down rests on the floor.
  stand_at(5, 3);
  ASSERT_TRUE(player()->pick_up(lanterns[0]));
  stand_at(8, 3);
  player()->drop_carried_object(false);
  tick(60);
  EXPECT_LT(lanterns[0]->pos.y, 9 * 256) << "on the floor, not in it";
  EXPECT_GE(lanterns[0]->pos.y, 9 * 256 - 16);

  // The player holds the lantern up to the eye: it shuts, and the grate opens.
  ASSERT_TRUE(player()->pick_up(lanterns[0]));
  player()->dir = true;
  teleport(*player(), {eyes[0]->pos.x - 96, 9 * 256 - 8}, true);
  tick(90);
  EXPECT_EQ(eyes[0]->state, qstring("closed"));
  EXPECT_EQ(grates[0]->state, qstring("opened"));
  draw("vault_eye_lit.png");

  // Through the grate; in the dark again the eye opens and the grate shuts, and the lever on the far
  // side opens it again.
  stand_at(17, 150);
  EXPECT_EQ(eyes[0]->state, qstring("opened"));
  EXPECT_EQ(grates[0]->state, qstring("closed"));
  const auto levers = in_level<props::lever>();
  ASSERT_EQ(levers.size(), 1u);
  levers[0]->interact(player());
  tick(80);
  EXPECT_EQ(grates[0]->state, qstring("opened"));

  // The spike ball rolls in its trough; the falling platform sinks under the player and rises.
  const gc_ptr<props::spike_ball> ball = in_level<props::spike_ball>()[0];
  const vector<int, 2> ball_at = ball->pos;
  tick(30);
  EXPECT_NE(ball->pos.x, ball_at.x);
  EXPECT_EQ(ball->pos.y, ball_at.y);
  EXPECT_LT(ball->pos.y, 3 * 256) << "the ball stays in its trough";
  const gc_ptr<props::falling_platform> platform = in_level<props::falling_platform>()[0];
  player()->drop_carried_object(false);
  stand_at(21, 20, 9);
  EXPECT_GT(platform->descended, 0);
  draw("vault_falling_platform.png");
  stand_at(24, 200);
  EXPECT_EQ(platform->descended, 0);
}

TEST_F(vault_level, the_lever_wakes_the_stone_spider_and_the_hole_leads_to_the_alcove) {
  enter("vault2");
  const auto spiders = in_level<monsters::giant_spider>();
  ASSERT_EQ(spiders.size(), 1u);
  const gc_ptr<monsters::giant_spider> spider = spiders[0];
  tick(10);
  EXPECT_EQ(spider->state, qstring("petrified"));
  // The statue stands on the floor (row 9), not in the air above it.
  EXPECT_NEAR(floor_div(spider->pos.y, 8) + spider->local_bounds(spider->pos).max.y, 9 * 32, 2);
  draw("vault_den.png");

  // The hole: in from the front, out from inside.
  const auto holes = in_level<props::hole>(1);
  ASSERT_EQ(holes.size(), 1u);
  stand_at(12, 3);
  EXPECT_TRUE(holes[0]->try_use());
  EXPECT_EQ(player()->layer, 1);
  // From here on: in front of the hole and in the alcove their hints show, which this game has no
  // bubbles for.
  fenmoor::testing::recording_logger log;
  tick(5);
  draw("vault_alcove.png");
  const auto chests = in_level<props::chest>(1);
  ASSERT_EQ(chests.size(), 1u);
  chests[0]->interact(player());
  tick(200);
  EXPECT_EQ(game::get_game_var(qstring("alcove_chest_opened")).to_int(), 1);
  EXPECT_EQ(game::get_game_var(qstring("alcove_sum")).to_int(), 3);
  for (const auto& [lvl, line] : log.snapshot())
    if (line.find("save slot") == std::string::npos && line.find("No speech bubbles available") == std::string::npos) {
      EXPECT_EQ(line.find(" err]"), std::string::npos) << line;
    }
  EXPECT_TRUE(holes[0]->interact(player()));
  EXPECT_EQ(player()->layer, 0);

  // The lever, then the gate: the spider cracks out of its stone.
  game::get_game_var(qstring("wake_spider")) = quillon::value(true);
  stand_at(16, 5);
  bool awake = false;
  int shards = 0;
  for (int t = 0; t < 400 && !awake; ++t) {
    tick();
    awake = spider->state != qstring("petrified") && spider->state != qstring("unpetrify");
    if (t == 100) draw("vault_spider_waking.png");
    // The stone dust bursts from cracks in the statue, above the floor, which then holds it: a
    // shard born below the floor's surface would fall through the ground.
    for (const gc_ptr<particle>& shard : in_level<particle>()) {
      ++shards;
      EXPECT_LE(shard->pos.y, 9 * 256) << "a stone shard in the floor at tick " << t;
    }
  }
  EXPECT_TRUE(awake) << spider->state.text();
  EXPECT_GT(shards, 0) << "the waking spider bursts into shards";
}

TEST_F(vault_level, the_knight_of_the_crypt_takes_on_the_serpent) {
  // The fight's moves are drawn at random, and in some draws the serpent keeps out of the knight's
  // reach for minutes: the draws are fixed so that the test shows the same fight every run.
  seed_random(1);
  enter("crypt");
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  ASSERT_TRUE(knight);
  const auto serpents = in_level<monsters::bone_serpent_head>();
  ASSERT_EQ(serpents.size(), 1u);
  // Everyone moves into a zone as the level starts; only the player's coming into the pit (or the
  // serpent's into the hall) makes the knight fight.
  tick(30);
  EXPECT_EQ(game::get_game_var(qstring("knight_challenged")).to_int(), 0) << "the knight fought at the crypt's entry";
  teleport(*player(), {player()->pos.x + 37 * 256, 30 * 256 - 8}, true);  // from the entry into the pit
  bool fighting = false;
  for (int t = 0; t < 600 && !fighting; ++t) {
    tick();
    if (auto* h = dynamic_cast<humanoid*>(knight.get()))
      fighting = dynamic_cast<monsters::fight_bone_serpent_action*>(h->controller.get()) != nullptr;
  }
  EXPECT_TRUE(fighting);
  EXPECT_EQ(game::get_game_var(qstring("knight_challenged")).to_int(), 1);
  tick(60);
  draw("crypt_knight.png");
  // He fights with a sword, and his blows hurt the serpent (without one he struck at it in vain).
  const auto* h = dynamic_cast<humanoid*>(knight.get());
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->has_sword());
  const gc_ptr<monsters::bone_serpent_head> serpent = serpents.front();
  for (int t = 0; t < 3000 && serpent->hp == serpent->mhp; ++t) tick();
  EXPECT_LT(serpent->hp, serpent->mhp) << "the knight never hurt the serpent";
}

// The knight waits in the hall, calls out as the player arrives and takes the serpent on once the
// player comes into its pit: its leaps keep to the pit, so it never comes into the hall for him (or
// for the player waiting there), and his fight with it follows the player in.
TEST_F(vault_level, the_knight_takes_the_serpent_on_when_the_player_comes_into_its_pit) {
  enter("crypt");
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  const gc_ptr<entity> serpent = game::get_var_entity(qstring("serpent"));
  ASSERT_TRUE(knight);
  ASSERT_TRUE(serpent);
  const qstring hall("crypt_hall");
  EXPECT_EQ(knight->get_zone(), hall);
  tick(30);
  EXPECT_EQ(game::get_game_var(qstring("knight_done")).to_int(), 1) << "he called out as the player arrived";
  for (int t = 0; t < 1200; ++t) {
    tick();
    ASSERT_NE(serpent->get_zone(), hall) << "the serpent came into the hall, tick " << t;
  }
  EXPECT_EQ(player()->get_zone(), hall) << "the player stayed in the hall";
  EXPECT_EQ(game::get_game_var(qstring("knight_challenged")).to_int(), 0) << "he waits while the player does";
  stand_at(6 + 40, 10, 30);  // into the pit (its columns counted past the crypt's outer rock)
  EXPECT_EQ(player()->get_zone(), qstring("serpent_pit"));
  EXPECT_EQ(game::get_game_var(qstring("knight_challenged")).to_int(), 1);
  const auto* h = dynamic_cast<humanoid*>(knight.get());
  ASSERT_TRUE(h);
  EXPECT_TRUE(dynamic_cast<monsters::fight_bone_serpent_action*>(h->controller.get()));
  tick(30);
  draw("crypt_knight_in_the_hall.png");
}

TEST_F(vault_level, the_curios_green_drip_drips_green_drops) {
  enter("curios");
  int green = 0;
  for (const auto& d : in_level<props::slime_drip>()) green += d->missile_type().text() == "green_drop" ? 1 : 0;
  EXPECT_EQ(green, 1);
  stand_at(4, 60);
  draw("curios_green_drip.png");
}

// The yard's car stands on the grass (row 9) before and after its run: centred on its cell, it
// floated 4 pixels above it.
TEST_F(vault_level, the_curios_car_drives_on_the_grass) {
  enter("curios");
  const auto cars = in_level<wendlark::hostile_car>();
  ASSERT_EQ(cars.size(), 1u);
  EXPECT_EQ(cars[0]->world_bounds().max.y, 9 * 256);
  const int parked = cars[0]->pos.x;
  stand_at(41, 60);
  EXPECT_NE(cars[0]->pos.x, parked) << "the car runs as the player comes near";
  EXPECT_EQ(cars[0]->world_bounds().max.y, 9 * 256);
}


// A newcomer walks through the yard to the bank before its volcano and back, jumping where the way is blocked
// and getting up when knocked down, whenever the walk begins in the drips' and the volcano's
// clocks: the yard's hazards may strike, but the walk ends with health left. With the car parked
// facing the hall, both drips under the lintel and the volcano by the pool, they struck one after
// another and the walk ended in a game over.
TEST_F(vault_level, a_walk_through_the_curios_yard_and_back_ends_with_health_left) {
  for (int delay = 0; delay < 200; delay += 13) {
    SCOPED_TRACE(delay);
    enter("curios");
    const gc_ptr<humanoid> p = player();
    p->caps &= ~abilities::damage_immunity;
    tick(130 + delay);  // faded in, and a moment more
    stand_at(20, 2);
    const int full = p->hp;
    std::string hits;
    for (const SDL_Scancode key : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT}) {
      const auto arrived = [&] { return key == SDL_SCANCODE_RIGHT ? p->pos.x >= 59 * 256 + 128 : p->pos.x <= 20 * 256; };
      int stuck = 0, last_x = p->pos.x;
      for (int t = 0; t < 1500 && !arrived() && p->hp > 0; ++t) {
        if (p->state == qstring("fallen") || p->state == qstring("prone")) {
          input_sys::testing::release(key);
          input_sys::testing::press(SDL_SCANCODE_UP);
          tick(18);
          input_sys::testing::release(SDL_SCANCODE_UP);
          continue;
        }
        input_sys::testing::press(key);
        stuck = p->pos.x == last_x ? stuck + 1 : 0;
        last_x = p->pos.x;
        if (stuck > 6) {  // a barrier or the sinking sand: jump over it
          input_sys::testing::press(SDL_SCANCODE_Z);
          tick(12);
          input_sys::testing::release(SDL_SCANCODE_Z);
          stuck = 0;
        }
        const int before = p->hp;
        tick();
        if (p->hp != before) {
          std::ostringstream hit;
          hit << " " << before - p->hp << " at x " << p->pos.x / 256;
          hits += hit.str();
        }
      }
      input_sys::testing::release(key);
      EXPECT_TRUE(arrived()) << "walked " << (key == SDL_SCANCODE_RIGHT ? "east" : "back west");
    }
    // At most a drop each way: the lava falls behind the bank.
    EXPECT_GE(p->hp, full - 2) << "lost:" << hits;
    EXPECT_GT(p->hp, 0) << "lost:" << hits;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
