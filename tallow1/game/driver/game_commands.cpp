/*
 * Carries out the commands that scripts address to the game. A name is looked up in one fixed
 * table and its entry runs; a name the table lacks goes to the game's hook with the same arguments
 * and continuation. An entry either finishes on the spot and answers true, or answers false and
 * puts the continuation where something later resumes it: the fade slot, the camera slot, the
 * next-frame list, the level's sleepers, or the book or overlay it opens. Fades and scrolls have a
 * single slot each, so a newer command first lets the older one's waiting chain go on. A level
 * change is only requested here, by setting the pending names.
 */
#include "tallow1/game/driver/game_commands.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

#include "audio/sound.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/system_commands.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/driver/zone_shift.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/hex_reversi_overlay.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::game {

// Holds one continuation at most: a new fade takes the slot over and runs the one it displaced, so
// no waiting chain is lost when fades overlap.
static_gc_ptr<action> fade_action;
static_gc_ptr<action> camera_scroll_action;
std::vector<gc_ptr<action>> next_frame_actions;

namespace {

using args_t = quillon::argument_list;
using command = bool (*)(const qstring& name, const args_t& args, const gc_ptr<action>& continuation);

// --- argument reading: a missing argument fails with the container's "vector::at out of range" ---

const quillon::value& arg(const args_t& args, std::size_t i) { return args.positional().at(i); }
std::int32_t int_arg(const args_t& args, std::size_t i) { return arg(args, i).to_int(); }
qstring name_arg(const args_t& args, std::size_t i) { return arg(args, i).to_qstring(); }
istring text_arg(const args_t& args, std::size_t i) { return arg(args, i).to_istring(); }

// Checks before dereferencing, so a command gets either a usable reference or the data_error, and
// never works on a null game.
game_state& running_game() {
  require_game();
  return *get_game();
}

// The changing side of the level: sleepers, zone phases and phantasm states. Without a game the
// error is the one about the game, because that check comes first; a game that has no level yet
// fails with the message below.
level_state& commands_running_level() {
  game_state& g = running_game();
  if (!g.current_level_state) throw data_error("No level is running.");
  return *g.current_level_state;
}

// The level's definition, which holds map cells, tags and the event table, as opposed to its
// running state above. The returned pointer keeps the definition alive while the caller uses it.
gc_ptr<level> current_level_definition() {
  const gc_ptr<level> l = get_current_level();
  if (!l) throw data_error("No level is running.");
  return l;
}

// A null result stops here with an error, so the camera is never handed an empty entity as its
// target.
gc_ptr<entity> entity_arg(const args_t& args, std::size_t i) {
  const gc_ptr<entity> e = arg(args, i).to_ptr<entity>();
  if (!e) throw data_error("The command needs an entity.");
  return e;
}

// A sound that cannot be found is passed over without an error, so the script goes on as if it had
// played.
void play_effect(const qstring& name) {
  if (const sound_ptr s = get_sound(name)) s->play_variant(255, qstring(), false);
}

// --- fades ---

bool fade(const qstring& name, const args_t& args, const gc_ptr<action>& continuation) {
  // Both arguments are read before any state changes, so a missing or wrong one leaves a running
  // fade and its waiting chain as they were. A step of 0 or less becomes 1, since the level could
  // otherwise never reach its target.
  const std::int32_t target = int_arg(args, 0);
  std::int32_t step = args.size() > 1 ? int_arg(args, 1) : 1;
  if (step <= 0) step = 1;
  // The slot is emptied before the older chain runs, so a fade started from inside that chain does
  // not find and run it a second time.
  gc_ptr<action> old = fade_action;
  fade_action = nullptr;
  // The two name checks are exclusions: "fade_brightness" fails only the second and
  // "fade_loudness" only the first, while plain "fade" passes both and moves the two levels
  // together.
  if (name != qstring("fade_loudness")) {
    target_brightness = target;
    delta_brightness = step;
  }
  if (name != qstring("fade_brightness")) {
    target_loudness = target;
    delta_loudness = step;
  }
  // Nothing is left to wait for, so the caller runs the continuation itself. Both levels count,
  // whichever was named: "fade_brightness" to 255 with brightness already at 255 still waits while
  // loudness is on its way from 0 to 255.
  if (brightness == target_brightness && loudness == target_loudness) {
    run_actions(old);
    return true;
  }
  // Stored before the older chain runs. If that chain starts a fade of its own, it finds this
  // continuation in the slot and runs it as the displaced one; stored afterwards, this one would
  // overwrite the newer fade's continuation.
  fade_action = continuation;
  run_actions(old);
  return false;
}

// --- the camera ---

// The camera's target from the first argument: the player without one, the entity an object holds,
// else the first map cell bearing the tag (cells to position units); the interpolation comes second.
void camera_move(const args_t& args) {
  game_state& g = running_game();
  if (args.empty()) {
    require_player();
    g.camera.scroll_to(camera::target(gc_ptr<entity>(get_player_character())), -1);
    return;
  }
  const std::int32_t interpolation = args.size() > 1 ? int_arg(args, 1) : -1;
  if (arg(args, 0).is_object()) {
    g.camera.scroll_to(camera::target(entity_arg(args, 0)), interpolation);
    return;
  }
  const vector<int, 3> cell = current_level_definition()->get_tag_position(name_arg(args, 0));
  // One cell is 256 position units, so a tag at cell (3, 5) gives the target (768, 1280). The
  // cell's layer is not passed on.
  g.camera.scroll_to(camera::target(vector<int, 2>{cell.x * 256, cell.y * 256}), interpolation);
}

// The same move as "camera_scroll_to" without the wait: the script goes on at once, and a chain
// already waiting for a scroll stays where it is.
bool camera_focus(const qstring&, const args_t& args, const gc_ptr<action>&) {
  camera_move(args);
  return true;
}

// The move comes first because it can fail, on an unknown entity or a missing level for instance;
// the chain that waits for an earlier scroll is then still in its slot. Once the move is made,
// that chain is resumed before the new one takes its place.
bool camera_scroll_to(const qstring&, const args_t& args, const gc_ptr<action>& continuation) {
  camera_move(args);
  resume_action(camera_scroll_action);
  camera_scroll_action = continuation;
  return false;
}

void release_camera() {
  running_game().camera.reset_to_player();
}

// Clears the depth outright instead of counting down, so nested cutscenes all end together. The
// camera goes first and needs a running game; without one the call fails before depth or music
// change.
void abort_cutscene() {
  release_camera();
  cutscene_depth = 0;
  cutscene_music = qstring();
}

// An event raised by a script. One without a handler is a scene that can never go on: a chain saved
// before the game's data renamed or removed the event calls it by its old name (the ending of a
// game saved in the cutscene before it). Whatever that chain held, the camera, the cutscene and a
// darkened view, would stay held for good; the player gets the game back instead.
void raise_script_event(const qstring& name) {
  if (global_event_table().find(name)) {
    raise_event(name);
    return;
  }
  log(log_level::err, "Event does not exist: %s. The scene that raised it ends; the player has control again.",
      name.text());
  abort_cutscene();
  // Only the targets move, so the view brightens gradually and a chain waiting in the fade slot is
  // still resumed at the end. The step is raised to at least 16: a slow fade's 1 becomes 16, while
  // a 40 stays 40.
  if (target_brightness < 255 || target_loudness < 255) {
    target_brightness = target_loudness = 255;
    delta_brightness = std::max(delta_brightness, 16);
    delta_loudness = std::max(delta_loudness, 16);
  }
}

// --- spawning from tagged map cells ---

void spawn(const args_t& args) {
  // The arguments after the tag fill up to four words, and missing ones stay empty. The words "_p"
  // and "_a" also set the mode, the later one winning, but they stay in the list that is handed to
  // the object.
  const qstring tag = name_arg(args, 0);
  std::array<qstring, 4> words;
  int mode = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (args.size() > i + 1) words[i] = name_arg(args, i + 1);
    if (words[i].text() == "_p") mode = 1;
    if (words[i].text() == "_a") mode = 2;
  }
  level_state& running = commands_running_level();
  const gc_ptr<level> l = current_level_definition();
  const vector<int, 3> size = l->get_map_size();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return;
  // The tile size is copied out inside its own block, so the map and tile set locks are released
  // before any spawn code runs.
  vector<int, 2> tile{0, 0};
  {
    const resource_lock<tile_map_t> map = l->tile_map.lock();
    const resource_lock<tile_set_t> set = map->tile_set.lock();
    tile = set->tile_size;
  }
  for (int layer = 0; layer < size.z; ++layer) {
    for (int y = 0; y < size.y; ++y) {
      for (int x = 0; x < size.x; ++x) {
        const map_cell& c = l->get_map_cell_at({x, y}, layer);
        bool tagged = false;
        // The first empty entry ends a cell's tag list. The search stops at the first match, so a
        // cell spawns one object even if it bears the tag twice.
        for (const auto& entry : c.tags) {
          if (entry[0].empty()) break;
          if (entry[0] == tag) {
            tagged = true;
            break;
          }
        }
        if (!tagged) continue;
        // The cell's zone decides. At phase 256 an "_a" request is skipped and at phase 0 a "_p"
        // request is; at a phase between, such as 100, both spawn, and a request with neither word
        // spawns at every phase.
        const std::int32_t phase = running.zone_phases[c.zone];
        if ((phase == 256 && mode == 2) || (phase == 0 && mode == 1)) continue;
        // The object is placed at the middle of the tile: with 16-pixel tiles, column 3 gives x =
        // 3 * 16 + 8 = 56. The mode has to be set before the spawn code runs, as the constructor
        // is not given it.
        map_object request(words, {x * tile.x + tile.x / 2, y * tile.y + tile.y / 2}, layer, -1, phase, false);
        request.phase_mode = mode;
        request.run_spawn_code();
      }
    }
  }
}

// --- files ---

void create_completed_file(std::int32_t ending, std::int32_t level_of_difficulty) {
  // The shell supplies a function that returns the folder, and it may be empty; calling it
  // unchecked would throw a different error.
  const auto folder = get_game_shell().user_data_path;
  if (!folder) throw data_error("No user-data folder.");
  const std::string text = "Congratulations on completing Velloran Demo.\n\nending: " + std::to_string(ending) +
                           "\ndifficulty: " + std::to_string(level_of_difficulty) + "\n";
  (folder() / "completed.txt").write(text);
}

// A game-specific command (the phone's), or nothing when the layer that owns it is not linked.
bool extension(const qstring& name, const args_t& args, const gc_ptr<action>& continuation) {
  // Answering true without an owner lets the caller run the continuation, so a scene does not hang
  // on a command nobody carries out.
  if (const command_extension c = find_command_extension(name)) return c(args, continuation);
  return true;
}

// --- the table ---

#define AT_ONCE(body) [](const qstring&, const args_t& args, const gc_ptr<action>&) -> bool { \
    (void)args;                                                                                  \
    body;                                                                                        \
    return true;                                                                                 \
  }

// Built on the first call and kept. Entries are plain function pointers, so the lambdas cannot
// capture anything and must work from their parameters and the shared state. Those wrapped in
// AT_ONCE ignore the continuation and answer true, so a command that has to wait must not use the
// macro.
const std::unordered_map<qstring, command>& command_table() {
  static const std::unordered_map<qstring, command> table{
      {qstring("play_sound"), AT_ONCE(play_effect(name_arg(args, 0)))},
      {qstring("sleep"),
       [](const qstring&, const args_t& args, const gc_ptr<action>& continuation) {
         add_sleeper(continuation, int_arg(args, 0));
         return false;
       }},
      {qstring("set_phantasmal_state"),
       AT_ONCE(commands_running_level().set_zone_phantasm_state(name_arg(args, 0), !!arg(args, 1)))},
      {qstring("spawn"), AT_ONCE(spawn(args))},
      {qstring("fade"), fade},
      {qstring("fade_brightness"), fade},
      {qstring("fade_loudness"), fade},
      {qstring("create_completed_file"), AT_ONCE(create_completed_file(int_arg(args, 0), int_arg(args, 1)))},
      {qstring("play_ringtone"),
       [](const qstring& name, const args_t& args, const gc_ptr<action>& continuation) {
         // The name may come from an imported saved game: it must stay inside "ringtones/".
         fs::check_data_name(get_game_var(qstring("ringtone")).to_qstring().text());
         return extension(name, args, continuation);
       }},
      {qstring("unlock_achievement"),
       AT_ONCE(update_achievement(name_arg(args, 0), args.size() > 1 ? int_arg(args, 1) : 0))},
      {qstring("start_combat"), AT_ONCE({
         game_state& g = running_game();
         g.combat_name = args.empty() ? istring("Get Ready!") : text_arg(args, 0);
         g.force_combat_flag = true;
       })},
      {qstring("release_combat"), AT_ONCE(running_game().force_combat_flag = false)},
      {qstring("open_book"), AT_ONCE({
         const qstring book = name_arg(args, 0);
         unlock_library_entry(book);
         gc_ptr<action> none;
         open_book(book, none, 0);
       })},
      {qstring("show_scrolling_text"),
       [](const qstring&, const args_t& args, const gc_ptr<action>& continuation) {
         // A local copy is handed over, because the parameter is a const reference that this entry
         // may not change.
         gc_ptr<action> handed = continuation;
         open_book(name_arg(args, 0), handed, 1);
         return false;
       }},
      {qstring("open_phone"), extension},
      {qstring("add_text_message"), extension},
      {qstring("show_hint"), AT_ONCE(show_hint(name_arg(args, 0)))},
      {qstring("clear_hint"), AT_ONCE(dismiss_hint(name_arg(args, 0)))},
      {qstring("hide_hint"), AT_ONCE(close_hint_bubbles(name_arg(args, 0)))},
      {qstring("set_combat_name"), AT_ONCE(running_game().combat_name = text_arg(args, 0))},
      {qstring("camera_zoom"), AT_ONCE(running_game().camera.set_override_zoom(int_arg(args, 0)))},
      {qstring("camera_focus"), camera_focus},
      {qstring("camera_scroll_to"), camera_scroll_to},
      {qstring("camera_add_secondary_focus"), AT_ONCE(running_game().camera.add_secondary_focus(entity_arg(args, 0)))},
      {qstring("camera_release"), AT_ONCE(release_camera())},
      {qstring("set_brightness"), AT_ONCE(set_brightness(int_arg(args, 0)))},
      {qstring("set_loudness"), AT_ONCE(set_loudness(int_arg(args, 0)))},
      {qstring("set_brightness_and_loudness"), AT_ONCE({
         const std::int32_t v = int_arg(args, 0);
         set_brightness(v);
         set_loudness(v);
       })},
      {qstring("set_music"), AT_ONCE(cutscene_music = name_arg(args, 0))},
      {qstring("abort_cutscene"), AT_ONCE(abort_cutscene())},
      {qstring("enter_level"),
       [](const qstring&, const args_t& args, const gc_ptr<action>& continuation) {
         // Both names are read before either is stored, so a call without its entry point fails
         // and leaves no half-made level change pending.
         const qstring level_name = name_arg(args, 0);
         const qstring entry = name_arg(args, 1);
         pending_level = level_name;
         pending_entry_point = entry;
         if (continuation) next_frame_actions.push_back(continuation);
         return false;
       }},
      {qstring("shift_zone_horiz"), AT_ONCE(shift_zone(name_arg(args, 0)))},
      {qstring("shift_local"), AT_ONCE(shift_local(int_arg(args, 0), args.size() > 1 ? int_arg(args, 1) : 0))},
      {qstring("end_game"),
       [](const qstring&, const args_t&, const gc_ptr<action>&) {
         // The finished game's slot goes: a completed story is not played on from its last save.
         current_slot.remove();
         // Answering false without storing the continuation drops it: nothing that follows
         // "end_game" in the chain runs.
         save_slot_active = false;
         pending_level = qstring("game_over");
         return false;
       }},
      {qstring("handle_level_event"),
       AT_ONCE(current_level_definition()->event_table.handle(make_event(name_arg(args, 0))))},
      {qstring("handle_global_event"), AT_ONCE(raise_script_event(name_arg(args, 0)))},
      {qstring("start_hex_reversi"),
       [](const qstring&, const args_t& args, const gc_ptr<action>& continuation) {
         // All three arguments are read first, so a bad one fails before the overlay opens. The
         // overlay receives the continuation.
         const std::int32_t size = int_arg(args, 0);
         const std::int32_t strength = int_arg(args, 1);
         const bool show_legal = arg(args, 2).to_bool();
         start_hex_reversi(size, strength, show_legal, continuation);
         return false;
       }},
      {qstring("save_snapshot"), AT_ONCE(snapshot_requested = true)},
  };
  return table;
}

#undef AT_ONCE

}  // namespace

void require_game() {
  if (!get_game()) throw data_error("No game is running.");
}

void require_player() {
  if (!get_player_character()) throw data_error("No player character.");
}

// The table has precedence: the hook is asked only about names the table lacks, so a game-specific
// command cannot replace one listed there.
bool execute_system_command(const qstring& name, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation) {
  const auto& table = command_table();
  const auto found = table.find(name);
  if (found == table.end()) return hooks::sys_command(name, args, continuation);
  return found->second(name, args, continuation);
}

// Setting value and target together also ends a running fade of this level: 300 gives 255 for
// both, -5 gives 0. While loudness is still moving, the waiting chain stays in its slot.
void set_brightness(std::int32_t v) {
  const bool loudness_done = loudness == target_loudness;
  brightness = target_brightness = std::clamp(v, 0, 255);
  if (loudness_done) resume_action(fade_action);
}

// The mirror of set_brightness. When both are set during a fade of both, the brightness call finds
// loudness still short of its target and resumes nothing; this call then finds brightness settled
// and resumes the chain, so it goes on once.
void set_loudness(std::int32_t v) {
  const bool brightness_done = brightness == target_brightness;
  loudness = target_loudness = std::clamp(v, 0, 255);
  if (brightness_done) resume_action(fade_action);
}

// Needs a running level, since the sleeper is stored in that level's state.
void add_sleeper(const gc_ptr<action>& a, std::int32_t frames) { commands_running_level().sleepers.push_back({a, frames}); }

// Kept in the persistent data and not in the game state, so reset_commands leaves it alone.
// Unlocking the same entry again just stores true once more.
void unlock_library_entry(const qstring& name) {
  persistent_data::set(qstring("library_unlock_" + name.text()), quillon::value(true));
}

// The waiting continuations are dropped and not run: they belong to the game that is being left
// and must not act on the next one.
void reset_commands() {
  fade_action = nullptr;
  camera_scroll_action = nullptr;
  next_frame_actions.clear();
  item_stash.clear();
  run_reset_extensions();
}

}  // namespace fenmoor::tallow::game
