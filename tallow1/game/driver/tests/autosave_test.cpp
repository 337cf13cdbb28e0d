#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/serialization/serializer.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/tests/counting_action.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/tests/menu_script.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::test {
namespace {

class autosave_test : public demo_game_fixture {
protected:
  void update_once() { update_drawing_into(canvas); }
  bool slot_file_exists(int slot) {
    saved_game s;
    s.slot = slot;
    return std::filesystem::exists(slots / s.file_name());
  }
  static quillon::value& var(const char* name) { return game::get_game_var(qstring(name)); }

  glasswing::bitmap canvas{640, 480};
};

TEST_F(autosave_test, the_title_screen_is_never_saved) {
  game::go_to_title();
  game_log log;
  game::autosave(game::current_slot, false);
  update_once();  // the title's own request
  EXPECT_EQ(log.matching({"illegal game state"}).size(), 2u);
  fs::flush_all_archives();
  EXPECT_TRUE(std::filesystem::is_empty(slots.path()));
  EXPECT_TRUE(game::state_snapshot.empty());
}

TEST_F(autosave_test, a_new_game_is_saved_with_its_summary_and_loads_back) {
  new_game_in(0);
  saved_game saved = saved_game::read_summary(0);
  ASSERT_EQ(saved.status, saved_game::valid);
  EXPECT_EQ(saved.summary_lines[0], "2026-01-02 13:45:10");
  EXPECT_EQ(saved.thumbnail.width(), 64);
  EXPECT_EQ(saved.thumbnail.height(), 48);
  EXPECT_EQ(saved.thumbnail.data()->pixels(0, 0), 0xFF000000u);  // saved without a picture
  const std::string snapshot = game::state_snapshot;
  ASSERT_FALSE(snapshot.empty());

  var("difficulty_name") = quillon::value(qstring("Hard"));
  var("chapter_name") = quillon::value(qstring("The Meadow"));
  var("greeted") = quillon::value(42);
  game::area_name = istring("Hills");
  game::autosave(game::current_slot, false);
  fs::flush_all_archives();
  saved = saved_game::read_summary(0);
  EXPECT_EQ(saved.summary_lines[0], "2026-01-02 13:45:10 (Hard)");
  EXPECT_EQ(saved.summary_lines[1], "The Meadow");
  EXPECT_EQ(saved.summary_lines[2], "Hills");
  EXPECT_EQ(saved.summary_lines[3], "");

  game_log log;
  game::start(saved);
  EXPECT_EQ(log.count(log_level::nfo, "Loading game..."), 1);
  EXPECT_EQ(var("greeted").to_int(), 42);
  EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
  EXPECT_TRUE(game::save_slot_active && game::in_game && game::in_play);
  EXPECT_EQ(game::current_slot.slot, 0);
  EXPECT_EQ(game::state_snapshot, snapshot);  // the snapshot travelled inside the saved game
  // Saved again without a new snapshot, the game carries the same one.
  game::autosave(game::current_slot, false);
  fs::flush_all_archives();
  game::start(saved_game::read_summary(0));
  EXPECT_EQ(game::state_snapshot, snapshot);
}

TEST_F(autosave_test, the_snapshot_brings_the_game_back) {
  new_game_in(0);
  var("greeted") = quillon::value(99);
  const gc_ptr<counting_action> counter = gc_new<counting_action>();
  game::get_current_level()->event_table.handlers[qstring("snapshot_loaded")].chain = counter;
  game::load_snapshot();
  EXPECT_EQ(var("greeted").to_int(), 1);
  EXPECT_EQ(counter->runs, 1);
  game::get_current_level()->event_table.handlers.erase(qstring("snapshot_loaded"));
}

TEST_F(autosave_test, without_a_snapshot_the_game_ends_and_its_slot_is_removed) {
  new_game_in(0);
  ASSERT_TRUE(slot_file_exists(0));
  game::state_snapshot.clear();
  game_log log;
  game::load_snapshot();
  EXPECT_EQ(log.count(log_level::err, "Cannot load game snapshot because it doesn't exits."), 1);
  EXPECT_FALSE(slot_file_exists(0));
  EXPECT_EQ(game::current_slot.status, saved_game::empty);
  EXPECT_FALSE(game::save_slot_active);
  EXPECT_EQ(game::pending_level, qstring("game_over"));
}

TEST_F(autosave_test, a_corrupt_saved_game_ends_on_the_title_screen) {
  saved_game record = saved_game::read_summary(1);
  record.write("[ 'savegame', 142, :player &0 \"nonsense");
  fs::flush_all_archives();
  game_log log;
  game::start(saved_game::read_summary(1));
  EXPECT_EQ(log.matching({"could not be loaded"}).size(), 1u);
  EXPECT_EQ(game::get_current_level()->name, qstring("title"));
  EXPECT_EQ(game::current_slot.slot, -1);
  EXPECT_FALSE(game::save_slot_active || game::in_game);
  gc_ptr<overlay> notice, picture;
  for (const gc_ptr<overlay>& o : overlays()) {
    if (const auto t = dynamic_pointer_cast<text_overlay>(o); t && t->text == istring("The saved game could not be loaded."))
      notice = t;
    if (const auto i = dynamic_pointer_cast<image_overlay>(o); i && i->name == qstring("title.2")) picture = i;
  }
  ASSERT_TRUE(notice && picture);
  // Both stand at the centre, the notice under the title's picture: over it, it covered the game's
  // name and could hardly be read.
  if (picture->bitmap.width() == 0) picture->render();
  if (notice->bitmap.width() == 0) notice->render();
  ASSERT_GT(picture->size().y, 0);
  EXPECT_EQ(notice->anchor, picture->anchor);
  EXPECT_GE(notice->pos.y - notice->size().y / 2, picture->pos.y + (picture->size().y + 1) / 2);
}

// How many overlays show the text.
int overlays_showing(const std::string& text) {
  int shown = 0;
  for (const gc_ptr<overlay>& o : overlays())
    if (const auto t = dynamic_pointer_cast<text_overlay>(o); t && t->text == istring(qstring(text))) ++shown;
  return shown;
}

// Whether an overlay shows the text.
bool overlay_shows(const std::string& text) { return overlays_showing(text) > 0; }

// A level whose map file is missing: the player is told which level, on the title screen, and the
// slot stays empty; without the title's own map there is no screen to return to.
TEST_F(autosave_test, a_level_without_its_map_ends_on_the_title_screen) {
  level_registry().at(qstring("demo"))->map_name = qstring("no_such_map");
  game_log log;
  EXPECT_NO_THROW(game::start(saved_game::read_summary(2)));
  EXPECT_EQ(log.count(log_level::err, "The level 'demo' could not be read; back to the title screen."), 1);
  EXPECT_EQ(game::get_current_level()->name, qstring("title"));
  EXPECT_FALSE(game::save_slot_active || game::in_game);
  EXPECT_TRUE(overlay_shows("The level 'demo' could not be read."));
  update_once();
  fs::flush_all_archives();
  EXPECT_FALSE(slot_file_exists(2));

  // The title's map was attached by the first visit: detached, it is read again.
  level& title = *level_registry().at(qstring("title"));
  title.map_name = qstring("no_such_map");
  title.tile_map = resource_handle<tile_map_t>();
  EXPECT_THROW(game::go_to_title(), unreadable_level);
}

// Something that is not a readable file in a slot's place is a damaged slot, not a free one.
TEST_F(autosave_test, a_folder_in_a_slots_place_reads_as_damaged) {
  saved_game record;
  record.slot = 3;
  std::filesystem::create_directories(slots / record.file_name() / "inside");
  EXPECT_EQ(saved_game::read_summary(3).status, saved_game::invalid);
  EXPECT_EQ(saved_game::read_summary(4).status, saved_game::empty);
}

// Saves that do not reach the slot file (its new file cannot be made) are shown once per cause; the
// slot keeps the game saved before.
TEST_F(autosave_test, a_failed_save_is_shown_once_and_the_slot_kept) {
  new_game_in(0);
  saved_game record = saved_game::read_summary(0);
  const std::string before = fs::testing::slurp(slots / record.file_name());
  std::filesystem::create_directories(slots / (record.file_name() + ".new") / "blocked");
  const std::string notice = "The game could not be saved: Is a directory.";
  game_log log;
  for (int round = 0; round < 3; ++round) {
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    update_once();
    EXPECT_TRUE(overlay_shows(notice));
  }
  EXPECT_EQ(overlays_showing(notice), 1);
  EXPECT_EQ(log.matching({"The game could not be saved"}).size(), 1u);
  EXPECT_EQ(fs::testing::slurp(slots / record.file_name()), before);
}

// A folder in the persistent store's place: the player is told once, as of a failed save, that
// lasting progress cannot be kept.
TEST_F(autosave_test, a_store_that_cannot_be_kept_is_shown_once) {
  new_game_in(0);
  fs::flush_all_archives();
  std::filesystem::remove(store.path() / persistent_data::file_name);  // what the new game wrote
  std::filesystem::create_directories(store.path() / persistent_data::file_name / "inside");
  const std::string notice = "Achievements and other lasting progress cannot be kept: a folder stands in its place.";
  game_log log;
  for (int round = 0; round < 3; ++round) {
    persistent_data::set(qstring("achievement_test"), quillon::value(round));
    fs::flush_all_archives();
    update_once();
    EXPECT_TRUE(overlay_shows(notice));
  }
  EXPECT_EQ(overlays_showing(notice), 1);
  EXPECT_EQ(log.matching({"Lasting progress cannot be kept (persist.dat): a folder stands in its place"}).size(), 1u);
  EXPECT_TRUE(log.matching({"Error renaming"}).empty());
}

// ---- The save on quitting ----

int quit_frames = 0;
std::uint64_t quit_now = 0;
std::uint64_t quit_clock() { return quit_now; }
// A frame of 200 ms (8 ticks follow it). The first asks the game to quit, as closing the window
// does; the later ones draw what the loop shows.
void quit_then_draw() {
  ++quit_frames;
  quit_now += 200;
  if (quit_frames == 1) throw quit_exception();
  interaction_stack.top()->draw_frame(0);
}
void no_input_step(interaction*) {}
bool window_shown() { return true; }
void no_haptics() {}
bool not_recording() { return false; }

// A save on quitting that cannot reach the slot is shown over the game for about 3 s before the
// program ends (the slot keeps its last game); one that succeeds ends the program at once.
TEST_F(autosave_test, a_save_that_fails_on_quitting_is_shown_before_the_program_ends) {
  new_game_in(0);
  const saved_game record = saved_game::read_summary(0);
  const std::string before = fs::testing::slurp(slots / record.file_name());
  const std::filesystem::path blocked = slots / (record.file_name() + ".new");
  std::filesystem::create_directories(blocked / "blocked");

  const interaction_loop_services saved_services = loop_services();
  const time_source saved_clock = set_time_source(&quit_clock);
  loop_services() = {&quit_then_draw, &no_input_step, &no_input_step, &window_shown, &no_haptics, &no_haptics,
                     &not_recording, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  set_sprite_cache(&cache);
  install_world_sprite_source();
  glasswing::bitmap screen(1024, 512);
  screen.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(screen));
  const auto quit = [&] {
    quit_frames = 0;
    EXPECT_THROW(game::run(), quit_exception);
    return quit_frames - 1;  // frames drawn after the quit request
  };

  game_log log;
  const int frames_after = quit();
  EXPECT_TRUE(overlay_shows("The game could not be saved: Is a directory."));
  EXPECT_EQ(log.matching({"Quitting without a saved game: the slot could not be written (Is a directory)."}).size(), 1u);
  EXPECT_GE(frames_after * 8, 188);
  EXPECT_LE(frames_after * 8, 188 + 8);
  EXPECT_TRUE(testing::write_png(screen, "failed_save_on_quit.png"));
  EXPECT_EQ(fs::testing::slurp(slots / record.file_name()), before);

  std::filesystem::remove_all(blocked);
  clear_overlays();
  EXPECT_EQ(quit(), 0);
  EXPECT_TRUE(overlays().empty());
  fs::flush_all_archives();
  EXPECT_NE(fs::testing::slurp(slots / record.file_name()), before);  // saved again, with a thumbnail

  glasswing::pop_draw_context();
  set_sprite_cache(nullptr);
  loop_services() = saved_services;
  set_time_source(saved_clock);
}

// Saved games from outside, damaged at random: every one either loads or fails with an error.
TEST_F(autosave_test, damaged_saved_games_fail_cleanly) {
  new_game_in(0);
  std::vector<std::string> files;
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    std::string body;
    {
      serializer out(body, "savegame", mode);
      game::prepare_tables(out);
      game::serialize(out);
      out.write(game::state_snapshot);
      out.finish();
    }
    files.push_back(game::current_slot.file_bytes(body));
  }
  std::mt19937 random(36);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = files[static_cast<std::size_t>(round) % files.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes.erase(at, 1 + random() % 16); break;
        default: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 16)); break;
      }
      if (bytes.empty()) bytes.push_back('x');
    }
    slots.put("slot002.tallow_saved_game", bytes);
    const saved_game record = saved_game::read_summary(2);
    game::reset();
    game::current_game_state = make_game_state();
    try {
      if (record.status == saved_game::valid) game::load_saved_game(record);
      ++loaded;
    } catch (const error&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(loaded + refused, 300);
}


// ---- Saves made in a lost position ------------------------------------------------------------

// A foe beside the player that the fight record takes up, as a boss is.
gc_ptr<entity> foe_beside_player() {
  const gc_ptr<character> p = game::player;
  const gc_ptr<entity> foe = make_entity(p->pos / 8 + vector<int, 2>{40, 0}, p->layer,
                                         entity_flags::effect_default | entity_flags::combatant);
  foe->enter_world(get_game()->current_level_state, foe->pos, p->layer);
  return foe;
}

// The player goes on from the snapshot the new game took: a few steps on, a variable set; then
// knocked down at one heart beside a boss, opens the menu (which saves). Continued, the slot puts
// the player where the fight can be taken on again, as a game over would.
TEST_F(autosave_test, the_menu_opened_while_down_in_a_fight_saves_the_snapshots_game) {
  new_game_in(0);
  const gc_ptr<character> p = game::player;
  p->hp = p->mhp = 6;
  game::snapshot_requested = true;  // a checkpoint, as the scripts' save_snapshot asks
  update_once();
  const vector<int, 2> start = p->pos;
  var("greeted") = quillon::value(42);
  p->pos += vector<int, 2>{64 * 8, 0};  // 64 pixels on
  p->hp = 1;
  p->state = qstring("fallen");
  const gc_ptr<entity> boss = foe_beside_player();
  menu_script keys;  // Escape opens the menu; the script then runs out and Escape closes it
  keys.press_now(SDL_SCANCODE_ESCAPE);
  input_sys::poll(nullptr);
  input_sys::clear_action_states();
  input_sys::collect_action_states();
  game_log log;
  update_once();
  ASSERT_EQ(log.matching({"Autosave"}), std::vector<std::string>{"Autosave into slot 0 with a thumbnail"});
  ASSERT_TRUE(get_game()->combat_flag);
  boss->remove_from_world();
  fs::flush_all_archives();

  game::start(saved_game::read_summary(0));
  const gc_ptr<character> loaded = game::player;
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->pos, start);
  EXPECT_EQ(loaded->hp, 6);
  EXPECT_NE(loaded->state, qstring("fallen"));
  EXPECT_EQ(var("greeted").to_int(), 1);
  EXPECT_FALSE(game::state_snapshot.empty());
}

// What decides a lost position: lying knocked down, or a fight at a third of the hearts or less. A
// fight at good health, or one heart with no foe about, is saved as it is.
TEST_F(autosave_test, only_a_knock_down_or_a_fight_at_low_health_saves_the_snapshots_game) {
  struct row {
    const char* what;
    const char* state;  // nullptr: as the player stands
    std::int32_t hp;    // of 6
    bool fight;
    bool snapshots_game;
  };
  const row rows[] = {
      {"struck", "hit", 6, false, true},
      {"lying", "fallen", 6, false, true},
      {"lying a while", "prone", 6, false, true},
      {"in a fight at a third", nullptr, 2, true, true},
      {"in a fight at half", nullptr, 3, true, false},
      {"at one heart, no fight", nullptr, 1, false, false},
  };
  for (const row& r : rows) {
    new_game_in(0);
    var("greeted") = quillon::value(42);
    game::player->mhp = 6;
    game::player->hp = r.hp;
    if (r.state) game::player->state = qstring(r.state);
    if (r.fight) get_game()->combat_flag = true;
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    game::start(saved_game::read_summary(0));
    EXPECT_EQ(var("greeted").to_int(), r.snapshots_game ? 1 : 42) << r.what;
    EXPECT_EQ(game::player->mhp == 6, !r.snapshots_game) << r.what;
  }
}

// A game loaded from a slot holds a snapshot this run has not saved: a save in a lost position then
// leaves the slot as it is, and never writes the game of another snapshot (another slot's).
TEST_F(autosave_test, a_lost_position_in_a_loaded_game_leaves_the_slot_as_it_is) {
  new_game_in(0);
  var("greeted") = quillon::value(7);
  game::take_state_snapshot();
  game::autosave(game::current_slot, false);
  new_game_in(1);  // this run's last snapshot is now slot 1's
  fs::flush_all_archives();
  game::start(saved_game::read_summary(0));
  const std::string file = fs::testing::slurp(slots / game::current_slot.file_name());
  game::player->state = qstring("fallen");
  game_log log;
  game::autosave(game::current_slot, true);
  fs::flush_all_archives();
  EXPECT_EQ(log.count(log_level::nfo, "The player is down or in a fight: the slot keeps its last save"), 1);
  EXPECT_EQ(fs::testing::slurp(slots / game::current_slot.file_name()), file);
  game::start(saved_game::read_summary(0));
  EXPECT_EQ(var("greeted").to_int(), 7);
}

}  // namespace
}  // namespace fenmoor::tallow::test
