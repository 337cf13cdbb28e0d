// The settings menu, run whole on a software display under SDL's dummy video driver and driven by
// synthetic key events through the real input step. A second render driver ("test", a software
// display under another name) is registered so that the driver item has something to switch to.

#include "tallow1/interaction/config_menu.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "audio/sound.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/render_driver.hpp"
#include "glasswing/render_target.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/display_confirmation.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "tallow1/interaction/input_setup.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/window.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/i18n/string_table.hpp"
#include "util/i18n/tests/catalogue.hpp"

// Its own namespace: the scripted player of these tests differs from that of the other menu tests.
namespace fenmoor::tallow::config_menu_tests {
namespace {

namespace gw = glasswing;

using testing::make_test_driver;
using testing::scoped_driver;

// The rows of the menu.
enum row : int {
  configure_input_row,
  driver_row,
  full_screen_row,
  show_fps_row,
  dyslexic_row,
  brightness_row,
  effects_row,
  music_row,
  haptic_row,
  achievements_row
};

// ---- Scripted player -----------------------------------------------------------------------------

// The key the player holds during one tick of an open window (none: every key released). A key
// held on consecutive steps stays down; a new one is pressed after the old one is released.
struct step {
  SDL_Scancode hold = SDL_SCANCODE_UNKNOWN;
};

std::deque<step> script;
SDL_Scancode held_key = SDL_SCANCODE_UNKNOWN;
// Runs at the start of every scripted step, before its keys reach the input step.
std::function<void()> on_step;
int steps_taken = 0;

SDL_Window* display_window() { return gw::display_instance->driver()->window; }

void push_key(SDL_Scancode s, bool down) {
  SDL_Event e = input_sys::testing::key_event(s, down);
  e.key.windowID = SDL_GetWindowID(display_window());
  input_sys::testing::push(e);
}

void scripted_poll(interaction* target) {
  const auto* pulldown = dynamic_cast<const pulldown_interaction_impl*>(interaction_stack.top());
  if (!pulldown || pulldown->state == pulldown_interaction_impl::open) {
    // Never hang: cancel once the script runs out, and give up on a runaway loop.
    if (steps_taken > 2000) throw std::logic_error("the menus never closed");
    const step s = script.empty() ? step{SDL_SCANCODE_ESCAPE} : script.front();
    if (!script.empty()) script.pop_front();
    if (on_step) on_step();
    ++steps_taken;
    if (s.hold != held_key) {
      if (held_key != SDL_SCANCODE_UNKNOWN) push_key(held_key, false);
      if (s.hold != SDL_SCANCODE_UNKNOWN) push_key(s.hold, true);
      held_key = s.hold;
    }
  }
  // The step's key belongs to this tick, however late the loop runs on a loaded machine.
  input_sys::tick_lag_milliseconds = 0;
  input_sys::poll(target);
}

// Script building: the index of the step that comes next, so that tests can find what a step saw.
int add(int count, SDL_Scancode key) {
  for (int i = 0; i < count; ++i) script.push_back({key});
  return static_cast<int>(script.size());
}
// Taps a key once (pressed one tick, released the next).
int tap(SDL_Scancode key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    add(1, key);
    add(1, SDL_SCANCODE_UNKNOWN);
  }
  return static_cast<int>(script.size());
}
// From the row selected to another, with the arrow keys.
int move(int from, int to) { return from < to ? tap(SDL_SCANCODE_DOWN, to - from) : tap(SDL_SCANCODE_UP, from - to); }

// ---- Fixture -------------------------------------------------------------------------------------

class config_menu_test : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(gw::testing::use_video_driver("dummy")) << SDL_GetError();
    ASSERT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
    window_title = "Velloran Demo";
    display_config& c = display_config::instance();
    saved_instance_ = c;
    c = display_config{};
    c.full_screen = 0;
    c.window_res = {1280, 640};
    c.driver = "software";
    c.apply(false);
    ASSERT_TRUE(gw::display_instance);
    data_.emplace();
    // A settings store whose file the tests read back, holding the display settings in use.
    config::reset_for_testing();
    config::set_folder(fs::native_path(settings_.path()));
    display_config::save();
    previous_hooks_ = input_sys::settings_menu;
    display_snapshot().reset();
    loop_services().poll_input = &scripted_poll;
    script.clear();
    held_key = SDL_SCANCODE_UNKNOWN;
    on_step = nullptr;
    steps_taken = 0;
    saved_audio_ = {sound_effects_enabled, music_enabled, music_volume, sound_effect_volume};
    input_sys::haptics_enabled = true;
    achievements_show_flag() = true;
    input_sys::testing::drop_pending_events();
  }
  void TearDown() override {
    input_sys::testing::drop_pending_events();
    on_step = nullptr;
    script.clear();
    input_sys::settings_menu = previous_hooks_;
    display_snapshot().reset();
    display_confirmation_pending = false;
    std::tie(sound_effects_enabled, music_enabled, music_volume, sound_effect_volume) = saved_audio_;
    music_stream.reset();
    ambiance_stream.reset();
    music_level = 0;
    input_sys::haptics_enabled = true;
    achievements_show_flag() = true;
    fs::flush_all_archives();
    data_.reset();
    display_config::instance() = saved_instance_;
    scripted_loop::TearDown();
  }

  // The settings as written to the file.
  std::map<std::string, std::string> stored_file() {
    fs::flush_all_archives();
    std::map<std::string, std::string> out;
    std::ifstream in(settings_.path() / "config");
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }

  gw::testing::display_environment environment_;
  std::optional<testing::ui_data> data_;
  fs::testing::temp_folder settings_;
  scoped_driver test_driver_{&make_test_driver, "test"};
  input_sys::settings_menu_hooks previous_hooks_;
  display_config saved_instance_;
  std::tuple<bool, bool, int, int> saved_audio_;
};

// A playing stream as the menu sees it: only its volumes matter.
struct silent_stream : audio::stream {
  silent_stream() : audio::stream(audio::source_ptr()) {}
  void stop() override {}
  void lock() override {}
  void unlock() override {}
};

// What the volumes and the brightness were at the start of each step.
struct levels {
  std::string music, effects, effects_on;
  float brightness;
};

TEST_F(config_menu_test, SlidersMoveInWholeStepsAndYesRestoresTheirDefaults) {
  music_volume = 0;
  sound_effect_volume = 256;
  sound_effects_enabled = false;
  config::set_bool("audio.effects", false);
  // A song playing silently at its own level 200 of 255, and an ambiance.
  music_enabled = false;
  music_level = 200;
  music_stream = new silent_stream;
  music_stream->set_volume(0);
  ambiance_stream = new silent_stream;
  std::vector<levels> seen;
  on_step = [&] {
    seen.push_back({config::get("audio.music_volume"), config::get("audio.sound_effect_volume"),
                    config::get("audio.effects"), display_config::instance().brightness});
  };
  int at = move(configure_input_row, music_row);
  const int music_start = at;
  at = add(128, SDL_SCANCODE_RIGHT);
  const int after_128 = at;
  at = add(2, SDL_SCANCODE_RIGHT);
  const int held_on = at;
  at = add(1, SDL_SCANCODE_LEFT);
  const int one_left = at;
  at = tap(SDL_SCANCODE_RETURN);
  const int music_yes = at;
  at = move(music_row, effects_row);
  at = add(1, SDL_SCANCODE_LEFT);
  const int effects_moved = at;
  at = tap(SDL_SCANCODE_RETURN);
  const int effects_yes = at;
  at = move(effects_row, brightness_row);
  at = add(3, SDL_SCANCODE_RIGHT);
  const int brighter = at;
  at = tap(SDL_SCANCODE_RETURN);
  const int brightness_yes = at;
  add(1, SDL_SCANCODE_UNKNOWN);
  config_menu();

  ASSERT_GT(seen.size(), static_cast<std::size_t>(brightness_yes));
  EXPECT_EQ(seen[static_cast<std::size_t>(music_start + 1)].music, "2") << "+0.01 keeps 2/256";
  EXPECT_EQ(seen[static_cast<std::size_t>(music_start + 2)].music, "4");
  EXPECT_EQ(seen[static_cast<std::size_t>(after_128)].music, "256");
  EXPECT_EQ(seen[static_cast<std::size_t>(after_128 - 1)].music, "254");
  EXPECT_EQ(seen[static_cast<std::size_t>(held_on)].music, "256") << "stops at 1";
  EXPECT_EQ(seen[static_cast<std::size_t>(one_left)].music, "253") << "-0.01 takes 3/256";
  EXPECT_EQ(seen[static_cast<std::size_t>(music_yes)].music, "128");
  EXPECT_EQ(music_volume, 128);
  // The first move made the music audible; the stream follows the volume times the song's level.
  EXPECT_TRUE(music_enabled);
  EXPECT_EQ(stored_file().at("audio.music"), "true");
  EXPECT_EQ(music_stream->left_volume, 128 * 200 / 255);
  EXPECT_EQ(music_stream->right_volume, 128 * 200 / 255);
  EXPECT_EQ(ambiance_stream->left_volume, 256);

  // Moving the effects slider while effects are off switches them on.
  EXPECT_EQ(seen[static_cast<std::size_t>(effects_moved - 1)].effects_on, "false");
  EXPECT_EQ(seen[static_cast<std::size_t>(effects_moved)].effects_on, "true");
  EXPECT_EQ(seen[static_cast<std::size_t>(effects_moved)].effects, "253");
  EXPECT_EQ(seen[static_cast<std::size_t>(effects_yes)].effects, "256");
  EXPECT_TRUE(sound_effects_enabled);

  // Brightness keeps the float: three steps of 0.01, stored times 4, then 'yes' gives 1.
  EXPECT_FLOAT_EQ(seen[static_cast<std::size_t>(brighter)].brightness, (0.25f + 0.01f + 0.01f + 0.01f) * 4);
  EXPECT_FLOAT_EQ(seen[static_cast<std::size_t>(brightness_yes)].brightness, 1.0f);
  EXPECT_EQ(stored_file().at("display.brightness"), "256");
  EXPECT_EQ(stored_file().at("audio.music_volume"), "128");
  EXPECT_TRUE(interaction_stack.empty());
}

TEST_F(config_menu_test, EveryToggleIsInTheSettingsFileAtOnce) {
  config::set_bool("haptic", true);
  // Stored as full screen while the window is not: the toggle starts from what is stored, and
  // the window can always be left (the dummy video driver has no full-screen modes).
  config::set_bool("display.full_screen", true);
  struct toggle {
    row item;
    const char* key;
    const char* after;
  };
  const std::vector<toggle> toggles = {
      {show_fps_row, "display.show_fps", "true"},
      {dyslexic_row, "dyslexic-font", "true"},
      {haptic_row, "haptic", "false"},
      {achievements_row, "achievements.show", "false"},
      {full_screen_row, "display.full_screen", "false"},
  };
  std::vector<std::map<std::string, std::string>> files;
  on_step = [&] { files.push_back(stored_file()); };
  std::vector<int> after;
  int selected = configure_input_row;
  for (const toggle& t : toggles) {
    move(selected, t.item);
    selected = t.item;
    after.push_back(tap(SDL_SCANCODE_RETURN) - 1);  // the step after the press
  }
  add(1, SDL_SCANCODE_UNKNOWN);
  config_menu();

  for (std::size_t i = 0; i < toggles.size(); ++i) {
    SCOPED_TRACE(toggles[i].key);
    const auto& file = files.at(static_cast<std::size_t>(after[i]));
    ASSERT_TRUE(file.count(toggles[i].key));
    EXPECT_EQ(file.at(toggles[i].key), toggles[i].after);
  }
  EXPECT_FALSE(input_sys::haptics_enabled) << "the force-feedback switch follows";
  EXPECT_FALSE(achievements_show_flag());
  // The full-screen change was applied and is the accepted setting now.
  EXPECT_EQ(display_config::instance().full_screen, 0);
  ASSERT_TRUE(display_snapshot());
  EXPECT_EQ(display_snapshot()->full_screen, 0);
  EXPECT_EQ(remembered_display_settings().full_screen, 0);
}

TEST_F(config_menu_test, FullScreenWithoutADisplayModeTakesTheDesktopMode) {
  // The dummy video driver has no display modes: the window goes full screen at the desktop's.
  move(configure_input_row, full_screen_row);
  tap(SDL_SCANCODE_RETURN);
  add(1, SDL_SCANCODE_UNKNOWN);
  config_menu();
  EXPECT_EQ(display_config::instance().full_screen, 1);
  ASSERT_TRUE(gw::display_instance && gw::display_instance->driver());
  EXPECT_EQ(gw::display_instance->driver()->settings.full_screen, 1);
  EXPECT_TRUE(SDL_GetWindowFlags(gw::display_instance->driver()->window) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(stored_file().at("display.full_screen"), "true");
  EXPECT_TRUE(interaction_stack.empty());
}

TEST_F(config_menu_test, ConfigureInputOpensAndClosesTheInputSetup) {
  std::vector<bool> setup_open;
  on_step = [&] {
    const auto* pulldown = dynamic_cast<const pulldown_interaction_impl*>(interaction_stack.top());
    setup_open.push_back(pulldown && dynamic_cast<input_sys::input_setup_interaction*>(pulldown->content));
  };
  const int opened = tap(SDL_SCANCODE_RETURN);
  const int closed = tap(SDL_SCANCODE_ESCAPE);
  add(1, SDL_SCANCODE_UNKNOWN);
  config_menu();
  ASSERT_GT(setup_open.size(), static_cast<std::size_t>(closed));
  EXPECT_FALSE(setup_open[0]);
  EXPECT_TRUE(setup_open[static_cast<std::size_t>(opened)]);
  EXPECT_FALSE(setup_open[static_cast<std::size_t>(closed)]) << "back in the settings menu";
  EXPECT_TRUE(interaction_stack.empty());
}

TEST_F(config_menu_test, TheDriverItemChangesTheDriverWithConfirmation) {
  // The registry reads "test", "software", "opengl3": from "software" the driver above is "test".
  move(configure_input_row, driver_row);
  tap(SDL_SCANCODE_RETURN);  // the choice opens
  tap(SDL_SCANCODE_UP);
  tap(SDL_SCANCODE_RETURN);  // the question opens over the new display
  tap(SDL_SCANCODE_RETURN);  // "Yes"
  add(1, SDL_SCANCODE_UNKNOWN);
  config_menu();
  EXPECT_EQ(display_config::instance().driver, "test");
  EXPECT_EQ(gw::display_instance->driver()->settings.driver, "test");
  EXPECT_EQ(stored_file().at("display.driver"), "test");
  EXPECT_EQ(remembered_display_settings().driver, "test");
}

// ---- Picture -------------------------------------------------------------------------------------

gw::bitmap menu_shot;
int shot_at_step = 0;
void keep_menu_frame(const gw::bitmap& frame) {
  if (menu_shot.empty() && steps_taken >= shot_at_step) menu_shot = frame;
}

TEST_F(config_menu_test, MenuPictureShowsAChangedValueInOrange) {
  loop_services().render_frame = [] {
    render_frame();
    testing::world().now += 16;  // the fake clock moves only with frames
  };
  music_volume = 160;
  menu_shot.reset();
  const auto previous_sink = video_frame_sink;
  video_frame_sink = &keep_menu_frame;
  game::recording_video = true;
  // The settings in effect use another driver than the current settings name.
  on_step = [] { remembered_display_settings().driver = "opengl3"; };
  shot_at_step = move(configure_input_row, music_row) + 1;
  add(4, SDL_SCANCODE_UNKNOWN);
  config_menu();
  game::recording_video = false;
  video_frame_sink = previous_sink;

  ASSERT_FALSE(menu_shot.empty());
  menu_shot.data()->allocate_pixels();
  int orange = 0;
  for (int y = 0; y < menu_shot.height(); ++y)
    for (int x = 0; x < menu_shot.width(); ++x) {
      const std::uint32_t p = menu_shot.data()->pixels(x, y);
      const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      orange += r >= 0xE0 && g >= 0x60 && g <= 0xA0 && b < 0x30;
    }
  EXPECT_GT(orange, 20) << "the driver differs from the settings in effect";
  EXPECT_TRUE(gw::testing::write_png(menu_shot, "config_menu.png"));
  menu_shot.reset();
}

// Value and reference are compared as the player reads them, in the current language: two words
// the language says alike are the same value; one word, translated and left as it is, is not.
TEST_F(config_menu_test, ValueAndReferenceCompareInTheCurrentLanguage) {
  fs::testing::temp_folder project;
  project.put("strings/xx.mo", fenmoor::testing::make_mo("msgid \"on\"\nmsgstr \"an\"\n\n"
                                                         "msgid \"off\"\nmsgstr \"an\"\n\n"
                                                         "msgid \"show\"\nmsgstr \"zeigen\"\n"));
  fs::set_project_path(fs::native_path(project.path()));
  reset_string_table_for_testing();
  config::set("language", "xx");
  istring show_as_is("show");
  show_as_is.set_translate_flag(false);
  struct row {
    istring value, reference;
    bool differs;
    const char* what;
  };
  const std::vector<row> rows{{istring("on"), istring("off"), false, "\"on\" and \"off\" both read \"an\""},
                              {istring("show"), show_as_is, true, "\"zeigen\" against \"show\""},
                              {istring("on"), istring("show"), true, "\"an\" against \"zeigen\""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    config_menu_item item(
        istring("Full screen:"), [&] { return r.value; }, [&] { return r.reference; }, nullptr, [] { return true; });
    gw::bitmap canvas(item.width(), item.height());
    gw::push_draw_context(gw::draw_context(canvas));
    item.draw(0, 0, 1);
    gw::pop_draw_context();
    canvas.data()->allocate_pixels();
    int orange = 0, yellow = 0;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        const std::uint32_t p = canvas.data()->pixels(x, y);
        const std::uint32_t red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
        if (red < 0xE0 || blue >= 0x30) continue;
        orange += green >= 0x60 && green <= 0xA0;
        yellow += green >= 0xB0 && green <= 0xD0;
      }
    EXPECT_GT(r.differs ? orange : yellow, 20);
    EXPECT_EQ(r.differs ? yellow : orange, 0);
  }
  config::set("language", "");
  reset_string_table_for_testing();
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
}

// The loop lets a window rest only while the display sees the same picture presented again: rows
// that stand still must present the very same picture (they drew a new text picture every frame),
// and a changed value, colour or font must still show on the next frame.
TEST_F(config_menu_test, RowsThatStandStillPresentTheSamePictureAgain) {
  bool on = false;
  int distance = 1;
  config_menu_item item(
      istring("Show fps:"), [&] { return istring(on ? "on" : "off"); }, [&] { return istring(on ? "on" : "off"); },
      nullptr, [] { return true; });
  config_menu_slider slider(
      istring("Music:"), [] { return 0.5f; }, [](float) {}, [] { return true; }, 0.5f);
  gw::display& d = *gw::display_instance;
  const auto frame_repeated = [&] {
    gw::push_draw_context(gw::draw_context(d));
    item.draw(0, 0, distance);
    slider.draw(0, 24, distance);
    gw::pop_draw_context();
    d.present();
    return d.last_frame_repeated();
  };
  frame_repeated();
  EXPECT_TRUE(frame_repeated());
  EXPECT_TRUE(frame_repeated());
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"a new value", [&] { on = true; }},
      {"selected (another colour)", [&] { distance = 0; }},
      {"the dyslexic-friendly font", [] { config::set_bool("dyslexic-font", true); }}};
  for (const auto& [what, change] : changes) {
    change();
    EXPECT_FALSE(frame_repeated()) << what;
    EXPECT_TRUE(frame_repeated()) << "after " << what;
  }
  config::set_bool("dyslexic-font", false);
}

// ---- Slider pointer ------------------------------------------------------------------------------

std::uint32_t held_buttons = 0;
std::uint32_t scripted_held_buttons() { return held_buttons; }

TEST(config_menu_slider_pointer, PressesAndDragsSetTheValueFromX) {
  ASSERT_TRUE(gw::testing::use_video_driver("dummy")) << SDL_GetError();
  const testing::ui_data data;
  const held_buttons_function previous = menu_held_buttons;
  menu_held_buttons = &scripted_held_buttons;
  float value = 0.5f;
  menu m;
  m.add_item(std::make_shared<config_menu_slider>(
      istring("Music:"), [&value] { return value; }, [&value](float v) { value = v; }, [] { return true; }, 0.5f));
  // Items start 16 units right of the menu's left edge.
  const auto press = [&](int item_x, bool down, std::uint32_t held) {
    input_sys::mouse_position = {16 + item_x, 10};
    input_sys::mouse_buttons_pressed = down ? 1 : 0;
    held_buttons = held;
    EXPECT_EQ(m.update({0, 0}), 0) << "a slider never closes the menu";
  };
  press(100, true, 1);
  EXPECT_EQ(value, 0.0f);
  press(100, false, 0);
  press(224, true, 1);
  EXPECT_EQ(value, 0.0f);
  press(224, false, 0);
  // The furthest press the menu takes (its hover area ends at the item's width).
  press(495, true, 1);
  EXPECT_FLOAT_EQ(value, 271.0f / 280);
  press(495, false, 0);
  value = 0.5f;
  press(496, true, 1);
  EXPECT_EQ(value, 0.5f) << "outside the hover area";
  press(496, false, 0);
  // A press at 300, then a drag with the button held on past the rail's end.
  press(300, true, 1);
  EXPECT_FLOAT_EQ(value, 76.0f / 280);
  press(504, false, 1);
  EXPECT_EQ(value, 1.0f);
  press(600, false, 1);
  EXPECT_EQ(value, 1.0f);
  // Without the button the pointer's moves change nothing.
  press(300, false, 0);
  press(350, false, 0);
  EXPECT_EQ(value, 1.0f);
  menu_held_buttons = previous;
  input_sys::mouse_buttons_pressed = 0;
}

}  // namespace
}  // namespace fenmoor::tallow::config_menu_tests
