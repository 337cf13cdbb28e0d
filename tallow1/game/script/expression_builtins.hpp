#pragma once
// The builtin functions of the scene-script language: inventory, levels and zones, cutscene
// nesting, the calendar, randomness, the persistent store, colours, logging and script evaluation.
// install_expression_builtins makes them the expression evaluator's builtin handler; any other
// name goes on to the game's own function table (builtin_host::call_function).
//
// Arguments are read by position; a builtin that needs an argument the call lacks throws
// std::out_of_range, which the expression evaluator does not catch (conversions that fail are data
// errors: the call is logged and yields null).
//
// SEAM (game driver, characters, music, levels' zone properties, the scripting environment). The
// builtins reach everything the game owns through the installed builtin_host. Until the game
// installs its own, a basic host keeps the few game fields itself (frame counter, combat and cheat
// switches, cutscene depth, pending level entry), plays no music, answers zone
// properties with 0, reaches characters through their class, and evaluates scripts under the script host's global context, in that
// context's environment (none: eval fails).
//
// SEAM (application shell). The calendar and the configuration folders of other applications come
// from the shell, which links above this library: it installs its current_local_time and
// config_dir with set_shell_services. Until then the date is the system's local date and no other
// application's folder is known (game_completed yields false).

#include <filesystem>
#include <string>
#include <vector>

#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {
class environment;
class global_context;
}  // namespace fenmoor::quillon

namespace fenmoor::tallow {

class entity;

class builtin_host {
public:
  virtual ~builtin_host();

  virtual int game_frame() const = 0;
  virtual bool in_combat() const = 0;
  virtual bool cheats_enabled() const = 0;
  virtual int cutscene_depth() const = 0;
  virtual void begin_cutscene() = 0;
  // One level less; at zero the game returns the camera to the player and clears cutscene music.
  virtual void end_cutscene() = 0;
  // Stores the level and entry that the game enters in its next update.
  virtual void enter_level(const qstring& level, const qstring& entry) = 0;
  // The current music stream has finished; false without music.
  virtual bool music_is_finished() const = 0;

  virtual bool is_character(const entity& e) const = 0;
  // Adds count (may be negative) of the item to the character's holding, clamped at 0; the new
  // count, 0 for an unregistered item type.
  virtual int gain_item(entity& character, const qstring& item, int count) = 0;
  virtual int item_count(const entity& character, const qstring& item) const = 0;

  // The named property of the active zone of the current level (default int 0).
  virtual quillon::value zone_property(const qstring& name) = 0;
  // Runs quillon source in the game's scripting environment; its value.
  virtual quillon::value evaluate_script(const qstring& source) = 0;
  // The game's own functions; an unknown name logs "Function does not exist: %s" and yields 0.
  virtual quillon::value call_function(const qstring& name, const quillon::argument_list& args) = 0;
};

class basic_builtin_host : public builtin_host {
public:
  basic_builtin_host();
  ~basic_builtin_host() override;

  int game_frame() const override { return frame; }
  bool in_combat() const override { return combat; }
  bool cheats_enabled() const override { return cheats; }
  int cutscene_depth() const override { return depth; }
  void begin_cutscene() override { ++depth; }
  void end_cutscene() override;
  void enter_level(const qstring& level, const qstring& entry) override;
  bool music_is_finished() const override { return false; }
  // Through the character class.
  bool is_character(const entity& e) const override;
  int gain_item(entity& character, const qstring& item, int count) override;
  int item_count(const entity& character, const qstring& item) const override;
  quillon::value zone_property(const qstring& name) override;
  // Through evaluate_string under the script host's global context; a data error without one.
  quillon::value evaluate_script(const qstring& source) override;
  quillon::value call_function(const qstring& name, const quillon::argument_list& args) override;

  int frame = 0;
  bool combat = false;
  bool cheats = false;
  int depth = 0;
  qstring pending_level;
  qstring pending_entry;
};

// The installed host (the process-wide basic host when none is installed).
builtin_host& get_builtin_host();
// Installs a host (null goes back to the basic host). The caller keeps it alive while installed.
void set_builtin_host(builtin_host* host) noexcept;
basic_builtin_host& default_builtin_host();

struct calendar_date {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

using local_date_function = calendar_date (*)();
using config_dir_function = std::filesystem::path (*)(const std::string& application_name);
// Installs the shell's clock (with its --date= offset) and config_dir; null restores the fallback.
void set_shell_services(local_date_function today, config_dir_function config_dir) noexcept;
// The date the calendar builtins use.
calendar_date current_date();

// Makes the builtins the expression evaluator's handler.
void install_expression_builtins() noexcept;
// The handler itself: the builtin of that name, else the host's call_function.
quillon::value call_expression_builtin(const qstring& name, const quillon::argument_list& args);
// The names call_expression_builtin answers itself, in no particular order.
std::vector<qstring> expression_builtin_names();

// Calendar rules, exposed for tests and other callers.
bool is_easter(const calendar_date& date);
// 0 for Sunday to 6 for Saturday (Gregorian).
int day_of_week(const calendar_date& date);
// Mixes two 0xTTRRGGBB colours; t (0 to 256, clamped) is b's weight.
std::uint32_t mix_colors(std::uint32_t a, std::uint32_t b, int t);

}  // namespace fenmoor::tallow
