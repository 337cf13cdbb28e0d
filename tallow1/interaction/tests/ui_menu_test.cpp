#include "tallow1/interaction/menu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "tallow1/interaction/window.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

// Its own namespace: the scripted player of these tests differs from that of the other menu tests.
namespace fenmoor::tallow::menu_tests {
namespace {

// ---- Scripted input ------------------------------------------------------------------------------

// One tick of input as the menu reads it.
struct input_step {
  int pressed = -1;  // action pressed this tick (-1 none)
  int held = -1;     // direction held, with its hold count
  int hold_ticks = 0;
  vector<int, 2> mouse{-1000, -1000};
  std::uint8_t buttons_pressed = 0;
  std::uint32_t buttons_held = 0;
};

std::uint32_t held_now = 0;
std::uint32_t scripted_held_buttons() { return held_now; }

void apply(const input_step& s) {
  input_sys::device_state& state = input_sys::device_states[-1];
  state.pressed.fill(false);
  state.level.fill(0);
  state.hold.fill(0);
  if (s.pressed >= 0) {
    state.pressed[static_cast<std::size_t>(s.pressed)] = true;
    state.level[static_cast<std::size_t>(s.pressed)] = 1;
  }
  if (s.held >= 0) {
    state.level[static_cast<std::size_t>(s.held)] = 3;
    state.hold[static_cast<std::size_t>(s.held)] = s.hold_ticks;
  }
  input_sys::mouse_position = s.mouse;
  input_sys::mouse_buttons_pressed = s.buttons_pressed;
  held_now = s.buttons_held;
}

class ui_menu : public ::testing::Test {
protected:
  void SetUp() override {
    previous_held_ = menu_held_buttons;
    menu_held_buttons = &scripted_held_buttons;
    apply({});
  }
  void TearDown() override { menu_held_buttons = previous_held_; }

  // A menu of plain items "zero", "one", ... at the default size 16 and width 512.
  static menu text_menu(int count) {
    menu m;
    static const char* const names[] = {"zero", "one", "two", "three"};
    for (int i = 0; i < count; ++i) m.add_text_item(std::string(names[i]));
    return m;
  }

  testing::ui_data data_;
  held_buttons_function previous_held_ = nullptr;
};

TEST_F(ui_menu, LayoutSumsRowsAndTheTallestDescription) {
  menu empty;
  empty.layout();
  EXPECT_EQ(empty.size, (vector<int, 2>{0, 2}));

  menu m = text_menu(3);
  int widest = 0;
  for (const auto& item : m.items) {
    EXPECT_EQ(item->height(), 24) << "labels at size 16 have rows of 24";
    EXPECT_FALSE(item->description);
    widest = std::max(widest, item->width());
  }
  EXPECT_EQ(m.size, (vector<int, 2>{widest + 16, 2 + 3 * 24}));

  m.add_text_item("Quit", "Leaves the game and returns to the desktop, losing unsaved progress.", false);
  const auto& described = m.items.back();
  ASSERT_TRUE(described->description);
  EXPECT_FALSE(described->enabled());
  EXPECT_EQ(m.size.y, 2 + 4 * 24 + described->description->size().y);
  EXPECT_EQ(m.size.x, std::max(widest + 16, described->description->size().x));

  // A label that wraps makes its row taller.
  menu narrow(16, 120);
  narrow.add_text_item(std::string("A label far too long to fit into one line of this narrow menu"));
  EXPECT_GT(narrow.items[0]->height(), 24);
  EXPECT_EQ(narrow.items[0]->height(), static_cast<plain_text_menu_item&>(*narrow.items[0]).label.size().y + 4);
}

TEST_F(ui_menu, KeysMoveTheSelectionAroundTheEnds) {
  struct row {
    int start, direction, hold, expected;
  };
  for (const row& r : {row{0, input_sys::up, 0, 2}, row{2, input_sys::down, 0, 0}, row{1, input_sys::down, 0, 2},
                       row{1, input_sys::down, 1, 1}, row{1, input_sys::down, 15, 1}, row{1, input_sys::down, 16, 2},
                       row{1, input_sys::up, 32, 0}}) {
    menu m = text_menu(3);
    m.selected = r.start;
    input_step s;
    s.held = r.direction;
    s.hold_ticks = r.hold;
    apply(s);
    EXPECT_EQ(m.update({0, 0}), 0);
    EXPECT_EQ(m.selected, r.expected) << "start " << r.start << " direction " << r.direction << " hold " << r.hold;
  }
}

// Keys that went down and up again between two polls, as a quick tap does, from real SDL events:
// each tap moves the selection once, and two taps in two ticks move it twice.
TEST_F(ui_menu, EachQuickTapMovesTheSelectionOnce) {
  struct row {
    std::vector<SDL_Scancode> taps;  // one per tick
    int expected;
  };
  const std::vector<row> rows = {
      {{SDL_SCANCODE_DOWN}, 2},
      {{SDL_SCANCODE_UP}, 0},
      {{SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN}, 3},
      {{SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN}, 2},
      {{SDL_SCANCODE_UP, SDL_SCANCODE_UP}, 3},  // wraps
      {{SDL_SCANCODE_S}, 2},                    // the other default keys too
  };
  for (const row& r : rows) {
    menu m = text_menu(4);
    m.selected = 1;
    for (const SDL_Scancode key : r.taps) {
      if (key != SDL_SCANCODE_UNKNOWN) {
        input_sys::testing::press(key);
        input_sys::testing::release(key);
      }
      input_sys::poll(nullptr);
      EXPECT_EQ(m.update({0, 0}), 0);
    }
    EXPECT_EQ(m.selected, r.expected) << SDL_GetScancodeName(r.taps.front()) << " x" << r.taps.size();
  }
}

TEST_F(ui_menu, YesChoosesOrRunsTheActionAndNoCancels) {
  menu m = text_menu(2);
  int runs = 0;
  m.add_action_item(istring(qstring("act")), [&runs] { ++runs; });
  m.add_text_item("off", "", false);

  apply({.pressed = input_sys::yes});
  EXPECT_EQ(m.update({0, 0}), 1);
  m.selected = 2;
  EXPECT_EQ(m.update({0, 0}), 0) << "an item with an action keeps the menu open";
  EXPECT_EQ(runs, 1);
  m.selected = 3;
  EXPECT_EQ(m.update({0, 0}), 0) << "a disabled item ignores yes";

  apply({.pressed = input_sys::no});
  EXPECT_EQ(m.update({0, 0}), -1);
  EXPECT_FALSE(input_sys::action_pressed(input_sys::no)) << "the cancel press is taken";
  EXPECT_EQ(runs, 1);
}

// Alt is a default attack key, which menus take for yes; Alt+Return switches between full screen and
// a window and must leave the menu where it was. Alt alone still chooses, as it comes up.
TEST_F(ui_menu, AltReturnSwitchesTheWindowAndChoosesNothing) {
  using input_sys::testing::press;
  using input_sys::testing::release;
  menu m = text_menu(3);
  m.selected = 1;
  const bool full_screen = config::get_bool("display.full_screen", true);
  const auto tick = [&m] {
    input_sys::poll(nullptr);
    return m.update({0, 0});
  };
  press(SDL_SCANCODE_LALT);
  EXPECT_EQ(tick(), 0);
  press(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  EXPECT_EQ(tick(), 0);
  release(SDL_SCANCODE_RETURN);
  release(SDL_SCANCODE_LALT);
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(m.selected, 1);
  EXPECT_NE(config::get_bool("display.full_screen", true), full_screen);

  press(SDL_SCANCODE_LALT);
  EXPECT_EQ(tick(), 0);
  release(SDL_SCANCODE_LALT);
  EXPECT_EQ(tick(), 1);
  EXPECT_EQ(m.selected, 1);
}

TEST_F(ui_menu, MouseHoversClicksAndCancelsOutside) {
  const vector<int, 2> origin{100, 50};
  menu m = text_menu(3);
  int runs = 0;
  m.add_action_item(istring(qstring("act")), [&runs] { ++runs; });
  const int row1 = 50 + 24 + 5;  // inside the second row
  const int label_width = m.items[1]->width();

  // Hovering selects without choosing (after a first update that finds the pointer away).
  EXPECT_EQ(m.update(origin), 0);
  apply({.mouse = {100 + 20, row1}});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 1);
  EXPECT_EQ(m.mouse_position, (vector<int, 2>{20, 29}));

  // The sprite column and the last 16 pixels of the width hit nothing.
  apply({.mouse = {100 + 10, row1 + 24}, .buttons_pressed = 1});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 1);
  apply({.mouse = {100 + label_width, row1}, .buttons_pressed = 1});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.captured_item, -1);

  // A click on an item without action chooses it, even released within the tick.
  apply({.mouse = {100 + 20, row1 + 24}, .buttons_pressed = 1});
  EXPECT_EQ(m.update(origin), 1);
  EXPECT_EQ(m.selected, 2);
  apply({.mouse = {100 + 20, row1 + 24}});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.captured_item, -1);

  // On an item with an action it runs the action and the menu stays open.
  apply({.mouse = {100 + 20, row1 + 48}, .buttons_pressed = 1, .buttons_held = 1});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(m.selected, 3);

  // While the button stays held the item keeps the mouse: no hover, no key movement.
  apply({.held = input_sys::up, .mouse = {100 + 20, row1}, .buttons_held = 1});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 3);
  EXPECT_EQ(m.captured_item, 3);
  apply({.mouse = {100 + 20, row1}});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.captured_item, -1) << "released";

  // A left click outside cancels; another button does not.
  apply({.mouse = {90, 40}, .buttons_pressed = 4});
  EXPECT_EQ(m.update(origin), 0);
  apply({.mouse = {90, 40}, .buttons_pressed = 1});
  EXPECT_EQ(m.update(origin), -1);
}

TEST_F(ui_menu, APointerRestingOnAnItemWhenTheMenuOpensSelectsNothingUntilItMoves) {
  const vector<int, 2> origin{100, 50};
  const vector<int, 2> on_two{100 + 20, 50 + 2 * 24 + 5};
  menu m = text_menu(3);
  apply({.mouse = on_two});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 0) << "the first reading is where the pointer rests";
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 0);
  apply({.pressed = input_sys::yes, .mouse = on_two});
  EXPECT_EQ(m.update(origin), 1);
  EXPECT_EQ(m.selected, 0) << "yes chooses the preselected item";

  apply({.mouse = {on_two.x + 1, on_two.y}});
  EXPECT_EQ(m.update(origin), 0);
  EXPECT_EQ(m.selected, 2) << "a move hovers";

  // A click on the first update is no resting pointer: it chooses what it hits.
  menu clicked = text_menu(3);
  apply({.mouse = on_two, .buttons_pressed = 1});
  EXPECT_EQ(clicked.update(origin), 1);
  EXPECT_EQ(clicked.selected, 2);
}

TEST_F(ui_menu, DisabledItemsIgnoreClicks) {
  menu m;
  m.add_text_item("off", "", false);
  apply({.mouse = {20, 5}, .buttons_pressed = 1});
  EXPECT_EQ(m.update({0, 0}), 0);
}

// ---- Drawing ----------------------------------------------------------------------------------------

struct sprite_call {
  std::string sprite, animation;
  int frame;
  vector<int, 2> position;
};
std::vector<sprite_call> sprite_calls;
void record_sprite(const qstring& s, const qstring& a, int frame, vector<int, 2> p, std::uint64_t) {
  sprite_calls.push_back({s.text(), a.text(), frame, p});
}

TEST_F(ui_menu, ItemColoursFollowStateAndSelection) {
  EXPECT_EQ(plain_text_menu_item::label_color(true, 1), 0xFFC000u);
  EXPECT_EQ(plain_text_menu_item::label_color(true, 0), 0xFFFFFFu);
  EXPECT_EQ(plain_text_menu_item::label_color(false, 2), 0x808080u);
  EXPECT_EQ(plain_text_menu_item::label_color(false, 0), 0xC0C0C0u);
}

TEST_F(ui_menu, DrawPutsTheSpriteBesideTheSelectionAndTheDescriptionBelow) {
  sprite_calls.clear();
  const ui_sprite_draw_function previous = ui_sprite_drawer;
  ui_sprite_drawer = &record_sprite;
  menu m;
  m.add_text_item(std::string("first"));
  m.add_text_item("second", "Described", true);
  m.selected = 1;
  glasswing::bitmap canvas = testing::blank_canvas(400, 200);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  m.draw(10, 20);
  glasswing::pop_draw_context();
  ui_sprite_drawer = previous;

  ASSERT_EQ(sprite_calls.size(), 1u);
  EXPECT_EQ(sprite_calls[0].sprite, "flying_skull");
  EXPECT_EQ(sprite_calls[0].animation, "rotate");
  EXPECT_EQ(sprite_calls[0].position, (vector<int, 2>{18, 20 + 1 + 24 + 8}));

  // Labels are tinted: the unselected one orange, the selected one white. The description sits
  // below the last row (y from 20 + 1 + 48 + 1).
  const glasswing::pixel_array& p = canvas.data()->pixels;
  bool orange = false, white_label = false, description = false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      const std::uint32_t w = p(x, y);
      if (w == 0xFFC000u && y < 45) orange = true;
      if (w == 0xFFFFFFu && y >= 45 && y < 69) white_label = true;
      if (w == 0xFFFFFFu && y >= 70) description = true;
    }
  EXPECT_TRUE(orange);
  EXPECT_TRUE(white_label);
  EXPECT_TRUE(description);
}

// ---- Menus as windows ---------------------------------------------------------------------------

std::deque<input_step> window_script;
int menu_ticks = 0;

// Feeds the next step while a window's menu is running (not while a pull-down slides).
void scripted_poll(interaction* target) {
  apply({});
  const auto* pulldown = dynamic_cast<const pulldown_interaction_impl*>(interaction_stack.top());
  if (pulldown && pulldown->state != pulldown_interaction_impl::open) return;
  ++menu_ticks;
  if (window_script.empty()) {
    apply({.pressed = input_sys::no});  // never hang: cancel once the script runs out
    return;
  }
  apply(window_script.front());
  window_script.pop_front();
}

class ui_menu_windows : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    loop_services().poll_input = &scripted_poll;
    previous_held_ = menu_held_buttons;
    menu_held_buttons = &scripted_held_buttons;
    window_script.clear();
    menu_ticks = 0;
  }
  void TearDown() override {
    menu_held_buttons = previous_held_;
    scripted_loop::TearDown();
  }

  testing::ui_data data_;
  held_buttons_function previous_held_ = nullptr;
};

TEST_F(ui_menu_windows, AskChoicePreselectsTheDefault) {
  window_script = {{.pressed = input_sys::yes}};
  EXPECT_EQ(ask_choice({"No", "Yes"}, 1), 1);
  window_script = {{.held = input_sys::up}, {.pressed = input_sys::yes}};
  EXPECT_EQ(ask_choice({"No", "Yes"}, 1), 0);
  window_script = {{.pressed = input_sys::no}};
  EXPECT_EQ(ask_choice({"No", "Yes"}, 0), -1);
  EXPECT_TRUE(interaction_stack.empty());

  EXPECT_THROW(ask_choice({}, 0), std::invalid_argument);
  EXPECT_THROW(ask_choice({"a", "b"}, 2), std::invalid_argument);
  EXPECT_THROW(ask_choice({"a"}, -1), std::invalid_argument);
}

TEST_F(ui_menu_windows, ConfirmingADisabledEntryKeepsTheMenuOpen) {
  menu m;
  m.add_text_item("locked", "", false);
  m.add_text_item(std::string("open"));
  window_script = {{.pressed = input_sys::yes}, {.held = input_sys::down}, {.pressed = input_sys::yes}};
  EXPECT_EQ(run_menu(m), 1);
  EXPECT_EQ(menu_ticks, 3);
}

TEST_F(ui_menu_windows, RunMenuWorksOnACopy) {
  menu m;
  for (const char* t : {"a", "b", "c"}) m.add_text_item(std::string(t));
  const vector<int, 2> size = m.size;
  window_script = {{.held = input_sys::down}, {.held = input_sys::down, .hold_ticks = 16}, {.pressed = input_sys::yes}};
  EXPECT_EQ(run_menu(m), 2);
  EXPECT_EQ(m.selected, 0);
  EXPECT_EQ(m.size, size);
  EXPECT_EQ(m.items.size(), 3u);
  EXPECT_EQ(m.items[0].use_count(), 1) << "the window's copy shares the items only while it runs";
}

TEST_F(ui_menu_windows, TitledMenuTakesTheTitlesWidthAndIsCentred) {
  menu m;
  m.add_text_item(std::string("ok"));
  const std::string title_text = "A title that is clearly much wider than the one short entry below";
  const text_block title(istring(qstring(title_text)), normal_text_format(false, 0xFFC000), false, {512, 0});
  ASSERT_GT(title.size().x, m.size.x);

  // Click the entry: its row starts below the title in the centred window.
  const vector<int, 2> window{title.size().x, title.size().y + m.size.y};
  const vector<int, 2> corner = centred_window_position(window);
  window_script = {{.mouse = {corner.x + 20, corner.y + title.size().y + 5}, .buttons_pressed = 1}};
  EXPECT_EQ(run_titled_menu(istring(qstring(title_text)), m), 0);
  EXPECT_EQ(menu_ticks, 1);

  // A click just above the menu, on the title, is outside the menu and cancels.
  window_script = {{.mouse = {corner.x + 20, corner.y + title.size().y - 2}, .buttons_pressed = 1}};
  EXPECT_EQ(run_titled_menu(istring(qstring(title_text)), m), -1);
}

}  // namespace
}  // namespace fenmoor::tallow::menu_tests
