/*
 * Executes chains of script actions step by step. run_actions calls execute on the current action
 * and moves to whatever it returns, so a long chain uses one loop rather than nested calls. A null
 * return ends the run; when a command's receiver has taken the continuation, that party starts it
 * later. Appending builds the chains, and conditionals rely on it to bring both branches together.
 * The positional kinds save the base's next first, then their own fields, and must read them back
 * in that order.
 */
#include "tallow1/game/script/action.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/execution_context.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

// Saved games name these classes by exact text. The last two ids lack the fenmoor prefix, and
// making them uniform would change the saved format.
const serializable_class_for<quillon_action> quillon_action_class("fenmoor::tallow::quillon_action");
const serializable_class_for<null_action> null_action_class("fenmoor::tallow::null_action");
const serializable_class_for<command_action> command_action_class("fenmoor::tallow::command_action");
const serializable_class_for<conditional_action> conditional_action_class("tallow::conditional_action");
const serializable_class_for<expression_action> expression_action_class("tallow::expression_action");

}  // namespace

action::~action() = default;

// --- chained_action -------------------------------------------------------------------------

chained_action::chained_action(deserializer& in) : action(in) { in.read(next); }

chained_action::~chained_action() = default;

void chained_action::visit_references(reference_visitor visitor) { visitor(next); }

void chained_action::serialize(serializer& out) const { out.write(next); }

void chained_action::append(const gc_ptr<action>& tail) {
  // Walk to the end of the chain in a loop: long chains must not grow the stack. The walk stops at
  // the first action that is not a plain chained action and lets it decide.
  chained_action* at = this;
  for (;;) {
    if (!at->next) {
      if (tail.get() != at) at->next = tail;  // never make an action its own successor
      return;
    }
    // Conditionals and commands are chained actions too, so the walk passes a conditional through
    // its next, the join, and does not enter its branches. For A, B and tail T it steps from A to
    // B, finds no next there and stores T.
    auto* following = dynamic_cast<chained_action*>(at->next.get());
    if (following == this) return;  // a chain looping back to its start has no end to append to
    if (!following) {
      // A quillon_action ignores this call, so a tail put behind a script's continuation is
      // dropped.
      at->next->append(tail);
      return;
    }
    at = following;
  }
}

// --- null_action ----------------------------------------------------------------------------

null_action::null_action(deserializer& in) : chained_action(in) {}
null_action::~null_action() = default;
gc_ptr<action> null_action::execute() { return next; }

// --- expression_action ----------------------------------------------------------------------

expression_action::expression_action(deserializer& in) : chained_action(in) { read_expression(in, expr); }
expression_action::~expression_action() = default;

void expression_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  expr.visit_references(visitor);
}

void expression_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  write_expression(out, expr);
}

gc_ptr<action> expression_action::execute() {
  expr.evaluate();
  return next;
}

// --- conditional_action ---------------------------------------------------------------------

conditional_action::conditional_action(deserializer& in) : chained_action(in) {
  // The base has already read next; the order here mirrors serialize, as positional fields carry
  // no names to match them by.
  read_expression(in, condition);
  in.read(then_branch);
  in.read(else_branch);
}

conditional_action::~conditional_action() = default;

void conditional_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  condition.visit_references(visitor);
  visitor(then_branch);
  visitor(else_branch);
}

void conditional_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  write_expression(out, condition);
  out.write(then_branch);
  out.write(else_branch);
}

// A null branch ends the run without reaching next; make_conditional_action avoids that by putting
// the join into empty branches.
gc_ptr<action> conditional_action::execute() { return !condition.evaluate() ? else_branch : then_branch; }

// --- command_action -------------------------------------------------------------------------

command_action::command_action(deserializer& in) : chained_action(in) {
  in.read(target);
  in.read(command);
  read_expressions(in, arguments);
}

command_action::~command_action() = default;

void command_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  for (expression& e : arguments) e.visit_references(visitor);
}

void command_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  out.write(target);
  out.write(command);
  write_expressions(out, arguments);
}

namespace {

quillon::argument_list evaluate_all(const std::vector<expression>& list) {
  quillon::argument_list args;
  for (const expression& e : list) args.push_back(e.evaluate());
  return args;
}

}  // namespace

gc_ptr<action> command_action::execute() {
  if (target == qstring::predefined(pn::sys)) {
    const quillon::argument_list args = evaluate_all(arguments);
    const gc_ptr<action> continuation = next;
    // True means the command is done and the run goes on with next; false means the handler keeps
    // the continuation, and returning next as well would run the rest twice.
    return execute_system_command(command, args, continuation) ? next : nullptr;
  }
  const gc_ptr<entity> receiver = get_var_entity(target);
  // Without a receiver the command is skipped and the chain goes on; the arguments are not
  // evaluated, so their side effects do not happen either.
  if (!receiver) return next;
  const quillon::argument_list args = evaluate_all(arguments);
  const gc_ptr<action> continuation = next;
  return receiver->command(command, args, continuation) ? next : nullptr;
}

// --- quillon_action -------------------------------------------------------------------------

quillon_action::quillon_action(const gc_ptr<quillon::execution_context>& context) : ctx(context) {}

quillon_action::quillon_action(deserializer& in) : action(in) { in.field(qstring::predefined(pn::ctx), ctx); }

quillon_action::~quillon_action() = default;

gc_ptr<quillon_action> quillon_action::create(const gc_ptr<quillon::execution_context>& context) {
  return gc_new<quillon_action>(context);
}

void quillon_action::visit_references(reference_visitor visitor) { visitor(ctx); }

void quillon_action::serialize(serializer& out) const { out.field(qstring::predefined(pn::ctx), ctx); }

gc_ptr<action> quillon_action::execute() {
  gc_ptr<quillon::execution_context> running = ctx;  // run() advances its own reference
  if (running) quillon::execution_context::run(running);
  return nullptr;
}

void quillon_action::append(const gc_ptr<action>&) {}

// --- the runner -----------------------------------------------------------------------------

namespace {
// A count, since an execute may start a run of its own: the inner one ending takes it from 2 to 1,
// and action_chain_running still answers true.
int action_runs = 0;

// Counts down in the destructor, so returns and exceptions leaving run_actions are covered alike;
// a copy would count down twice.
struct action_run_count {
  action_run_count() noexcept { ++action_runs; }
  ~action_run_count() { --action_runs; }
  action_run_count(const action_run_count&) = delete;
  action_run_count& operator=(const action_run_count&) = delete;
};
}  // namespace

bool action_chain_running() noexcept { return action_runs > 0; }

void run_actions(gc_ptr<action>& chain) {
  const action_run_count counted;
  running_script_place place;
  while (chain) {
    // Kept apart from chain, which still holds the running action and, after a failure, the one
    // that failed.
    gc_ptr<action> following;
    place.enter(chain->where);
    try {
      following = chain->execute();
    } catch (const error& e) {
      report_script_error(e);
      return;
    } catch (const quit_exception&) {
      // Must stand ahead of the std::exception handler, which could otherwise report a quit
      // request as a script error.
      throw;
    } catch (const std::exception& e) {
      report_script_error(e.what());
      return;
    }
    // The action that just ran is released only here, after its execute has returned.
    chain = std::move(following);
  }
}

void resume_action(gc_ptr<action>& slot) {
  if (!slot) return;
  gc_ptr<action> pending = std::move(slot);
  slot = nullptr;
  // run moves along the chain while pending keeps the first action alive until the whole run is
  // over. A failing action stays only in these locals, so the slot is not refilled with it.
  gc_ptr<action> run = pending;
  run_actions(run);
}

void append_action(gc_ptr<action>& chain, const gc_ptr<action>& tail) {
  if (chain)
    chain->append(tail);
  else
    chain = tail;
}

// --- builders -------------------------------------------------------------------------------

gc_ptr<null_action> make_null_action() { return gc_new<null_action>(); }

gc_ptr<expression_action> make_expression_action(const expression& e) { return gc_new<expression_action>(e); }

gc_ptr<conditional_action> make_conditional_action(const expression& condition, const gc_ptr<action>& then_chain,
                                                   const gc_ptr<action>& else_chain) {
  gc_ptr<conditional_action> made = gc_new<conditional_action>(condition, then_chain, else_chain);
  const gc_ptr<action> join = make_null_action();
  // With A as the then chain, no else chain and J as the join, the branches become A, J and just
  // J, and a T appended later lands behind J, on both paths. If both branches are the same chain,
  // the second append finds J at its end and leaves it alone, since an action is not made its own
  // successor.
  append_action(made->then_branch, join);
  append_action(made->else_branch, join);
  made->append(join);
  return made;
}

gc_ptr<command_action> make_command_action(const qstring& target, const qstring& command,
                                           std::vector<expression> arguments) {
  return gc_new<command_action>(target, command, std::move(arguments));
}

}  // namespace fenmoor::tallow
