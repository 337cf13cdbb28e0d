// The frame renderer's corner text and mouse pointer, with the fake clock of the interaction tests.
// Frames are drawn into a bitmap pushed as the current draw context; the pointer calls go to a
// recording fake of SDL's.

#include "tallow1/interaction/render_frame.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow {
namespace {

using testing::world;

constexpr int canvas_w = 320, canvas_h = 200;

// Draws a dark blue backdrop, and wants the pointer it is given.
struct backdrop : interaction {
  int tick() override { return 0; }
  void draw_frame(int) override { glasswing::current_draw_context().fill(0x00203050, 0); }
  boost::shared_ptr<SDL_Cursor> cursor() override { return wanted; }
  boost::shared_ptr<SDL_Cursor> wanted;
};

// One frame drawn into a fresh canvas.
glasswing::bitmap drawn_frame() {
  glasswing::bitmap canvas = testing::blank_canvas(canvas_w, canvas_h);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  render_frame();
  glasswing::pop_draw_context();
  return canvas;
}

// What a frame of the backdrop with the text (white) in the bottom-left corner looks like.
glasswing::bitmap expected_frame(const std::string& text) {
  glasswing::bitmap canvas = testing::blank_canvas(canvas_w, canvas_h);
  glasswing::draw_context context(canvas);
  context.fill(0x00203050, 0);
  if (!text.empty()) {
    text_block block(istring(qstring(text)), small_text_format(false, 0xFFFFFF), true, {0, 0});
    context.translate(vector<int, 2>{8, canvas_h - 16});
    block.draw(context);
  }
  return canvas;
}

bool same_pixels(const glasswing::bitmap& a, const glasswing::bitmap& b) {
  if (a.size() != b.size()) return false;
  a.data()->allocate_pixels();
  b.data()->allocate_pixels();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.data()->pixels(x, y) != b.data()->pixels(x, y)) return false;
  return true;
}

class frame_corner_text : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
    data_.emplace();
    reset_frame_counting();
    interaction_stack.push(top_);
    config::set_bool("display.show_fps", true);
  }
  void TearDown() override {
    interaction_stack.pop();
    game::recording_video = false;
    frame_captured = false;
    video_frame_sink = nullptr;
    recorded_video_frame_count = nullptr;
    reset_frame_counting();
    data_.reset();
    scripted_loop::TearDown();
  }

  std::optional<testing::ui_data> data_;
  backdrop top_;
};

TEST_F(frame_corner_text, TheCounterShowsTheFramesOfTheLastWholeSecond) {
  // Three frames in the second 100, two in 101: the count changes as each second of the clock
  // begins, not 1000 ms after the first frame.
  struct frame {
    std::uint64_t at;
    const char* shown;
  };
  const std::vector<frame> frames = {
      {100500, "0 fps"}, {100900, "0 fps"}, {100950, "0 fps"}, {101000, "3 fps"},
      {101999, "3 fps"}, {102000, "2 fps"}, {104500, "1 fps"},
  };
  for (const frame& f : frames) {
    world().now = f.at;
    EXPECT_TRUE(same_pixels(drawn_frame(), expected_frame(f.shown))) << f.at << ": " << f.shown;
  }
  EXPECT_FALSE(same_pixels(expected_frame("0 fps"), expected_frame("3 fps")));

  config::set_bool("display.show_fps", false);
  EXPECT_TRUE(same_pixels(drawn_frame(), expected_frame("")));
}

glasswing::bitmap at_capture;
glasswing::bitmap* canvas_being_drawn = nullptr;

TEST_F(frame_corner_text, RecordingCapturesBeforeTheNoticeAndHidesTheCounter) {
  glasswing::bitmap canvas = testing::blank_canvas(canvas_w, canvas_h);
  canvas_being_drawn = &canvas;
  at_capture.reset();
  // The captured frame is what the canvas holds at the moment of the capture.
  video_frame_sink = [](const glasswing::bitmap&) {
    at_capture = glasswing::bitmap::from_pixels(canvas_being_drawn->data()->pixels);
  };
  recorded_video_frame_count = [] { return std::size_t{7}; };
  game::recording_video = true;
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  canvas.data()->allocate_pixels();
  render_frame();
  glasswing::pop_draw_context();
  canvas_being_drawn = nullptr;

  ASSERT_FALSE(at_capture.empty());
  EXPECT_TRUE(same_pixels(at_capture, expected_frame(""))) << "the recorded frame shows no notice";
  EXPECT_TRUE(same_pixels(canvas, expected_frame("Recording: frame 7")));
  at_capture.reset();
}

TEST_F(frame_corner_text, FramePicture) {
  world().now = 200100;
  drawn_frame();
  drawn_frame();
  world().now = 201000;
  const glasswing::bitmap frame = drawn_frame();
  EXPECT_TRUE(same_pixels(frame, expected_frame("2 fps")));
  EXPECT_TRUE(testing::write_png(frame, "frame_fps_counter.png"));
}

// ---- The pointer ---------------------------------------------------------------------------------

// The SDL calls, with cursors named by the system cursor id they were made for.
struct pointer_calls {
  std::vector<int> created, destroyed, set;
  int shows = 0, hides = 0;
};
pointer_calls calls;
std::array<char, 64> cursor_slots;
std::vector<int> slot_ids;

int id_of(SDL_Cursor* c) {
  const auto slot = static_cast<std::size_t>(reinterpret_cast<char*>(c) - cursor_slots.data());
  return slot < slot_ids.size() ? slot_ids[slot] : -1;
}

cursor_backend recording_backend() {
  cursor_backend b{};
  b.create_system = [](int id) {
    calls.created.push_back(id);
    slot_ids.push_back(id);
    return reinterpret_cast<SDL_Cursor*>(&cursor_slots[slot_ids.size() - 1]);
  };
  b.destroy = [](SDL_Cursor* c) { calls.destroyed.push_back(id_of(c)); };
  b.set = [](SDL_Cursor* c) { calls.set.push_back(id_of(c)); };
  b.show = [] { ++calls.shows; };
  b.hide = [] { ++calls.hides; };
  return b;
}

bool full_screen = false;
bool is_full_screen() { return full_screen; }

class frame_pointer : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
    ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
    input_sys::testing::drop_pending_events();
    // Cursors SDL made for earlier tests go back to SDL before the fake takes over.
    reset_cursors();
    previous_backend_ = set_cursor_backend(recording_backend());
    previous_query_ = set_full_screen_query(&is_full_screen);
    calls = {};
    slot_ids.clear();
    full_screen = false;
    input_sys::last_mouse_activity = 0;
    interaction_stack.push(top_);
    // The renderer reads "display.show_fps".
    config::reset_for_testing();
    config::set_folder(fs::native_path(settings_.path()));
  }
  void TearDown() override {
    interaction_stack.pop();
    top_.wanted.reset();
    reset_cursors();
    set_full_screen_query(previous_query_);
    set_cursor_backend(previous_backend_);
    input_sys::testing::drop_pending_events();
    input_sys::last_mouse_activity = 0;
    fs::flush_all_archives();
    config::reset_for_testing();
    scripted_loop::TearDown();
  }

  fs::testing::temp_folder settings_;
  backdrop top_;
  cursor_backend previous_backend_{};
  full_screen_query previous_query_ = nullptr;
};

TEST_F(frame_pointer, SetOnlyWhenItChangesFromOneCursorPerId) {
  for (int i = 0; i < 3; ++i) render_frame();
  EXPECT_EQ(calls.created, std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT});
  EXPECT_EQ(calls.set, std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT});
  EXPECT_EQ(calls.shows, 1);

  // The top interaction asks for the hand, then for nothing again: the cached arrow comes back.
  top_.wanted = get_system_cursor(SDL_SYSTEM_CURSOR_POINTER);
  render_frame();
  render_frame();
  top_.wanted.reset();
  render_frame();
  EXPECT_EQ(get_system_cursor(SDL_SYSTEM_CURSOR_POINTER), get_system_cursor(SDL_SYSTEM_CURSOR_POINTER));
  EXPECT_EQ(calls.created, (std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT, SDL_SYSTEM_CURSOR_POINTER}));
  EXPECT_EQ(calls.set,
            (std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT, SDL_SYSTEM_CURSOR_POINTER, SDL_SYSTEM_CURSOR_DEFAULT}));
  EXPECT_EQ(calls.hides, 0);
  EXPECT_TRUE(calls.destroyed.empty());

  // At shutdown: hidden, and every cursor nobody else holds destroyed.
  reset_cursors();
  EXPECT_EQ(calls.hides, 1);
  std::sort(calls.destroyed.begin(), calls.destroyed.end());
  EXPECT_EQ(calls.destroyed, (std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT, SDL_SYSTEM_CURSOR_POINTER}));
  render_frame();
  EXPECT_EQ(calls.created.size(), 3u) << "made anew after the cache was emptied";
}

TEST_F(frame_pointer, ACreationThatFailedIsTriedAgain) {
  cursor_backend failing = recording_backend();
  failing.create_system = [](int id) -> SDL_Cursor* {
    calls.created.push_back(id);
    return nullptr;
  };
  set_cursor_backend(failing);
  EXPECT_FALSE(get_system_cursor(SDL_SYSTEM_CURSOR_WAIT));
  EXPECT_FALSE(get_system_cursor(SDL_SYSTEM_CURSOR_WAIT));
  EXPECT_EQ(calls.created.size(), 2u);
  set_cursor_backend(recording_backend());
  EXPECT_TRUE(get_system_cursor(SDL_SYSTEM_CURSOR_WAIT));
}

TEST_F(frame_pointer, FullScreenHidesARestingMouseUntilItMoves) {
  const std::uint64_t start = world().now;
  input_sys::last_mouse_activity = static_cast<std::int64_t>(start);
  // In a window the arrow stays however long the mouse rests.
  world().now = start + 5000;
  render_frame();
  EXPECT_EQ(calls.set, std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT});

  full_screen = true;
  world().now = start + 1023;
  render_frame();
  EXPECT_EQ(calls.hides, 0);
  world().now = start + 1024;
  render_frame();
  render_frame();
  EXPECT_EQ(calls.hides, 1);

  // The next mouse event brings it back.
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  input_sys::testing::push(e);
  world().now += 3;
  input_sys::poll(nullptr);
  render_frame();
  EXPECT_EQ(calls.set, (std::vector<int>{SDL_SYSTEM_CURSOR_DEFAULT, SDL_SYSTEM_CURSOR_DEFAULT}));
  EXPECT_EQ(calls.shows, 2);

  // A cursor the top interaction asks for is shown even while the mouse rests.
  world().now += 5000;
  top_.wanted = get_system_cursor(SDL_SYSTEM_CURSOR_POINTER);
  render_frame();
  EXPECT_EQ(calls.set.back(), SDL_SYSTEM_CURSOR_POINTER);
  EXPECT_EQ(calls.hides, 1);
}

}  // namespace
}  // namespace fenmoor::tallow
