// The game in a window on SDL's dummy video driver, resized while no tick runs (as behind the game
// menu): the next frame must lay the level out as a game started at the new size does. Both
// pictures are saved as "window_resized_<w>x<h>.png" and "window_fresh_<w>x<h>.png".

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::test {
namespace {

class window_resize : public demo_game_fixture {
protected:
  void SetUp() override {
    demo_game_fixture::SetUp();
    ASSERT_TRUE(glasswing::testing::use_video_driver("dummy"));
  }
  void TearDown() override {
    glasswing::close_display();
    demo_game_fixture::TearDown();
  }

  // A windowed display of the given size, opened afresh; the settings store holds it, as the
  // game's own configuration does.
  static void open_window(vector<int, 2> size) {
    glasswing::close_display();
    display_config& c = display_config::instance();
    c.driver = "software";
    c.full_screen = 0;
    c.maximized = 0;
    c.window_res = size;
    display_config::save();
    c.apply(false);
  }

  static SDL_Window* window() { return glasswing::display_instance->driver()->window; }

  // A new game in slot 0 played for some ticks, each drawn as the game loop draws it.
  static void play(int ticks) {
    game::start(saved_game::read_summary(0));
    for (int i = 0; i < ticks; ++i) {
      game::update(true);
      game::draw(0);
    }
  }

  // One frame without a tick (the game stands still behind a menu), captured from the display.
  static glasswing::bitmap still_frame() {
    game::draw(0);
    glasswing::bitmap shot = glasswing::capture_display();
    shot.data()->allocate_pixels();
    return shot;
  }

  // What a person compares: where the level shows (the box of its non-black pixels above the
  // status strip) and how much of it the camera takes in.
  struct layout {
    box<int, 2> level_picture;
    vector<int, 2> view_size;  // drawing units
    std::int32_t zoom_factor = 0;
  };
  static layout layout_of(const glasswing::bitmap& shot) {
    layout l;
    const auto& p = shot.data()->pixels;
    l.level_picture = {{shot.width(), shot.height()}, {0, 0}};
    for (int y = 0; y < shot.height() - 16; ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        if ((p(x, y) & 0x00FFFFFFu) == 0) continue;
        l.level_picture.min = {std::min(l.level_picture.min.x, x), std::min(l.level_picture.min.y, y)};
        l.level_picture.max = {std::max(l.level_picture.max.x, x + 1), std::max(l.level_picture.max.y, y + 1)};
      }
    }
    const camera::view v = get_game()->camera.get_view();
    l.view_size = v.view_max - v.view_min;
    l.zoom_factor = v.zoom_factor;
    return l;
  }
};

std::string size_name(vector<int, 2> s) { return std::to_string(s.x) + "x" + std::to_string(s.y); }

TEST_F(window_resize, a_still_frame_after_a_resize_is_laid_out_as_a_fresh_start_at_that_size) {
  // Larger and smaller than the window the game starts in (the dummy desktop is 1024 x 768).
  for (const vector<int, 2> size : {vector<int, 2>{1000, 700}, {640, 560}, {900, 600}}) {
    SCOPED_TRACE(size_name(size));
    open_window({1280, 640});
    play(30);
    SDL_SetWindowSize(window(), size.x, size.y);
    SDL_SyncWindow(window());
    input_sys::poll(nullptr);  // the window's resize reaches the display settings
    ASSERT_EQ(glasswing::display_instance->driver()->settings.size, size);
    const glasswing::bitmap resized = still_frame();
    EXPECT_TRUE(testing::write_png(resized, "window_resized_" + size_name(size) + ".png"));
    const layout after_resize = layout_of(resized);

    open_window(size);
    play(30);
    const glasswing::bitmap fresh = still_frame();
    EXPECT_TRUE(testing::write_png(fresh, "window_fresh_" + size_name(size) + ".png"));
    const layout at_start = layout_of(fresh);

    EXPECT_EQ(after_resize.zoom_factor, at_start.zoom_factor);
    EXPECT_EQ(after_resize.view_size, at_start.view_size);
    EXPECT_EQ(after_resize.level_picture, at_start.level_picture);
    EXPECT_FALSE(at_start.level_picture.empty());
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
