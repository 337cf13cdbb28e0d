#pragma once
// Cutscene actions: chains of small steps that scene scripts, event handlers and continuations run.
//
// A chain of actions is held by a counted reference; executing an action does its work and answers
// the action to run next, or none. An action whose work cannot finish at once hands its successor
// to whoever does the work (an entity, the game's system-command handler, a speech bubble) and
// answers none, which ends the run; that party runs the continuation later with run_actions, or
// keeps it in a slot and calls resume_action.
//
// chained_action adds the successor `next`; every kind except quillon_action and jump_action
// derives from it. Compound actions join their branches through a join action (a null_action) that
// every branch ends in and that is the compound action's own `next`, so appending to the compound
// action reaches every branch.
//
// Saved class ids (part of the saved-game format): "fenmoor::tallow::quillon_action",
// "fenmoor::tallow::null_action", "fenmoor::tallow::command_action",
// "tallow::conditional_action", "tallow::expression_action". Fields are positional except the
// quillon_action's "ctx".

#include <vector>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/script_error_log.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {
class execution_context;
}

namespace fenmoor::tallow {

class action : public serializable {
public:
  action() = default;
  explicit action(deserializer& in) : serializable(in) {}
  ~action() override;

  // Does the action's work; answers the action to run next, or null to end the run.
  virtual gc_ptr<action> execute() = 0;
  // Attaches a chain behind the end of the chain that starts here.
  virtual void append(const gc_ptr<action>& tail) = 0;

  // Where the statement this action begins was written (for error messages; not saved).
  script_place where;
};

// An action with a successor.
class chained_action : public action {
public:
  explicit chained_action(const gc_ptr<action>& next_action = nullptr) : next(next_action) {}
  // Reads `next`.
  explicit chained_action(deserializer& in);
  ~chained_action() override;

  void visit_references(reference_visitor visitor) override;
  // Writes `next`.
  void serialize(serializer& out) const override;
  // Forwards to `next`, or stores the tail there when there is none.
  void append(const gc_ptr<action>& tail) override;

  gc_ptr<action> next;
};

// Does nothing; answers `next`. Joins branches.
class null_action : public chained_action {
public:
  null_action() = default;
  explicit null_action(deserializer& in);
  ~null_action() override;
  gc_ptr<action> execute() override;
};

// Evaluates its expression, drops the value, answers `next`.
class expression_action : public chained_action {
public:
  explicit expression_action(const expression& e) : expr(e) {}
  explicit expression_action(deserializer& in);
  ~expression_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  expression expr;
};

// Answers `then_branch` when the condition is truthy, else `else_branch`; never `next` (the
// branches end in the join action that `next` holds).
class conditional_action : public chained_action {
public:
  conditional_action(const expression& cond, const gc_ptr<action>& then_chain, const gc_ptr<action>& else_chain)
      : condition(cond), then_branch(then_chain), else_branch(else_chain) {}
  explicit conditional_action(deserializer& in);
  ~conditional_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  expression condition;
  gc_ptr<action> then_branch;
  gc_ptr<action> else_branch;
};

// A command to the game ("sys") or to the entity a game variable holds. The receiver gets `next` as
// its continuation; when it keeps it, the run ends here.
class command_action : public chained_action {
public:
  command_action(const qstring& target_name, const qstring& command_name, std::vector<expression> args)
      : target(target_name), command(command_name), arguments(std::move(args)) {}
  explicit command_action(deserializer& in);
  ~command_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  qstring target;
  qstring command;
  std::vector<expression> arguments;
};

// The continuation of a script's call: it holds the script's execution context, and running it
// resumes the script where it stopped. Saved with the one field "ctx".
class quillon_action : public action {
public:
  explicit quillon_action(const gc_ptr<quillon::execution_context>& context);
  explicit quillon_action(deserializer& in);
  ~quillon_action() override;

  // A new action resuming the context, registered with the collector.
  static gc_ptr<quillon_action> create(const gc_ptr<quillon::execution_context>& context);

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Runs the context to completion (nothing without one), drops the result, answers null. The
  // context stays set.
  gc_ptr<action> execute() override;
  // A script's continuation ends its chain: appending does nothing.
  void append(const gc_ptr<action>& tail) override;

  gc_ptr<quillon::execution_context> ctx;
};

// Runs the chain from the action the reference holds until an action answers none; the reference
// is then empty. When an action's execute throws an error or another std::exception, the failure is
// logged ("Error while evaluating script: ...") and the run stops with the reference holding the
// failing action. Other exceptions (a quit request among them) pass through.
void run_actions(gc_ptr<action>& chain);
// Whether some run_actions is running a chain now (on this thread's stack).
bool action_chain_running() noexcept;
// Takes the pending action out of the slot (leaving it empty, so the resumed chain may store a new
// continuation there) and runs it. An empty slot does nothing.
void resume_action(gc_ptr<action>& slot);
// Appends the tail to the chain the pointer holds, or stores it there when the pointer is empty.
void append_action(gc_ptr<action>& chain, const gc_ptr<action>& tail);

// Builders; every action made is registered with the collector.
gc_ptr<null_action> make_null_action();
gc_ptr<expression_action> make_expression_action(const expression& e);
// A conditional whose branches (either may be empty) both continue with one join action, which is
// also its `next`.
gc_ptr<conditional_action> make_conditional_action(const expression& condition, const gc_ptr<action>& then_chain,
                                                   const gc_ptr<action>& else_chain);
gc_ptr<command_action> make_command_action(const qstring& target, const qstring& command,
                                           std::vector<expression> arguments);

}  // namespace fenmoor::tallow
