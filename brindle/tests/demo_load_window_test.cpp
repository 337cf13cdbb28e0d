// A new demo game as the load window shows it: the summary lines the game writes when it saves, and
// the row drawn at the display's draw scale (the window, its thumbnail and its text all scaled).
// The game runs with the real player, with a temporary shared folder for the slots and a fixed clock.

#include <gtest/gtest.h>

#include <string>

#include "brindle/tests/demo_game_fixture.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/load_game_menu.hpp"
#include "tallow1/game/driver/saved_game.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class load_window_summary : public demo_game_with_slots {
protected:
  // A new game of the demo in slot 0, saved with its summary; the slot's record as read back.
  saved_game new_demo_game_saved() {
    game::start(saved_game::read_summary(0));
    tick(2);  // the level entered, its place named
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    return saved_game::read_summary(0);
  }
};

// Every line of the summary says something: the time, the chapter, the place.
TEST_F(load_window_summary, a_new_demo_game_names_its_chapter_and_place) {
  const saved_game saved = new_demo_game_saved();
  ASSERT_EQ(saved.status, saved_game::valid);
  EXPECT_EQ(saved.summary_lines[0], "2026-01-02 13:45:10");
  EXPECT_EQ(saved.summary_lines[1], "Chapter 1");
  EXPECT_EQ(saved.summary_lines[2], "The Meadow");
}

// Saved in any level of the demo, the slot names the place the player was in, as the status bar
// does.
TEST_F(load_window_summary, a_game_saved_in_each_level_names_its_place) {
  new_demo_game_saved();
  for (const char* level : {"depths", "curios", "station", "crypt", "arena", "vault0", "vault1", "vault2"}) {
    SCOPED_TRACE(level);
    game::enter_level(qstring(level), qstring("e0"));
    tick(5);
    const std::string place = game::area_name.key().text();
    ASSERT_FALSE(place.empty());
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    const saved_game saved = saved_game::read_summary(0);
    ASSERT_EQ(saved.status, saved_game::valid);
    EXPECT_EQ(saved.summary_lines[2], place);
  }
}

// At draw scale 2 the window is twice as large on the screen: a 64 x 48 thumbnail covers 128 x 96
// pixels at twice its corner, and no more.
TEST_F(load_window_summary, the_row_is_drawn_at_the_draw_scale) {
  saved_game saved = new_demo_game_saved();
  const std::string body = saved.read();
  const glasswing::pixel_array opaque(box<int, 2>{{0, 0}, {64, 48}}, 0x003080C0u);
  saved.thumbnail = glasswing::bitmap::from_pixels(opaque);
  saved.write(body);
  fs::flush_all_archives();

  game::load_game_menu m;
  const vector<int, 2> corner{40, 80};
  glasswing::bitmap picture(1200, 1040);
  glasswing::draw_context context(picture);
  context.scale(boost::rational<int>(2));
  glasswing::push_draw_context(context);
  glasswing::current_draw_context().fill(0xFF203040u, 0);
  m.draw(corner.x, corner.y);
  glasswing::pop_draw_context();
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(picture, "load_window_scaled.png"));
  picture.data()->allocate_pixels();
  const glasswing::pixel_array& px = picture.data()->pixels;
  const auto thumbnail_at = [&](int x, int y) { return (px(x, y) & 0xFFFFFFu) == 0x3080C0u; };
  const vector<int, 2> p = corner * 2;
  // The slot number "00" is written over the thumbnail's top-left corner and the selected row's
  // outline along its edges: look past them.
  EXPECT_TRUE(thumbnail_at(p.x + 60, p.y + 2));
  EXPECT_TRUE(thumbnail_at(p.x + 127, p.y + 93));
  EXPECT_TRUE(thumbnail_at(p.x + 2, p.y + 93));
  EXPECT_FALSE(thumbnail_at(p.x + 129, p.y + 50));
  EXPECT_FALSE(thumbnail_at(p.x + 60, p.y + 97));
  // The summary's text starts at 68 units, 136 pixels, right of the corner.
  int text = 0;
  for (int y = p.y; y < p.y + 96; ++y)
    for (int x = p.x + 136; x < p.x + 400; ++x) text += (px(x, y) & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
  EXPECT_GT(text, 200);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
