#pragma once
// What scene-script expressions and actions ask of the game: its variables, its system commands
// and the global context its script code runs under.
//
// SEAM (game driver). The game state's variable table and its system-command handler belong to the
// game driver, a library above this one, which installs its host when the game starts
// (game::install_hosts). Without it (tools and tests of this library) a basic host keeps the
// variables in a table of its own and finishes every system command at once (logging that the
// command went nowhere).

#include <unordered_map>

#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {
class global_context;
}

namespace fenmoor::tallow {

class action;
class entity;
class event;
class event_table;

class script_host {
public:
  virtual ~script_host();

  // The game variable of that name; a missing entry is created, and an entry holding the invalid
  // value is reset, as the int 0.
  virtual quillon::value& game_var(const qstring& name) = 0;
  // Runs a system command; true when it finished at once, false when the host kept the
  // continuation (which it resumes with resume_action or run_actions when the command is done).
  virtual bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                                      const gc_ptr<action>& continuation) = 0;
  // The game's script global context, under which event-handler functions and evaluated script
  // text run; may be null (code that reads or writes a global then fails).
  virtual gc_ptr<quillon::global_context> script_globals() = 0;
};

// A host with its own variable table; system commands finish at once.
class basic_script_host : public script_host {
public:
  quillon::value& game_var(const qstring& name) override;
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override;
  // `globals` when set; otherwise, once the game's scripting environment exists, a global context
  // over it, made on first use and kept.
  gc_ptr<quillon::global_context> script_globals() override;

  std::unordered_map<qstring, quillon::value> vars;
  static_gc_ptr<quillon::global_context> globals;
};

// The installed host (the process-wide basic host when none is installed).
script_host& get_script_host();
// Installs a host (null goes back to the basic host). The caller keeps it alive while installed.
void set_script_host(script_host* host) noexcept;
// The process-wide basic host.
basic_script_host& default_script_host();

// The installed host's variable.
quillon::value& get_game_var(const qstring& name);
// The entity the variable holds, or null. A variable holding something that is no object logs
// "'%s = %s' is not an entity" at level err; an object of another class yields null silently. A
// variable the host cannot read (a data error: no game is running) logs the same line with the
// invalid value and yields null.
gc_ptr<entity> get_var_entity(const qstring& name);
// The same, reading the variable through the given host.
gc_ptr<entity> get_var_entity(const qstring& name, script_host& host);
// The installed host's global context.
gc_ptr<quillon::global_context> script_globals();
// The installed host's system command.
bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation);

}  // namespace fenmoor::tallow
