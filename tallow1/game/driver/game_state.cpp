/*
 * Keeps the running game's record together with process-wide variables that live outside it, and
 * gives other code access to both. Most functions start from game::current_game_state, whereas the
 * current level and active zone are read from their own globals. Replacing the record therefore
 * leaves those globals as they were.
 */
#include "tallow1/game/driver/game_state.hpp"

#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<game_state> game_state_class("::fenmoor::tallow::game_state");

// Eight arrows and two letters, as UTF-8 bytes.
constexpr std::string_view built_in_cheat_code = "\u2190\u2191\u2192\u2193\u2193\u2191\u2190\u2192kz";

}  // namespace

game_state::game_state() = default;

game_state::game_state(deserializer& in) : serializable(in) {}

game_state::~game_state() = default;

void game_state::visit_references(reference_visitor visitor) {
  for (auto it = level_states.begin(); it != level_states.end();) {
    // The visitor works on a copy: if it nulls the copy, the entry is erased below, but any other
    // change to it is not written back to the map.
    gc_ptr<level_state> held = it->second;
    visitor(held);
    if (!held) {
      it = level_states.erase(it);
    } else {
      ++it;
    }
  }
  visitor(current_level_state);
  for (auto& [name, v] : game_vars) v.visit_references(visitor);
  camera.visit_references(visitor);
}

gc_ptr<game_state> make_game_state() { return gc_new<game_state>(); }

namespace game {

static_gc_ptr<game_state> current_game_state;
static_gc_ptr<level> current_level;
static_gc_ptr<character> player;
qstring active_zone;
std::int32_t cutscene_depth = 0;
qstring cutscene_music;

}  // namespace game

gc_ptr<game_state> get_game() { return game::current_game_state; }

namespace game {

gc_ptr<level> get_current_level() { return current_level; }

gc_ptr<character> get_player_character() {
  const gc_ptr<game_state> g = get_game();
  return g ? g->player_character : nullptr;
}

quillon::value& get_game_var(const qstring& name) {
  game_state* g = current_game_state.get();
  if (!g) throw data_error("No game is running.");
  // Even a plain read inserts a missing name. Later insertions may rehash the map, but that does
  // not invalidate references to its elements.
  quillon::value& v = g->game_vars[name];
  if (v.is_invalid()) v = quillon::value(std::int32_t{0});
  return v;
}

qstring get_active_zone() { return active_zone; }

void end_cutscene() {
  if (cutscene_depth <= 0) return;
  // Only the outermost close restores anything: from depth 2, the first call leaves 1 and returns,
  // and the second reaches 0 and goes on.
  if (--cutscene_depth != 0) return;
  if (const gc_ptr<game_state> g = get_game()) {
    g->camera.set_override_zoom(std::nullopt);
    g->camera.release();
    g->camera.scroll_to(camera::target(gc_ptr<entity>(get_player_character())), -1);
  }
  // Outside the game check, so the music is cleared even when no game is running.
  cutscene_music = qstring();
}

}  // namespace game

bool cheat_code_matches(bool cheat_option_given, std::string_view code) {
  return cheat_option_given && code == built_in_cheat_code;
}

bool cheats_enabled() {
  static const bool enabled = [] {
    // Tested first, so the configuration is not consulted without the option, and true can be
    // passed below.
    if (get_command_line_option(qstring::predefined(pn::cheat)).empty()) return false;
    return cheat_code_matches(true, config::get(qstring::predefined(pn::cheat_code).text()));
  }();
  return enabled;
}

}  // namespace fenmoor::tallow
