#include "tallow1/interaction/input_setup.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_channel.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "tallow1/interaction/window.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using testing::push;

SDL_Event mouse_button_event(int button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.button = static_cast<Uint8>(button);
  e.button.down = down;
  return e;
}

SDL_Event window_event() {
  SDL_Event e{};
  e.type = SDL_EVENT_WINDOW_EXPOSED;
  return e;
}

// One tick of input as update reads it, on the keyboard's state.
struct tick_input {
  int pressed = -1;  // action pressed (and held) this tick
  int held = -1;     // action held since earlier ticks
  int hold_ticks = 1;
  vector<int, 2> mouse{-1000, -1000};
  vector<int, 2> motion{0, 0};
  std::uint8_t buttons = 0;
};

void apply(const tick_input& t) {
  device_state& s = device_states[-1];
  s = device_state{};
  if (t.pressed >= 0) {
    s.pressed[static_cast<std::size_t>(t.pressed)] = true;
    s.level[static_cast<std::size_t>(t.pressed)] = 3;
  }
  if (t.held >= 0) {
    s.level[static_cast<std::size_t>(t.held)] = 3;
    s.hold[static_cast<std::size_t>(t.held)] = t.hold_ticks;
  }
  mouse_position = t.mouse;
  mouse_motion = t.motion;
  mouse_buttons_pressed = t.buttons;
}

// A content that records the rows chosen instead of carrying them out.
struct recording_setup : input_setup_interaction {
  void begin_rebinding(int row) override { chosen.push_back(row); }
  std::vector<int> chosen;
};

class input_setup_test : public tallow::testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    testing::drop_pending_events();
    // A settings store whose file the tests can read back.
    config::reset_for_testing();
    config::set_folder(fs::native_path(folder_.path()));
    config::get("dyslexic-font");
    configured_bindings.clear();
    load_bindings(qstring("keyboard"));
    apply({});
  }
  void TearDown() override {
    testing::drop_pending_events();
    apply({});
    cancel_action = defend;
    tap_walk = false;
    configured_bindings.clear();
    fs::flush_all_archives();
    scripted_loop::TearDown();
  }

  // The settings as written to the file.
  std::map<std::string, std::string> stored() {
    fs::flush_all_archives();
    std::map<std::string, std::string> out;
    std::ifstream in(folder_.path() / "config");
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  // The stored "input." keys with a value (reading a key stores it empty).
  std::map<std::string, std::string> stored_bindings() {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : stored())
      if (k.rfind("input.", 0) == 0 && !v.empty()) out[k] = v;
    return out;
  }

  // Runs a capture for the row; each frame it draws pushes the next batch of events. A capture
  // that wants more frames than scripted is stopped by an exception (it would wait for ever).
  void capture(input_setup_interaction& content, int row, std::vector<std::vector<SDL_Event>> batches) {
    // Starts from an empty queue: SDL's poll marker left by an earlier capture would cost a frame.
    testing::drop_pending_events();
    std::size_t next = 0;
    tallow::testing::world().on_frame = [&] {
      EXPECT_TRUE(content.capturing);
      if (next >= batches.size()) throw std::runtime_error("the capture wants more frames than scripted");
      for (const SDL_Event& e : batches[next]) push(e);
      ++next;
    };
    content.selected = row;
    EXPECT_NO_THROW(content.begin_rebinding(row));
    tallow::testing::world().on_frame = nullptr;
    EXPECT_FALSE(content.capturing);
    EXPECT_EQ(next, batches.size()) << "frames drawn";
  }

  static raw_input_channel key(SDL_Scancode s) { return {raw_key, 0, s, 0}; }
  static const raw_input_channel& keyboard_channel(int a) {
    return configured_bindings[qstring("keyboard")][static_cast<std::size_t>(a)];
  }

  tallow::testing::ui_data data_;
  fs::testing::temp_folder folder_;
};

TEST_F(input_setup_test, KeyCaptureBindsTheScancodeAndTradesWithTheActionThatHadIt) {
  input_setup_interaction content;
  device_states[-1].pressed[yes] = true;  // the press that opened the capture
  device_states[-1].level[inventory] = 3;
  // A release, a window event and a frame with nothing come before the key.
  capture(content, jump,
          {{testing::key_event(SDL_SCANCODE_RETURN, false), window_event()},
           {},
           {testing::key_event(SDL_SCANCODE_X, true), testing::key_event(SDL_SCANCODE_C, true)}});
  EXPECT_FALSE(device_states[-1].pressed[yes]) << "the opening press is forgotten";
  EXPECT_EQ(device_states[-1].level[inventory], 0);
  EXPECT_EQ(player_devices[0], -1) << "the keyboard is the player's device now";

  // X was defend's: defend takes jump's former Z; C stays pending, not bound.
  EXPECT_EQ(keyboard_channel(jump), key(SDL_SCANCODE_X));
  EXPECT_EQ(keyboard_channel(defend), key(SDL_SCANCODE_Z));
  EXPECT_EQ(keyboard_channel(attack).kind, no_channel);
  EXPECT_EQ(stored_bindings(), (std::map<std::string, std::string>{{"input.keyboard.jump", "raw_key.X"},
                                                                   {"input.keyboard.defend", "raw_key.Z"}}));
  EXPECT_EQ(input_setup_value_text(jump), input_label(key(SDL_SCANCODE_X)).text);
  EXPECT_EQ(input_setup_value_text(attack), "(" + input_label(key(SDL_SCANCODE_C)).text + ")");

  // The same key again changes nothing and writes nothing.
  config::set("input.keyboard.jump", "raw_key.Q");
  testing::drop_pending_events();
  capture(content, jump, {{testing::key_event(SDL_SCANCODE_X, true)}});
  EXPECT_EQ(keyboard_channel(jump), key(SDL_SCANCODE_X));
  EXPECT_EQ(stored()["input.keyboard.jump"], "raw_key.Q");
}

TEST_F(input_setup_test, EscapeBindsLikeAnyKeyAndOnlyAMouseButtonLeavesRestoringTheDefault) {
  input_setup_interaction content;
  capture(content, help, {{testing::key_event(SDL_SCANCODE_ESCAPE, true)}});
  EXPECT_EQ(keyboard_channel(help), key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(keyboard_channel(menu), key(SDL_SCANCODE_F1)) << "menu had Escape: it takes F1";
  EXPECT_EQ(stored_bindings().at("input.keyboard.help"), "raw_key.ESCAPE");

  // A right click: help goes back to its default, menu keeps what it was given.
  capture(content, help, {{mouse_button_event(3, false)}, {mouse_button_event(3, true)}});
  EXPECT_EQ(keyboard_channel(help).kind, no_channel);
  EXPECT_EQ(stored_bindings(), (std::map<std::string, std::string>{{"input.keyboard.menu", "raw_key.F1"}}));
  EXPECT_EQ(mouse_buttons_pressed, 0) << "the click went to the capture alone";
  EXPECT_EQ(input_setup_value_text(help), "(" + input_label(key(SDL_SCANCODE_F1)).text + ")");

  // With no player device a click ends the capture without touching anything.
  player_devices[0] = -2;
  capture(content, menu, {{mouse_button_event(1, true)}});
  EXPECT_EQ(keyboard_channel(menu), key(SDL_SCANCODE_F1));
  EXPECT_EQ(input_setup_value_text(menu), "(" + input_label(mapped_channel(menu)).text + ")");
}

TEST_F(input_setup_test, PadControlsAreStoredInJoystickFormUnderThePadsName) {
  testing::add_test_pad();  // id 3, name "pad"
  player_devices[0] = -1;
  const std::string shown_before = input_setup_value_text(jump);
  struct row {
    SDL_Event event;
    int action;
    raw_input_channel bound;
    std::string text;
  };
  const std::vector<row> rows{
      {testing::button_event(3, 2, true), jump, {joy_button, 0, 2, 0}, "joy0.b2"},
      {testing::hat_event(3, 0, SDL_HAT_DOWN), down, {joy_hat, 0, 0, 4}, "joy0.h0.4"},
      {testing::axis_event(3, 2, 32767), attack, {joy_axis_step, 0, 2, 1}, "joy0.a2+s"},
  };
  input_setup_interaction content;
  for (const row& r : rows) {
    capture(content, r.action, {{r.event}});
    EXPECT_EQ(configured_bindings[qstring("pad")][static_cast<std::size_t>(r.action)], r.bound) << r.text;
    EXPECT_EQ(stored()["input.pad." + std::string(action_names[r.action])], r.text);
    EXPECT_EQ(parse_raw_input_channel(r.text), r.bound);
  }
  // The window keeps showing the keyboard, the first player's device.
  EXPECT_EQ(player_devices[0], -1);
  EXPECT_EQ(input_setup_value_text(jump), shown_before);
  EXPECT_EQ(keyboard_channel(jump).kind, no_channel);

  // A button of a joystick that has gone ends the capture with no change.
  const auto before = stored_bindings();
  capture(content, help, {{testing::button_event(9, 0, true)}});
  EXPECT_EQ(stored_bindings(), before);
  EXPECT_EQ(configured_bindings[qstring("pad")][help].kind, no_channel);
}

TEST_F(input_setup_test, SwitchesAndResetAreStoredAtOnce) {
  input_setup_interaction content;
  // Another configured action: the first toggle gives defend, then jump and back.
  cancel_action = menu;
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    content.begin_rebinding(cancel_row);
    seen.push_back(stored().at("input.cancel"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"defend", "jump", "defend"}));
  EXPECT_EQ(cancel_action, defend);

  content.begin_rebinding(tap_walk_row);
  EXPECT_TRUE(tap_walk);
  EXPECT_EQ(stored().at("input.tap_walk"), "true");
  content.begin_rebinding(tap_walk_row);
  EXPECT_EQ(stored().at("input.tap_walk"), "false");
  content.begin_rebinding(tap_walk_row);
  content.begin_rebinding(cancel_row);

  testing::add_test_pad();
  capture(content, left, {{testing::key_event(SDL_SCANCODE_A, true)}});
  capture(content, jump, {{testing::button_event(3, 1, true)}});
  ASSERT_EQ(stored_bindings().size(), 4u);

  content.begin_rebinding(reset_row);
  EXPECT_EQ(cancel_action, defend);
  EXPECT_FALSE(tap_walk);
  for (const auto& [k, v] : stored()) EXPECT_NE(k.rfind("input.", 0), 0u) << k << "=" << v;
  for (const auto& [name, channels] : configured_bindings)
    for (const raw_input_channel& c : channels) EXPECT_EQ(c.kind, no_channel) << name.text();
  for (int a = 0; a < bindable_action_count; ++a) {
    const std::string v = input_setup_value_text(a);
    EXPECT_TRUE(v.size() >= 2 && v.front() == '(' && v.back() == ')') << v;
  }
}

TEST_F(input_setup_test, UpdateMovesWrapsClosesAndChoosesRows) {
  const vector<int, 2> corner{100, 50};
  recording_setup content;

  apply({.pressed = up});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.selected, 12) << "up from the first row";
  apply({.pressed = down});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.selected, 0) << "down from the last row";
  // Held: moves again on every 16th tick only.
  apply({.held = down, .hold_ticks = 5});
  content.update(corner);
  EXPECT_EQ(content.selected, 0);
  apply({.held = down, .hold_ticks = 16});
  content.update(corner);
  EXPECT_EQ(content.selected, 1);

  apply({.pressed = yes});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.chosen, std::vector<int>{1});

  // The pointer moving over row 4 selects it; a right click over row 7 only selects.
  apply({.mouse = corner + vector<int, 2>{300, 4 * 18 + 3}, .motion = {1, 0}});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.selected, 4);
  apply({.mouse = corner + vector<int, 2>{300, 7 * 18}, .buttons = 4});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.selected, 7);
  EXPECT_EQ(content.chosen.size(), 1u);
  // Standing still over another row changes nothing.
  apply({.mouse = corner + vector<int, 2>{300, 2 * 18}});
  content.update(corner);
  EXPECT_EQ(content.selected, 7);
  // A left click chooses the row under it.
  apply({.mouse = corner + vector<int, 2>{511, 233}, .buttons = 1});
  EXPECT_EQ(content.update(corner), 0);
  EXPECT_EQ(content.selected, 12);
  EXPECT_EQ(content.chosen, (std::vector<int>{1, 12}));

  // Outside: a left click closes, anything else does not.
  apply({.mouse = corner + vector<int, 2>{512, 10}, .buttons = 4});
  EXPECT_EQ(content.update(corner), 0);
  apply({.mouse = corner + vector<int, 2>{10, 234}, .buttons = 1});
  EXPECT_EQ(content.update(corner), -1);
  apply({.pressed = no});
  EXPECT_EQ(content.update(corner), -1);
  EXPECT_EQ(content.chosen.size(), 2u);
}

// The whole window over the loop with the real input step: Return opens a capture on the first
// row, A binds it, Escape closes the window.
TEST_F(input_setup_test, ShownThroughTheLoopWithSdlEvents) {
  loop_services().poll_input = &poll;
  int frames = 0;
  int capture_frames = 0;
  tallow::testing::world().on_frame = [&] {
    ++frames;
    auto* window = dynamic_cast<window_interaction_impl*>(interaction_stack.top());
    ASSERT_NE(window, nullptr);
    auto* content = dynamic_cast<input_setup_interaction*>(window->content);
    ASSERT_NE(content, nullptr);
    if (content->capturing) {
      ++capture_frames;
      push(testing::key_event(SDL_SCANCODE_RETURN, false));
      push(testing::key_event(SDL_SCANCODE_A, true));
    } else if (frames == 50) {
      push(testing::key_event(SDL_SCANCODE_RETURN, true));
    } else if (frames == 55) {
      push(testing::key_event(SDL_SCANCODE_A, false));
      push(testing::key_event(SDL_SCANCODE_ESCAPE, true));
    }
  };
  EXPECT_EQ(show_input_setup(), -1);
  EXPECT_EQ(capture_frames, 1);
  EXPECT_EQ(keyboard_channel(left), key(SDL_SCANCODE_A));
  EXPECT_EQ(stored_bindings(), (std::map<std::string, std::string>{{"input.keyboard.left", "raw_key.A"}}));
  EXPECT_TRUE(interaction_stack.empty());
}

// Stand-in sprites: the selection sprite as a diamond, border pieces as 8 x 8 tiles.
void stand_in_sprite(const qstring& sprite, const qstring& animation, int, vector<int, 2> p, std::uint64_t) {
  if (sprite.text() == "flying_skull") {
    for (int dy = -5; dy <= 5; ++dy) {
      const int w = 5 - (dy < 0 ? -dy : dy);
      glasswing::fill_box({{p.x - w, p.y + dy}, {p.x + w + 1, p.y + dy + 1}}, 0xE0E0C0);
    }
    return;
  }
  const std::uint32_t colour = animation.text() == "corner" ? 0x9AB4D8 : 0x4A6488;
  glasswing::fill_box({{p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}}, colour);
}

TEST_F(input_setup_test, DrawnWhileCapturing) {
  const ui_sprite_draw_function previous = ui_sprite_drawer;
  ui_sprite_drawer = &stand_in_sprite;
  player_devices[0] = -1;
  configured_bindings[qstring("keyboard")][attack] = key(SDL_SCANCODE_A);
  input_setup_interaction content;
  content.selected = 4;
  content.capturing = true;
  glasswing::bitmap canvas = tallow::testing::blank_canvas(560, 320);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  glasswing::fill_box({{0, 0}, {560, 320}}, 0x101820);
  content.draw(24, 8);
  glasswing::pop_draw_context();
  ui_sprite_drawer = previous;
  EXPECT_TRUE(tallow::testing::write_png(canvas, "input_setup.png"));
  std::cout << "picture: " << (std::filesystem::current_path() / "input_setup.png").string() << "\n";

  // Count the colours per row band: labels orange, the selected one cyan while capturing, values
  // grey (white on the selected row), the prompt cyan below the window.
  const glasswing::pixel_array& p = canvas.data()->pixels;
  const auto count = [&](int top, int bottom, int left, int right, std::uint32_t rgb) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += (p(x, y) & 0xFFFFFFu) == rgb;
    return n;
  };
  const int row3 = 8 + 3 * 18, row4 = 8 + 4 * 18;
  EXPECT_GT(count(row3, row3 + 18, 40, 300, 0xFFC000), 0);
  EXPECT_EQ(count(row3, row3 + 18, 40, 300, 0x00FFFF), 0);
  EXPECT_GT(count(row4, row4 + 18, 40, 300, 0x00FFFF), 0);
  EXPECT_GT(count(row3, row3 + 18, 300, 536, 0xBFBFBF), 0) << "a value on the right";
  EXPECT_EQ(count(row3, row3 + 18, 536, 560, 0xBFBFBF), 0) << "nothing past the right edge";
  EXPECT_GT(count(row4, row4 + 18, 300, 536, 0xFFFFFF), 0);
  EXPECT_GT(count(8 + 266, 320, 0, 560, 0x00FFFF), 0) << "the prompt";
  EXPECT_GT(count(row4, row4 + 18, 24, 40, 0xE0E0C0), 0) << "the cursor beside the selected row";
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
