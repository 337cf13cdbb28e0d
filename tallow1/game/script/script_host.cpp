/*
 * Routes the scripts' requests for variables, system commands and globals to the installed host,
 * or to a process-wide basic host when none is installed. The free functions look the host up on
 * each call, so installing another one takes effect at the next request.
 */
#include "tallow1/game/script/script_host.hpp"

#include "quillon/global_context.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "util/predefined_names.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {
script_host* installed_host = nullptr;
}  // namespace

script_host::~script_host() = default;

quillon::value& basic_script_host::game_var(const qstring& name) {
  quillon::value& v = vars[name];
  // The lookup above creates a missing entry holding the invalid value, so this one test covers
  // both new entries and ones that were set to invalid.
  if (v.is_invalid()) v = quillon::value(std::int32_t{0});
  return v;
}

bool basic_script_host::execute_system_command(const qstring& command, const quillon::argument_list&,
                                               const gc_ptr<action>&) {
  log(log_level::wrn, "System command '%s' has no game to run it.", command.text());
  // True tells the caller the command is finished, so the continuation is not kept and nobody will
  // resume it later.
  return true;
}

gc_ptr<quillon::global_context> basic_script_host::script_globals() {
  if (!globals) {
    // Only an environment that already exists is used. When there is none, null is returned but
    // not remembered, so a later call tries again.
    if (const gc_ptr<scripting_environment> env = scripting_environment::existing())
      globals = quillon::global_context::make(env);
  }
  return globals;
}

basic_script_host& default_script_host() {
  static basic_script_host host;
  return host;
}

script_host& get_script_host() { return installed_host ? *installed_host : default_script_host(); }

void set_script_host(script_host* host) noexcept { installed_host = host; }

quillon::value& get_game_var(const qstring& name) { return get_script_host().game_var(name); }

gc_ptr<entity> get_var_entity(const qstring& name) { return get_var_entity(name, get_script_host()); }

gc_ptr<entity> get_var_entity(const qstring& name, script_host& host) {
  // A pointer, because the reference must be obtained inside the try block and used after it.
  const quillon::value* read = nullptr;
  try {
    read = &host.game_var(name);
  } catch (const data_error&) {
    log(log_level::err, "'%s = %s' is not an entity", name.text(), quillon::value().to_string());
    return nullptr;
  }
  const quillon::value& v = *read;
  if (!v.is_object()) {
    log(log_level::err, "'%s = %s' is not an entity", name.text(), v.to_string());
    return nullptr;
  }
  return v.to_ptr<entity>();
}

gc_ptr<quillon::global_context> script_globals() { return get_script_host().script_globals(); }

bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation) {
  return get_script_host().execute_system_command(command, args, continuation);
}

}  // namespace fenmoor::tallow
