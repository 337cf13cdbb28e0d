/*
 * Advances the game by one tick per call of update: waiting script actions and the text screen
 * come first, then combat, overlays, fades, the world, level entry, the view, saves, and last the
 * menu and keys. Some steps return true to end the tick, so their place in the order decides what
 * an open page, a return to the title or the menu holds up. Steps pass work on through the
 * driver's shared variables: one sets pending_level or autosave_requested and a later one serves
 * it.
 */
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <SDL3/SDL.h>

#include "audio/sound.hpp"
#include "quillon/string_object.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_menu.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/driver/video_recording.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

// Replaced near the start of an update and cleared at its end; an update that returns early in
// between leaves the events here until a later one replaces them.
std::vector<qstring> frame_music_events;

namespace game {

istring area_name;
box<int, 2> level_view_box{};
bool screenshot_requested = false;

namespace {

constexpr int action_up = 2;
constexpr int action_down = 3;
constexpr int action_menu = 8;
constexpr int action_help = 9;
constexpr int action_any = 13;
// SDL codes for keys without a character are the scancode with bit 30 set: F2 has scancode 0x3B,
// hence 0x4000003B.
constexpr std::uint32_t key_f2 = 0x4000003B;
constexpr std::uint32_t key_f3 = 0x4000003C;
constexpr std::uint32_t key_f10 = 0x40000043;
constexpr std::uint32_t key_f12 = 0x40000045;
constexpr std::int32_t text_view_height = 400;

// The running level when it belongs to a level (not the title flow's unnamed stand-in).
gc_ptr<level_state> running_level() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state || g->current_level_state->id.empty()) return nullptr;
  return g->current_level_state;
}

// Guards a step: logs the step's message at level err and passes the exception on.
template <typename F>
void guarded(const char* message, F&& step) {
  try {
    step();
  } catch (...) {
    log_error("%s", message);
    throw;
  }
}

void resume_next_frame_actions() {
  // The list is emptied before anything runs, so an action that queues another one adds it to the
  // fresh list, for the next tick, and does not disturb this loop.
  std::vector<gc_ptr<action>> due = std::exchange(next_frame_actions, {});
  for (gc_ptr<action>& a : due) resume_action(a);
}

// The text screen's step; true when the update ends here.
bool update_text_screen() {
  viewed_text& v = get_viewed_text();
  if (v.text_id.empty()) return false;
  // Scrolling text returns false while it runs, so the game goes on beneath it. It moves one unit
  // every two ticks: from -800 it needs 1600 ticks to reach 0, and it closes once its whole height
  // has passed.
  if (v.style == book_style_scrolling) {
    if (++v.subscroll >= 2) {
      v.subscroll = 0;
      ++v.scroll_pos;
    }
    if (v.scroll_pos < v.content_height) return false;
    close_book();
    return true;
  }
  // Returning true after closing keeps the same key press from reaching the menu in this tick.
  if (input_sys::yes_pressed() || input_sys::no_pressed()) {
    close_book();
    return true;
  }
  const bool up = input_sys::action_level(action_up) != 0;
  const bool down = input_sys::action_level(action_down) != 0;
  if (up && !down && v.scroll_pos > 0) v.scroll_pos -= 4;
  if (down && !up && v.scroll_pos < v.content_height - text_view_height) v.scroll_pos += 4;
  if (input_sys::mouse_buttons_pressed & 1) {
    const box<int, 2> clip = glasswing::current_clip_box();
    const vector<int, 2> size{book_panel_width, std::min(v.content_height, text_view_height)};
    const vector<int, 2> centre = (clip.min + clip.max) / 2;
    // Centres the page in the clip box: with a 640 by 480 clip and a full page of 496 by 400, the
    // corner is (72, 40). A click outside closes the page, one inside starts a drag.
    const vector<int, 2> top_left{centre.x - size.x / 2, centre.y - size.y / 2};
    const box<int, 2> panel = box<int, 2>::from_position_size(top_left, size);
    const vector<int, 2> m = input_sys::mouse_position;
    if (m.x < panel.min.x || m.y < panel.min.y || m.x >= panel.max.x || m.y >= panel.max.y) {
      close_book();
      return true;
    }
    v.dragging = true;
  }
  if (v.dragging) {
    // The live button state is read, not this tick's presses, so the drag lasts until the button
    // is released.
    if (!(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) v.dragging = false;
    else v.scroll_pos -= input_sys::mouse_motion.y;
  }
  v.scroll_pos -= 16 * input_sys::mouse_wheel;
  // The order of the two bounds matters for short texts: with a height of 300 the upper bound is
  // -100, and the outer max brings the position back to 0.
  v.scroll_pos = std::max(std::min(v.scroll_pos, v.content_height - text_view_height), 0);
  return true;
}

void step_fade(std::int32_t& value, std::int32_t target, std::int32_t delta) {
  // Saved games hold the three unchecked: the step, at least 1 as the fade command makes it, is taken
  // in 64 bits and never passes the target, so every fade ends.
  const std::int64_t v = value, t = target, d = std::max(delta, 1);
  // From 10 towards 0 in steps of 4 the value goes 6, 2, 0: the bound cuts the last step short at
  // the target.
  value = static_cast<std::int32_t>(v > t ? std::max(v - d, t) : std::min(v + d, t));
}

void update_fades() {
  if (brightness == target_brightness && loudness == target_loudness) return;
  step_fade(brightness, target_brightness, delta_brightness);
  step_fade(loudness, target_loudness, delta_loudness);
  // Brightness and loudness share one action, which waits for the slower of the two. The early
  // return above keeps later ticks from resuming it again.
  if (brightness == target_brightness && loudness == target_loudness) resume_action(fade_action);
}

void update_camera_scroll() {
  const gc_ptr<game_state> g = get_game();
  if (camera_scroll_action && g && g->camera.focus_points.size() < 2) resume_action(camera_scroll_action);
}

// Level entry; true when the update ends here (the game went back to the title).
bool enter_pending_levels() {
  static const qstring game_over("game_over");
  static const qstring title("title");
  // A loop, because entering a level may itself name another one; that one is then entered in the
  // same tick.
  while (!pending_level.empty()) {
    autosave_requested = true;
    if (pending_level == game_over) {
      pending_level = qstring();
      run_title_screen(title);
      return true;
    }
    // Cleared before the entry, so a name set during it survives for the next pass, and a failed
    // entry is not tried again.
    const qstring level = std::exchange(pending_level, qstring());
    if (player) player->dismiss_speech_bubbles();
    try {
      enter_level(level, pending_entry_point);
    } catch (const unreadable_level& e) {
      if (leave_unreadable_level(e)) return true;
      log_error("Exception while entering level...");
      throw;
    } catch (...) {
      log_error("Exception while entering level...");
      throw;
    }
  }
  return false;
}

void update_view(game_state& g) {
  guarded("Exception in update_view...", [&] {
    level_view_box = level_view_box_of_clip();
    g.camera.update(level_view_box.max - level_view_box.min);
    update_active_area();
  });
  // The level view reads the water line and the screen brightness as game variables.
  static const qstring water("water_level");
  static const qstring brightness_name("brightness");
  get_game_var(water) = quillon::value(water_level);
  get_game_var(brightness_name) = quillon::value(brightness);
}

void update_area_name() {
  static const qstring name("name");
  const gc_ptr<level> l = get_current_level();
  if (!l) return;
  const quillon::value v = eval_property(l->get_zone_info(active_zone).properties, name, quillon::value());
  // An invalid value, the default passed above, keeps the previous area name.
  if (v.is_qstring()) area_name = istring(v.plain_qstring());
  else if (!v.is_invalid()) area_name = quillon::to_istring(v);
}

void serve_snapshot_and_autosave() {
  if (snapshot_requested && is_playing()) {
    if (in_game && save_slot_active) {
      guarded("Exception saving game snapshot...", [] { take_state_snapshot(); });
      // The snapshot also asks for an autosave, which the block below serves in the same call.
      autosave_requested = true;
    }
    // Outside a game with a slot the request is dropped, but while the player is not playing it
    // stays set and waits.
    snapshot_requested = false;
  }
  if (autosave_requested && is_playing()) {
    guarded("Exception during autosave...", [] { autosave(current_slot, false); });
    // Reached only when the autosave did not throw; after a failure the request is still set.
    autosave_requested = false;
    if (const gc_ptr<game_state> g = get_game()) last_autosave_frame = g->frame;
  }
}

// The game menu; true when the update ends here. `overlay_input`: an overlay took this tick's input
// (before the overlays' step, which may have closed it).
bool serve_menu(bool overlay_input) {
  const gc_ptr<level_state> level = running_level();
  const bool click = !overlay_takes_input() && !(level && !level->speech_bubbles.empty()) &&
                     (input_sys::mouse_buttons_pressed & 1) && get_viewed_text().text_id.empty() && !in_game;
  if (!is_playing()) return false;
  bool open = (input_sys::mouse_buttons_pressed & 4) || click;
  // Over an overlay that takes the input (the phone), Escape is the overlay's: its apps answer it.
  if (in_game) open = open || (!overlay_input && input_sys::player_actions[-1][action_menu]);
  else open = open || input_sys::device_lost || input_sys::action_pressed(action_any);
  // The help text the title's menu opened has been closed (the update stops while it shows).
  if (std::exchange(menu_after_help, false) && !in_game) open = true;
  if (!open) return false;
  if (save_slot_active) autosave(current_slot, true);
  input_sys::pause_haptics();
  int result = -1;
  try {
    result = run_game_menu();
  } catch (int) {
    // An int thrown out of the menu counts as no choice: any result but 0 lets play go on.
    result = -1;
  } catch (const quit_exception&) {
    // The autosave above ran exactly when a slot was active, so this flag tells whether the state
    // is already saved.
    quit_saved_by_menu = save_slot_active;
    throw;  // "Quit" has ended the pause itself; the program ends
  } catch (...) {
    input_sys::end_haptics_pause();
    throw;
  }
  if (result != 0) {
    input_sys::end_haptics_pause();
    return false;
  }
  // Result 0 leaves the current game for the title, or on the title opens the load window. The
  // tick ends in both cases, even when no slot was picked.
  if (in_game) {
    go_to_title();
  } else if (const std::optional<saved_game> slot = run_load_game_window()) {
    start(*slot);
  }
  input_sys::end_haptics_pause();
  return true;
}

void serve_help() {
  static const qstring help("help");
  if (!input_sys::take_action_press(action_help)) return;
  gc_ptr<action> none;
  open_book(help, none, book_style_page);
}

void set_cheater() {
  static const qstring difficulty_name("difficulty_name");
  get_game_var(difficulty_name) = quillon::value(qstring("Cheater"));
}

void serve_developer_keys() {
  while (!input_sys::pressed_keys.empty()) {
    const std::uint32_t key = input_sys::pressed_keys.front();
    input_sys::pressed_keys.pop_front();
    // Keys are taken off the queue even with cheats off, so old presses do not act once cheats are
    // turned on.
    if (!cheats_enabled()) continue;
    switch (key) {
      case key_f2:
        if (!is_playing() || !save_slot_active) break;
        // Marked before the save is written, so the saved game carries the mark too.
        set_cheater();
        if (std::optional<saved_game> slot = run_load_game_window()) autosave(*slot, true);
        break;
      case key_f3: {
        // Loads through start(): a reset, a fresh state, and that slot made current.
        const std::optional<saved_game> slot = run_load_game_window();
        if (slot && slot->status == saved_game::valid) start(*slot);
        // Set after start, whose fresh state would lose a mark made earlier. It is set even if
        // nothing was loaded.
        set_cheater();
        break;
      }
      case key_f10: screenshot_requested = true; break;
      case key_f12:
        recording_video = !recording_video;
        if (!recording_video) end_video_recording();
        break;
      default: break;
    }
  }
}

void serve_game_over_return() {
  if (is_playing() || !input_sys::action_pressed(action_any)) return;
  if (restore_snapshot_on_game_over) load_snapshot();
  else go_to_title();
}

}  // namespace

box<int, 2> level_view_box_of_clip() {
  box<int, 2> b = glasswing::current_clip_box();
  // In a game the lowest 16 units of the clip box are kept out of the level view: a clip 480 high
  // gives a view 464 high.
  if (in_game) b.max.y -= 16;
  return b;
}

void update(bool on_top) {
  if (!get_game()) return;
  resume_next_frame_actions();
  frame_music_events = take_music_events();
  // An open page ends the tick here, so fades, world and saves stand still while it is read; the
  // next-frame actions above have already run.
  if (update_text_screen()) return;
  update_combat();
  const bool overlay_input = overlay_takes_input();
  update_overlays();
  update_fades();
  update_camera_scroll();
  hooks::update_statistics();
  if (const gc_ptr<level_state> level = running_level()) {
    update_world(level);
    update_hints();
    update_speech_bubbles();
  }
  check_zone_change();
  // Levels are entered after the world step and before the view, so the camera and active area are
  // worked out for the new level.
  if (enter_pending_levels()) return;
  // Fetched again, since the steps above may have replaced or ended the game that was there at the
  // start.
  const gc_ptr<game_state> g = get_game();
  if (!g) return;
  ++g->frame;
  update_view(*g);
  if (on_top) {
    guarded("Exception in fix_music...", [] {
      fix_music();
      fix_ambiance();
    });
  }
  update_area_name();
  serve_snapshot_and_autosave();
  report_failed_saves();
  if (on_top) {
    if (serve_menu(overlay_input)) return;
    serve_help();
    serve_developer_keys();
    serve_game_over_return();
  }
  frame_music_events.clear();
}

// Drops the waiting actions without running them, so scripts of the game being left do not resume
// in the next one.
void reset_frame_state() {
  next_frame_actions.clear();
  fade_action = nullptr;
  camera_scroll_action = nullptr;
}

}  // namespace game
}  // namespace fenmoor::tallow
