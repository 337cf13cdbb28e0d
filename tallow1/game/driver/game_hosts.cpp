/*
 * Connects the engine's world, scripts, built-in functions and camera to the running game through
 * four host objects. Each looks up the current game or level at the moment it is asked, so the
 * hosts hold no game state and stay valid when a game is replaced. Questions asked without a game
 * get a neutral answer such as null, 0, false or an empty box. install_hosts must run before
 * engine code relies on these answers, and remove_hosts withdraws only those that are still in
 * place.
 */
#include "tallow1/game/driver/game_hosts.hpp"

#include "audio/sound.hpp"
#include "glasswing/display_config.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {

namespace {

// Null until set_function_table is called; the built-in host then asks this table before its base
// class.
function_table installed_functions = nullptr;

class game_world_host final : public world_host {
public:
  gc_ptr<level_state> current_level() const override {
    const gc_ptr<game_state> g = get_game();
    return g ? g->current_level_state : nullptr;
  }
  qstring active_zone() const override { return get_active_zone(); }
  bool is_playing() const override { return game::is_playing(); }
  box<int, 2> camera_view() const override {
    const gc_ptr<game_state> g = get_game();
    return g ? g->camera.get_view().visible : box<int, 2>{};
  }
  // Copies the zone of each focus point in the camera's order. Two points in the same zone give
  // that zone twice.
  std::vector<qstring> camera_focus_zones() const override {
    std::vector<qstring> zones;
    if (const gc_ptr<game_state> g = get_game()) {
      for (const camera::focus& f : g->camera.focus_points) zones.push_back(f.zone_id);
    }
    return zones;
  }
  // The level view keeps what it saw around the player; a player changing layer sees anew.
  void before_layer_change(entity& e) override {
    // Compares identity, so other entities can change layer without discarding what the view has
    // gathered.
    if (player.get() == &e) clear_zone_visibility();
  }
};

class game_script_host final : public script_host {
public:
  quillon::value& game_var(const qstring& name) override { return get_game_var(name); }
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override {
    // The qualification matters: inside the class the bare name means this member, which would
    // call itself without end.
    return game::execute_system_command(command, args, continuation);
  }
  gc_ptr<quillon::global_context> script_globals() override { return global_context; }
};

// The game's own fields, its music and the active zone's properties; characters and script
// evaluation as the stand-in does them (evaluation then runs under the game's global context
// through the script host).
class game_builtin_host final : public basic_builtin_host {
public:
  bool music_is_finished() const override { return is_music_finished(); }
  // The fallback 0 serves both cases: it is returned directly without a level, and handed to the
  // evaluation as the default otherwise.
  quillon::value zone_property(const qstring& name) override {
    const gc_ptr<level> l = get_current_level();
    const quillon::value fallback(std::int32_t{0});
    return l ? eval_property(l->get_zone_info(get_active_zone()).properties, name, fallback) : fallback;
  }
  int game_frame() const override {
    const gc_ptr<game_state> g = get_game();
    return g ? g->frame : 0;
  }
  bool in_combat() const override {
    const gc_ptr<game_state> g = get_game();
    return g && g->combat_flag;
  }
  bool cheats_enabled() const override { return tallow::cheats_enabled(); }
  int cutscene_depth() const override { return game::cutscene_depth; }
  // The bare name would mean the member function above, so the counter needs its namespace.
  void begin_cutscene() override { ++game::cutscene_depth; }
  void end_cutscene() override { game::end_cutscene(); }
  // Sets the same two pending names as the "enter_level" command but queues no continuation, since
  // a function call has none to give.
  void enter_level(const qstring& level, const qstring& entry) override {
    game::pending_level = level;
    game::pending_entry_point = entry;
  }
  quillon::value call_function(const qstring& name, const quillon::argument_list& args) override {
    // An empty optional means the table does not know the function, and the base class gets its
    // turn. A result found here hides a base function of the same name.
    if (installed_functions) {
      if (std::optional<quillon::value> result = installed_functions(name, args)) return *std::move(result);
    }
    return basic_builtin_host::call_function(name, args);
  }
};

class game_camera_host final : public camera_host {
public:
  gc_ptr<entity> player_character() const override { return get_player_character(); }
  bool combat_flag() const override {
    const gc_ptr<game_state> g = get_game();
    return g && g->combat_flag;
  }
  std::int32_t cutscene_depth() const override { return game::cutscene_depth; }
  // A zone's own setting for the camera (its "combat_zoom"); a zone without it, or with a value
  // that is no integer, keeps the camera's default.
  std::int32_t zone_int_property(const qstring& zone, const qstring& property, std::int32_t default_value) const override {
    const gc_ptr<level> l = get_current_level();
    if (!l) return default_value;
    // The default also goes into the evaluation, so a zone without the property yields it as an
    // integer and passes the type check below.
    const quillon::value v = eval_property(l->get_zone_info(zone).properties, property, quillon::value(default_value));
    return v.is_int() ? v.to_int() : default_value;
  }
  // The zoom steps follow the display's pixel scale (window pixels per canvas unit).
  vector<int, 2> pixel_scale() const override { return {draw_scale.numerator(), draw_scale.denominator()}; }
  std::int32_t frame_counter() const override {
    const gc_ptr<game_state> g = get_game();
    return g ? g->frame : 0;
  }
};

// A function-local static gives one object with a fixed address, made on first use. remove_hosts
// depends on that address to recognize its own hosts.
game_world_host& world() {
  static game_world_host host;
  return host;
}
game_script_host& scripts() {
  static game_script_host host;
  return host;
}
game_builtin_host& builtins() {
  static game_builtin_host host;
  return host;
}
game_camera_host& cameras() {
  static game_camera_host host;
  return host;
}

}  // namespace

// Passes this game's script host directly, so the lookup does not depend on which host is
// installed at the time.
gc_ptr<entity> get_var_entity(const qstring& name) { return tallow::get_var_entity(name, scripts()); }

// All three must hold: a player exists, it is placed in a level state, and the in_play flag is
// set.
bool is_playing() {
  const gc_ptr<character> p = player;
  return p && p->get_level_state() && in_play;
}

// Replaces the earlier table instead of chaining to it; null leaves only the base class's
// functions.
void set_function_table(function_table table) noexcept { installed_functions = table; }

// Overwrites whatever hosts were set before without remembering them, so removal later leaves none
// and does not bring the earlier ones back.
void install_hosts() noexcept {
  set_world_host(&world());
  set_script_host(&scripts());
  set_builtin_host(&builtins());
  set_camera_host(&cameras());
}

// Each host is checked by itself, so one that other code has installed in the meantime stays. The
// script and built-in getters return references, hence the comparison of addresses.
void remove_hosts() noexcept {
  if (get_world_host() == &world()) set_world_host(nullptr);
  if (&get_script_host() == &scripts()) set_script_host(nullptr);
  if (&get_builtin_host() == &builtins()) set_builtin_host(nullptr);
  if (get_camera_host() == &cameras()) set_camera_host(nullptr);
}

}  // namespace fenmoor::tallow::game
