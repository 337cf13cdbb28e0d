#include "tallow1/game/script/action_block.hpp"

#include "quillon/environment.hpp"
#include "quillon/function.hpp"
#include "quillon/parser.hpp"
#include "quillon/scope.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/script/control_actions.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/statement_parser.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {
quillon::environment* handler_environment = nullptr;

// Sets "event" for a handler's chain. A chain that runs inside another chain (one that raised an
// event with the system command "handle_global_event", or whose action set off an entity's event)
// gives "event" back when it returns: the outer chain reads it again and must find its own event.
class handler_chain_scope {
public:
  explicit handler_chain_scope(const gc_ptr<event>& e) : nested_(action_chain_running()) {
    quillon::value& variable = get_game_var(qstring::predefined(pn::event));
    if (nested_) outer_ = variable;
    variable = quillon::value(e);
  }
  ~handler_chain_scope() {
    if (nested_) get_game_var(qstring::predefined(pn::event)) = outer_;
  }
  handler_chain_scope(const handler_chain_scope&) = delete;
  handler_chain_scope& operator=(const handler_chain_scope&) = delete;

private:
  bool nested_;
  quillon::value outer_;
};
}  // namespace

const event_handler* event_table::find(const qstring& name) const {
  const auto found = handlers.find(name);
  return found == handlers.end() ? nullptr : &found->second;
}

bool event_table::handle(const gc_ptr<event>& e) const {
  if (!e) return false;
  const event_handler* found = find(e->type);
  if (!found) return false;
  // A copy: a handler may change the table it was found in.
  const event_handler handler = *found;
  return handler.run(e);
}

bool event_handler::run(const gc_ptr<event>& e) const {
  if (chain) {
    // A chain that runs at the top keeps "event" set after it returns: the rest of a chain that a
    // speech bubble or a timer resumes later reads it there.
    const handler_chain_scope scope(e);
    gc_ptr<action> running = chain;
    run_actions(running);
  }
  if (function) {
    // Held for the call: the function may replace the handler it came from.
    const gc_ptr<quillon::function> f = function;
    try {
      quillon::argument_list args;
      args.push_back(quillon::value(e));
      quillon::call_method(f, get_script_host().script_globals(), qstring::predefined(pn::op_call), args);
    } catch (const error& failure) {
      log(log_level::err, "Error handling event '%s'.", e ? e->type : qstring());
      log_error_diagnostics(failure);
    }
  }
  return chain || function;
}

void event_table::visit_references(reference_visitor visitor) {
  for (auto& [name, handler] : handlers) {
    visitor(handler.chain);
    visitor(handler.function);
  }
}

void set_handler_environment(quillon::environment* env) noexcept { handler_environment = env; }
quillon::environment* get_handler_environment() noexcept { return handler_environment; }

gc_ptr<action> parse_action_block(token_scanner& in) {
  in.expect_symbol("{");
  gc_ptr<action> chain = parse_statements(in, gc_new<jump_table>(), false);
  in.expect_symbol("}");
  return chain;
}

void parse_event_handler(token_scanner& in, const std::vector<event_table*>& tables) {
  std::vector<qstring> names;
  names.push_back(in.expect_word());
  while (in.peek_is(",")) {
    in.skip();
    names.push_back(in.expect_word());
  }

  gc_ptr<action> chain;
  gc_ptr<quillon::function> function;
  const bool is_function = in.peek_is("(");
  if (is_function) {
    if (!handler_environment) in.fail("No scripting environment for script handlers");
    const quillon::scope enclosing(handler_environment->eval_module);
    function = quillon::parse_function(*handler_environment, in, enclosing, false);
  } else {
    chain = parse_action_block(in);
  }

  // Stored only now that the whole clause has been read.
  for (event_table* table : tables) {
    if (!table) continue;
    for (const qstring& name : names) {
      event_handler& entry = table->handlers[name];
      if (is_function)
        entry.function = function;
      else
        entry.chain = chain;
    }
  }
}

void parse_event_handler(token_scanner& in, event_table& table) { parse_event_handler(in, std::vector<event_table*>{&table}); }

}  // namespace fenmoor::tallow
