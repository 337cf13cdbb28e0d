/*
 * Gives the game one place to reach script variables, table events and system commands. The free
 * functions forward to get_script_host(), which returns the installed host or, while none is
 * installed, one shared basic_script_host. A table event looks up its handler, sets the event
 * variable, then runs the action chain before the function.
 */
#include "tallow1/game/script_host.hpp"

#include "quillon/execution_context.hpp"
#include "quillon/function.hpp"
#include "tallow1/game/action.hpp"
#include "tallow1/game/action_block.hpp"
#include "tallow1/game/entity/event.hpp"
#include "util/predefined_names.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {
script_host* installed_host = nullptr;
}  // namespace

script_host::~script_host() = default;

void script_host::handle_table_event(event_table& table, const gc_ptr<event>& e) {
  if (!e) return;
  const event_handler* found = table.find(e->type);
  if (!found) return;
  // Copies: running may change the table (a handler can define handlers) and empties the chain
  // reference it runs.
  const event_handler handler = *found;
  // Set before the chain and the function run, so both can read the event; it is not reset
  // afterwards.
  game_var(qstring::predefined(pn::event)) = quillon::value(e);
  if (handler.chain) {
    gc_ptr<action> chain = handler.chain;
    run_actions(chain);
  }
  if (handler.function)
    quillon::call_method(handler.function, nullptr, qstring::predefined(pn::op_call), quillon::argument_list());
}

quillon::value& basic_script_host::game_var(const qstring& name) {
  quillon::value& v = vars[name];
  // v refers into the map, so a name first used here is stored as integer 0 and later reads find
  // it.
  if (v.is_invalid()) v = quillon::value(std::int32_t{0});
  return v;
}

bool basic_script_host::execute_system_command(const qstring& command, const quillon::argument_list&,
                                               const gc_ptr<action>&) {
  log(log_level::wrn, "System command '%s' has no game to run it.", command.text());
  return true;
}

basic_script_host& default_script_host() {
  static basic_script_host host;
  return host;
}

script_host& get_script_host() { return installed_host ? *installed_host : default_script_host(); }

// The host is not owned: it has to outlive its installation, and null brings back the default
// host.
void set_script_host(script_host* host) noexcept { installed_host = host; }

quillon::value& get_game_var(const qstring& name) { return get_script_host().game_var(name); }

gc_ptr<entity> get_var_entity(const qstring& name) {
  const quillon::value& v = get_game_var(name);
  // With the basic host an unset name reads as 0 and so ends here, with an error and null.
  if (!v.is_object()) {
    log(log_level::err, "'%s = %s' is not an entity", name.text(), v.to_string());
    return nullptr;
  }
  return v.to_ptr<entity>();
}

void handle_table_event(event_table& table, const gc_ptr<event>& e) { get_script_host().handle_table_event(table, e); }

bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation) {
  return get_script_host().execute_system_command(command, args, continuation);
}

}  // namespace fenmoor::tallow
