#pragma once
// Braced action blocks and "on" handler clauses of scene scripts, and the event tables they fill.
//
// parse_action_block reads "{" statements "}" with a jump table of its own, so labels never cross
// from one block to another. parse_event_handler reads what follows the word "on": one or more
// event names separated by ",", then either an action block or a quillon function ("(" parameters
// ")" "{" body "}", compiled in a scope over the scripting environment's module "__eval__"), and
// stores the result under every name in every table given. An entry keeps its other part, so an
// event may have both a chain and a function; nothing is stored when the clause fails.
//
// Running a handler (event_handler::run, through event_table::handle) is the one way events reach
// handlers: the chain first, with the game variable "event" set to the event, then the function,
// called with the event as its one positional argument under the game's script global context.
// An error the function raises is logged ("Error handling event '%s'." and the diagnostics) and
// the event still counts as handled.
//
// SEAM (scripting environment). Function clauses compile in the environment installed with
// set_handler_environment; the game's scripting environment installs itself there. Without one, a
// function clause fails with the parse error "No scripting environment for script handlers".

#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/script/action.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {
class environment;
class function;
}  // namespace fenmoor::quillon

namespace fenmoor::tallow {

class event;

struct event_handler {
  // Runs the chain (on a copy of the pointer, so the stored chain stays), then the function; true
  // when either exists.
  bool run(const gc_ptr<event>& e) const;

  gc_ptr<action> chain;                // runs first; may be empty
  gc_ptr<quillon::function> function;  // called after the chain; may be empty
};

class event_table {
public:
  // The entry of the name, or null.
  const event_handler* find(const qstring& name) const;
  // Runs the handler of the event's type; false (and nothing runs) for a type without one or a
  // null event.
  bool handle(const gc_ptr<event>& e) const;
  // Hands every chain and function to the collector's visitor (for the owner's visit_references).
  void visit_references(reference_visitor visitor);

  std::unordered_map<qstring, event_handler> handlers;
};

// "{" statements "}" with a new jump table, outside any cutscene; empty for an empty block.
gc_ptr<action> parse_action_block(token_scanner& in);
// One handler clause, stored into every table of the list (null entries are skipped).
void parse_event_handler(token_scanner& in, const std::vector<event_table*>& tables);
void parse_event_handler(token_scanner& in, event_table& table);

// The environment script-function handlers compile in (null removes it). The caller keeps it
// alive while installed.
void set_handler_environment(quillon::environment* env) noexcept;
quillon::environment* get_handler_environment() noexcept;

}  // namespace fenmoor::tallow
