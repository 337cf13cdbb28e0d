#include "tallow1/game/driver/title_screen.hpp"

#include "quillon/global_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_error_log.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {

saved_game current_slot;

namespace {

// Overlays of the title screen stay for 131072 overlay ticks (about 35 minutes).
constexpr int title_overlay_lifetime = 131072;
// The notice of a failed load stays about a minute.
constexpr int failed_load_notice_lifetime = 4096;

void clear_play_values() {
  player = nullptr;
  difficulty = 0;
  current_inventory_item = -1;
  inventory_scroll = 0;
  item_stash.clear();
  reset_status_caption();  // no death message of the last game
  brightness = target_brightness = delta_brightness = 0;
  loudness = target_loudness = delta_loudness = 0;
}

// A notice on the title screen, under the title's picture (the game's name and "press any key"):
// at the centre, where the picture stands, it covered the name and could hardly be read. The
// picture is drawn for the first time only with the next frame, so it is made here to be measured.
std::string& storage_notice() {
  static std::string text;
  return text;
}

void show_title_notice(istring&& text) {
  const gc_ptr<text_overlay> notice =
      make_text_overlay(std::move(text), vector<int, 2>{0, 0}, vector<int, 2>{0, 0}, failed_load_notice_lifetime);
  for (const gc_ptr<overlay>& o : overlays()) {
    if (!o || o->anchor != notice->anchor || o->bitmap.width() != 0 || o->bitmap.height() != 0) continue;
    try {
      o->render();
    } catch (const file_not_found&) {
      // A missing picture takes no room; its draw reports it.
    }
  }
  show_overlay(notice);
}

}  // namespace

void reset() {
  log_info("<<<< resetting game >>>>>");
  // The counts of the last game's script errors are told; the next game tells its own anew.
  flush_script_error_repeats();
  ++game_resets;
  // The text screen closes without going on with the script that opened it.
  get_viewed_text().chained = nullptr;
  close_book();
  current_game_state = nullptr;
  state_snapshot.clear();
  global_context = nullptr;
  current_level = nullptr;
  current_tile_map.reset();
  save_slot_active = false;
  in_game = false;
  snapshot_requested = false;
  autosave_requested = false;
  quit_saved_by_menu = false;
  cutscene_depth = 0;
  clear_play_values();
  active_zone = qstring();
  last_player_cell = {0, 0};
  last_player_layer = 0;
  clear_overlays();
  reset_commands();
  slow_mode = false;
  max_sequential_entity_id = 0;
  half_speed_phase = false;
  reset_hints();
  // Continuations queued for the next frame belong to the game that goes: they never run in the
  // next one (the title screen or a loaded game), like the fade's and the camera scroll's.
  reset_frame_state();
  area_name = istring();
  forget_shown_save_failures();
}

void run_title_screen(const qstring& name) {
  static const qstring title("title");
  static const qstring first_entry("e0");
  static const qstring new_game("new_game");
  reset();
  current_game_state = make_game_state();
  current_game_state->current_level_state = gc_new<level_state>();
  clear_play_values();
  pending_level = qstring();
  last_autosave_frame = 0;
  const bool title_screen = name == title;
  in_game = !title_screen;
  in_play = true;
  restore_snapshot_on_game_over = false;
  clear_zone_visibility();
  global_context = quillon::global_context::make(get_scripting_environment());

  if (title_screen) {
    pending_level = title;
    pending_entry_point = first_entry;
    const gc_ptr<image_overlay> picture =
        image_overlay::create("title.2", vector<int, 2>{0, 0}, vector<int, 2>{0, 0}, title_overlay_lifetime);
    picture->scale /= 2;
    add_overlay(picture);
    show_version_overlay();
    if (const std::string& notice = storage_notice(); !notice.empty()) {
      log_info("Title notice: %s", notice);
      show_title_notice(istring(qstring(notice)));
    }
  } else {
    raise_event(new_game);
    save_slot_active = true;
  }

  if (pending_level.empty()) {
    in_game = false;
    return;
  }
  const qstring level = std::exchange(pending_level, qstring());
  enter_level(level, pending_entry_point);
  snapshot_requested = true;
  autosave_requested = true;
}

void set_storage_notice(std::string text) { storage_notice() = std::move(text); }

void go_to_title() {
  current_slot = saved_game{};
  run_title_screen(qstring("title"));
}

void start(const saved_game& slot) {
  reset();
  current_game_state = make_game_state();
  current_slot = slot;
  if (current_slot.status == saved_game::valid) {
    log_info("Loading game...");
    try {
      load_saved_game(current_slot);
    } catch (const unreadable_level& e) {
      if (!leave_unreadable_level(e)) throw;
      return;
    } catch (const older_saved_game&) {
      log_error("The saved game in slot %d was made by an older version of the game; it is left as it is.",
                current_slot.slot);
      abandon_failed_load(older_saved_game_notice);
      return;
    } catch (...) {
      if (!log_current_exception()) throw;  // a quit request goes on
      abandon_failed_load();
      return;
    }
    // A new game's level entry makes play ready; a loaded game enters no level.
    prepare_play();
  } else {
    log_info("Starting new game...");
    try {
      run_title_screen(qstring());
    } catch (const unreadable_level& e) {
      if (!leave_unreadable_level(e)) throw;
      return;
    }
  }
  save_slot_active = true;
}

namespace {

// Puts back the running game that start_from_body replaced, from its saved form; the title screen
// when there was none, or when it does not read again.
void restore_game(const std::string& body, const saved_game& slot, bool slot_active) {
  if (!body.empty()) {
    reset();
    current_game_state = make_game_state();
    current_slot = slot;
    try {
      load_game_body(body);
      save_slot_active = slot_active;
      return;
    } catch (...) {
      if (!log_current_exception()) throw;
    }
  }
  go_to_title();
}

}  // namespace

bool start_from_body(const saved_game& slot, const std::string& body, bool* older) {
  if (older) *older = false;
  const std::string running = in_game && get_game() ? game_body() : std::string();
  const saved_game running_slot = current_slot;
  const bool running_slot_active = save_slot_active;
  reset();
  current_game_state = make_game_state();
  log_info("Loading game...");
  try {
    load_game_body(body);
    current_slot = slot;
    return true;
  } catch (const older_saved_game&) {
    log_error("The saved game was made by an older version of the game.");
    if (older) *older = true;
  } catch (...) {
    if (!log_current_exception()) throw;  // a quit request goes on
  }
  restore_game(running, running_slot, running_slot_active);
  return false;
}

void abandon_failed_load(const char* notice) {
  log_error("The saved game could not be loaded; back to the title screen.");
  go_to_title();
  show_title_notice(istring(notice));  // in the player's language
}

bool leave_unreadable_level(const unreadable_level& e) {
  if (e.level == qstring("title")) return false;
  log_error("The level '%s' could not be read; back to the title screen.", e.level);
  go_to_title();
  show_title_notice(istring(qstring("The level '" + e.level.text() + "' could not be read.")));
  return true;
}

void show_version_overlay() {
  const gc_ptr<text_overlay> text = make_text_overlay(istring(qstring(get_game_shell().version_text)),
                                                      vector<int, 2>{-1, 1}, vector<int, 2>{16, -16},
                                                      title_overlay_lifetime);
  text->font_size = 12;
  text->align = -1;
  add_overlay(text);
}

}  // namespace fenmoor::tallow::game
