// The game menu: its entries on the title screen and in a game, and its actions played through the
// real frame update and game loop with synthetic key presses.

#include "tallow1/game/driver/game_menu.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/tests/menu_script.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {
namespace {

std::vector<std::string> game_menu_labels(const menu& m) {
  std::vector<std::string> labels;
  for (const auto& item : m.items)
    labels.push_back(dynamic_cast<const plain_text_menu_item&>(*item).label.text(nullptr).text());
  return labels;
}

class game_menu_test : public demo_game_fixture {
protected:
  void update_frame() { update_drawing_into(canvas); }
  glasswing::bitmap canvas{640, 480};
};

TEST_F(game_menu_test, entries_follow_the_screen_and_the_achievements_setting) {
  struct row {
    bool in_game;
    bool achievements;
    std::vector<std::string> labels;
  };
  const row rows[] = {
      {false, true, {"Play Game", "Settings", "Achievements", "Buy the full game", "Help", "Import Saved Game", "Quit"}},
      {true, true, {"Return to Title", "Settings", "Achievements", "Buy the full game", "Help", "Quit"}},
      {false, false, {"Play Game", "Settings", "Buy the full game", "Help", "Import Saved Game", "Quit"}},
      {true, false, {"Return to Title", "Settings", "Buy the full game", "Help", "Quit"}},
  };
  for (const row& r : rows) {
    config::set_bool("achievements.show", r.achievements);
    game::in_game = r.in_game;
    EXPECT_EQ(game_menu_labels(game::build_game_menu()), r.labels) << r.in_game << r.achievements;
  }
  game::in_game = false;
}

TEST_F(game_menu_test, help_closes_the_menu_and_shows_the_help_text_over_the_game) {
  new_game_in(0);
  menu_script player;
  // Return to Title, Settings, Achievements, Buy the full game, Help.
  player.keys = {SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN,
                 SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
  player.press_now(SDL_SCANCODE_ESCAPE);
  input_sys::poll(nullptr);
  input_sys::clear_action_states();
  input_sys::collect_action_states();
  game_log log;
  update_frame();
  EXPECT_EQ(get_viewed_text().text_id, qstring("help"));
  EXPECT_TRUE(game::in_game);
  EXPECT_EQ(input_sys::haptics_pause_count(), 0);
  EXPECT_EQ(log.matching({"Autosave"}), std::vector<std::string>{"Autosave into slot 0 with a thumbnail"});
}

// Help picked in the title's menu: once its text is closed, the menu is back, as after Settings; in a
// game, closing it goes back to the game.
TEST_F(game_menu_test, closing_the_help_picked_on_the_title_opens_the_title_menu_again) {
  config::set_bool("achievements.show", false);
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "in a game" : "on the title");
    if (playing) new_game_in(0);
    else game::go_to_title();
    update_frame();
    menu_script player;
    // Play Game or Return to Title, Settings, Buy the full game, Help.
    player.keys = {SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN,
                   SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
    player.press_now(playing ? SDL_SCANCODE_ESCAPE : SDL_SCANCODE_Z);
    input_sys::poll(nullptr);
    input_sys::clear_action_states();
    input_sys::collect_action_states();
    update_frame();
    ASSERT_EQ(get_viewed_text().text_id, qstring("help"));
    const int steps = player.steps;
    player.press_now(SDL_SCANCODE_X);  // closes the text
    input_sys::poll(nullptr);
    input_sys::clear_action_states();
    input_sys::collect_action_states();
    update_frame();
    ASSERT_TRUE(get_viewed_text().text_id.empty());
    input_sys::poll(nullptr);
    input_sys::clear_action_states();
    input_sys::collect_action_states();
    update_frame();
    if (playing) EXPECT_EQ(player.steps, steps) << "a menu opened over the game";
    else EXPECT_GT(player.steps, steps) << "the title's menu stayed shut";
    EXPECT_EQ(input_sys::haptics_pause_count(), 0);
  }
}

TEST_F(game_menu_test, play_game_opens_the_load_window_and_starts_the_chosen_slot) {
  persistent_data::set(qstring("default_saved_game_slot"), quillon::value(3));
  game::go_to_title();
  update_frame();
  menu_script player;
  // "Play Game", then the preselected empty slot 3 with "yes".
  player.keys = {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
  player.press_now(SDL_SCANCODE_Z);  // any key on the title screen opens the menu
  input_sys::poll(nullptr);
  input_sys::clear_action_states();
  input_sys::collect_action_states();
  game_log log;
  update_frame();
  EXPECT_EQ(log.matching({"new game", "Entering level"}),
            (std::vector<std::string>{"Starting new game...", "Entering level: 'demo'"}));
  EXPECT_TRUE(game::in_game);
  EXPECT_EQ(game::current_slot.slot, 3);
  EXPECT_EQ(input_sys::haptics_pause_count(), 0);
}

TEST_F(game_menu_test, quit_in_a_game_saves_the_slot_and_leaves_no_force_feedback_pause) {
  new_game_in(0);
  std::filesystem::remove(slots.path() / "slot000.tallow_saved_game");
  menu_script player;
  // The game's tick opens the menu; then down to "Quit" (the sixth entry) and choose it.
  player.keys = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN};
  for (int i = 0; i < 5; ++i) {
    player.keys.push_back(SDL_SCANCODE_DOWN);
    player.keys.push_back(SDL_SCANCODE_UNKNOWN);
  }
  player.keys.push_back(SDL_SCANCODE_Z);
  game_log log;
  EXPECT_THROW(game::run(), quit_exception);
  fs::flush_all_archives();
  EXPECT_EQ(input_sys::haptics_pause_count(), 0);
  EXPECT_TRUE(std::filesystem::exists(slots.path() / "slot000.tallow_saved_game"));
  // Saved once, as the menu opened: the quit finds the same game and does not save it again.
  EXPECT_EQ(log.matching({"with a thumbnail"}), std::vector<std::string>{"Autosave into slot 0 with a thumbnail"});
}

// An overlay that takes the player's input and answers Escape (the "no" it makes) itself, as the
// phone's apps do; told so, the Escape closes it.
class escape_answering_overlay : public overlay {
public:
  void render() override { bitmap = glasswing::bitmap(1, 1); }
  bool takes_input() override { return true; }
  bool update() override {
    if (input_sys::no_pressed()) ++escapes;
    return closes_on_escape && escapes > 0;
  }
  int escapes = 0;
  bool closes_on_escape = false;
};

// One Escape over an overlay that takes the input (the phone's arcade game) is the overlay's: it
// does not open the game menu in the same tick as well, tapped (down and up within a tick) or held
// (with the keyboard's repeats), also when it closes the overlay. Without the overlay it does.
TEST_F(game_menu_test, escape_over_an_overlay_that_takes_the_input_reaches_the_overlay_alone) {
  new_game_in(0);
  struct row {
    const char* what;
    bool held;
    bool closes;
  };
  for (const row& r : {row{"tapped", false, false}, row{"held", true, false}, row{"tapped, closing it", false, true},
                       row{"held, closing it", true, true}}) {
    SCOPED_TRACE(r.what);
    menu_script player;  // were the menu to open, it would take steps (and close on the next Escape)
    const gc_ptr<escape_answering_overlay> o = gc_new<escape_answering_overlay>();
    o->closes_on_escape = r.closes;
    add_overlay(o);
    const auto game_tick = [this] {
      input_sys::poll(nullptr);
      input_sys::clear_action_states();
      input_sys::collect_action_states();
      update_frame();
    };
    input_sys::testing::press(SDL_SCANCODE_ESCAPE);
    if (!r.held) input_sys::testing::release(SDL_SCANCODE_ESCAPE);
    game_tick();
    for (int t = 0; r.held && t < 40; ++t) {
      input_sys::testing::push(input_sys::testing::key_event(SDL_SCANCODE_ESCAPE, true, SDL_KMOD_NONE, true));
      game_tick();
    }
    input_sys::testing::release(SDL_SCANCODE_ESCAPE);
    game_tick();
    EXPECT_EQ(o->escapes, 1);
    EXPECT_EQ(player.steps, 0) << "the game menu opened too";
    EXPECT_EQ(overlay_takes_input(), !r.closes);
    clear_overlays();
  }
  menu_script player;
  player.press_now(SDL_SCANCODE_ESCAPE);
  input_sys::poll(nullptr);
  input_sys::clear_action_states();
  input_sys::collect_action_states();
  update_frame();
  EXPECT_GT(player.steps, 0) << "with no overlay, Escape opens the game menu";
}

// Replaces PATH and removes the session bus address for its lifetime.
class desktop_environment {
public:
  explicit desktop_environment(const std::filesystem::path& bin) {
    if (const char* p = std::getenv("PATH")) old_path = p;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("PATH", (bin.string() + ":" + old_path.value_or("/usr/bin:/bin")).c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~desktop_environment() {
    if (old_path) setenv("PATH", old_path->c_str(), 1);
    if (old_bus) setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
  }
  std::optional<std::string> old_path, old_bus;
};

// A program that writes its arguments, one a line, to `record`.
void write_recording_stub(const std::filesystem::path& program, const std::filesystem::path& record,
                          const std::string& extra = "") {
  // Written whole, then renamed: the test never reads half a list.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n"
                         << extra;
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

std::string wait_for_opener_record(const std::filesystem::path& file) {
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::testing::slurp(file);
}

TEST_F(game_menu_test, buying_the_full_game_runs_the_desktop_opener_with_the_address_alone_and_quits) {
  fs::testing::temp_folder bin;
  write_recording_stub(bin.path() / "xdg-open", bin.path() / "opened");
  const desktop_environment env(bin.path());
  game::set_store_page_address("https://velloran.example/store?a=1&b=$(touch x);");
  game::in_game = true;
  const menu m = game::build_game_menu();
  const auto& buy = dynamic_cast<const simple_menu_item&>(*m.items.at(3));
  EXPECT_THROW(buy.action(), quit_exception);
  game::in_game = false;
  EXPECT_EQ(wait_for_opener_record(bin.path() / "opened"), "https://velloran.example/store?a=1&b=$(touch x);\n");
  game::set_store_page_address("");
}

TEST_F(game_menu_test, buying_the_full_game_quits_without_a_word_when_there_is_no_page_to_open) {
  game::set_store_page_address("");
  const menu m = game::build_game_menu();
  const auto& buy = dynamic_cast<const simple_menu_item&>(*m.items.at(3));
  game_log log;
  EXPECT_THROW(buy.action(), quit_exception);
  EXPECT_EQ(log.messages(), (std::vector<std::pair<int, std::string>>{}));
}

// The point a little inside the entry's row of the title menu window on top of the interaction
// stack; nothing while no menu window is open.
std::optional<vector<int, 2>> point_on_title_menu_entry(const std::string& label) {
  const auto* window = dynamic_cast<const window_interaction_impl*>(interaction_stack.top());
  const auto* content = window ? dynamic_cast<const menu_interaction*>(window->content) : nullptr;
  const auto* view = content ? dynamic_cast<const menu_window_adapter*>(content->menu) : nullptr;
  if (!view) return std::nullopt;
  int top = window->position.y + content->title_height();
  for (const auto& item : view->target->items) {
    if (dynamic_cast<const plain_text_menu_item&>(*item).label.text(nullptr).text() == label)
      return vector<int, 2>{window->position.x + 16 + 4, top + item->height() / 2};
    top += item->height();
  }
  return std::nullopt;
}

TEST_F(game_menu_test, a_pointer_resting_on_buy_the_full_game_leaves_play_game_selected) {
  // Should the fault come back, the store page opens through this stub, not a real browser.
  fs::testing::temp_folder bin;
  write_recording_stub(bin.path() / "xdg-open", bin.path() / "opened");
  const desktop_environment env(bin.path());
  persistent_data::set(qstring("default_saved_game_slot"), quillon::value(3));
  game::go_to_title();
  update_frame();
  menu_script player;
  // The pointer rests where the title menu will show "Buy the full game" and never moves; the
  // player presses "yes" twice: "Play Game", then the preselected empty slot.
  std::optional<vector<int, 2>> resting;
  player.pointer = [&resting] {
    if (!resting) resting = point_on_title_menu_entry("Buy the full game");
    return resting.value_or(vector<int, 2>{canvas_width / 2, canvas_height / 2});
  };
  player.keys = {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Z};
  player.press_now(SDL_SCANCODE_Z);
  input_sys::poll(nullptr);
  input_sys::clear_action_states();
  input_sys::collect_action_states();
  game_log log;
  EXPECT_NO_THROW(update_frame());
  EXPECT_TRUE(resting) << "the title menu opened";
  EXPECT_EQ(log.matching({"new game", "Entering level"}),
            (std::vector<std::string>{"Starting new game...", "Entering level: 'demo'"}));
  EXPECT_TRUE(game::in_game);
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "opened")) << "the store page was opened";
}

}  // namespace
}  // namespace fenmoor::tallow::test
