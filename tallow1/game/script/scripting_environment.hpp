#pragma once
// The game's one quillon environment.
//
// Creating it defines the language's constants and builtins, then every script-visible class of
// the start-up list (script_classes.hpp), then the game's own builtins, and last imports the
// module "main" (with every module it imports), so the game's script code is compiled before any
// scene script is read. Modules are the files "quillon/<name>.quillon" of the project path (or of
// a given data folder), decoded to UTF-8 (a byte-order mark dropped, UTF-16 converted).
//
// The game's builtins:
//   cutscene              `with cutscene:` runs its block as a cutscene: "enter" raises the
//                         cutscene depth, "exit" lowers it (the game releases the camera when it
//                         reaches 0); any other method fails "method not implemented: <name>"
//   vars                  the game variables as attributes: reading a missing one creates it as 0,
//                         writing always succeeds
//   sys_command(name, ...) runs a system command with the calling script as its continuation;
//                         null when it finished at once, the invalid value (the script waits) when
//                         the game kept the continuation
//   enter_level(level, entry) stores the pending level and entry; argument 1 is read before
//                         argument 0, so one argument changes nothing
//   get_entities_in_zone() the entities of the player's layer in the box of the active zone (any
//                         arguments are ignored); an empty list without a current level or player
//
// After "main", make() imports the modules that libraries above this one registered with a static
// startup_module (modules whose classes derive from content classes, which programs without those
// libraries lack). One that fails to import is logged as an error and left out; the others and
// "main" stay.
//
// The process-wide instance is made on first use of get_scripting_environment or
// scripting_environment::instance; when making it fails (a missing or invalid module, a compile
// error) nothing is kept and the next call tries again. While it exists, script-function event
// handlers compile in it (set_handler_environment).
//
// Main thread only.

#include <optional>

#include "core/garbage_collector.hpp"
#include "quillon/project_environment.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow {

// Registers a module for make() to import after "main"; a static object of the library whose
// classes the module derives from.
struct startup_module {
  explicit startup_module(const char* name);
};

class scripting_environment : public quillon::project_environment {
public:
  // Defines everything but imports nothing; make() imports "main". Modules come from the project
  // path as it is at each import, or from the given folder path.
  scripting_environment();
  explicit scripting_environment(fs::path data_folder);
  ~scripting_environment() override;

  // A new, registered environment with "main" imported. Import failures propagate and leave
  // nothing behind.
  static gc_ptr<scripting_environment> make(std::optional<fs::path> data_folder = std::nullopt);

  // The process-wide pointer, made on first use (from the project path).
  static static_gc_ptr<scripting_environment>& instance();
  // The process-wide environment if it has been made, else null; never makes it.
  static gc_ptr<scripting_environment> existing() noexcept;
  // Drops the process-wide environment (tests, and shutdown before the collector's last
  // collections); the next instance() makes a new one.
  static void release();

private:
  void define_game_builtins();
};

// A new reference to the process-wide environment, made on first use.
gc_ptr<scripting_environment> get_scripting_environment();

}  // namespace fenmoor::tallow
