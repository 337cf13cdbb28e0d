// The load-game window driven tick by tick: synthetic key events through the real input step, the
// pointer placed where the input step leaves it.

#include "tallow1/game/driver/load_game_menu.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <fstream>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/game/driver/tests/menu_script.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::test {
namespace {

const vector<int, 2> load_menu_corner{100, 120};

class load_game_menu_test : public demo_game_fixture {
protected:
  static void store_default(int slot) {
    persistent_data::set(qstring("default_saved_game_slot"), quillon::value(slot));
  }
  static quillon::value stored_default() {
    return persistent_data::get(qstring("default_saved_game_slot"), quillon::value());
  }
  // One tick with a key pressed during it (none for SDL_SCANCODE_UNKNOWN).
  int key_tick(game::load_game_menu& m, SDL_Scancode key) {
    if (key != SDL_SCANCODE_UNKNOWN) input_sys::testing::press(key);
    input_sys::poll(nullptr);
    const int result = m.update(load_menu_corner);
    if (key != SDL_SCANCODE_UNKNOWN) input_sys::testing::release(key);
    input_sys::poll(nullptr);
    return result;
  }
  // One tick in which a key went down and up again before the poll: a quick tap.
  int tap_tick(game::load_game_menu& m, SDL_Scancode key) {
    input_sys::testing::press(key);
    input_sys::testing::release(key);
    input_sys::poll(nullptr);
    return m.update(load_menu_corner);
  }
  // One tick with the pointer at p (window coordinates + corner), moved there, the buttons pressed.
  int pointer_tick(game::load_game_menu& m, vector<int, 2> at, std::uint8_t buttons) {
    input_sys::poll(nullptr);
    input_sys::mouse_motion = {1, 1};
    input_sys::mouse_position = load_menu_corner + at;
    input_sys::mouse_buttons_pressed = buttons;
    return m.update(load_menu_corner);
  }
  // A slot file written by the saved-game writer, with the given summary.
  void write_slot(int slot, const std::string& line) {
    saved_game s;
    s.slot = slot;
    glasswing::pixel_array pixels(box<int, 2>{{0, 0}, {64, 48}}, static_cast<std::uint32_t>(slot * 0x30507));  // opaque
    s.thumbnail = glasswing::bitmap::from_pixels(pixels);
    s.summary_lines = {"2026-01-02 13:45:10", line, "Meadow", ""};
    s.write("body");
    fs::flush_all_archives();
  }

  void SetUp() override {
    demo_game_fixture::SetUp();
    player.emplace();
  }
  void TearDown() override {
    player.reset();
    demo_game_fixture::TearDown();
  }

  std::optional<menu_script> player;
};

TEST_F(load_game_menu_test, opens_on_the_stored_slot_and_moves_with_wrapping) {
  store_default(21);
  game::load_game_menu m;
  EXPECT_EQ(m.selected, 21);
  EXPECT_EQ(m.entries[0].slot, 16);
  EXPECT_EQ(m.entries[7].slot, 23);

  struct row {
    int from;
    SDL_Scancode key;
    int to;
  };
  const row moves[] = {{0, SDL_SCANCODE_UP, 63}, {60, SDL_SCANCODE_RIGHT, 4}, {3, SDL_SCANCODE_LEFT, 59},
                       {63, SDL_SCANCODE_DOWN, 0}, {9, SDL_SCANCODE_DOWN, 10}};
  for (const bool tapped : {false, true}) {
    for (const row& r : moves) {
      m.selected = r.from;
      m.read_page();
      EXPECT_EQ(tapped ? tap_tick(m, r.key) : key_tick(m, r.key), 0);
      EXPECT_EQ(m.selected, r.to) << r.from << (tapped ? " tapped" : " held");
      EXPECT_EQ(m.entries[0].slot, r.to / 8 * 8) << r.from;
      // The tick after a tap moves nothing more.
      input_sys::poll(nullptr);
      EXPECT_EQ(m.update(load_menu_corner), 0);
      EXPECT_EQ(m.selected, r.to) << r.from << (tapped ? " tapped" : " held");
    }
  }
}

TEST_F(load_game_menu_test, the_pointer_selects_rows_and_page_tabs_and_closes_outside) {
  store_default(2);
  game::load_game_menu m;
  EXPECT_EQ(pointer_tick(m, {3 * 64 + 10, -40}, 1), 0);  // the fourth tab
  EXPECT_EQ(m.selected, 26);
  EXPECT_EQ(m.entries[0].slot, 24);
  EXPECT_EQ(pointer_tick(m, {200, 5 * 48 + 3}, 0), 0);  // moving over a row only selects it
  EXPECT_EQ(m.selected, 29);
  EXPECT_EQ(pointer_tick(m, {600, 10}, 1), -1);
  EXPECT_EQ(player->steps, 0);
}

TEST_F(load_game_menu_test, an_empty_slot_is_chosen_at_once_and_only_yes_stores_it) {
  store_default(5);
  {
    game::load_game_menu m;
    EXPECT_EQ(pointer_tick(m, {10, 3 * 48 + 1}, 1), 1);
    EXPECT_EQ(m.selected, 3);
    EXPECT_EQ(stored_default().to_int(), 5);
  }
  {
    game::load_game_menu m;
    EXPECT_EQ(key_tick(m, SDL_SCANCODE_Z), 1);
    EXPECT_EQ(stored_default().to_int(), 5);
    m.move_selection(1);
    EXPECT_EQ(key_tick(m, SDL_SCANCODE_Z), 1);
    EXPECT_EQ(stored_default().to_int(), 6);
  }
  EXPECT_EQ(player->steps, 0);  // no pull-down was shown
  game::load_game_menu m;
  EXPECT_EQ(key_tick(m, SDL_SCANCODE_ESCAPE), -1);
}

TEST_F(load_game_menu_test, a_saved_slot_offers_its_actions) {
  write_slot(1, "Chapter One");
  store_default(1);
  game::load_game_menu m;
  ASSERT_EQ(m.entries[1].status, saved_game::valid);
  // "Load Game" is preselected.
  player->keys = {SDL_SCANCODE_Z};
  EXPECT_EQ(key_tick(m, SDL_SCANCODE_RETURN), 1);
  // "Delete Saved Game", then "Delete saved game" in the question (its default is "Cancel").
  player->keys = {SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z,
                 SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
  EXPECT_EQ(key_tick(m, SDL_SCANCODE_RETURN), 0);
  EXPECT_EQ(m.entries[1].status, saved_game::empty);
  fs::flush_all_archives();
  EXPECT_FALSE(std::filesystem::exists(slots.path() / "slot001.tallow_saved_game"));
}

// In a folder the player may not change, deleting or replacing a saved game keeps it, says why on
// screen, and leaves the window open (the game went on to run into the failure's exception).
TEST_F(load_game_menu_test, a_saved_game_that_cannot_be_deleted_stays_and_the_player_is_told) {
  write_slot(1, "Chapter One");
  store_default(1);
  const std::filesystem::path file = slots.path() / "slot001.tallow_saved_game";
  const std::string saved = fs::testing::slurp(file);
  game::load_game_menu m;
  ASSERT_EQ(m.selected, 1);
  // The child process that drops its privileges has no writer thread: nothing may wait in a queue.
  fs::flush_all_archives();
  const std::string failure = fs::testing::run_unprivileged(slots.path(), [&]() -> std::string {
    std::filesystem::permissions(slots.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string wrong;
    // "Delete Saved Game" confirmed; then "Start New Game" with "Replace Old Game".
    const std::vector<std::deque<SDL_Scancode>> scripts{
        {SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z,
         SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z},
        {SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z, SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN,
         SDL_SCANCODE_Z}};
    for (const std::deque<SDL_Scancode>& script : scripts) {
      clear_overlays();
      player->keys = script;
      if (key_tick(m, SDL_SCANCODE_RETURN) != 0) wrong += "the window closed; ";
      if (m.entries[1].status != saved_game::valid) wrong += "the row no longer shows the saved game; ";
      std::vector<std::string> notices;
      for (const gc_ptr<overlay>& o : overlays())
        if (const auto t = dynamic_pointer_cast<text_overlay>(o))
          notices.push_back(t->text(static_cast<const string_table*>(nullptr)).text());
      if (notices != std::vector<std::string>{"The saved game could not be deleted: Permission denied."})
        wrong += "notices: " + std::to_string(notices.size()) + "; ";
    }
    return wrong;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(fs::testing::slurp(file), saved);
}

TEST_F(load_game_menu_test, f2_rewrites_only_a_valid_slot) {
  write_slot(0, "Chapter One");
  std::ofstream(slots.path() / "slot001.tallow_saved_game") << "not a saved game";
  game::load_game_menu m;
  const std::string before = fs::testing::slurp(slots.path() / "slot000.tallow_saved_game");
  // Bytes after the body are not part of the saved game: a rewrite drops them.
  std::ofstream(slots.path() / "slot000.tallow_saved_game", std::ios::app) << "trailing";
  EXPECT_EQ(key_tick(m, SDL_SCANCODE_F2), 0);
  fs::flush_all_archives();
  EXPECT_EQ(fs::testing::slurp(slots.path() / "slot000.tallow_saved_game"), before);
  m.move_selection(1);
  ASSERT_EQ(m.selected_entry().status, saved_game::invalid);
  EXPECT_EQ(key_tick(m, SDL_SCANCODE_F2), 0);
  fs::flush_all_archives();
  EXPECT_EQ(fs::testing::slurp(slots.path() / "slot001.tallow_saved_game"), "not a saved game");
}

TEST_F(load_game_menu_test, draws_thumbnails_summaries_and_the_empty_and_invalid_rows) {
  write_slot(8, "Chapter One");
  write_slot(10, "Chapter Two");
  std::ofstream(slots.path() / "slot011.tallow_saved_game") << "not a saved game";
  store_default(10);
  game::load_game_menu m;
  glasswing::bitmap picture(720, 540);
  glasswing::push_draw_context(glasswing::draw_context(picture));
  glasswing::current_draw_context().fill(0xFF203040u, 0);
  m.draw(load_menu_corner.x, load_menu_corner.y);
  glasswing::pop_draw_context();
  EXPECT_TRUE(testing::write_png(picture, "load_menu.png"));
  picture.data()->allocate_pixels();
  const glasswing::pixel_array& px = picture.data()->pixels;
  // Slot 8's thumbnail in the first row, and the selected row's white outline.
  EXPECT_EQ(px(load_menu_corner.x + 20, load_menu_corner.y + 20) & 0xFFFFFFu, 8u * 0x30507u);
  EXPECT_EQ(px(load_menu_corner.x + 300, load_menu_corner.y + 2 * 48) & 0xFFFFFFu, 0xFFFFFFu);
}

}  // namespace
}  // namespace fenmoor::tallow::test
