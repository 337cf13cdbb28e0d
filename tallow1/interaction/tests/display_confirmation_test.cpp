// Changing the render driver with confirmation, on a software display under SDL's dummy video driver.
// A second driver ("test", a software display under another name) is registered so that there is
// something to switch to; the choice and the question are answered with synthetic key events that
// go through the real input step.

#include "tallow1/interaction/display_confirmation.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/render_driver.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/window.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/config.hpp"

// Its own namespace: the scripted player of these tests differs from that of the other menu tests.
namespace fenmoor::tallow::confirmation_tests {
namespace {

namespace gw = glasswing;

using testing::make_test_driver;
std::unique_ptr<gw::display_impl> make_broken_driver(const gw::display_settings&) {
  throw std::runtime_error("broken driver");
}

using testing::scoped_driver;

// ---- Scripted answers ----------------------------------------------------------------------------

// One step of the player, taken on a tick when a menu is open (not while a pull-down slides).
struct step {
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;  // pressed this tick (the previous key is released first)
  vector<int, 2> resize_to{0, 0};           // the player drags the window to this size
  bool click = false;                       // a left click where the pointer rests
};

// What each step saw while it ran.
struct observed {
  bool pending;
  std::string display_driver;
};

std::deque<step> script;
std::vector<observed> seen;
SDL_Scancode held_key = SDL_SCANCODE_UNKNOWN;
std::function<void()> on_step;

std::string display_driver_name() {
  return gw::display_instance && gw::display_instance->driver() ? gw::display_instance->driver()->settings.driver
                                                                : std::string();
}

SDL_Window* display_window() { return gw::display_instance->driver()->window; }

void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }

void push_key(SDL_Scancode s, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.scancode = s;
  e.key.key = SDL_GetKeyFromScancode(s, SDL_KMOD_NONE, true);
  e.key.down = down;
  e.key.windowID = SDL_GetWindowID(display_window());
  push(e);
}

void scripted_poll(interaction* target) {
  const auto* pulldown = dynamic_cast<const pulldown_interaction_impl*>(interaction_stack.top());
  if (!pulldown || pulldown->state == pulldown_interaction_impl::open) {
    if (held_key != SDL_SCANCODE_UNKNOWN) push_key(held_key, false);
    held_key = SDL_SCANCODE_UNKNOWN;
    // Never hang: cancel once the script runs out, and give up on a runaway loop.
    if (seen.size() > 50) throw std::logic_error("the dialogs never closed");
    const step s = script.empty() ? step{SDL_SCANCODE_ESCAPE} : script.front();
    if (!script.empty()) script.pop_front();
    seen.push_back({display_confirmation_pending, display_driver_name()});
    if (on_step) on_step();
    if (s.resize_to.x > 0) {
      SDL_SetWindowSize(display_window(), s.resize_to.x, s.resize_to.y);
      SDL_SyncWindow(display_window());
    }
    if (s.click) {
      SDL_Event e{};
      e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
      e.button.windowID = SDL_GetWindowID(display_window());
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = true;
      e.button.clicks = 1;
      push(e);
    }
    if (s.key != SDL_SCANCODE_UNKNOWN) {
      push_key(s.key, true);
      held_key = s.key;
    }
  }
  // The step's key belongs to this tick, however late the loop runs on a loaded machine.
  input_sys::tick_lag_milliseconds = 0;
  input_sys::poll(target);
}

// The steps that answer the driver choice and then the question.
const step confirm{SDL_SCANCODE_RETURN};
const step cancel{SDL_SCANCODE_ESCAPE};
const step up{SDL_SCANCODE_UP};
const step down{SDL_SCANCODE_DOWN};

// ---- Fixture -------------------------------------------------------------------------------------

class display_confirmation : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
    // The display opens while the project path holds the window icon; the demo data (fonts for
    // the menus) comes after.
    window_title = "Velloran Demo";
    display_config& c = display_config::instance();
    saved_instance_ = c;
    c = display_config{};
    c.full_screen = 0;
    c.window_res = {640, 480};
    c.driver = "software";
    c.apply(false);
    ASSERT_TRUE(gw::display_instance);
    data_.emplace();
    // What the player accepted before: stored, as at start-up.
    display_config::save();
    previous_hooks_ = input_sys::settings_menu;
    display_snapshot().reset();
    remembered_display_settings() = c;
    loop_services().poll_input = &scripted_poll;
    script.clear();
    seen.clear();
    held_key = SDL_SCANCODE_UNKNOWN;
    on_step = nullptr;
    input_sys::testing::drop_pending_events();
  }
  void TearDown() override {
    input_sys::testing::drop_pending_events();
    on_step = nullptr;
    input_sys::settings_menu = previous_hooks_;
    display_snapshot().reset();
    display_confirmation_pending = false;
    data_.reset();
    display_config::instance() = saved_instance_;
    scripted_loop::TearDown();
  }

  static std::string stored(const char* key) { return config::get(key); }

  gw::testing::display_environment environment_;
  std::optional<testing::ui_data> data_;
  scoped_driver test_driver_{&make_test_driver, "test"};
  input_sys::settings_menu_hooks previous_hooks_;
  display_config saved_instance_;
};

// The registry reads "test", "software", "opengl3": from "software" the driver above it is "test".
TEST_F(display_confirmation, YesKeepsTheNewDriverAndSavesIt) {
  display_config& current = display_config::instance();
  current.brightness = 0.75f;
  script = {up, confirm, confirm};
  confirm_display_driver();

  ASSERT_EQ(seen.size(), 3u);
  // The choice runs on the old display; the question already on the new one, with the flag on.
  EXPECT_FALSE(seen[0].pending);
  EXPECT_EQ(seen[0].display_driver, "software");
  EXPECT_TRUE(seen[2].pending);
  EXPECT_EQ(seen[2].display_driver, "test");

  EXPECT_FALSE(display_confirmation_pending);
  EXPECT_EQ(display_driver_name(), "test");
  EXPECT_EQ(current.driver, "test");
  ASSERT_TRUE(display_snapshot());
  EXPECT_EQ(*display_snapshot(), current);
  EXPECT_EQ(remembered_display_settings(), current);
  EXPECT_EQ(stored("display.driver"), "test");
  EXPECT_EQ(stored("display.brightness"), "192");
  EXPECT_TRUE(interaction_stack.empty());
}

TEST_F(display_confirmation, AnythingButYesRestoresTheAcceptedSettingsUnsaved) {
  struct answer {
    const char* name;
    std::vector<step> question;  // the steps once the new display is open
  };
  // The pointer rests at the window's corner, far from the centred question.
  const std::vector<answer> answers = {
      {"No", {down, confirm}},
      {"cancel key", {cancel}},
      {"click outside", {step{.click = true}}},
  };
  for (const answer& a : answers) {
    SCOPED_TRACE(a.name);
    display_config& current = display_config::instance();
    // The settings menu took its snapshot when it was built.
    display_snapshot() = current;
    const display_config before = current;

    script = {up, confirm};
    script.insert(script.end(), a.question.begin(), a.question.end());
    seen.clear();
    confirm_display_driver();

    ASSERT_EQ(seen.size(), 2 + a.question.size()) << "the answer itself closed the question";
    EXPECT_TRUE(seen[2].pending);
    EXPECT_EQ(seen[2].display_driver, "test");
    EXPECT_FALSE(display_confirmation_pending);
    EXPECT_EQ(current, before);
    EXPECT_EQ(display_driver_name(), "software") << "the display reopened with the previous driver";
    EXPECT_EQ(*display_snapshot(), before);
    EXPECT_EQ(remembered_display_settings(), before);
    EXPECT_EQ(stored("display.driver"), "software") << "nothing is saved";
    EXPECT_TRUE(interaction_stack.empty());
  }
}

TEST_F(display_confirmation, ChoosingTheDriverInUseOrNothingChangesNothing) {
  const std::vector<std::vector<step>> choices = {{confirm}, {cancel}, {up, cancel}};
  for (const std::vector<step>& choice : choices) {
    // SDL numbers windows from a counter that never repeats: a reopen shows as a new number.
    const SDL_WindowID window = SDL_GetWindowID(display_window());
    const display_config before = display_config::instance();
    script.assign(choice.begin(), choice.end());
    seen.clear();
    confirm_display_driver();
    EXPECT_EQ(seen.size(), choice.size()) << "no question follows";
    for (const observed& o : seen) {
      EXPECT_FALSE(o.pending);
      EXPECT_EQ(o.display_driver, "software");
    }
    EXPECT_EQ(SDL_GetWindowID(display_window()), window) << "no reopen";
    EXPECT_EQ(display_config::instance(), before);
    EXPECT_FALSE(display_snapshot());
    EXPECT_EQ(stored("display.driver"), "software");
  }
}

TEST_F(display_confirmation, AnUnregisteredDriverPreselectsTheFirstEntry) {
  // The settings name a driver that is not registered (the display fell back to software).
  display_config::instance().driver = "vulkan";
  script = {confirm, confirm};
  confirm_display_driver();
  EXPECT_EQ(display_config::instance().driver, "test");
  EXPECT_EQ(display_driver_name(), "test");
  EXPECT_EQ(stored("display.driver"), "test");
}

TEST_F(display_confirmation, ResizingDuringTheQuestionIsNotStored) {
  install_display_settings_hooks();
  display_config& current = display_config::instance();
  display_snapshot() = current;
  const display_config before = current;
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(display_window(), &w, &h);
  const vector<int, 2> window_size{w, h};
  script = {up, confirm, step{.resize_to = {800, 600}}, down, confirm};
  confirm_display_driver();

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(stored("display.window_res"), "640x480") << "the resize was not saved";
  EXPECT_EQ(remembered_display_settings(), before) << "nor taken as the settings in effect";
  EXPECT_EQ(current, before);
  SDL_GetWindowSizeInPixels(display_window(), &w, &h);
  EXPECT_EQ((vector<int, 2>{w, h}), window_size) << "the refused display is back as it was";

  // Outside the question the same resize is adopted and saved as usual.
  SDL_SetWindowSize(display_window(), 800, 600);
  SDL_SyncWindow(display_window());
  input_sys::poll(nullptr);
  EXPECT_EQ(stored("display.window_res"), "800x600");
  EXPECT_EQ(remembered_display_settings().window_res, (vector<int, 2>{800, 600}));
}

TEST_F(display_confirmation, AFailingReopenRestoresTheAcceptedSettingsAndReports) {
  scoped_driver broken(&make_broken_driver, "broken");
  const display_config before = display_config::instance();
  // The registry now reads "broken", "test", "software", ...: two up from "software".
  script = {up, up, confirm};
  EXPECT_THROW(confirm_display_driver(), std::runtime_error);
  EXPECT_EQ(seen.size(), 3u) << "no question for a display that did not open";
  EXPECT_FALSE(display_confirmation_pending);
  EXPECT_EQ(display_config::instance(), before);
  ASSERT_TRUE(gw::display_instance);
  EXPECT_EQ(display_driver_name(), "software") << "the accepted driver runs the display again";
  EXPECT_EQ(remembered_display_settings(), before);
  EXPECT_EQ(stored("display.driver"), "software");
}

gw::bitmap question_shot;
// Frames go to the screen cleared after presenting; the video-frame capture sees them drawn.
void keep_question_frame(const gw::bitmap& frame) {
  if (question_shot.empty() && display_confirmation_pending && seen.size() >= 3) question_shot = frame;
}

TEST_F(display_confirmation, QuestionPicture) {
  // A person looks at the question as the player sees it over the new display ("No" selected).
  loop_services().render_frame = [] {
    render_frame();
    testing::world().now += 16;  // the fake clock moves only with frames
  };
  question_shot.reset();
  const auto previous_sink = video_frame_sink;
  video_frame_sink = &keep_question_frame;
  game::recording_video = true;
  script = {up, confirm, down, down, cancel};
  confirm_display_driver();
  game::recording_video = false;
  video_frame_sink = previous_sink;
  ASSERT_FALSE(question_shot.empty());
  EXPECT_GT(testing::opaque_pixels(question_shot), 0);
  EXPECT_TRUE(gw::testing::write_png(question_shot, "display_confirmation_question.png"));
  question_shot.reset();
}

}  // namespace
}  // namespace fenmoor::tallow::confirmation_tests
