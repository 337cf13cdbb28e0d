#include <gtest/gtest.h>

#include "core/garbage_collector.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/tests/demo_project.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::test {
namespace {

// The demo project's scripts and maps: the level "title" with its entry "e0" at cell (2, 16), left of
// the title picture, and a "new_game" handler that asks for "demo" at "e0" (cell (2, 7) of layer 0);
// tiles are 32 pixels.
class title_screen_test : public demo_project_fixture {
protected:
  static vector<int, 2> cell_centre(int x, int y) { return {(x * 32 + 16) * 8, (y * 32 + 16) * 8}; }
};

TEST_F(title_screen_test, reset_without_a_game_empties_everything) {
  game::in_game = game::save_slot_active = game::snapshot_requested = true;
  game::cutscene_depth = 3;
  game::current_inventory_item = 4;
  game::active_zone = qstring("cave");
  game::last_player_cell = {5, 6};
  game::pending_level = qstring("kept");
  game::area_name = istring("The Cave");
  game::inventory_scroll = -96;
  game::item_stash[quillon::value(qstring("thief"))][qstring("gem")] = 2;
  add_overlay(image_overlay::create("x", {0, 0}, {0, 0}, 10));
  // The text screen is closed without going on with its script and the hint timer is left alone,
  // but the old game's queued continuations never run in the next one.
  const gc_ptr<count_action> after_text = gc_new<count_action>();
  const gc_ptr<count_action> next_frame = gc_new<count_action>();
  get_viewed_text().text_id = qstring("letter");
  get_viewed_text().chained = after_text;
  game::hint_timer = 7;
  game::next_frame_actions.push_back(next_frame);
  game_log log;
  game::reset();
  EXPECT_EQ(after_text->runs, 0);
  EXPECT_FALSE(get_viewed_text().chained);
  EXPECT_EQ(get_viewed_text().text_id, qstring());
  EXPECT_EQ(game::hint_timer, 7);
  EXPECT_TRUE(game::next_frame_actions.empty());
  EXPECT_EQ(game::area_name.key(), qstring());
  EXPECT_EQ(game::inventory_scroll, 0);
  EXPECT_TRUE(game::item_stash.empty());
  EXPECT_EQ(log.count(log_level::nfo, "<<<< resetting game >>>>>"), 1);
  EXPECT_FALSE(get_game());
  EXPECT_FALSE(game::in_game || game::save_slot_active || game::snapshot_requested);
  EXPECT_EQ(game::cutscene_depth, 0);
  EXPECT_EQ(game::current_inventory_item, -1);
  EXPECT_EQ(game::active_zone, qstring());
  EXPECT_EQ(game::last_player_cell, (vector<int, 2>{0, 0}));
  EXPECT_TRUE(overlays().empty());
  EXPECT_EQ(game::pending_level, qstring("kept"));  // left as it is
}

TEST_F(title_screen_test, the_title_screen_stands_the_player_at_e0_under_the_picture_and_version) {
  game_log log;
  game::go_to_title();
  EXPECT_EQ(log.matching({"resetting game", "Entering level"}),
            (std::vector<std::string>{"<<<< resetting game >>>>>", "Entering level: 'title'"}));
  EXPECT_EQ(game::current_slot.slot, -1);
  EXPECT_FALSE(game::in_game);
  EXPECT_TRUE(game::in_play);
  EXPECT_TRUE(game::pending_level.empty());
  EXPECT_TRUE(game::snapshot_requested && game::autosave_requested);
  ASSERT_TRUE(game::global_context);
  EXPECT_EQ(game::get_current_level()->name, qstring("title"));
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pos, cell_centre(2, 22));  // the cell above the grass, three rows above the stage's foot
  EXPECT_FALSE(p->dir);

  ASSERT_EQ(overlays().size(), 2u);
  const gc_ptr<image_overlay> picture = dynamic_pointer_cast<image_overlay>(overlays()[0]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->name, qstring("title.2"));
  EXPECT_EQ(picture->scale, boost::rational<int>(1, 2));
  EXPECT_EQ(picture->lifetime, 131072);
  const gc_ptr<text_overlay> version = dynamic_pointer_cast<text_overlay>(overlays()[1]);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text, istring(qstring("Title v1\nNotice")));  // shown as it stands, untranslated
  EXPECT_EQ(version->anchor, (vector<int, 2>{-1, 1}));
  EXPECT_EQ(version->pos, (vector<int, 2>{16, -16}));
  EXPECT_EQ(version->font_size, 12);
  EXPECT_EQ(version->align, -1);
  EXPECT_EQ(version->scale, boost::rational<int>(1, 2));
  EXPECT_EQ(version->lifetime, 131072);
}

// A game over returns to the title screen without entering a level of that name.
TEST_F(title_screen_test, a_game_over_returns_to_the_title) {
  game::run_title_screen(qstring());  // a new game in "demo"
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  game::in_game = true;
  game::pending_level = qstring("game_over");
  glasswing::bitmap canvas(640, 480);
  game_log log;
  update_drawing_into(canvas);
  EXPECT_EQ(game::get_current_level()->name, qstring("title"));
  EXPECT_TRUE(game::pending_level.empty());
  EXPECT_EQ(log.matching({"Entering level"}), std::vector<std::string>{"Entering level: 'title'"});
}

// The title screen after 60 ticks, drawn into a 1024 x 512 canvas and saved as "title_screen.png":
// the stage and its player under the picture, the version text at the bottom left.
TEST_F(title_screen_test, the_title_screen_drawn_after_60_ticks) {
  set_sprite_cache(&cache);
  install_world_sprite_source();
  game::go_to_title();
  const glasswing::bitmap canvas = draw_game_after(60, cache);
  EXPECT_EQ(get_game()->frame, 60);
  EXPECT_TRUE(testing::write_png(canvas, "title_screen.png"));
  // Something lit in the middle (the picture) and in the bottom-left corner (the version text).
  const auto lit = [&canvas](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (canvas.data()->pixels(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
    return n;
  };
  EXPECT_GT(lit(384, 192, 640, 320), 1000);
  EXPECT_GT(lit(0, 448, 256, 512), 20);
}

TEST_F(title_screen_test, a_new_game_enters_the_level_its_handlers_ask_for) {
  game::in_play = false;
  game::run_title_screen(qstring());
  EXPECT_TRUE(game::in_game && game::in_play && game::save_slot_active);
  EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
  EXPECT_EQ(game::get_player_character()->pos, cell_centre(2, 7));
  EXPECT_EQ(game::get_game_var(qstring("greeted")).to_int(), 1);  // the handler ran in this game
  // The handler's "unlock_achievement" may announce its achievement (once per run): nothing else shows.
  EXPECT_LE(overlays().size(), 1u);
  for (const auto& o : overlays()) EXPECT_TRUE(dynamic_cast<achievement_overlay*>(o.get()));
}

TEST_F(title_screen_test, a_new_game_without_a_level_ends_out_of_game) {
  global_event_table().handlers.clear();
  game::run_title_screen(qstring());
  EXPECT_FALSE(game::in_game);
  EXPECT_FALSE(game::get_current_level());
  EXPECT_TRUE(get_game());
  EXPECT_TRUE(get_game()->current_level_state->id.empty());  // the unnamed stand-in
}

TEST_F(title_screen_test, starting_an_empty_slot_resets_twice_and_keeps_the_second_game) {
  saved_game slot;
  slot.slot = 7;
  slot.status = saved_game::empty;
  game_log log;
  game::start(slot);
  EXPECT_EQ(log.count(log_level::nfo, "<<<< resetting game >>>>>"), 2);
  EXPECT_EQ(log.count(log_level::nfo, "Starting new game..."), 1);
  EXPECT_EQ(game::current_slot.slot, 7);
  EXPECT_TRUE(game::save_slot_active && game::in_game);
  EXPECT_EQ(get_game()->level_states.size(), 1u);
  EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
}

TEST_F(title_screen_test, slot_records) {
  struct row {
    int slot;
    std::int32_t status;
  };
  // No shared folder is handed over: every slot in range reads as empty.
  for (const row r : {row{0, saved_game::empty}, row{63, saved_game::empty}, row{64, saved_game::invalid},
                      row{-1, saved_game::invalid}}) {
    const saved_game s = saved_game::read_summary(r.slot);
    EXPECT_EQ(s.slot, r.slot);
    EXPECT_EQ(s.status, r.status) << r.slot;
  }
  saved_game s;
  s.slot = 5;
  EXPECT_EQ(s.file_name(), "slot005.tallow_saved_game");
}

}  // namespace
}  // namespace fenmoor::tallow::test
