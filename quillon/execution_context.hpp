#pragma once
// Execution contexts: the script frames that the interpreter runs, and their driver.
//
// A context is one activation of compiled code: the code object, the instruction pointer, a value
// stack that also holds the locals (a function's parameters are its first entries, and locals are
// addressed by absolute position), the global context that global-variable instructions use, and
// the context it returns to (chained). Contexts are script objects under the collector, so a
// stopped chain of them can be kept by native code as a continuation, saved with a game and
// restored.
//
// This file declares the context and its stack, the driver and the helpers of the interpreter
// that need the context's privates. The interpreter loop is interpret.cpp (its cases in
// interpret_instructions.hpp and interpret_fused.hpp); the rest of the context's own work is
// execution_context.cpp; calls, light frames and container runs have files of their own
// (call_sites, light_frames, container_runs).
//
// execute() runs one context until it finishes, stops inside a call (suspends), or hands control to
// another context: a script function answers "op_call" with a new context chained to the caller,
// and execute returns that context. The driver run() follows every such handover inside one run
// of the interpreter loop, and there a call of a script function does not even make a context: the
// callee runs as a light frame on the caller's stack (light_frames.hpp), turned into the contexts
// it stands for as soon as anything could see them. When the callee returns, its result replaces
// the receiver the caller left on top of its stack. A script recursion of any depth therefore
// costs one native frame.
//
// What execute answers:
//   an object value holding an execution_context   continue with that context
//   the invalid value                               suspended inside a call; resume with run()
//   anything else                                   finished; the context's result
//
// A native method called from script code may suspend the script: it keeps the calling context
// (its first argument) and answers the invalid value. Whoever keeps it later calls run() on it; the
// script continues after the call with the call's receiver as the call's result, and returns
// through its callers.
//
// Errors that leave execute carry the innermost context they arose in under
// execution_context_info_tag; outer contexts do not replace it.
//
// Each context has its own debug_flag; when it is set, every instruction, call, attribute read and
// return of that context is logged at level "trc".

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class code;
enum class op : std::uint8_t;
class global_context;

class execution_context final : public object {
public:
  // A new context: instruction pointer 0, empty stack, not running, no tracing. Use
  // make_execution_context (or gc_new), which registers it with the collector.
  execution_context(gc_ptr<global_context> globals, gc_ptr<code> code_object,
                    gc_ptr<execution_context> chained = nullptr);
  // The reading constructor: "globals", "code_object", "stack", "instruction_pointer", "chained",
  // "running", "debug_flag". The three references are checked to be of their classes.
  explicit execution_context(deserializer& in);
  ~execution_context() override;

  // "execution_context(\n  ip = ...\n  stack =\n    (0) ...\n  code =\n    <listing>)".
  std::string describe() const override;
  void visit_references(reference_visitor visitor) override;
  void finalize() override;
  void serialize(serializer& out) const override;

  // --- the value stack ---

  // The top value, for changes in place; "execution_context stack underflow" when empty.
  value& top();
  // A copy of the top value; the same failure.
  value get() const;
  // Removes and answers the top value; the same failure.
  value pop();
  // Appends a copy; the invalid value is refused with "invalid value error".
  void push(const value& v);
  void push(value&& v);
  // Overwrites the top (without validating), tracing it when debug_flag is set. On an empty stack
  // it logs "Error in execution context: <describe>" at level "err" and throws the underflow error.
  void set(const value& v);

  // --- running ---

  // Runs the context's code from the instruction pointer; see the header comment for the answer.
  value execute();

  // The driver: executes the context and every context it hands over to until one answers
  // something other than a context. The reference is advanced to each context run and is null on
  // return. A null reference answers the invalid value at once. Errors propagate unchanged.
  static value run(gc_ptr<execution_context>& context);
  static value run(gc_ptr<execution_context>&& context) {
    gc_ptr<execution_context> held(std::move(context));
    return run(held);
  }

  // A new context for a script call: the code under the globals, chained to the caller, with an
  // empty stack. A context that finished earlier and that nothing holds any more may be reused
  // for it; to its callers it is indistinguishable from a new one.
  static gc_ptr<execution_context> make_callee(const gc_ptr<global_context>& globals,
                                               const gc_ptr<code>& code_object,
                                               const gc_ptr<execution_context>& chained);

  // The context held by a value, or null: how execute's answers are told apart.
  static execution_context* context_of(const value& v) noexcept;

  // The stack room a new context reserves.
  static constexpr std::size_t initial_stack_capacity = 16;

  // --- fields (also the saved form, in this order) ---

  gc_ptr<global_context> globals;    // may be null: load_global and store_global then fail
  gc_ptr<code> code_object;          // may be null: the context finishes at once
  value_vector stack;                // entry 0 is the bottom
  std::int32_t instruction_pointer = 0;
  gc_ptr<execution_context> chained; // the caller, resumed with this context's result
  bool running = false;              // set while execute runs instructions
  bool debug_flag = false;           // trace this context at level "trc"

private:
  // Runs instructions from the context start. With a driver reference (follow), handovers to
  // other contexts continue in the same loop and the reference is advanced to each; without one,
  // a handover is answered.
  static value interpret(execution_context* start, gc_ptr<execution_context>* follow);
  void trace_state() const;
  [[noreturn]] void fail_underflow() const;
  // The general way of a comparison (eq ... ge): the top two values of stack, the frame's first
  // at base, replaced by the answer. Outside the dispatch loop, whose code grows worse with every
  // path added to it. False, with both left, when the value operator would first ask an instance
  // of a script class for its operator method (which the loop calls).
  bool compare_on_stack(value_vector& stack, std::size_t base, op which);
  // The general way of add, subtract, multiply, divide and mod: the value operator on the top two
  // values, replaced by the answer; out of the dispatch loop likewise. False, with both left, when
  // the left one is an instance of a script class (whose operator method the loop calls).
  [[gnu::noinline]] bool arith_on_stack(value_vector& stack, std::size_t base, op which);
  // Its ways for two strings whose first bytes are the same, and for anything but two strings.
  [[gnu::noinline]] void compare_strings_on_stack(value_vector& stack, op which);
  [[gnu::noinline]] bool compare_values_on_stack(value_vector& stack, std::size_t base, op which);
  // The value operator's comparison of the top two values, whatever they are.
  [[gnu::noinline]] void compare_by_value_operators(value_vector& stack, std::size_t base, op which);
  // The arguments of a call taking the general way (its two count bytes in counts, low first), which
  // stand above the frame's first value at base with the receiver below them: popped into an
  // argument list, spreads expanded and the keyword identifiers read from c at the instruction
  // pointer, which ends past them.
  [[gnu::noinline]] argument_list call_arguments(value_vector& stack, std::size_t base, const code& c,
                                                 unsigned counts);
  value finish_at_end();
  value return_value(value&& result);
  void async_instruction(const code& c);
  // Adds the elements of a star argument (a list) to the positional arguments and the entries of a
  // double-star argument (a dict with string keys) to the keyword arguments.
  static void expand_star(argument_list& args, const value& star);
  static void expand_double_star(argument_list& args, const value& double_star);
};

using execution_context_ptr = gc_ptr<execution_context>;

// A new, registered context for the code under the global context (either may be null), with an
// empty stack and no chained context.
gc_ptr<execution_context> make_execution_context(const gc_ptr<global_context>& globals,
                                                 const gc_ptr<code>& code_object);

// Calls a method of an object as script code would, from native code: a top-level context under
// the given global context (may be null) receives the call. A native method's answer comes back as
// is; a script method runs to completion (or to its first suspension, which answers the invalid
// value). Errors propagate, carrying the context they arose in.
value call_method(const object_ptr& target, const gc_ptr<global_context>& globals, const qstring& name,
                  const argument_list& args);
// The same for the object held by a value: "type error: not an object" unless it holds a non-null
// object.
value call_method(const value& target, const gc_ptr<global_context>& globals, const qstring& name,
                  const argument_list& args);
// A pointer to some script object class (a function, a class object ...) picks the first form.
template <class T>
  requires(std::derived_from<T, object> && !std::same_as<T, object>)
value call_method(const gc_ptr<T>& target, const gc_ptr<global_context>& globals, const qstring& name,
                  const argument_list& args) {
  return call_method(object_ptr(target), globals, name, args);
}

// The text form of a context reference in traces and error reports: "[<describe>]", or
// "[null gc_ptr]" for none.
std::ostream& operator<<(std::ostream& out, const gc_ptr<execution_context>& context);
std::string bracketed(const gc_ptr<execution_context>& context);
std::string bracketed(const gc_ptr<code>& code_object);

}  // namespace fenmoor::quillon
