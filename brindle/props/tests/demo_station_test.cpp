// The demo data of the train and the tile puzzle, as a player meets them in a new game: the
// station level's train comes in, stops before the platform, opens its doors, leaves and comes
// round again (station_screen.png shows it standing with its doors open); every sound the devices
// play decodes; spear traps of either picture hurt with their tips; the cave's sun tile, picked up
// and used at its slot, opens the sun gate, and taken back shuts it.

#include <functional>

#include "audio/clip.hpp"
#include "audio/loader.hpp"
#include "brindle/player_character.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/props/grate.hpp"
#include "brindle/props/tile_slot.hpp"
#include "brindle/props/train.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "util/fs/project_path.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class demo_station : public demo_game {
protected:
  // Every entity of the class in the running level, on every layer.
  template <class T>
  std::vector<gc_ptr<T>> all_of_class() const {
    std::vector<gc_ptr<T>> found;
    const gc_ptr<level_state> running = get_game()->current_level_state;
    for (std::int32_t layer = 0; layer < running->layer_count(); ++layer)
      for (const gc_ptr<entity>& e : running->entities_in_box(layer, {{-1 << 16, -1 << 16}, {1 << 16, 1 << 16}},
                                                              [](const gc_ptr<entity>&) { return true; }))
        if (auto t = dynamic_pointer_cast<T>(e)) found.push_back(t);
    return found;
  }
  // Ticks until the condition holds, at most `limit` ticks; answers the ticks taken.
  int tick_until(const std::function<bool()>& done, int limit) {
    int n = 0;
    while (n < limit && !done()) {
      tick();
      ++n;
    }
    return n;
  }
  static vector<int, 2> train_velocity() { return get_game_var(qstring("train_velocity")).extract<vector<int, 2>>(); }
  static std::vector<vector<int, 2>> part_offsets(const props::train& t) {
    std::vector<vector<int, 2>> out;
    for (const gc_ptr<prop>& part : t.parts) out.push_back(part->pos - t.pos);
    return out;
  }
};

TEST_F(demo_station, the_train_comes_in_stops_opens_its_doors_and_comes_round_again) {
  game::run_title_screen(qstring());
  game::enter_level(qstring("station"), qstring("e0"));
  fenmoor::testing::recording_logger log;  // what the station says, not what leaving the demo level said
  tick();
  ASSERT_EQ(game::get_current_level()->name, qstring("station"));
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->layer, 2);  // on the platform, in front of the train

  const auto trains = all_of_class<props::train>();
  ASSERT_EQ(trains.size(), 1u);
  const gc_ptr<props::train> t = trains.front();
  EXPECT_EQ(t->length, 29);
  EXPECT_EQ(t->parts.size(), 76u);
  EXPECT_EQ(t->doors.size(), 18u);
  EXPECT_EQ(all_of_class<props::train_section>().size(), 58u);
  EXPECT_EQ(all_of_class<props::train_door>().size(), 18u);
  EXPECT_EQ(t->layer, 0);
  for (const gc_ptr<prop>& part : t->parts) EXPECT_EQ(part->layer, part->state.text() == "bg" ? 0 : 1);

  // It brakes from the "Rs" cell and stands with doors before the platform, between the pillars.
  ASSERT_LT(tick_until([&] { return t->state.text() == "idle"; }, 400), 400);
  EXPECT_EQ(train_velocity(), (vector<int, 2>{0, 0}));
  const int stop_x = t->pos.x;
  int doors_at_platform = 0;
  for (const gc_ptr<prop>& d : t->doors) doors_at_platform += d->pos.x > 60 * 256 && d->pos.x < 71 * 256 ? 1 : 0;
  EXPECT_GE(doors_at_platform, 2);

  // The doors open from the 32nd tick and stand open at the 64th, when the zone hears of it.
  tick(66);
  for (const gc_ptr<prop>& d : t->doors) EXPECT_EQ(d->state.text(), "opened");
  EXPECT_EQ(get_game_var(qstring("trains_arrived")).to_int(), 1);
  EXPECT_TRUE(get_game_var(qstring("train_stood")).to_bool());
  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "station_screen.png"));

  // It leaves, "Rj" carries it and its parts back to the right while the player stays, and it
  // stops at the same place again.
  const std::vector<vector<int, 2>> offsets = part_offsets(*t);
  const vector<int, 2> player_at = p->pos;
  ASSERT_LT(tick_until([&] { return t->state.text() == "move"; }, 600), 600);
  ASSERT_LT(tick_until([&] { return t->pos.x > stop_x; }, 600), 600);
  EXPECT_GT(t->pos.x, 96 * 256);
  EXPECT_EQ(part_offsets(*t), offsets);
  EXPECT_EQ(p->pos, player_at);
  ASSERT_LT(tick_until([&] { return t->state.text() == "idle"; }, 400), 400);
  EXPECT_NEAR(t->pos.x, stop_x, 256);
  tick(66);
  EXPECT_EQ(get_game_var(qstring("trains_arrived")).to_int(), 2);

  // The whole ride stays inside the active area and every piece finds its picture.
  for (const auto& [level, line] : log.snapshot()) {
    EXPECT_EQ(line.find("Deactivating entity"), std::string::npos) << line;
    EXPECT_EQ(line.find("Animation not found"), std::string::npos) << line;
    EXPECT_EQ(line.find("out of range"), std::string::npos) << line;
  }
}

// Every sound the level devices play is in the demo data and plays some samples.
TEST_F(demo_station, every_device_sound_is_in_the_demo_data) {
  const props::detail::device_names& n = props::detail::names();
  for (const qstring* name : {&n.button_click, &n.bell, &n.lever_on, &n.lever_off, &n.track_click, &n.grate_slide,
                              &n.spear_shot, &n.tile_click}) {
    SCOPED_TRACE(name->text());
    audio::clip_ptr clip;
    const std::string file = "sounds/" + name->text() + ".opus";
    EXPECT_NO_THROW(clip = audio::decode_clip(audio::load_clip(fs::read_project_file(file), "opus", file)));
    ASSERT_TRUE(clip);
    std::int16_t samples[256];
    EXPECT_GT(clip->make_source()->read(samples, 256), 0u);
  }
}

// The spears' pictures carry their tips' attack zones: a trap pointing at the player from either
// side, or up from the floor, hurts the player standing on the platform.
TEST_F(demo_station, spear_traps_hurt_the_player_with_their_tips) {
  struct trap_case {
    const char* word;
    int cell_x;
    const char* sprite;
  };
  for (const trap_case& c : {trap_case{"r", 63, "hspear_trap"}, trap_case{"l", 65, "hspear_trap"},
                             trap_case{"u", 64, "vspear_trap"}}) {
    SCOPED_TRACE(c.word);
    // A new game for each: a blow leaves the player lying.
    game::run_title_screen(qstring());
    game::enter_level(qstring("station"), qstring("e0"));
    tick(2);
    const gc_ptr<character> p = game::get_player_character();
    ASSERT_TRUE(p);
    spawn_at(*get_game()->current_level_state, {c.cell_x * 32 + 16, 7 * 32 + 16}, p->layer,
             {qstring("pstrap"), qstring(c.word), qstring(), qstring()});
    const auto traps = all_of_class<props::spear_trap>();
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps.front()->sprites.front().sprite_id.text(), c.sprite);
    const int hp = p->hp;
    EXPECT_LT(tick_until([&] { return p->hp < hp; }, 100), 100);
  }
}

TEST_F(demo_station, the_sun_tile_set_in_its_slot_opens_the_sun_gate) {
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  // The tile lies by the lever (the test names the pickup class, which also links its spawn code
  // in); walking there picks it up.
  int tiles_lying = 0;
  for (const auto& lying : all_of_class<pickup>()) tiles_lying += lying->type.text() == "tile_sun" ? 1 : 0;
  EXPECT_EQ(tiles_lying, 1);
  teleport(*p, {33 * 256 + 128, 8 * 256 - 8}, true);
  tick(40);
  EXPECT_EQ(p->item_count(qstring("tile_sun")), 1);

  gc_ptr<props::tile_slot> slot;
  for (const auto& s : all_of_class<props::tile_slot>())
    if (s->script_id.text() == "sun_slot") slot = s;
  gc_ptr<props::grate> gate;
  for (const auto& g : all_of_class<props::grate>())
    if (g->var_name.text() == "sun_gate") gate = g;
  ASSERT_TRUE(slot && gate);
  EXPECT_TRUE(slot->empty());
  const int shut_y = gate->pos.y;

  // Used from the inventory at the slot, the tile goes in and the gate slides up two tiles.
  teleport(*p, {36 * 256 + 128, 8 * 256 - 8}, true);
  tick(2);
  raise_item_event(get_item_type(qstring("tile_sun")), qstring("use"));
  tick(2);
  EXPECT_EQ(slot->get_attribute(qstring("tile")).to_qstring().text(), "tile_sun");
  EXPECT_EQ(p->item_count(qstring("tile_sun")), 0);
  EXPECT_TRUE(get_game_var(qstring("sun_gate")).to_bool());
  tick(70);
  EXPECT_EQ(gate->state.text(), "opened");
  EXPECT_EQ(gate->pos.y, shut_y - 512);

  // Taken back, the tile returns to the inventory and the gate shuts.
  EXPECT_TRUE(slot->interact(p));
  tick(2);
  EXPECT_TRUE(slot->empty());
  EXPECT_EQ(p->item_count(qstring("tile_sun")), 1);
  EXPECT_FALSE(get_game_var(qstring("sun_gate")).to_bool());
  tick(70);
  EXPECT_EQ(gate->state.text(), "closed");
  EXPECT_EQ(gate->pos.y, shut_y);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
