#include "tallow1/game/driver/game_loop.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {

namespace {

// One tick's input and update; in slow mode every second tick only collects the input, so the
// presses of both ticks reach the update. The record is cleared when a pair begins, not before its
// update: a tap whose press and release both fell in the skipped tick is in no device's state by
// then, and only the record still holds it.
void half_speed_tick(bool on_top) {
  try {
    const bool skipped_before = half_speed_phase;
    if (slow_mode) {
      half_speed_phase = !half_speed_phase;
      if (half_speed_phase) {
        input_sys::clear_action_states();
        input_sys::collect_action_states();
        return;
      }
    } else {
      // Leaving slow mode right after a skipped tick: its presses reach this update too.
      if (!skipped_before) input_sys::clear_action_states();
      half_speed_phase = false;
    }
    input_sys::collect_action_states();
    update(on_top);
  } catch (const quit_exception&) {
    // "Quit" in the game menu ends the program from inside the update: a request, not a failure.
    throw;
  } catch (...) {
    log_error("Exception in game::update...");
    throw;
  }
}

// The game screen with the notice of a save that failed on quitting, for a few seconds or until a
// key is pressed; then the program ends.
class failed_quit_save_notice : public interaction {
public:
  static constexpr int ticks_shown = 188;  // 3 s

  void handle_input(char32_t, int key) override {
    if (key != 0) key_pressed_ = true;
  }
  void draw_frame(int tick_fraction) override { game::draw(tick_fraction); }
  int tick() override {
    update_overlays();
    return ++ticks_ >= ticks_shown || key_pressed_ ? 1 : 0;
  }

private:
  int ticks_ = 0;
  bool key_pressed_ = false;
};

// A quit whose save did not reach the slot must not end the game silently: the player would leave
// believing it saved. The notice stays over the game for a moment before the window closes.
void show_a_failed_quit_save() {
  try {
    const std::optional<std::string> cause = show_failed_slot_save();
    if (!cause) return;
    log_error("Quitting without a saved game: the slot could not be written (%s).", *cause);
    failed_quit_save_notice notice;
    run_interaction(notice);
  } catch (const quit_exception&) {
    // Another quit request ends the notice at once.
  } catch (...) {
    // The program ends all the same.
    if (!log_current_exception()) throw;
  }
}

}  // namespace

int game_interaction::tick() {
  import_pending_saved_game();
  half_speed_tick(true);
  return 0;
}

// Under a window the game takes a pending import too (a file dropped on the window while a menu is
// open is loaded at once), but its world moves only on the title screen: a game stands still.
void game_interaction::background_tick() {
  import_pending_saved_game();
  if (in_game) return;
  half_speed_tick(false);
}

void game_interaction::draw_frame(int tick_fraction) {
  try {
    game::draw(tick_fraction);
  } catch (const quit_exception&) {
    throw;
  } catch (...) {
    log_error("Exception in game::draw...");
    throw;
  }
}

boost::shared_ptr<SDL_Cursor> game_interaction::cursor() { return overlay_cursor(); }

void run() {
  game_interaction game;
  try {
    run_interaction(game);
  } catch (const quit_exception&) {
    const bool saved_by_menu = std::exchange(quit_saved_by_menu, false);
    const bool saves = get_player_character() && in_game && save_slot_active;
    if (saves && !saved_by_menu) {
      // A save that fails must not keep the program from ending: it is logged and the quit goes on.
      try {
        autosave(current_slot, true);
      } catch (...) {
        log_error("Exception during autosave...");
        if (!log_current_exception()) throw;
      }
    }
    if (saves || saved_by_menu) show_a_failed_quit_save();
    throw;
  }
  // The game's tick never ends the loop; reaching here is a fault.
  throw std::logic_error("The game loop ended without a reason.");
}

}  // namespace fenmoor::tallow::game
