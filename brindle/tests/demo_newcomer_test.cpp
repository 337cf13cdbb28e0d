// What a newcomer to the demo met first, each as the game runs it with the real player: water only
// where water is drawn, the player never inside the ground, a hint whose action works wherever it
// shows, and the elder who answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "brindle/critters/critters.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/monsters/fly.hpp"
#include "brindle/monsters/scorpion.hpp"
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/props/platforms.hpp"
#include "brindle/props/reading.hpp"
#include "brindle/props/switches.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/props/train.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "tallow1/game/level/tile_map.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// The demo game with the game's speech bubbles, and a newcomer's ways through it.
class newcomer_game : public demo_game_with_bubbles {
protected:
  void talk_to_the_elder(player_character& p, const gc_ptr<humanoid>& elder);
  void expect_talk_hint_until_up_talks(player_character& p, const gc_ptr<entity>& person, const vector<int, 2>& beside,
                                       const std::string& hint);
  void walk_until_stopped(player_character& p, SDL_Scancode key, int limit = 400);
  // With keys, as a newcomer: walks right up to a thing lying east and ducks there to pick it up.
  void walk_to_and_pick_up(player_character& p, const entity& thing);
  // Reads on with <jump> until no one speaks, through at most `limit` bubbles.
  void read_on(int limit = 12) {
    for (int i = 0; i < limit && speaking(); ++i) {
      input_sys::testing::press(SDL_SCANCODE_Z);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_Z);
      tick(40);
    }
  }
  // A new game in the meadow, a moment after its start: its elder.
  gc_ptr<entity> meadow_elder() {
    game::run_title_screen(qstring());
    tick(30);
    return game::get_var_entity(qstring("elder"));
  }
  // Knocks the player down as a blow does and ticks until it lies "fallen".
  void knock_down(player_character& p) {
    p.set_state(qstring("hit"));
    for (int t = 0; t < 120 && p.state.text() != "fallen"; ++t) tick();
  }
  // A new game in the spider's den, `ticks` after the player arrives at its way in: the player. With
  // `spider_woken`, the lever has been pulled and the scene of the spider it woke is over, so that
  // only the den's own hints are left.
  gc_ptr<player_character> enter_the_den(bool spider_woken = false, int ticks = 130) {
    game::run_title_screen(qstring());
    game::enter_level(qstring("vault2"), qstring("e0"));
    tick(ticks);
    if (spider_woken) {
      game::get_game_var(qstring("wake_spider")) = quillon::value(1);
      game::get_game_var(qstring("spider_woken")) = quillon::value(1);
    }
    return dynamic_pointer_cast<player_character>(game::get_player_character());
  }
};

gc_ptr<player_character> newcomer_player() {
  return dynamic_pointer_cast<player_character>(game::get_player_character());
}

// The hint bubble showing, or "".
std::string hint_showing() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state) return "";
  for (const auto& b : g->current_level_state->speech_bubbles)
    if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && !bubble->hint_id.empty())
      return bubble->hint_id.text();
  return "";
}

// Whatever a sword, a trap or a thrown thing can strike has a hit zone in every frame of its
// sprite: the goat, the spear traps and the lanterns had none (the game logged it, and nothing
// struck them), nor had the gem pickup, the balloon, the diary's book, the curios' car and the jar.
TEST_F(newcomer_game, what_can_be_struck_has_a_hit_zone_in_every_frame) {
  for (const char* name : {"yellow_goat", "vspear_trap", "hspear_trap", "lantern", "lantern1", "gem", "balloon", "book",
                           "car_oblique", "jar"}) {
    SCOPED_TRACE(name);
    const sprite_info& sprite = fetch_sprite(qstring(name));
    ASSERT_FALSE(sprite.frames.empty());
    for (std::size_t f = 0; f < sprite.frames.size(); ++f)
      EXPECT_FALSE(sprite.frames[f].hit_polygons.empty()) << "frame " << f;
  }
}

// A spear trap pointing up waits in the floor under its cell until it thrusts: the stone there is
// drawn in front of it, so only its tip shows. Drawn behind the stone, the whole spear showed
// through the cave's floor and the depths' gallery shelf.
TEST_F(newcomer_game, a_waiting_spear_trap_is_hidden_in_the_stone_it_waits_in) {
  game::run_title_screen(qstring());
  for (const char* name : {"demo", "depths"}) {
    SCOPED_TRACE(name);
    game::enter_level(qstring(name), qstring("e0"));
    tick(2);
    const gc_ptr<level_state> level = get_game()->current_level_state;
    // The depths' trap waits in its gallery, on the layer in front of the corridor's.
    const auto traps = all_in_level<props::spear_trap>();
    for (const gc_ptr<props::spear_trap>& trap : traps) {
      const map_cell& cell = level->get_map_cell(trap->pos.floor_div256(), trap->layer);
      EXPECT_NE(cell.edge_summary[0], 0) << "the spear waits in the floor";
      EXPECT_LT(cell.foreground_split, 6) << "the floor it waits in is drawn in front of it";
    }
    EXPECT_EQ(traps.size(), 1u);
  }
}

// Puts the player at a place (world units, its feet) as a step there would.
void put_player(player_character& p, vector<int, 2> at) {
  p.pos = at;
  p.prev_pos = at;
}

// The water line of a level is where its one "water" tag puts it: below it everything acts and
// draws as water. In each level a player enters, the rows at and below the line hold water in
// every column, so no ground is taken for water.
TEST_F(newcomer_game, the_water_line_of_each_level_has_only_water_below_it) {
  game::run_title_screen(qstring());
  for (const char* name : {"demo", "depths", "curios", "station", "crypt", "arena"}) {
    SCOPED_TRACE(name);
    game::enter_level(qstring(name), qstring("e0"));
    ASSERT_TRUE(game::current_tile_map);
    const resource_lock<tile_map_t> map = game::current_tile_map.lock();
    const vector<int, 2> size = map->get_size();
    const int line = game::water_level / 256;
    for (int y = std::max(line, 0); y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        EXPECT_TRUE(map->get_cell({x, y}, 0).tile_flags[0] & 0x80) << "no water at " << x << "," << y;
  }
}

// Across the meadow and back, through the pond: the player's feet are on the grass line or above
// it, and below it only in the pond; never inside the ground beside the pond.
TEST_F(newcomer_game, the_player_walks_through_the_pond_and_never_into_the_ground) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  const int grass_line = 8 * 256;
  const auto in_pond = [&] { return p->pos.x >= 6 * 256 && p->pos.x < 9 * 256; };
  int deepest_in_pond = 0;
  for (const SDL_Scancode way : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT}) {
    input_sys::testing::press(way);
    for (int t = 0; t < 400; ++t) {
      // A jump now and then, as a player gets out of the pond.
      if (t % 60 == 20) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 60 == 40) input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
      if (in_pond()) deepest_in_pond = std::max(deepest_in_pond, p->pos.y);
      else
        ASSERT_LE(p->pos.y, grass_line) << "inside the ground at x " << p->pos.x << ", tick " << t;
      if (way == SDL_SCANCODE_RIGHT ? p->pos.x > 12 * 256 : p->pos.x < 3 * 256) break;
    }
    input_sys::testing::release(way);
    input_sys::testing::release(SDL_SCANCODE_Z);
    tick(10);
  }
  EXPECT_LT(p->pos.x, 3 * 256) << "back west of the pond";
  EXPECT_GT(deepest_in_pond, grass_line) << "it went into the pond";
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_newcomer_meadow.png"));
}

// Holding Right from the start, without a jump, the player walks up the step before the pond and
// on into it: nothing on the way east looks walkable and stops the walk.
TEST_F(newcomer_game, holding_right_walks_up_the_step_to_the_pond) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(90);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_GT(p->pos.x, 6 * 256) << "the walk stopped at x " << p->pos.x;
}

// The hole at the cave mouth: wherever its hint shows, <down> takes the player down into the
// depths; away from it the hint goes within a moment.
TEST_F(newcomer_game, down_works_wherever_the_holes_hint_shows) {
  game::run_title_screen(qstring());
  int shown = 0;
  for (int x = 30 * 256; x < 35 * 256; x += 64) {
    SCOPED_TRACE(x);
    game::enter_level(qstring("demo"), qstring("e0"));
    const gc_ptr<player_character> p = newcomer_player();
    ASSERT_TRUE(p);
    tick(10);
    put_player(*p, {x, 8 * 256 - 8});
    tick(10);
    if (hint_showing() != "climb_down") continue;
    ++shown;
    input_sys::testing::press(SDL_SCANCODE_DOWN);
    tick(20);
    input_sys::testing::release(SDL_SCANCODE_DOWN);
    tick(5);
    EXPECT_EQ(game::get_current_level()->name, qstring("depths"));
  }
  EXPECT_GE(shown, 4) << "the hint shows over the hole's width";

  game::enter_level(qstring("demo"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  tick(10);
  put_player(*p, {32 * 256 + 128, 8 * 256 - 8});
  tick(10);
  EXPECT_EQ(hint_showing(), "climb_down");
  put_player(*p, {10 * 256, 8 * 256 - 8});
  tick(10);
  EXPECT_EQ(hint_showing(), "") << "the hint stays with the hole";
}

// The cave's lever stands on the hole at the cave mouth, whose hint hid the lever's: at the lever its
// own hint shows until <up> pulls it and the grate opens.
TEST_F(newcomer_game, the_cave_levers_hint_shows_at_the_lever_until_it_is_pulled) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("demo"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(10);
  put_player(*p, {33 * 256 + 128, 8 * 256 - 8});
  tick(10);
  EXPECT_EQ(hint_showing(), "cave_lever");
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(10);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(30);
  EXPECT_TRUE(game::get_game_var(qstring("cave_gate")).to_bool()) << "<up> pulled the lever";
  EXPECT_NE(hint_showing(), "cave_lever");
  put_player(*p, {32 * 256 + 128, 8 * 256 - 8});
  tick(10);
  EXPECT_EQ(hint_showing(), "climb_down") << "the hole's hint beside it";
}

// A newcomer walking east in the depths stops at the shut grate: the lever stands there, its hint
// shows there and <up> there opens the grate. (It stood a step before the grate: walking past, the
// hint showed for a moment and was gone where the player stopped, where <up> reached no lever.)
TEST_F(newcomer_game, where_the_depths_grate_stops_a_newcomer_the_levers_hint_shows_and_up_opens_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(130);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(120);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(60);
  ASSERT_LT(p->pos.x, 10 * 256) << "stopped by the grate";
  EXPECT_EQ(hint_showing(), "lever");
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(10);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(30);
  EXPECT_TRUE(game::get_game_var(qstring("depths_gate")).to_bool());
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(60);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_GT(p->pos.x, 11 * 256) << "through the open grate";
}

// Each hole's hint says the way it leads: down from the depths' corridor and from a vault to the
// next, back up where one arrives in a side level (whose way back said "Climb down").
TEST_F(newcomer_game, each_holes_hint_says_which_way_it_leads) {
  game::run_title_screen(qstring());
  const struct {
    const char* level;
    const char* hole;
    bool up;
  } holes[] = {{"depths", "to_curios", false}, {"depths", "to_arena", false}, {"vault0", "to_vault1", false},
               {"vault1", "to_vault2", false},  {"curios", "e0", true},       {"station", "e0", true},
               {"crypt", "e0", true},           {"arena", "e0", true},        {"vault0", "e0", true},
               {"vault1", "e0", true},          {"vault2", "e0", true},        {"depths", "e0", true}};
  for (const auto& h : holes) {
    SCOPED_TRACE(std::string(h.level) + " " + h.hole);
    game::enter_level(qstring(h.level), qstring(h.hole));
    tick(130);  // faded in
    const std::string shown = hint_showing();
    ASSERT_FALSE(shown.empty());
    const std::string text = find_hint(qstring(shown)).text.key().text();
    EXPECT_EQ(text.find(" up") != std::string::npos, h.up) << text;
    EXPECT_EQ(text.find(" down ") != std::string::npos || text.find("Climb down") != std::string::npos, !h.up)
        << text;
  }
}

// The monsters of the depths' walled gallery are there to be seen, not fought: a newcomer who walks
// and jumps along the corridor below it is in no fight and walks on into the old arena. They shared
// the corridor's zone and layer, and once a jump had brought one into reach, the fight (which then
// spans the whole zone) never ended and held the player short of the arena.
TEST_F(newcomer_game, the_depths_gallery_holds_no_one_short_of_the_arena) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("to_station"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  // With the sword of the elder or of the depths' chest: its jumps reached the gallery.
  p->gain_item(qstring("sword"), 1);
  tick(130);  // faded in
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  int fighting = 0;
  for (int t = 0; t < 1200 && game::active_zone != qstring("arena"); ++t) {
    // A jump every moment, all along the gallery.
    if (t % 40 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
    if (t % 40 == 10) input_sys::testing::release(SDL_SCANCODE_Z);
    tick();
    fighting += get_game()->combat_flag ? 1 : 0;
  }
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  input_sys::testing::release(SDL_SCANCODE_Z);
  EXPECT_EQ(fighting, 0) << "ticks in a fight on the way";
  EXPECT_EQ(game::active_zone.text(), "arena") << "held at x " << p->pos.x / 256.0;
}

// The station's train stands with its doors open, which look like a way in: <up> at a door says that
// it takes no one on here and where the way back up is (it did nothing). While the train runs, <up>
// only looks up.
TEST_F(newcomer_game, up_at_the_standing_trains_open_doors_says_it_takes_no_one_on) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("station"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(130);  // faded in
  const auto velocity = [] {
    const quillon::value v = game::get_game_var(qstring("train_velocity"));
    return v.is_object() ? v.extract<vector<int, 2>>() : vector<int, 2>{-1, 0};
  };
  const auto standing = [&] { return velocity() == vector<int, 2>{0, 0}; };
  const auto door_open_before = [&]() -> gc_ptr<props::train_door> {
    for (const auto& d : all_in_level<props::train_door>())
      if (d->state == qstring("opened") && std::abs(d->pos.x - p->pos.x) < 4 * 256) return d;
    return nullptr;
  };
  // Up once while the train runs, then at an open door once it stands.
  const auto press_up = [&] {
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(20);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick(2);
  };
  int t = 0;
  for (; t < 3000 && velocity().x > -128; ++t) tick();  // at full speed
  ASSERT_EQ(velocity().x, -128) << "the train never ran";
  press_up();
  EXPECT_NE(hint_showing(), "train_doors") << "said while the train runs";
  for (; t < 6000 && !(standing() && door_open_before()); ++t) tick();
  const gc_ptr<props::train_door> door = door_open_before();
  ASSERT_TRUE(door) << "no door opened near the player";
  teleport(*p, {door->pos.x, p->pos.y}, true);
  tick(3);
  press_up();
  EXPECT_EQ(hint_showing(), "train_doors");
  const std::string text = find_hint(qstring("train_doors")).text.key().text();
  EXPECT_NE(text.find("<down>"), std::string::npos) << text;
}

// The crypt's hall is bare: a few steps past the way in, a hint tells where the bosses wait. It
// stays while the player walks east with <right> held, until the ladder down into the serpent's pit
// shows its own hint, and is done once the player has climbed down into the pit.
TEST_F(newcomer_game, the_crypt_hall_hints_where_the_bosses_wait_until_the_pit_is_reached) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(130);  // faded in
  EXPECT_EQ(hint_showing(), "climb_up") << "the way back up comes first";
  read_on();  // the knight's words as the player arrives
  int shown = 0;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 1200 && hint_showing() != "climb_down"; ++t) {
    tick();
    shown += hint_showing() == "crypt_bosses" ? 1 : 0;
  }
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_GE(shown, 60) << "shown for a moment's reading while walking on";
  ASSERT_EQ(hint_showing(), "climb_down") << "no way down at column " << p->pos.x / 256.0;
  EXPECT_FALSE(game::get_game_var(qstring("crypt_pit_reached")).to_int());
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  tick(4);
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  ASSERT_EQ(game::get_game_var(qstring("crypt_pit_reached")).to_int(), 1) << "the walk reached the pit";
  tick(2);
  EXPECT_TRUE(game::seen_hints.count(qstring("crypt_bosses")));
  EXPECT_NE(hint_showing(), "crypt_bosses");
}

// The crypt's knight calls out as the player arrives, from the hall where the player sees him: the
// view shows the player's zone alone, and called out from the pit his words were said in the dark,
// or held the player at the pit's edge, half of it cut off by the view of the pit, while the
// serpent leapt at the player they held. The serpent, risen in the pit, leaps away from the hall
// for a while: the words are read before it comes. Read, they hold the player nowhere on the way.
TEST_F(newcomer_game, the_crypt_knight_calls_out_in_view_as_the_player_arrives) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  const gc_ptr<entity> knight = game::get_var_entity(qstring("knight"));
  const gc_ptr<entity> serpent = game::get_var_entity(qstring("serpent"));
  ASSERT_TRUE(knight);
  ASSERT_TRUE(serpent);
  for (int t = 0; t < 120 && !speaking(); ++t) tick();
  ASSERT_EQ(speaking(), knight) << "the knight calls out as the player arrives";
  EXPECT_EQ(knight->get_zone(), game::active_zone) << "he speaks in the zone the view shows";
  tick(30);  // the camera on its way to him
  const camera::view view = get_game()->camera.get_view();
  const vector<int, 2> k = knight->pos * 32;
  EXPECT_TRUE(view.visible.min.x <= k.x && k.x < view.visible.max.x && view.visible.min.y <= k.y &&
              k.y < view.visible.max.y)
      << "the knight is in view as he speaks";
  // Left unread for ten seconds, the words still find the serpent away in its pit.
  const int hearts = p->hp;
  for (int t = 0; t < 600; ++t) {
    tick();
    ASSERT_EQ(serpent->get_zone(), qstring("serpent_pit")) << "the serpent came while the words held the player, tick " << t;
  }
  EXPECT_EQ(p->hp, hearts);
  EXPECT_EQ(speaking(), knight);
  read_on();
  EXPECT_FALSE(speaking());
  EXPECT_EQ(game::cutscene_depth, 0);
  // On east to the ladder down into the pit, with <right> held, and down it: no scene stops the
  // player on the way (the serpent's blows, which would, are not what this walk looks at).
  p->caps |= abilities::damage_immunity;
  int held = 0;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 900 && hint_showing() != "climb_down"; ++t) {
    tick();
    held += game::cutscene_depth > 0 || speaking() ? 1 : 0;
  }
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  for (int t = 0; t < 60; ++t) {
    tick();
    held += game::cutscene_depth > 0 || speaking() ? 1 : 0;
  }
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  EXPECT_EQ(held, 0) << "ticks held by words on the way into the pit";
  EXPECT_EQ(p->get_zone(), qstring("serpent_pit")) << "the walk ended at " << p->pos.x / 256.0;
}

// A person who answers <up> (the meadow's elder, the curios' hall's phantom): beside them their
// talk hint shows, away from them none does, and once <up> has talked to them the hint is done
// (nothing told a newcomer that they could be talked to). beside is a place on their floor.
void newcomer_game::expect_talk_hint_until_up_talks(player_character& p, const gc_ptr<entity>& person,
                                                    const vector<int, 2>& beside, const std::string& hint) {
  put_player(p, beside);
  tick(10);
  EXPECT_EQ(hint_showing(), hint);
  put_player(p, {beside.x - 5 * 256, beside.y});
  tick(10);
  EXPECT_NE(hint_showing(), hint) << "the hint stays with the one it names";
  put_player(p, beside);
  p.set_facing(person->pos.x > beside.x);
  tick(10);
  ASSERT_EQ(hint_showing(), hint);
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(10);
  EXPECT_EQ(speaking(), person) << "<up> talked to them";
  EXPECT_TRUE(game::seen_hints.count(qstring(hint)));
  EXPECT_NE(hint_showing(), hint);
}

TEST_F(newcomer_game, beside_the_phantom_its_talk_hint_shows_until_up_talks_to_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("curios"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(130);  // faded in
  const gc_ptr<entity> phantom = game::get_var_entity(qstring("phantom"));
  ASSERT_TRUE(phantom);
  expect_talk_hint_until_up_talks(*p, phantom, {phantom->pos.x - 64, 9 * 256 - 8}, "talk_phantom");
}

// The elder gives the sword and tells the way on: of the people by the camel, the hint names the
// one to talk to.
TEST_F(newcomer_game, beside_the_elder_the_talk_hint_shows_until_up_talks_to_the_elder) {
  const gc_ptr<entity> elder = meadow_elder();
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p && elder);
  expect_talk_hint_until_up_talks(*p, elder, elder->pos - vector<int, 2>{12 * 8, 0}, "talk_elder");
}

// <up> beside a person talks to that person: from either side of the elder, from standing a little
// on him to as far as <up> reaches, facing him, the elder answers, not a villager or the camel by
// him (the player had to stand on him, and hid him as he spoke), and his talk hint shows there.
TEST_F(newcomer_game, up_beside_the_elder_talks_to_the_elder_from_either_side) {
  const gc_ptr<entity> elder = meadow_elder();
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p && elder);
  const vector<int, 2> at = elder->pos;
  // Distances between the two, in pixels: 16 is the player's side touching his.
  for (const int side : {-1, 1}) {
    for (const int distance : {12, 16, 24, 32, 40, 48}) {
      SCOPED_TRACE(::testing::Message() << "side " << side << ", " << distance << " pixels");
      close_hint_bubbles(qstring());
      game::seen_hints.erase(qstring("talk_elder"));
      game::get_game_var(qstring("elder_talked")) = quillon::value(0);  // as before a first talk
      put_player(*p, {at.x + side * distance * 8, at.y});
      p->set_facing(side < 0);
      tick(10);
      EXPECT_EQ(hint_showing(), "talk_elder");
      input_sys::testing::press(SDL_SCANCODE_UP);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_UP);
      tick(5);
      const gc_ptr<entity> who = speaking();
      EXPECT_EQ(who, elder) << "answered by " << (who ? who->describe() : std::string("nobody"));
      read_on();
      // Turned away from him, out of his reach, the hint does not show: <up> would not talk to him.
      if (distance > 16) {
        game::get_game_var(qstring("elder_talked")) = quillon::value(0);
        game::seen_hints.erase(qstring("talk_elder"));
        p->set_facing(side > 0);
        tick(10);
        EXPECT_NE(hint_showing(), "talk_elder") << "turned away";
      }
    }
  }
}

// Beside the elder, facing the elder: <up> starts the talk, and <jump> goes on through it (the first
// answer, about the cave, gives the sword).
void newcomer_game::talk_to_the_elder(player_character& p, const gc_ptr<humanoid>& elder) {
  put_player(p, elder->pos - vector<int, 2>{12 * 8, 0});
  p.set_facing(true);
  tick(5);
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(5);
  EXPECT_EQ(speaking(), gc_ptr<entity>(elder));
  read_on();
  EXPECT_FALSE(speaking());
}

// Every hint of the scripts stays on screen once shown, until its keys are pressed or its clear
// condition holds: one with neither was completed in the very tick it opened, and nobody saw it.
TEST_F(newcomer_game, every_hint_of_the_scripts_stays_on_screen_once_shown) {
  game::run_title_screen(qstring());
  tick(3);
  std::vector<std::string> names;
  for (const auto& [name, definition] : hint_table()) names.push_back(name.text());
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    game::seen_hints.clear();
    show_hint(qstring(name));
    ASSERT_EQ(hint_showing(), name);
    update_hints();
    EXPECT_FALSE(game::seen_hints.count(qstring(name))) << "completed the moment it showed";
    close_hint_bubbles(qstring());
  }
}

// The elder stands by the camel east of the pond in the meadow; <up> beside the elder starts the talk, whose
// first answer gives the sword.
TEST_F(newcomer_game, the_elder_answers_and_gives_the_sword) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  const gc_ptr<humanoid> elder = game::get_game_var(qstring("elder")).to_ptr<humanoid>();
  ASSERT_TRUE(elder);
  EXPECT_EQ(elder->pos.y, p->pos.y) << "on the grass";
  talk_to_the_elder(*p, elder);
  EXPECT_EQ(p->inventory[qstring("sword")], 1);
  EXPECT_TRUE(game::get_game_var(qstring("elder_met")).to_int());
}

// The game-over plate stands alone: the way back up's hint, showing where the player arrived in a
// side level, goes as the game ends there and does not come back over the plate.
TEST_F(newcomer_game, no_hint_stays_over_the_game_over_plate) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("crypt"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  for (int t = 0; t < 200 && hint_showing() != "climb_up"; ++t) tick();
  ASSERT_EQ(hint_showing(), "climb_up");
  p->invincibility_frames = 0;
  p->take_damage(qstring("physical"), 99999);
  for (int t = 0; t < 300 && game::in_play; ++t) tick();
  ASSERT_FALSE(game::in_play) << "the game is over";
  for (int t = 0; t < 120; ++t) {
    tick();
    ASSERT_EQ(hint_showing(), "") << t << " ticks after the game ended";
  }
}

// A game over restores the last snapshot, at the meadow's start when nothing took a later one: a
// newcomer whom the slime beats lost the elder's words and the sword. The snapshot taken once the
// elder has given it keeps both.
TEST_F(newcomer_game, a_game_over_after_the_elders_talk_keeps_the_sword) {
  game::run_title_screen(qstring());
  gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  const gc_ptr<humanoid> elder = game::get_game_var(qstring("elder")).to_ptr<humanoid>();
  ASSERT_TRUE(elder);
  talk_to_the_elder(*p, elder);
  ASSERT_EQ(p->inventory[qstring("sword")], 1);
  tick(5);

  ASSERT_TRUE(lose_and_play_on(*p)) << "a key after the game over plays on";
  EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
  p = newcomer_player();
  ASSERT_TRUE(p);
  EXPECT_GT(p->hp, 0);
  EXPECT_EQ(p->inventory[qstring("sword")], 1);
  EXPECT_TRUE(game::get_game_var(qstring("elder_met")).to_int());
}

// The depths' pool, as the meadow's pond: walking east through it, one jump at its far side takes
// the player out onto the floor (it was two cells deep, and took two or three jumps).
TEST_F(newcomer_game, one_jump_takes_the_player_out_of_the_depths_pool) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(10);
  put_player(*p, {18 * 256 + 128, 8 * 256 - 8});
  tick(40);
  EXPECT_GT(p->pos.y, 8 * 256) << "in the pool";
  int jumps = 0;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 240 && p->pos.x < 23 * 256; ++t) {
    // At the pool's east side, stopped by its rim: one jump.
    if (jumps == 0 && p->pos.x > 21 * 256 && p->pos.x == p->prev_pos.x) {
      ++jumps;
      input_sys::testing::press(SDL_SCANCODE_Z);
    }
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_Z);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(10);
  EXPECT_LE(jumps, 1);
  EXPECT_GE(p->pos.x, 22 * 256) << "out of the pool, east of it";
  EXPECT_LE(p->pos.y, 8 * 256) << "on the floor";
}

// Knocked down with the sword drawn before ever striking (as by the meadow's slime): the hint
// "Get up with <up>." shows and stays while the player lies there, though the controller keeps
// offering the attack hint to an armed player; a quick tap of <up> gets the player up. The floor
// moment is saved as demo_knocked_down.png.
TEST_F(newcomer_game, knocked_down_with_the_sword_drawn_the_get_up_hint_stays_and_a_tap_gets_up) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  p->gain_item(qstring("sword"), 1);
  input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_C);
  for (int t = 0; t < 120 && !p->is_armed(); ++t) tick();
  ASSERT_TRUE(p->is_armed());
  tick(5);

  knock_down(*p);
  ASSERT_EQ(p->state.text(), "fallen");
  // Long enough for a player who could sleep to doze off.
  for (int t = 0; t < 150; ++t) {
    tick();
    ASSERT_EQ(hint_showing(), "get_up") << "tick " << t << " on the floor";
  }
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_knocked_down.png"));

  // Down and up again within one tick, before the game's update sees the key held.
  input_sys::testing::press(SDL_SCANCODE_UP);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick();
  EXPECT_EQ(p->state.text(), "arise");
  tick(60);
  EXPECT_NE(hint_showing(), "get_up");
  EXPECT_NE(p->state.text(), "fallen");
}

// The cave's spear trap knocks a newcomer down who steps onto it: the picture stays while the
// player lies there (a knock-down is not sleep: the world faded to black around the get-up hint)
// and no blow lands on the player lying. Whenever the trap is next ready to thrust, a player who
// gets up has well over a second to look round and walk off before it can strike again (it
// knocked the player down again half a second after standing, and again, into a game over).
TEST_F(newcomer_game, knocked_down_by_the_caves_trap_the_picture_stays_and_getting_up_gives_time_to_walk_off) {
  game::run_title_screen(qstring());
  tick(30);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  const auto traps = all_in_level<props::spear_trap>();
  ASSERT_EQ(traps.size(), 1u);
  const gc_ptr<props::spear_trap> trap = traps.front();
  put_player(*p, {trap->pos.x, 8 * 256 - 8});
  for (int t = 0; t < 400 && p->state.text() != "fallen"; ++t) tick();
  ASSERT_EQ(p->state.text(), "fallen");
  const std::int32_t hp_down = p->hp;
  ASSERT_GT(hp_down, 0);
  for (int t = 0; t < 600; ++t) {
    tick();
    ASSERT_EQ(p->state.text(), "fallen") << "tick " << t;
    ASSERT_TRUE(player_character::world_tint().is_identity()) << "tick " << t << " on the floor";
  }
  EXPECT_EQ(p->hp, hp_down) << "no blow lands on a player lying";

  // Up pressed this many ticks before the trap may thrust again (it waits 128 ticks drawing back,
  // then at least 65 at rest).
  for (const int ready_in : {20, 50, 80, 110}) {
    SCOPED_TRACE(ready_in);
    if (p->state.text() != "fallen") knock_down(*p);
    const auto phase_reached = [&] {
      return (trap->state.text() == "retract" && trap->frame == 193 - ready_in) ||
             (trap->state.text() == "idle" && trap->frame == 65 - ready_in);
    };
    for (int t = 0; t < 400 && !phase_reached(); ++t) tick();
    ASSERT_TRUE(phase_reached());
    ASSERT_EQ(p->state.text(), "fallen");
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(3);
    input_sys::testing::release(SDL_SCANCODE_UP);
    for (int t = 0; t < 60 && p->state.text() != "idle"; ++t) tick();
    ASSERT_EQ(p->state.text(), "idle");
    for (int t = 0; t < 90; ++t) {
      tick();
      ASSERT_NE(p->state.text(), "hit") << "tick " << t << " after standing";
    }
  }
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  tick(60);
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  tick(300);
  EXPECT_EQ(p->state.text(), "idle") << "walked off, out of the trap's reach";
  EXPECT_EQ(p->hp, hp_down);
}

// Where two hints meet: the sword drawn at places whose hints show while the player stands there
// (the cave's lever, the hole at the cave mouth). The controller asks for the attack hint every tick
// while the sword is out, and a hint asked for takes the bubble of another: but the press that
// draws the sword completes the attack hint in the same tick, so the place's hint is typed out and
// stays (no bubble taken back and forth every tick, as the arena's and the way back's once were).
TEST_F(newcomer_game, a_sword_drawn_where_a_places_hint_shows_leaves_that_hint_to_be_read) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  p->gain_item(qstring("sword"), 1);
  for (const auto& [column, hint] : {std::pair{33, "cave_lever"}, std::pair{32, "climb_down"}}) {
    SCOPED_TRACE(hint);
    put_player(*p, {column * 256 + 128, 8 * 256 - 8});
    tick(60);
    ASSERT_EQ(hint_showing(), hint);
    if (!p->is_armed()) {
      input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
      tick(3);
      input_sys::testing::release(SDL_SCANCODE_C);
    }
    int typed_out = 0;
    for (int t = 0; t < 200; ++t) {
      tick();
      const speech_bubble* b = nullptr;
      for (const auto& base : get_game()->current_level_state->speech_bubbles)
        if (const auto* bubble = dynamic_cast<const speech_bubble*>(base.get()); bubble && !bubble->hint_id.empty()) {
          b = bubble;
          break;
        }
      ASSERT_TRUE(b) << "tick " << t;
      ASSERT_EQ(b->hint_id.text(), hint) << "tick " << t;
      if (b->state == bubble_state::shown) ++typed_out;
    }
    EXPECT_TRUE(p->is_armed());
    EXPECT_GT(typed_out, 100) << "the place's hint is typed out and stays";
  }
}

// Knocked down and left lying, the world fades out as the player dozes off; the hint "Get up with
// <up>." stays past a hint's usual time, and a game saved then (as on quitting) loads into the same:
// the hint shows, and <up> gets the player up and on playing.
TEST_F(newcomer_game, lying_long_and_loaded_lying_the_get_up_hint_shows_and_up_works) {
  game::run_title_screen(qstring());
  gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  p->gain_item(qstring("sword"), 1);
  knock_down(*p);
  ASSERT_EQ(p->state.text(), "fallen");
  for (int t = 0; t < 2 * hint_show_ticks; ++t) {
    tick();
    ASSERT_EQ(hint_showing(), "get_up") << "tick " << t << " on the floor";
  }

  std::string bytes;
  {
    serializer out(bytes, "state_snapshot", serializer::binary_mode);
    game::prepare_tables(out);
    game::serialize(out);
    out.finish();
  }
  // The bubbles of the running level go with the saved game; a game saved once the hint had lapsed
  // holds none.
  get_game()->current_level_state->speech_bubbles.clear();
  game::reset();
  game::current_game_state = make_game_state();
  game::decode_game(bytes, qstring("state_snapshot"), nullptr);
  p = newcomer_player();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->state.text(), "fallen");
  tick();
  EXPECT_EQ(hint_showing(), "get_up") << "in the loaded game";
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_knocked_down_loaded.png"));

  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_UP);
  tick(60);
  EXPECT_NE(p->state.text(), "fallen");
  EXPECT_NE(hint_showing(), "get_up") << "gone once the player is up";
  EXPECT_TRUE(game::in_play) << "no game over";
  EXPECT_GT(p->hp, 0);

  // Knocked down again: the hint shows again.
  knock_down(*p);
  ASSERT_EQ(p->state.text(), "fallen");
  tick();
  EXPECT_EQ(hint_showing(), "get_up") << "knocked down a second time";
}

// The meadow's slime, the weak creature the elder sends the player to: it rests in the hollow at the
// meadow's west end (cell 1 of row 8, its grass 24 pixels below the meadow's) behind a tall post at
// the edge, wakes for a player with the sword at the post, and the sword beats it.
gc_ptr<monsters::mini_slime> meadow_slime() {
  const gc_ptr<level_state> running = get_game()->current_level_state;
  for (const gc_ptr<entity>& e : running->entities_in_box(0, {{0, 0}, {32 * 256, 20 * 256}},
                                                          [](const gc_ptr<entity>&) { return true; }))
    if (auto s = dynamic_pointer_cast<monsters::mini_slime>(e)) return s;
  return nullptr;
}

constexpr int grass_line = 8 * 256;
constexpr int hollow_west = 256, hollow_east = 512;  // the hollow's walls
constexpr int standing_y = grass_line - 8;           // the feet of a player on the grass

// Walking or jumping up to it the player stops at the post, out of the hollow; there the slime,
// awake, hops at the player every 74 ticks and never out of its hollow, never hitting the player; a
// blow struck as it jumps up beats it. Without the sword it stays asleep.
TEST_F(newcomer_game, the_meadows_slime_stays_in_its_hollow_and_falls_to_a_blow_from_the_edge) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  ASSERT_TRUE(meadow_slime()) << "a slime in the meadow";
  EXPECT_EQ(meadow_slime()->state.text(), "hang") << "it waits for a player with a sword";
  const auto walk_left = [&] {
    put_player(*p, {hollow_east + 400, standing_y});
    input_sys::testing::press(SDL_SCANCODE_LEFT);
    tick(90);
    input_sys::testing::release(SDL_SCANCODE_LEFT);
    tick(5);
    EXPECT_EQ(p->pos.y, standing_y) << "on the grass at x " << p->pos.x;
    EXPECT_GT(p->pos.x, hollow_east) << "stopped at the post";
  };
  walk_left();
  EXPECT_EQ(meadow_slime()->state.text(), "hang") << "not for a player without a sword";
  // Nor does a jump towards it, from near or far or from the step, take the player over the post or
  // onto it.
  const int step = 4 * 256 + 128;
  for (const int from : {hollow_east + 150, hollow_east + 300, hollow_east + 600, step}) {
    put_player(*p, {from, from == step ? standing_y - 128 : standing_y});
    input_sys::testing::press(SDL_SCANCODE_LEFT);
    input_sys::testing::press(SDL_SCANCODE_Z);
    tick(20);
    input_sys::testing::release(SDL_SCANCODE_Z);
    tick(70);
    input_sys::testing::release(SDL_SCANCODE_LEFT);
    EXPECT_GT(p->pos.x, hollow_east) << "jumped into the hollow from " << from;
    EXPECT_EQ(p->pos.y, standing_y) << "back on the grass (not hanging from the post) after a jump from " << from;
  }
  p->gain_item(qstring("sword"), 1);
  walk_left();
  const std::int32_t hp = p->hp;
  for (int t = 0; t < 60 && meadow_slime()->state.text() != "land"; ++t) tick();
  ASSERT_EQ(meadow_slime()->state.text(), "land") << "it woke and dropped into the hollow";

  // Where the player waits: against the post, and a step back.
  int hops = 0, shown = 0;
  for (const int at : {p->pos.x, p->pos.x + 100}) {
    SCOPED_TRACE(at);
    put_player(*p, {at, standing_y});
    for (int t = 0; t < 300; ++t) {
      const gc_ptr<monsters::mini_slime> slime = meadow_slime();
      ASSERT_TRUE(slime);
      const std::string before = slime->state.text();
      tick();
      if (before != "jump" && slime->state.text() == "jump") ++hops;
      const box<int, 2> b = slime->world_bounds();
      ASSERT_GT(b.max.y, grass_line) << "its feet stay below the rim, tick " << t;
      ASSERT_GE(b.min.x, hollow_west);
      ASSERT_LE(b.max.x, hollow_east);
      if (b.min.y < grass_line) ++shown;
      ASSERT_EQ(p->hp, hp) << "hit at the edge, tick " << t;
    }
  }
  EXPECT_GE(hops, 7);
  EXPECT_GT(shown, 0) << "it shows above the grass at the top of a hop";

  // At the post, facing it: a blow as it comes up.
  walk_left();
  int strikes = 0;
  for (int t = 0; t < 600 && meadow_slime(); ++t) {
    const gc_ptr<monsters::mini_slime> slime = meadow_slime();
    if (slime->state.text() == "launch" && slime->frame == 19) {
      input_sys::testing::press(SDL_SCANCODE_C);
      ++strikes;
    }
    if (slime->state.text() == "jump" && slime->frame == 4) input_sys::testing::release(SDL_SCANCODE_C);
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_C);
  const gc_ptr<monsters::mini_slime> left = meadow_slime();
  EXPECT_FALSE(left) << "still there after " << strikes << " strikes, at " << left->pos.x << "," << left->pos.y;
  EXPECT_LE(strikes, 2) << "the first blow draws the sword";
  EXPECT_EQ(p->hp, hp);
}

gc_ptr<critters::horse> black_horse() { return game::get_game_var(qstring("blackie")).to_ptr<critters::horse>(); }

// The dust clouds within four tiles of the black horse.
int dust_by_the_black_horse() {
  const gc_ptr<critters::horse> h = black_horse();
  const vector<int, 2> at = h->pos;
  return static_cast<int>(get_game()
                              ->current_level_state
                              ->entities_in_box(h->layer, {{at.x - 1024, at.y - 1024}, {at.x + 1024, at.y + 512}},
                                                [](const gc_ptr<entity>& e) {
                                                  const auto* p = dynamic_cast<const particle*>(e.get());
                                                  return p && p->definition->name == qstring("dust_cloud");
                                                })
                              .size());
}

// The black horse east of the elder, on the way to the cave: beside it the riding hint shows and
// <up> gets on; in the saddle a hint tells how to steer and get off. It goes the way it faces, faster while the player holds that way, up to a trot on
// its run; at either end of the run it rears, throws the rider off and turns round, so the next
// ride goes back. The rider shows in every riding state, the view stays the walking one, and a
// game saved in the saddle loads with the player still riding and steering.
TEST_F(newcomer_game, the_black_horse_carries_the_player_between_the_ends_of_its_run) {
  game::run_title_screen(qstring());
  tick(30);
  ASSERT_TRUE(newcomer_player() && black_horse());
  EXPECT_FALSE(black_horse()->dir) << "it faces west, along its run";
  // It drops into its place as the game starts, landing in a puff of dust. Standing, it raises no
  // more; its hooves do once it moves (below).
  tick(30);
  for (int t = 0; t < 100; ++t) {
    tick();
    ASSERT_EQ(dust_by_the_black_horse(), 0) << "dust from a standing horse, tick " << t;
  }
  constexpr int west_turn = 15 * 256, east_turn = 30 * 256;  // the cells where its run ends

  const auto get_on = [&](bool first) {
    const gc_ptr<player_character> p = newcomer_player();
    put_player(*p, {black_horse()->pos.x + 150, standing_y});  // beside it, overlapping it
    tick(5);
    if (first) {
      EXPECT_EQ(hint_showing(), "ride");
    }
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick();
    ASSERT_EQ(p->parent, gc_ptr<entity>(black_horse())) << "<up> beside the horse gets on";
    EXPECT_EQ(p->dir, black_horse()->dir);
    // In the saddle the hint tells how to steer and how one gets off.
    tick(5);
    const std::string shown = hint_showing();
    EXPECT_EQ(shown, "riding");
    if (!shown.empty()) {
      const std::string text = find_hint(qstring(shown)).text.key().text();
      EXPECT_NE(text.find("get off"), std::string::npos) << text;
    }
  };
  // Holds the way the horse faces until the rider is thrown off, noting the gaits it went.
  std::set<std::string> gaits;
  bool dusty = false;
  const auto ride = [&](SDL_Scancode forward, bool save_on_the_way) {
    gaits.clear();
    input_sys::testing::press(forward);
    for (int t = 0; t < 1200 && newcomer_player()->parent; ++t) {
      if (save_on_the_way && t == 100) {
        save_and_load_game();
        EXPECT_EQ(newcomer_player()->parent, gc_ptr<entity>(black_horse())) << "loaded in the saddle";
      }
      tick();
      const gc_ptr<player_character> p = newcomer_player();
      gaits.insert(black_horse()->state.text());
      dusty = dusty || dust_by_the_black_horse() > 0;
      ASSERT_FALSE(p->current_frame().bounds.empty()) << "the rider shows as " << p->state.text();
      // A rider's view zooms out, and the meadow is narrower than that view: it would show black
      // bands beside the meadow.
      ASSERT_EQ(get_game()->camera.zoom_level, 0) << "the walking view, tick " << t;
      ASSERT_GE(black_horse()->pos.x, west_turn) << "tick " << t;
      ASSERT_LT(black_horse()->pos.x, east_turn + 256) << "tick " << t;
    }
    input_sys::testing::release(forward);
    EXPECT_FALSE(newcomer_player()->parent) << "thrown off at the end of the run";
    tick(5);
    EXPECT_NE(hint_showing(), "riding") << "the riding hint stays with the rider";
    EXPECT_EQ(black_horse()->state.text(), "rear");
    tick(200);
    EXPECT_EQ(newcomer_player()->pos.y, standing_y) << "back on the grass";
    EXPECT_EQ(black_horse()->velocity.x, 0) << "the horse waits";
    EXPECT_FALSE(get_game()->camera.override_zoom) << "the camera is free again";
  };

  get_on(true);
  ride(SDL_SCANCODE_LEFT, true);
  EXPECT_TRUE(gaits.count("trot")) << "it got up to a trot";
  EXPECT_TRUE(dusty) << "its hooves raise dust as it goes";
  EXPECT_LT(black_horse()->pos.x, west_turn + 256) << "at the west end";
  EXPECT_TRUE(black_horse()->dir) << "turned round, facing east";

  get_on(false);
  ride(SDL_SCANCODE_RIGHT, false);
  EXPECT_GE(black_horse()->pos.x, east_turn) << "at the east end";
  EXPECT_FALSE(black_horse()->dir) << "turned round, facing west";

  // Pushing back slows it to a halt, and the player stays seated.
  get_on(false);
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  tick(120);
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(150);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(black_horse()->velocity.x, 0);
  EXPECT_EQ(black_horse()->state.text(), "idle");
  EXPECT_EQ(newcomer_player()->parent, gc_ptr<entity>(black_horse()));
}

// The black horse waits at the east end of its run, facing west, on the way to the cave, as the game
// starts and again after a ride east, which throws the rider off there: a newcomer walking east
// past it to the cave mouth is never held up by it (it stood in the way for a second). Each walk is
// timed against the same walk with the horse out of the way.
TEST_F(newcomer_game, the_black_horse_stands_out_of_the_way_to_the_cave) {
  game::run_title_screen(qstring());
  tick(30);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p && black_horse());
  tick(100);  // it has landed in its place
  constexpr int cave_mouth = 32 * 256;
  // Ticks of holding Right from `from` until the player reaches the cave mouth, and the most ticks
  // in a row it got nowhere.
  const auto walk = [&](int from) {
    put_player(*p, {from, standing_y});
    tick(20);
    int ticks = 0, still = 0, longest = 0;
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (; ticks < 600 && p->pos.x < cave_mouth; ++ticks) {
      const int x = p->pos.x;
      tick();
      still = p->pos.x == x ? still + 1 : 0;
      longest = std::max(longest, still);
    }
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    tick(20);
    return std::pair{ticks, longest};
  };
  const auto expect_free_way = [&](int from) {
    const vector<int, 2> waits = black_horse()->pos;
    const auto [past_the_horse, held_up] = walk(from);
    EXPECT_FALSE(p->parent) << "the walk got on the horse";
    EXPECT_LE(held_up, 2) << "the player stood still behind the horse";
    const vector<int, 2> away{waits.x - 12 * 256, waits.y};
    black_horse()->pos = black_horse()->prev_pos = away;
    const auto [free, _] = walk(from);
    EXPECT_LE(past_the_horse, free + 2) << "the horse held the walk up";
    black_horse()->pos = black_horse()->prev_pos = waits;
    tick(5);
  };
  {
    SCOPED_TRACE("as the game starts");
    expect_free_way(24 * 256);
  }
  // A ride west and one back east: thrown off at the east end, the rider walks on to the cave.
  for (const SDL_Scancode way : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
    put_player(*p, {black_horse()->pos.x + 150, standing_y});
    tick(5);
    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick();
    ASSERT_EQ(p->parent, gc_ptr<entity>(black_horse()));
    input_sys::testing::press(way);
    for (int t = 0; t < 1200 && p->parent; ++t) tick();
    input_sys::testing::release(way);
    ASSERT_FALSE(p->parent);
  }
  tick(200);  // the horse has turned round, facing west again
  EXPECT_FALSE(black_horse()->dir);
  {
    SCOPED_TRACE("after a ride east, from where the rider was thrown off");
    const int thrown = p->pos.x;
    const auto [to_the_cave, held_up] = walk(thrown);
    EXPECT_LE(held_up, 2) << "the player stood still behind the horse, from " << thrown;
    EXPECT_LE(to_the_cave, (cave_mouth - thrown) / 16) << "slower than a walk";
  }
}

// Holding Left and the jump key against the post with the sword sheathed, a newcomer who presses
// <attack> in mid-air draws the sword at once, and the jump key still held jumps again from there.
// Whenever in the jump the key comes, from the post's foot or from the step, that second jump
// takes the player neither over the post into the slime's hollow nor onto its top.
TEST_F(newcomer_game, a_second_jump_as_the_sword_is_drawn_in_mid_air_stays_out_of_the_hollow) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(30);
  p->gain_item(qstring("sword"), 1);
  const int step = 4 * 256 + 128;
  int second_jumps = 0;
  for (const int from : {hollow_east + 200, step}) {
    for (int draw_at = 4; draw_at < 48; draw_at += 2) {
      SCOPED_TRACE("from " + std::to_string(from) + ", <attack> " + std::to_string(draw_at) + " ticks into the jump");
      // The sword sheathed, the player standing.
      for (int t = 0; t < 120 && p->state.text() != "idle"; ++t) tick();
      if (p->is_armed()) {  // put away with <inventory>
        input_sys::testing::press(SDL_SCANCODE_V);
        tick(2);
        input_sys::testing::release(SDL_SCANCODE_V);
      }
      for (int t = 0; t < 120 && (p->is_armed() || p->state.text() != "idle"); ++t) tick();
      ASSERT_FALSE(p->is_armed());
      put_player(*p, {from, from == step ? standing_y - 128 : standing_y});
      p->velocity = {0, 0};
      tick(2);
      input_sys::testing::press(SDL_SCANCODE_LEFT);
      input_sys::testing::press(SDL_SCANCODE_Z);
      int highest = p->pos.y;
      for (int t = 0; t < 160; ++t) {
        if (t == draw_at) input_sys::testing::press(SDL_SCANCODE_C);
        if (t == draw_at + 3) input_sys::testing::release(SDL_SCANCODE_C);
        tick();
        highest = std::min(highest, p->pos.y);
        ASSERT_GT(p->pos.x, hollow_east) << "over the post, tick " << t;
      }
      input_sys::testing::release(SDL_SCANCODE_Z);
      input_sys::testing::release(SDL_SCANCODE_LEFT);
      for (int t = 0; t < 200 && p->state.text() != "idle"; ++t) tick();
      if (highest < standing_y - 128 - 108 * 8) ++second_jumps;
      EXPECT_EQ(p->pos.y, standing_y) << "back on the grass, not on the post";
    }
  }
  EXPECT_GT(second_jumps, 0) << "no second jump was tried";
}

// The first thing of a kind in the running level's layer 0, or nullptr.
template <class C>
gc_ptr<C> first_in_level() {
  for (const gc_ptr<entity>& e : get_game()->current_level_state->entities_in_box(
           0, {{0, 0}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; }))
    if (auto c = dynamic_pointer_cast<C>(e)) return c;
  return nullptr;
}

// Holds a key until the player stops moving (or `limit` ticks pass), then lets go.
void newcomer_game::walk_until_stopped(player_character& p, SDL_Scancode key, int limit) {
  input_sys::testing::press(key);
  for (int t = 0, still = 0; t < limit && still < 10; ++t) {
    tick();
    still = p.pos.x == p.prev_pos.x ? still + 1 : 0;
  }
  input_sys::testing::release(key);
}

void newcomer_game::walk_to_and_pick_up(player_character& p, const entity& thing) {
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 200 && p.pos.x < thing.pos.x - 16; ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(20);
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  tick(20);
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  tick(10);
}

// The room of the eye, with keys: the newcomer ducks at the lantern to pick it up and walks right
// until the grate stops the walk. A light shuts the eye only from close by (a twelfth of its radius),
// so the eye sits where the carried lantern is then: it shuts, the grate opens and stays open while
// the player waits there, and the player walks on through it; behind the player, in the dark, the
// eye opens and the grate shuts. (With the eye in the room's middle, the lantern passed it on the way
// and the grate opened and shut again before the player came to it.)
TEST_F(newcomer_game, carried_up_to_the_grate_the_lantern_shuts_the_eye_and_the_grate_opens) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("vault1"), qstring("e0"));
  tick(5);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;  // the spike ball under the ceiling is no business of this test
  const gc_ptr<props::eye_switch> eye = first_in_level<props::eye_switch>();
  const gc_ptr<props::grate> grate = first_in_level<props::grate>();
  const gc_ptr<props::lantern> lantern = first_in_level<props::lantern>();
  ASSERT_TRUE(eye && grate && lantern);
  tick(30);
  ASSERT_EQ(eye->state.text(), "opened");

  walk_to_and_pick_up(*p, *lantern);
  ASSERT_EQ(p->carried_object, gc_ptr<entity>(lantern)) << "picked up by ducking at it";

  walk_until_stopped(*p, SDL_SCANCODE_RIGHT);
  EXPECT_LT(p->pos.x, grate->pos.x) << "the grate stopped the walk";
  for (int t = 0; t < 120; ++t) tick();
  EXPECT_EQ(eye->state.text(), "closed") << "the lantern at the grate shuts the eye";
  EXPECT_EQ(grate->state.text(), "opened") << "and the grate stays open while the player waits there";
  EXPECT_EQ(game::get_game_var(qstring("eye_shut")).to_int(), 1);

  walk_until_stopped(*p, SDL_SCANCODE_RIGHT, 60);
  EXPECT_GT(p->pos.x, grate->pos.x + 256) << "through the grate";
  tick(150);
  EXPECT_EQ(eye->state.text(), "opened") << "in the dark again";
  EXPECT_EQ(grate->state.text(), "closed");
}

// Carrying the lantern on from the grate, over the falling platform's pit, to the hole on to the
// den: the hole's hint shows over the carried lantern, and Down takes the player down, ducking puts
// the lantern down at the hole. The lantern is no lasting thing of the room: back from the den, the
// player finds it where it stood at first, to carry up to the eye again.
TEST_F(newcomer_game, carrying_the_lantern_to_the_hole_the_hint_shows_and_down_leads_on_to_the_den) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("vault1"), qstring("e0"));
  tick(5);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  const gc_ptr<props::lantern> lantern = first_in_level<props::lantern>();
  ASSERT_TRUE(lantern);
  const vector<int, 2> lantern_start = lantern->pos;
  tick(30);
  walk_to_and_pick_up(*p, *lantern);
  ASSERT_EQ(p->carried_object, gc_ptr<entity>(lantern));
  walk_until_stopped(*p, SDL_SCANCODE_RIGHT);
  tick(120);  // the eye shuts and the grate opens

  // On east through the grate, over the pit with a jump, to the hole's cell (column 24).
  constexpr int hole_column = 24;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  for (int t = 0; t < 600 && p->pos.x < hole_column * 256 + 96; ++t) {
    if (p->pos.x > 19 * 256 + 128 && p->pos.x < 20 * 256)
      input_sys::testing::press(SDL_SCANCODE_Z);
    else
      input_sys::testing::release(SDL_SCANCODE_Z);
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_Z);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(40);
  ASSERT_EQ(p->pos.x / 256, hole_column) << "short of the hole";
  ASSERT_EQ(p->carried_object, gc_ptr<entity>(lantern));
  EXPECT_EQ(hint_showing(), "climb_down");

  input_sys::testing::press(SDL_SCANCODE_DOWN);
  tick(20);
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  ASSERT_EQ(game::get_current_level()->name, qstring("vault2")) << "Down at the hole with the lantern";
  EXPECT_FALSE(p->carried_object);
  EXPECT_EQ(lantern->pos.x / 256, hole_column) << "put down at the hole";

  tick(130);
  input_sys::testing::press(SDL_SCANCODE_DOWN);  // back up the way one came
  tick(20);
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  tick(130);
  ASSERT_EQ(game::get_current_level()->name, qstring("vault1"));
  const gc_ptr<props::lantern> again = first_in_level<props::lantern>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pos.x, lantern_start.x);
  EXPECT_EQ(again->pos.y / 256, lantern_start.y / 256);
}

// The depths' moving platform runs over the pool: from the corridor's floor west of the pool a
// newcomer waits for it, jumps onto it with Right and <jump>, rides it over the water without
// touching it and walks off east of the pool; a player walking the corridor passes under it.
TEST_F(newcomer_game, the_depths_moving_platform_is_reached_from_the_corridor_and_carries_over_the_pool) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  tick(10);
  const gc_ptr<props::moving_platform> platform = first_in_level<props::moving_platform>();
  ASSERT_TRUE(platform);
  const int west_end = 17 * 256 + 128, pool_west = 18 * 256, pool_east = 22 * 256;
  put_player(*p, {west_end - 320, grass_line - 8});
  // Waiting for it to come back west and stop there.
  int waited = 0;
  while (waited < 800 && !(platform->pos.x == west_end && platform->pos.x == platform->prev_pos.x)) {
    tick();
    ++waited;
  }
  ASSERT_EQ(platform->pos.x, west_end) << "it never came back west";
  EXPECT_EQ(p->pos.y, grass_line - 8) << "it did not push the player waiting by it";
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  input_sys::testing::press(SDL_SCANCODE_Z);
  tick(12);
  input_sys::testing::release(SDL_SCANCODE_Z);
  const auto on_platform = [&] { return p->world_bounds().max.y == platform->world_bounds().min.y; };
  for (int t = 0; t < 40 && !on_platform(); ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  ASSERT_TRUE(on_platform()) << "the jump did not land on it, the player at " << p->pos.x << "," << p->pos.y;

  // Standing still, carried over the pool.
  for (int t = 0; t < 400 && p->pos.x < pool_east; ++t) {
    tick();
    ASSERT_LE(p->pos.y, grass_line) << "in the water at x " << p->pos.x;
  }
  EXPECT_GE(p->pos.x, pool_east) << "carried over the pool";
  walk_until_stopped(*p, SDL_SCANCODE_RIGHT, 40);
  for (int t = 0; t < 60 && p->state.text() != "idle"; ++t) tick();
  EXPECT_EQ(p->pos.y, grass_line - 8) << "on the floor east of the pool";

  // Back west along the corridor, through the pool under the platform.
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  for (int t = 0; t < 600 && p->pos.x > pool_west - 256; ++t) {
    if (t % 60 == 20) input_sys::testing::press(SDL_SCANCODE_Z);
    if (t % 60 == 30) input_sys::testing::release(SDL_SCANCODE_Z);
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  EXPECT_LT(p->pos.x, pool_west - 256) << "the walk west got through";
}

// The depths' jar breaks only under a blow, and the way down leads nowhere back to the elder: beside
// the jar a hint says how it breaks, and the chest beside it holds a sword for a newcomer who came
// down without the elder's (one who has it finds no second). With it, two presses of <attack> (draw,
// strike) break the jar, and its gem comes out; picked up, it raises the inventory's hint.
TEST_F(newcomer_game, the_depths_jar_tells_how_it_breaks_and_the_chest_arms_a_newcomer_without_a_sword) {
  for (const bool with_the_elders_sword : {false, true}) {
    SCOPED_TRACE(with_the_elders_sword ? "with the elder's sword" : "without a sword");
    game::run_title_screen(qstring());
    game::enter_level(qstring("depths"), qstring("e0"));
    const gc_ptr<player_character> p = newcomer_player();
    ASSERT_TRUE(p);
    if (with_the_elders_sword) p->gain_item(qstring("sword"), 1);
    tick(10);
    const gc_ptr<props::jar> jar = first_in_level<props::jar>();
    const gc_ptr<props::chest> chest = first_in_level<props::chest>();
    ASSERT_TRUE(jar && chest);
    const auto press = [&](SDL_Scancode key) {
      input_sys::testing::press(key);
      tick(3);
      input_sys::testing::release(key);
      tick(40);
    };
    const auto face_from_west = [&](const entity& e, int off) {
      put_player(*p, {e.pos.x - off, standing_y});
      p->set_facing(true);
      tick(5);
    };

    for (const int off : {64, 200}) {
      face_from_west(*jar, off);
      EXPECT_EQ(hint_showing(), "jar") << "beside the jar, " << off << " from it";
    }
    face_from_west(*jar, 600);  // at the phone's post, which has a hint of its own
    EXPECT_NE(hint_showing(), "jar") << "away from the jar";
    if (!with_the_elders_sword) {
      press(SDL_SCANCODE_C);
      press(SDL_SCANCODE_C);
      EXPECT_TRUE(jar->in_world()) << "no blow without a sword";
    }

    face_from_west(*chest, 64);
    press(SDL_SCANCODE_UP);
    tick(60);
    EXPECT_TRUE(game::get_game_var(qstring("depths_chest_opened")).to_int());
    EXPECT_EQ(p->item_count(qstring("sword")), 1) << "one sword, from the chest or the elder";
    for (int i = 0; i < 5 && speaking(); ++i) press(SDL_SCANCODE_Z);
    EXPECT_FALSE(speaking());

    face_from_west(*jar, 200);
    press(SDL_SCANCODE_C);  // draws the sword
    press(SDL_SCANCODE_C);  // strikes
    EXPECT_FALSE(jar->in_world()) << "the jar broke";
    const gc_ptr<pickup> gem = first_in_level<pickup>();
    ASSERT_TRUE(gem) << "its gem came out";
    // The gem is the first thing this player picks up: the inventory's hint shows, and stays.
    tick(60);  // it lands
    put_player(*p, {gem->pos.x, standing_y});
    tick(10);
    ASSERT_EQ(p->item_count(qstring("gem")), 1);
    for (int t = 0; t < 30; ++t) {
      tick();
      ASSERT_EQ(hint_showing(), "inventory") << "tick " << t;
    }
  }
}

// The phone by the depths' corridor hangs on a post drawn like a sign, and nothing said it was there:
// a newcomer found it only by pressing <up> at every post. Standing at the post, from either side,
// its hint says so; a step past the post, the hint is gone.
TEST_F(newcomer_game, at_the_post_in_the_depths_a_hint_tells_that_a_phone_hangs_on_it) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  tick(10);
  const gc_ptr<props::sign> post = first_in_level<props::sign>();
  ASSERT_TRUE(post);
  const int floor_y = 8 * 256 - 8;
  for (const int off : {-64, 0, 64}) {
    put_player(*p, {post->pos.x + off, floor_y});
    tick(5);
    EXPECT_EQ(hint_showing(), "phone") << off << " from the post";
  }
  put_player(*p, {post->pos.x - 512, floor_y});
  tick(5);
  EXPECT_EQ(hint_showing(), "") << "a step past the post";
}

// A newcomer who comes back from the vaults with their gem and no sword opens the depths' chest: the
// hints shown at the player there (the inventory's while the gem is carried, the jar's beside the
// jar) covered the player's words about the sword in the chest's cutscene. They give way while the
// cutscene runs and come back after it.
TEST_F(newcomer_game, the_inventory_hint_gives_way_to_the_words_of_a_cutscene) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  p->gain_item(qstring("gem"), 1);
  tick(10);
  const gc_ptr<props::chest> chest = first_in_level<props::chest>();
  ASSERT_TRUE(chest);
  put_player(*p, {chest->pos.x - 64, 8 * 256 - 8});
  p->set_facing(true);
  tick(10);
  ASSERT_EQ(hint_showing(), "inventory") << "the gem is carried";

  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_UP);
  int spoken = 0;
  for (int t = 0; t < 60; ++t) {
    tick();
    if (speaking() != gc_ptr<entity>(p)) continue;
    ++spoken;
    ASSERT_EQ(hint_showing(), "") << "tick " << t << " of the player's words";
  }
  EXPECT_GT(spoken, 0) << "the player spoke of the sword";
  read_on();
  ASSERT_FALSE(speaking());
  tick(30);
  EXPECT_EQ(hint_showing(), "inventory") << "back once the cutscene is over";
}


// Knocked down at a hole (the curios hall's green drip hangs beside its way in), the hint "Get up
// with <up>." stays while the player lies there, and the picture with it: the hole's own hint,
// shown every frame the player stands there, took its place, and the newcomer lay told to press
// <down>. Once up, the hole's hint shows again.
TEST_F(newcomer_game, knocked_down_at_a_hole_the_get_up_hint_stays_and_the_picture_too) {
  game::run_title_screen(qstring());
  const std::tuple<const char*, const char*, const char*> holes[] = {
      {"curios", "e0", "climb_up"}, {"depths", "to_curios", "climb_down"}, {"vault0", "e0", "climb_up"}};
  for (const auto& [level_name, entry, hole_hint] : holes) {
    SCOPED_TRACE(level_name);
    game::enter_level(qstring(level_name), qstring(entry));
    tick(130);
    gc_ptr<player_character> p = newcomer_player();
    ASSERT_TRUE(p);
    knock_down(*p);
    ASSERT_EQ(p->state.text(), "fallen");
    for (int t = 0; t < 600; ++t) {
      tick();
      ASSERT_EQ(hint_showing(), "get_up") << "tick " << t << " on the floor";
    }
    EXPECT_TRUE(player_character::world_tint().is_identity()) << "knocked down, not asleep";

    input_sys::testing::press(SDL_SCANCODE_UP);
    tick(3);
    input_sys::testing::release(SDL_SCANCODE_UP);
    tick(60);
    EXPECT_NE(p->state.text(), "fallen");
    EXPECT_TRUE(player_character::world_tint().is_identity()) << "the picture is back";
    EXPECT_EQ(hint_showing(), hole_hint) << "the hole's hint again";
  }
}

// The cave's tile slot stands behind the elevator's cabin: picking the sun tile up tells how the
// inventory opens (nothing raised that hint); a player who carries the tile past the slot
// is told that the slot is there, and the keys the hint and the help name set the tile in (<v> opens
// the inventory, <z> uses the chosen item); then the hint is done.
TEST_F(newcomer_game, passing_the_hidden_slot_with_the_sun_tile_tells_how_to_set_it) {
  game::run_title_screen(qstring());
  gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  const vector<int, 2> slot_floor{36 * 256 + 128, 8 * 256 - 8};
  teleport(*p, slot_floor, true);
  tick(3);
  EXPECT_NE(hint_showing(), "sun_slot") << "nothing to set in yet";

  teleport(*p, {33 * 256 + 128, 8 * 256 - 8}, true);  // under the tile, by the lever
  tick(40);
  ASSERT_EQ(p->item_count(qstring("tile_sun")), 1);
  EXPECT_EQ(hint_showing(), "cave_lever") << "at the lever its own hint shows";
  // Walking in from the meadow the tile is picked up a step into the cave, as the hints of the
  // meadow close: a step on, the first thing picked up tells how the inventory opens; it gives way
  // to the hole's while the player stands at the hole.
  for (const auto& [column, hint] : {std::pair{34, "inventory"}, std::pair{32, "climb_down"}, std::pair{34, "inventory"}}) {
    teleport(*p, {column * 256 + 128, 8 * 256 - 8}, true);
    tick(600);
    EXPECT_EQ(hint_showing(), hint) << "at column " << column;
  }
  teleport(*p, slot_floor, true);
  tick(3);
  EXPECT_EQ(hint_showing(), "sun_slot");

  for (const SDL_Scancode key : {SDL_SCANCODE_V, SDL_SCANCODE_Z}) {
    input_sys::testing::press(key);
    tick(2);
    input_sys::testing::release(key);
    tick(4);
  }
  EXPECT_EQ(p->item_count(qstring("tile_sun")), 0);
  EXPECT_TRUE(game::get_game_var(qstring("sun_gate")).to_bool());
  tick(3);
  EXPECT_NE(hint_showing(), "sun_slot");
}

// The elder stands beside the camel, not behind it: in the camel's column only his head and legs
// showed, and a newcomer could not tell whom to talk to.
TEST_F(newcomer_game, the_elder_stands_clear_of_the_camel) {
  game::run_title_screen(qstring());
  tick(60);
  const gc_ptr<humanoid> elder = game::get_game_var(qstring("elder")).to_ptr<humanoid>();
  const gc_ptr<critters::camel> camel = first_in_level<critters::camel>();
  ASSERT_TRUE(elder && camel);
  const box<int, 2> e = elder->world_bounds(), c = camel->world_bounds();
  EXPECT_TRUE(e.max.x <= c.min.x || e.min.x >= c.max.x)
      << "elder " << e.min.x << ".." << e.max.x << ", camel " << c.min.x << ".." << c.max.x;
}

// The spider den's hint "Step into the hole in the wall with <down>..." shows in front of the hole,
// where <down> takes the player in, and goes as the player walks off to the lever, where <down> does
// nothing (it stayed there for seconds).
TEST_F(newcomer_game, the_den_hole_hint_shows_by_the_alcove_only) {
  const gc_ptr<player_character> p = enter_the_den(true);
  ASSERT_TRUE(p);
  const std::pair<int, const char*> steps[] = {{12, "hole"}, {9, ""}, {12, "hole"}, {15, ""}};
  for (const auto& [column, hint] : steps) {
    teleport(*p, {column * 256 + 128, 9 * 256 - 8}, true);
    tick(5);
    EXPECT_EQ(hint_showing(), hint) << "at column " << column;
  }
}

// In the den's alcove only <up> leads out, and a hint there says so (walking along it, a newcomer
// found no way out); out of it, the hole's hint is back.
TEST_F(newcomer_game, in_the_dens_alcove_the_hint_tells_that_up_leads_out) {
  const gc_ptr<player_character> p = enter_the_den(true);
  ASSERT_TRUE(p);
  teleport(*p, {12 * 256 + 128, 9 * 256 - 8}, true);
  tick(5);
  const auto key = [&](SDL_Scancode k) {
    input_sys::testing::press(k);
    tick(3);
    input_sys::testing::release(k);
    tick(60);
  };
  key(SDL_SCANCODE_DOWN);
  ASSERT_EQ(p->layer, 1) << "into the alcove";
  EXPECT_EQ(hint_showing(), "leave_alcove");
  key(SDL_SCANCODE_UP);
  EXPECT_EQ(p->layer, 0) << "out of it";
  EXPECT_NE(hint_showing(), "leave_alcove");
}

// Back from the den, the Room of the Eye's grate has shut behind the light that left the eye: where
// it stops a player walking west, a step short of its lever, a hint tells that the lever opens it.
TEST_F(newcomer_game, back_from_the_den_at_the_shut_grate_a_hint_tells_of_its_lever) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("vault1"), qstring("to_vault2"));
  tick(130);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  ASSERT_FALSE(game::get_game_var(qstring("eye_shut")).to_bool());
  // West, out of the falling platform's pit with a jump, until the grate stops the walk.
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  for (int t = 0; t < 600 && p->pos.x > 17 * 256; ++t) {
    if (t % 60 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
    if (t % 60 == 15) input_sys::testing::release(SDL_SCANCODE_Z);
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_Z);
  walk_until_stopped(*p, SDL_SCANCODE_LEFT);
  EXPECT_GT(p->pos.x, 16 * 256) << "past the grate";
  tick(5);
  EXPECT_EQ(hint_showing(), "eye_grate_shut") << "at " << p->pos.x / 256.0;
}

// In the spider's den the lever wakes the stone spider as it is pulled, the player standing at the
// lever: the view goes to the spider, the player says what wakes and how it fights, and the spider
// cracks out of its stone in view.
// (It woke only once the player walked on to it, out of view of the lever, and a newcomer pulling
// the lever thirty times took it for broken.)
TEST_F(newcomer_game, the_dens_lever_wakes_the_spider_in_view_and_the_player_says_so) {
  const gc_ptr<player_character> p = enter_the_den();
  ASSERT_TRUE(p);
  p->gain_item(qstring("sword"), 1);
  p->caps |= abilities::damage_immunity;
  const auto levers = all_in_level<props::lever>();
  ASSERT_EQ(levers.size(), 1u);
  const gc_ptr<props::lever> lever = levers.front();
  const gc_ptr<character> spider = dynamic_pointer_cast<character>(game::get_var_entity(qstring("stone_spider")));
  ASSERT_TRUE(lever && spider);
  teleport(*p, {lever->pos.x, 9 * 256 - 8}, true);
  tick(10);
  input_sys::testing::press(SDL_SCANCODE_UP);
  tick(2);
  input_sys::testing::release(SDL_SCANCODE_UP);
  const auto in_view = [&] {
    const camera::view v = get_game()->camera.get_view();
    return v.visible.contains(vector<int, 2>{spider->pos.x * 32, spider->pos.y * 32});
  };
  for (int t = 0; t < 240 && !speaking(); ++t) tick();
  EXPECT_EQ(speaking(), gc_ptr<entity>(p)) << "nobody says what wakes";
  EXPECT_EQ(p->pos.x, lever->pos.x) << "the player walked";
  read_on();
  bool woke = false, seen = false;
  for (int t = 0; t < 30 && !woke; ++t) {
    tick();
    woke = spider->state != qstring("petrified");
    seen = woke && in_view();
  }
  EXPECT_TRUE(woke) << "the spider still sleeps";
  EXPECT_TRUE(seen) << "it woke out of view";
}

// Coming back from the den, the Room of the Eye's lever opens the grate: its hint shows past the
// lever and beside it, typed out and read (a hint of the depths' lever stood here: it closed every
// frame, opened again and never showed a word).
TEST_F(newcomer_game, the_eye_rooms_lever_hint_is_read_by_the_lever) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("vault1"), qstring("e0"));
  tick(130);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  for (const int column : {19, 18}) {  // past the lever, then at it
    SCOPED_TRACE(column);
    teleport(*p, {column * 256 + 128, 9 * 256 - 8}, true);
    tick(200);
    ASSERT_EQ(hint_showing(), "eye_lever");
    const auto* bubble =
        dynamic_cast<const speech_bubble*>(get_game()->current_level_state->speech_bubbles.front().get());
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->state, bubble_state::shown) << "typed out";
  }
}

// A player with the sword passes under the depths' walled-in gallery of monsters and walks back
// west: no fight follows to the lever, where <up> works only outside a fight (a slime of the
// gallery joined one that spanned the whole zone, could never be reached, and kept the close view
// of a fight until the player left the level).
TEST_F(newcomer_game, the_depths_gallery_holds_no_fight_that_follows_the_player_west) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("depths"), qstring("e0"));
  tick(130);
  const gc_ptr<player_character> p = newcomer_player();
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  p->gain_item(qstring("sword"), 1);
  for (const int column : {22, 24, 26, 28, 30, 31, 29, 27, 25}) {
    teleport(*p, {column * 256 + 128, 8 * 256 - 8}, true);
    tick(120);
  }
  teleport(*p, {7 * 256 + 128, 8 * 256 - 8}, true);  // at the lever
  tick(5);
  EXPECT_FALSE(get_game()->combat_flag) << get_game()->combatants.size() << " combatants";
  EXPECT_EQ(get_game()->camera.zoom_level, 0);
}

// The stone spider stands out from the den's wall, crouching to leap as much as at rest: drawn, its
// pixels are well lighter than the wall behind them. (Its grey, in the den's dim light, came out
// within a few shades of the wall's, and a newcomer saw neither the crouch nor where it landed.)
TEST_F(newcomer_game, the_stone_spider_is_drawn_well_apart_from_the_dens_wall) {
  const gc_ptr<player_character> p = enter_the_den();
  ASSERT_TRUE(p);
  p->caps |= abilities::damage_immunity;
  const gc_ptr<monsters::giant_spider> spider = all_in_level<monsters::giant_spider>().front();
  teleport(*p, {spider->pos.x - 5 * 256, 9 * 256 - 8}, true);
  spider->handle_signal(qstring("dispel"));
  game::level_view_box = {{0, 0}, {screen.width(), screen.height() - 16}};
  for (int t = 0; t < 600 && spider->state.text() != "launch"; ++t) tick();
  ASSERT_EQ(spider->state.text(), "launch");
  tick(12);  // into its deepest crouch
  game::draw(0);
  const glasswing::pixel_array with = screen.data()->pixels;
  const std::int32_t alpha = spider->alpha;
  spider->alpha = 0;
  game::draw(0);
  spider->alpha = alpha;
  const glasswing::pixel_array without = screen.data()->pixels;
  const auto luma = [](std::uint32_t c) -> int {
    return static_cast<int>((((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10);
  };
  // The spider's box on the screen.
  const camera::view v = get_game()->camera.get_view();
  const auto on_screen = [&](vector<int, 2> at) {
    return vector<int, 2>{static_cast<int>((std::int64_t{at.x} * 32 - v.view_min.x) * v.zoom_factor / 1024 / 256),
                          static_cast<int>((std::int64_t{at.y} * 32 - v.view_min.y) * v.zoom_factor / 1024 / 256)};
  };
  const box<int, 2> b = spider->world_bounds();
  const vector<int, 2> from = on_screen(b.min), to = on_screen(b.max);
  long lighter = 0, pixels = 0;
  for (int y = std::max(from.y, 0); y < std::min(to.y, screen.height() - 16); ++y)
    for (int x = std::max(from.x, 0); x < std::min(to.x, screen.width()); ++x)
      if ((with(x, y) & 0xFFFFFFu) != (without(x, y) & 0xFFFFFFu)) {
        lighter += luma(with(x, y)) - luma(without(x, y));
        ++pixels;
      }
  ASSERT_GT(pixels, 500) << "the spider is not in view";  // it covers 48 x 32 pixels at the den's zoom
  EXPECT_GE(lighter / pixels, 30) << "shades lighter than the wall, over " << pixels << " pixels";
}

// Why its words and the help teach walking away, not guarding: its bite comes down on top of the
// player, past a raised shield. A player holding the guard where it leaps is still bitten (the
// words said "guard with <defend>", and a newcomer who did lay knocked down).
TEST_F(newcomer_game, the_stone_spiders_bite_from_above_passes_a_raised_guard) {
  const gc_ptr<player_character> p = enter_the_den(true);
  ASSERT_TRUE(p);
  p->gain_item(qstring("sword"), 1);
  p->gain_item(qstring("shield"), 1);
  const gc_ptr<monsters::giant_spider> spider = all_in_level<monsters::giant_spider>().front();
  teleport(*p, {spider->pos.x - 4 * 256, 9 * 256 - 8}, true);
  spider->handle_signal(qstring("dispel"));
  for (int t = 0; t < 600 && spider->state.text() != "launch"; ++t) tick();
  ASSERT_EQ(spider->state.text(), "launch");
  input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
  tick(3);
  input_sys::testing::release(SDL_SCANCODE_C);
  for (int t = 0; t < 60 && p->state.text() != "idle"; ++t) tick();
  input_sys::testing::press(SDL_SCANCODE_X);
  const int hp = p->hp;
  bool guarded = false;
  for (int t = 0; t < 600 && p->hp == hp; ++t) {
    guarded = p->state.text() == "defend";
    tick();
  }
  input_sys::testing::release(SDL_SCANCODE_X);
  EXPECT_TRUE(guarded) << "the guard was not up as the spider came down";
  EXPECT_LT(p->hp, hp) << "the guard stopped its bite: its words may teach guarding again";
  EXPECT_EQ(spider->state.text(), "land") << "bitten by something other than its landing";
}

// The den's west end, by the way back, has a low niche under a brick roof that the spider's leaps
// cannot come into: a player who, as its words teach, walks away west each time it is in the air is
// never landed on, from the lever, from the room's middle and from the far side of it; it lands in
// front of the niche, where the player can strike it. (At the bare west wall such a player was
// cornered: it landed on top of the player, who had no way past it but through it.)
TEST_F(newcomer_game, a_player_walking_west_from_the_stone_spiders_leaps_is_never_cornered) {
  for (const int column : {6, 12, 24}) {
    SCOPED_TRACE("from column " + std::to_string(column));
    const gc_ptr<player_character> p = enter_the_den(true);
    ASSERT_TRUE(p);
    const gc_ptr<monsters::giant_spider> spider = all_in_level<monsters::giant_spider>().front();
    teleport(*p, {column * 256 + 128, 9 * 256 - 8}, true);
    spider->handle_signal(qstring("dispel"));
    const std::int32_t whole = p->hp;
    int leaps = 0, on_the_player = 0;
    std::string was = spider->state.text();
    for (int t = 0; t < 40 * 60 && p->hp == whole; ++t) {
      const std::string now = spider->state.text();
      leaps += now == "jump" && was != "jump";
      if (now == "land" && was != "land" && intersects(spider->world_bounds(), p->world_bounds())) {
        ADD_FAILURE() << "it landed on the player at column " << p->pos.x / 256.0 << ", tick " << t;
        if (++on_the_player > 2) break;
      }
      was = now;
      if (now == "jump") input_sys::testing::press(SDL_SCANCODE_LEFT);
      else input_sys::testing::release(SDL_SCANCODE_LEFT);
      tick();
    }
    input_sys::testing::release(SDL_SCANCODE_LEFT);
    EXPECT_EQ(p->hp, whole) << "landed on at column " << p->pos.x / 256.0 << " after " << leaps << " leaps";
    EXPECT_GE(leaps, 10) << "the spider stopped leaping";
    EXPECT_LT(p->pos.x, 5 * 256) << "not at the west end";
  }
}

// The stone spider, fought as its waking words teach a newcomer, with no guard (its bite comes
// down on top of the player, past a shield): wait while it crouches, walk away while it is in the
// air, strike it where it lands, get up when knocked down. Its words
// held the player still while it leapt, and a newcomer lay knocked down within a second of reading
// them: now they come first, and fought so, it falls within a few of its leaps with the player
// still standing, also to one who sees each of its moves a quarter of a second late, as a person
// does.
TEST_F(newcomer_game, the_stone_spider_gives_time_after_its_words_and_falls_to_a_newcomer_who_dodges_and_strikes) {
  for (const int late : {0, 15}) {
    SCOPED_TRACE("seeing its moves " + std::to_string(late) + " ticks late");
    const gc_ptr<player_character> p = enter_the_den(false, 30);
    ASSERT_TRUE(p);
    p->gain_item(qstring("sword"), 1);
    const gc_ptr<monsters::giant_spider> spider = all_in_level<monsters::giant_spider>().front();
    game::get_game_var(qstring("wake_spider")) = quillon::value(true);
    // Its words read as a newcomer reads them, three seconds a bubble: then the player has a few
    // seconds before the first leap to draw the sword and get ready.
    for (int t = 0; t < 240 && !speaking(); ++t) tick();
    ASSERT_TRUE(speaking());
    for (int i = 0; i < 4 && speaking(); ++i) {
      tick(180);
      input_sys::testing::press(SDL_SCANCODE_Z);
      tick(2);
      input_sys::testing::release(SDL_SCANCODE_Z);
      tick(30);
    }
    ASSERT_FALSE(speaking());
    int before_the_leap = 0;
    for (; before_the_leap < 400 && spider->state.text() != "launch"; ++before_the_leap) {
      tick();
      ASSERT_FALSE(speaking());
    }
    EXPECT_GE(before_the_leap, 150) << "the spider's first leap came before the player could act";
    input_sys::testing::press(SDL_SCANCODE_C);  // draws the sword
    tick(3);
    input_sys::testing::release(SDL_SCANCODE_C);
    // What the player has seen of the spider, a tick at a time: its state and where it stood.
    std::vector<std::pair<std::string, int>> seen;
    const auto step = [&](int ticks) {
      for (int i = 0; i < ticks; ++i) {
        seen.emplace_back(spider->state.text(), spider->pos.x);
        tick();
      }
    };
    const auto hold = [&](std::initializer_list<SDL_Scancode> keys, int ticks) {
      for (SDL_Scancode k : keys) input_sys::testing::press(k);
      step(ticks);
      for (SDL_Scancode k : keys) input_sys::testing::release(k);
    };
    step(late + 1);
    int knocked_down = 0, leaps = 0;
    bool was_down = false;
    std::string was = spider->state.text();
    for (int t = 0; t < 60 * 60 && spider->hp > 0 && game::in_play && p->hp > 0; t += 6) {
      leaps += spider->state.text() == "jump" && was != "jump";
      was = spider->state.text();
      const bool down = p->state.text() == "fallen";
      if (down && !was_down) ++knocked_down;
      was_down = down;
      const auto& [s, spider_x] = seen[seen.size() - 1 - late];
      const int off = spider_x - p->pos.x;
      const SDL_Scancode towards = off > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
      if (down) {
        hold({SDL_SCANCODE_UP}, 6);
      } else if (s == "launch") {
        step(6);
      } else if (s == "jump") {
        hold({off > 0 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT}, 6);
      } else if (std::abs(off) > 300) {  // up to it: its body and the player's nearly touch at 256
        hold({towards}, 6);
      } else if (p->dir != (off > 0)) {
        hold({towards}, 2);
        step(4);
      } else {
        hold({SDL_SCANCODE_C}, 2);
        step(4);
      }
    }
    EXPECT_EQ(spider->hp, 0) << "the spider stands, at " << spider->hp << " of " << spider->mhp;
    EXPECT_GT(p->hp, 0) << "beaten by the spider";
    EXPECT_LE(knocked_down, 3);
    EXPECT_LE(leaps, 5) << "a fight of many leaps, each to be dodged";
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
