// The interpreter loop: execution_context::interpret runs instructions from a context, following
// script calls and returns in light frames and handovers. Its instructions' cases are in
// interpret_instructions.hpp and interpret_fused.hpp.
#include "quillon/execution_context.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "quillon/attribute_chains.hpp"
#include "quillon/builtins.hpp"
#include "quillon/call_sites.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/construction.hpp"
#include "quillon/container_runs.hpp"
#include "quillon/context_pool.hpp"
#include "quillon/dict.hpp"
#include "quillon/function.hpp"
#include "quillon/fused_runs.hpp"
#include "quillon/global_context.hpp"
#include "quillon/interpreter_internal.hpp"
#include "quillon/light_frames.hpp"
#include "quillon/list.hpp"
#include "quillon/loop_iterators.hpp"
#include "quillon/number_rules.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/qstring_hot.hpp"

namespace fenmoor::quillon {

// Dispatch. With GCC's labels as values every instruction ends by jumping straight to the next
// one's code through a table, which saves the switch's range check and the jump back to the loop,
// and gives each instruction its own branch history. The switch stays the portable form: there
// each instruction ends with a break back to the loop. A computed goto does not run destructors
// of the scopes it leaves, so QUILLON_NEXT is used only where no local with a destructor is alive;
// everywhere else an instruction ends with break, back to the loop's dispatch.
#if defined(__GNUC__)
#define QUILLON_COMPUTED_GOTO 1
// An instruction that read its operands, or none, leaves the position inside the code or just at
// its end, where the dispatch bytes hold one more end-of-stream entry: no range test is needed.
#define QUILLON_NEXT                                                                              \
  do {                                                                                            \
    if (self->debug_flag) [[unlikely]]                                                            \
      goto traced_dispatch;                                                                       \
    goto* dispatch_table[ops[ip++]];                                                              \
  } while (false)
// After a jump, to any position.
#define QUILLON_NEXT_JUMPED                                                                       \
  do {                                                                                            \
    if (self->debug_flag) [[unlikely]]                                                            \
      goto traced_dispatch;                                                                       \
    if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) [[unlikely]]                    \
      goto finish;                                                                                \
    goto* dispatch_table[ops[ip++]];                                                              \
  } while (false)
// The fused runs' fast ways: they are never entered while tracing and call nothing that could
// start it, so they skip the tracing test.
#define QUILLON_NEXT_FUSED                                                                        \
  do {                                                                                            \
    if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) [[unlikely]]                    \
      goto finish;                                                                                \
    goto* dispatch_table[ops[ip++]];                                                              \
  } while (false)
// After a fused run whose end lies inside the code or just at its end (where the dispatch bytes
// hold one more end-of-stream entry), no range test is needed.
#define QUILLON_NEXT_IN goto* dispatch_table[ops[ip++]]
#else
#define QUILLON_COMPUTED_GOTO 0
#define QUILLON_NEXT break
#define QUILLON_NEXT_JUMPED break
#define QUILLON_NEXT_FUSED break
#define QUILLON_NEXT_IN break
#endif
// Every instruction has a label: fused instructions that cannot take their fast way go on as
// the first instruction of their run.
#define QUILLON_LABEL(name) L_##name:
// The small lambdas the cases hand to the number rules are inlined into the loop.
#define QUILLON_INLINE __attribute__((always_inline))
#define QUILLON_CASE(name) case static_cast<std::uint8_t>(op::name): QUILLON_LABEL(name)
#define QUILLON_FUSED_CASE(name) case fused_##name: QUILLON_LABEL(name)
// Places in a fused run's bytes from ip in its case, read from fused_ops.def (see fused_runs.hpp):
// the operand of step k, the instruction of step k, the end of the run.
#define QUILLON_AT(run, k) operand_at(fused_##run, k)
#define QUILLON_STEP(run, k) step_at(fused_##run, k)
#define QUILLON_PAST(run) past_run(fused_##run)

namespace {

// load_local s at ip - 1 (ip past the fused byte) of a string: the copy pushed as it is, a partial
// too (see code::grows_local_at); whether it was done.
[[gnu::noinline]] bool load_as_it_is(value_vector& stack, std::size_t base, const std::uint8_t* bytes, int ip) {
  const std::size_t x = base + little_endian_u16(bytes + ip), n = stack.size();
  if (x >= n || n >= stack.capacity() || !stack[x].is_qstring()) return false;
  stack.emplace_back(copy_within_thread(stack[x].plain_qstring()));  // no reallocation: the element stays put
  return true;
}

// add; store_local x; pop at ip - 1 (ip past the fused byte) with a string below a string or an int:
// the two joined into x as a partial, grown in place where x held the left one, the operands
// popped (see code::grows_local_at); whether it was done (false: add_st_pop's way, which fails as add
// fails).
[[gnu::noinline]] bool join_into_local(value_vector& stack, std::size_t base, const std::uint8_t* bytes, int size,
                                       const code& c, int ip) {
  const std::size_t n = stack.size();
  if (n < base + 2 || !stack[n - 2].is_qstring() || ip + step_at(fused_join_st_pop, 2) > size) return false;
  const value& b = stack[n - 1];
  if (!b.is_qstring() && !b.is_plain_int()) return false;
  qstring& a = stack[n - 2].plain_qstring_to_change();
  // A short text is left to the name pool: words and keys a script joins recur, and the pool (or
  // the thread's memo of joins) answers them without a copy; a line starts being kept aside once it
  // is long enough to be one being built.
  if (!a.is_partial() && a.text().size() + (b.is_qstring() ? b.plain_qstring().text().size() : 11) < 16) return false;
  const std::size_t x = base + little_endian_u16(bytes + ip + operand_at(fused_join_st_pop, 1));
  if (x + 2 >= n || !c.grows_local_at(ip - 1)) return false;
  value& local = stack[x];
  // The local lets go of the line first, so that the join finds it held once and grows it in place.
  const bool held = local.is_qstring() && local.plain_qstring() == a;
  if (held) drop_within_thread(local.plain_qstring_to_change());  // the local reads empty until below
  try {
    if (b.is_qstring())
      append_to_partial(a, b.plain_qstring());
    else
      append_to_partial(a, b.plain_int());
  } catch (...) {
    if (held) local.plain_qstring_to_change() = a;  // a failed join leaves a as it was
    throw;
  }
  local.swap(stack[n - 2]);  // the local's old value is popped with the right operand
  stack.pop_back();
  stack.pop_back();
  return true;
}

// add of a string below a string or an int (joinable_left in the loop): the two joined as the
// value operator joins them, the result in the left one's place. The last add of a chain whose
// inner adds kept the line aside as a partial (see add_join) finishes it.
[[gnu::noinline]] void join_on_stack(value_vector& stack) {
  qstring& a = stack[stack.size() - 2].plain_qstring_to_change();
  const value& b = stack.back();
  if (a.is_partial()) {
    if (b.is_qstring())
      finish_partial(a, b.plain_qstring());
    else
      finish_partial(a, b.plain_int());
    stack.pop_back();
    return;
  }
  // The joined name takes a's place as it is (a string's place holds a string): no value is made
  // and swapped in, and a failing join leaves a as it was.
  if (b.is_qstring())
    a = a + b.plain_qstring();
  else
    a = joined_with_decimal(a, b.plain_int());
  stack.pop_back();
}

}  // namespace

// Started on a cache line of its own: where the dispatch loop's branches and targets fall within
// the lines and fetch windows moves its speed by several percent, and without this that would
// follow every change in the size of the code placed before it.
[[gnu::aligned(64)]] value execution_context::interpret(execution_context* const start,
                                                         gc_ptr<execution_context>* const follow) {
  // The context running now. Without a driver reference (follow) it is always start; with one, a
  // script call continues in the callee and a return in the caller right here, and *follow holds
  // the context running now, as the driver's reference does between executions.
  execution_context* self = start;
  // The instruction pointer lives here while instructions run, and is written back to the
  // context before anything can look at it or fail: every instruction but the fused runs' fast
  // ways writes it once its operands are read (QUILLON_SYNC), and an operand reader that fails
  // writes it first. An error leaving therefore finds the position in the context, and the
  // handler below need not read this variable, which lets it live in a register. It is a machine
  // word (positions are ints everywhere else), so that the bytes are indexed by it without widening
  // it first at every dispatch and operand read.
  std::ptrdiff_t ip = start->instruction_pointer;

  // The running context's code, held for the context's whole run: a native method may replace
  // code_object.
  gc_ptr<code> held;
  // The code running now: the context's, or a light frame's (below).
  const code* cur = nullptr;
  const std::uint8_t* bytes = nullptr;
  const std::uint8_t* ops = nullptr;
  int size = 0;
  value_vector* stack = nullptr;
  // What a finished frame answers: a context to continue with, or the result.
  value result;

  // Light frames. Following a driver, a call of a script function does not need a context of its
  // own until something could see it: the callee runs on the caller's stack, above the caller's
  // own values, with its locals counted from base (the caller's frame is kept in frames). Calling
  // anything that receives the calling context, an async block and an error turn the light frames
  // into the contexts they stand for (materialize), exactly as if each call had made one; a
  // return from a light frame is the return the callee context would have made.
  light_frame_stack frames;
  std::size_t base = 0;
  // The iterator the last for loop over a list dropped, for the next one (loop_iterators.hpp).
  kept_loop_iterator loop_iterator;
  // Copies of cur and base for the error handler (written where those change, never read on the
  // way through the instructions).
  const code* error_cur = nullptr;
  std::size_t error_base = 0;
  // The operands of the call being made: its name, and its positional and keyword count bytes
  // (set where the call instruction or its fused form read them).
  const qstring* call_name = nullptr;
  std::uint8_t call_counts[2] = {0, 0};
  // The function (a global's value) and the argument of a glk_<arith>_call_fn run, which the runs'
  // shared tail calls.
  const value* global_callee = nullptr;
  std::int32_t global_call_argument = 0;
  // A script function called with keyword arguments, or a new instance's script "op_init", whose
  // arguments the call has bound in place: entered as a light frame at enter_bound_callee.
  const function* bound_callee = nullptr;
  // What the bound callee is: a function called (it stays in the receiver's slot), a method of
  // the instance in the receiver's slot, or a new instance's "op_init". A method and "op_init"
  // live in their class's table, so their code is held while they run.
  enum { bound_function, bound_method, bound_initializer } bound_kind = bound_function;
  // The comparison whose operator method a light frame is to run (see compare_by_method).
  op comparison = op::eq;

  auto trace = [&]() __attribute__((always_inline)) {
    self->instruction_pointer = ip;
    self->trace_state();
  };
  // Operand readers: the common case inline, the edges (a byte past the end reads as 42; a u16
  // starting outside the code is an error) as the code object defines them.
  auto read_count = [&]() __attribute__((always_inline)) -> std::uint8_t {
    if (ip >= 0 && ip < size) return bytes[ip++];
    ip = size;
    return end_of_stream_byte;
  };
  auto read_u16 = [&]() __attribute__((always_inline)) -> std::uint16_t {
    if (ip >= 0 && ip + 1 < size) [[likely]] {
      const std::uint16_t v = little_endian_u16(bytes + ip);
      ip += 2;
      return v;
    }
    self->instruction_pointer = ip;
    const std::uint16_t v = cur->read_ushort(self->instruction_pointer);
    ip = self->instruction_pointer;
    return v;
  };
  // A u16 operand at ip + offset of a fused run, which lies wholly inside the code.
  auto u16_at = [&](int offset) __attribute__((always_inline)) -> std::size_t {
    return little_endian_u16(bytes + ip + offset);
  };
  // The int literal whose index is at ip + offset of a fused run.
  auto int_literal_at = [&](int offset) __attribute__((always_inline)) -> std::int32_t {
    return cur->values()[u16_at(offset)].to_int();
  };
  // Where a link of a && (||) chain whose top `truth` ends the chain goes on: t, with the result on
  // top; or, when the instruction at t is a jump_if_false or jump_if_true that takes a bool or int
  // at once, where that goes, the result dropped.
  auto chain_end = [&](int t, bool truth) __attribute__((always_inline)) -> int {
    return chain_result_end(*stack, bytes, ops, size, t, truth);
  };
  // The literal (an int or a double) whose index is at ip + offset of a fused run.
  auto literal_at = [&](int offset) __attribute__((always_inline)) -> const value& {
    return cur->values()[u16_at(offset)];
  };
  // Two numbers on top of the stack: the common case of counters, loop conditions and arithmetic in
  // doubles, done in place by exactly the value operators' rules (number_arith_in_place), the
  // result left where the left operand stood.
  auto two_numbers_in_place = [&]<op O>(std::integral_constant<op, O>) __attribute__((always_inline)) -> bool {
    const std::size_t n = stack->size();
    if (n < base + 2 || !number_arith_in_place<O>((*stack)[n - 2], (*stack)[n - 1])) return false;
    pop_plain(*stack);
    return true;
  };
  // The string below the top when add joins it with the top (a string or an int), else null.
  auto joinable_left = [&]() __attribute__((always_inline)) -> qstring* {
    const std::size_t n = stack->size();
    if (n < base + 2 || !(*stack)[n - 2].is_qstring()) return nullptr;
    const value& b = (*stack)[n - 1];
    return b.is_qstring() || b.is_plain_int() ? &(*stack)[n - 2].plain_qstring_to_change() : nullptr;
  };
  // The answer of a comparison of two numbers in their place: neither holds anything to release.
  auto bool_result = [&](bool r) __attribute__((always_inline)) {
    pop_plain(*stack);
    stack->back().set_plain_bool(r);
  };
  // The stack operations of the members top, get, pop and push, inlined into the loop.
  auto top_ = [&]() __attribute__((always_inline)) -> value& {
    if (stack->size() <= base) [[unlikely]] {
      self->instruction_pointer = ip;
      self->fail_underflow();
    }
    return stack->back();
  };
  auto pop_ = [&]() __attribute__((always_inline)) -> value {
    if (stack->size() <= base) [[unlikely]] {
      self->instruction_pointer = ip;
      self->fail_underflow();
    }
    value v(std::move(stack->back()));
    stack->pop_back();
    return v;
  };
  auto push_ = [&](value v) __attribute__((always_inline)) {
    if (v.is_invalid()) [[unlikely]] {
      self->instruction_pointer = ip;
      v.validate();
    }
    stack->push_back(std::move(v));
  };
  auto read_identifier = [&]() __attribute__((always_inline)) -> const qstring& {
    const std::uint8_t index = read_count();
    if (index >= cur->identifiers().size()) [[unlikely]] {
      self->instruction_pointer = ip;
      code::fail_identifier_index();
    }
    return cur->identifiers()[index];
  };
  // The variable of a plain instance that the identifier at index `id` names, or null (see
  // instance_slot).
  auto instance_variable = [&](object& t, std::size_t id) __attribute__((always_inline)) -> value* {
    return instance_slot(*cur, static_cast<class_instance&>(t), id);
  };
  // The valid variable of a plain instance held in v that the identifier at index `id` names, or
  // null.
  auto plain_instance_variable = [&](const value& v, std::size_t id) __attribute__((always_inline)) -> const value* {
    return plain_variable_of(*cur, v, id);
  };
  // The size of a list held in v when the identifier at index `id` is "size", as the get_attr
  // instruction answers it; -1 for anything else (and for a size past the int range).
  auto list_size_read = [&](const value& v, std::size_t id) __attribute__((always_inline)) -> std::int64_t {
    const object* const t = v.object_pointer_inline();
    if (!t || &typeid(*t) != &typeid(list_object) || cur->identifiers()[id].id() != pn::size) return -1;
    const std::size_t count = static_cast<const list_object&>(*t).size();
    return count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int64_t>(count) : -1;
  };
  auto global_table_of = [&]() __attribute__((always_inline)) -> global_context& {
    if (!self->globals) fail("global variable access without a global context");
    return *self->globals;
  };

#define QUILLON_SYNC() (self->instruction_pointer = ip)

  // Points the frame variables at a code object (the running context's or a light frame's);
  // `built`: code that ran before, whose dispatch bytes are made.
  auto load_code = [&](const code* c, bool built = false) __attribute__((always_inline)) {
    cur = c;
    error_cur = c;
    bytes = c->instructions().data();
    ops = built ? c->built_dispatch_ops() : c->dispatch_ops();
    size = c->size();
  };
  // Turns the light frames into contexts (see materialize_light_frames); the innermost runs on.
  auto materialize = [&]() __attribute__((always_inline)) {
    if (frames.empty()) return;
    self = materialize_light_frames(self, follow, frames, cur, ip, base);
    base = 0;
    error_base = 0;
    held = self->code_object;
    stack = &self->stack;
  };

  // Leaves the light frame: the caller's frame, kept in frames, runs on where it called.
  auto return_to_caller = [&]() __attribute__((always_inline)) {
    const light_frame& caller = frames.back();
    load_code(caller.code_object, true);  // the caller called from its dispatch bytes
    ip = caller.instruction_pointer;
    base = caller.base;
    error_base = caller.base;
    frames.pop();
  };

  // Whether a script function can be called with the `positional` arguments below the top of
  // the stack (n values) without the general binding: every bound value is valid.
  auto bindable = [&](const function& f, std::size_t positional, std::size_t n)
                      __attribute__((always_inline)) {
    if (positional < f.valid_defaults_from()) return false;
    const std::size_t bound = std::min(positional, f.parameter_count());
    const value* const top = stack->data() + n;
    // The usual few arguments tested without a loop.
    switch (bound) {
      case 0: return true;
      case 1: return !top[-1].is_invalid();
      case 2: return !top[-1].is_invalid() && !top[-2].is_invalid();
      case 3: return !top[-1].is_invalid() && !top[-2].is_invalid() && !top[-3].is_invalid();
      default:
        for (const value* v = top - bound; v != top; ++v)
          if (v->is_invalid()) return false;
        return true;
    }
  };
  // Enters a light frame for f: the arguments become the callee's first locals where they stand
  // (they were pushed last to first, unless `in_order`), surplus ones dropped, defaults added.
  auto enter_light_frame = [&](const function& f, std::size_t positional, std::size_t n, bool in_order = false)
                               __attribute__((always_inline)) {
    const std::size_t count = f.parameter_count();
    frames.push(cur, ip, base);
    const std::size_t first = n - positional;
    if (positional > 1 && !in_order) {
      value* const bound = stack->data() + first;
      // Two or three arguments (most calls): one exchange, without the loop.
      if (positional <= 3)
        bound[0].swap(bound[positional - 1]);
      else
        for (std::size_t i = 0, j = positional - 1; i < j; ++i, --j) bound[i].swap(bound[j]);
    }
    if (positional > count) [[unlikely]] {
      while (stack->size() > first + count) stack->pop_back();
    } else if (positional < count) [[unlikely]] {
      for (std::size_t i = positional; i < count; ++i) stack->push_back(f.parameters()[i].default_value);
    }
    base = first;
    error_base = first;
    load_code(f.body().get());
    ip = 0;
  };

  // Enters a light frame for f, a script method of the instance in the receiver's slot below the
  // `positional` arguments on top of the stack (n values): what call_bound_method does, the
  // function called with the instance before the arguments. The instance goes on top as the first
  // argument, since the call pops arguments in reverse. When the method's code leaves its first
  // local where it stands, the instance moves there and the receiver's slot keeps null, which the
  // result replaces: the stack holds the instance exactly as long as the receiver would, and no
  // count of it is taken or given back. Otherwise the instance is copied and the receiver keeps it.
  // (Text, not a lambda: a lambda over the frame lambdas keeps the frame variables in memory.)
#define QUILLON_ENTER_METHOD(f, positional, n)                          \
  do {                                                                  \
    const bool moves = (f).parameter_count() != 0 && (f).body()->keeps_first_local(); \
    if (moves) [[likely]] {                                             \
      stack->emplace_back(value::null_object_tag());                    \
      (*stack)[(n) - 1 - (positional)].swap(stack->back());             \
    } else {                                                            \
      stack->push_back(value((*stack)[(n) - 1 - (positional)]));        \
    }                                                                   \
    {                                                                   \
      gc_ptr<code> body = (f).body();                                   \
      enter_light_frame((f), (positional) + 1, (n) + 1);                \
      frames.back().callee_code.swap(body);                             \
    }                                                                   \
    frames.back().in_receiver = moves;                                  \
  } while (false)

#if QUILLON_COMPUTED_GOTO
  // One entry per dispatch byte: the instruction's label, the fused instruction's label, or the
  // illegal-instruction label. Every byte has an entry, so that no byte can jump to a null label.
  static const void* const dispatch_table[] = {
#define QUILLON_OP(name, byte, shape) &&L_##name,
#define QUILLON_NO_OP(byte) &&L_illegal,
#include "quillon/base_ops.def"
#undef QUILLON_OP
#undef QUILLON_NO_OP
#define QUILLON_FUSED(name, length, run) &&L_##name,
#include "quillon/fused_ops.def"
#undef QUILLON_FUSED
      // Every byte above base_ops.def is a fused instruction now: one more needs a fused run
      // retired first (the static_assert below counts the entries).
  };
  static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == 256, "one entry for every byte");
#endif

  try {
start_frame:
  ip = self->instruction_pointer;
  held = self->code_object;
  if (!held) {
    result = self->finish_at_end();
    goto handover;
  }
  load_code(held.get());
  stack = &self->stack;
  if (self->debug_flag) log(log_level::trc, "Starting executing; code = \n%s", bracketed(held));
  self->running = true;

  for (;;) {
  resume:
    // The general dispatch, also the whole of it where labels cannot be taken as values.
    std::uint8_t opcode;
    if (self->debug_flag) [[unlikely]] {
    traced_dispatch:
      // Traced, every instruction runs on its own: the dispatch reads the instruction bytes, so
      // no fused run is entered.
      trace();
      if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) goto finish;
      const std::uint8_t b = bytes[ip++];
      opcode = is_instruction(b) ? b : illegal_byte;
    } else {
      // One unsigned comparison covers both ends (size is never negative).
      if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) goto finish;
      opcode = ops[ip++];
    }
#if QUILLON_COMPUTED_GOTO
    goto* dispatch_table[opcode];
#endif

    switch (opcode) {
#include "quillon/interpret_instructions.hpp"

#include "quillon/interpret_fused.hpp"

      default:
      QUILLON_LABEL(illegal)
      QUILLON_LABEL(bind_function)  // reserved, never executed
        QUILLON_SYNC();
        fail("illegal instruction");
    }
  }

finish:
  // Off the end, at an end-of-stream byte or jumped past the end: the context finishes with null.
  if (!frames.empty()) {
    while (stack->size() > base) stack->pop_back();
    if (frames.constructing != 0 && keeps_receiver(frames.back())) {
      --frames.constructing;
      frames.back().instruction_pointer = resume_position(frames.back());
    } else {
      stack->back() = null_object();
    }
    goto light_return;
  }
  QUILLON_SYNC();
  result = self->finish_at_end();
  ip = self->instruction_pointer;
  goto handover;

enter_bound_callee: {
    // Out of the instructions' way: the keyword identifiers are passed, the arguments are bound.
    ip += call_counts[1] & 0x7F;
    QUILLON_SYNC();
    // The parameters' values stand above the receiver's slot in order: they are the callee's
    // first locals. A function called with keyword arguments stays on the stack, in the
    // receiver's slot below them, and holds its code meanwhile.
    frames.push(cur, ip, base);
    base = stack->size() - bound_callee->parameter_count();
    error_base = base;
    load_code(bound_callee->body().get());
    ip = 0;
    if (bound_kind != bound_function) {
      // The code is held while it runs: a method or "op_init" lives in its class's table, which
      // it may change itself.
      gc_ptr<code> body = bound_callee->body();
      frames.back().callee_code.swap(body);
    }
    if (bound_kind == bound_initializer) {
      frames.back().instruction_pointer = ~frames.back().instruction_pointer;
      ++frames.constructing;
    }
    goto resume;
  }

call_builtin: {
    // A builtin (a list or dict literal, vec, abs ...) that reads only its arguments, called with
    // plain positional arguments: without a context, so light frames stay light.
    const std::size_t positional = call_counts[0];
    if (call_context_free(*self, *stack, *(*stack)[stack->size() - 1 - positional].object_pointer_inline(), positional,
                          result)) [[likely]]
      goto resume;
    materialize();
    goto handover;
  }

call_in_context: {
    // A script function called where no light frame can run it (driven one execute at a time, or
    // a function without code): a callee context with the arguments bound (the call pops its
    // arguments in reverse, so argument i is the i-th value below the top), chained to this one.
    self->instruction_pointer = ip;
    gc_ptr<execution_context> callee = bound_callee_context(*self, *stack, *bound_callee, call_counts[0] & 0x7F);
    // The receiver stays; the callee's return replaces it.
    self->running = false;
    if (!follow) {
      callee->chained = gc_ptr<execution_context>(self);
      result = value(object_ptr(callee));
      goto handover;
    }
    // The driver's reference to this context passes to the callee's chain, and the driver goes on
    // with the callee.
    callee->chained.swap(*follow);
    follow->swap(callee);
    self = follow->get();
    goto start_frame;
  }

call_general: {
    // A call that takes no direct form of the call instruction's case.
    const qstring& name = *call_name;
    const std::size_t positional = call_counts[0] & 0x7F;
    const std::size_t keywords = call_counts[1] & 0x7F;
    const bool star = (call_counts[0] & 0x80) != 0;
    const bool double_star = (call_counts[1] & 0x80) != 0;
    // Keyword calls of script functions and methods bound in place, and script classes made in
    // place (construct_in_place). Any other script class reaches the calling context only for
    // its globals (to run "op_init" to completion), so light frames need not become contexts
    // for it.
    bool context_free = false;
    if (!star && !double_star && !self->debug_flag) {
      const std::size_t n = stack->size();
      const std::size_t receiver_at = n - 1 - positional - keywords;
      object* const target = (*stack)[receiver_at].object_pointer_inline();
      // A script function, or a script method of a plain instance, called with keyword
      // arguments: bound here and entered as a light frame, as positional calls are above.
      if (follow && keywords > 0 && target && &typeid(*target) != &typeid(class_object) && ip >= 0 &&
          ip + static_cast<int>(keywords) <= size) [[unlikely]] {
        if (const function* const callee = bind_keyword_call(*cur, ip, *stack, name, positional, keywords)) {
          bound_callee = callee;
          bound_kind = &typeid(*target) == &typeid(function) ? bound_function : bound_method;
          goto enter_bound_callee;
        }
      }
      // A builtin that reads only its arguments runs without the calling frame becoming a
      // context (an error it raises turns the frames into contexts as any failing instruction
      // does).
      if (target && &typeid(*target) == &typeid(native_function) &&
          static_cast<const native_function&>(*target).ignores_context())
        context_free = true;
      if (target && &typeid(*target) == &typeid(class_object) && name.id() == pn::op_call) {
        context_free = true;
        const construction made = construct_in_place(*self, *stack, *cur, static_cast<class_object&>(*target), call_counts[0] | call_counts[1] << 8u,
                                                     follow != nullptr);
        if (made.kind == construction::initializing) {
          bound_callee = made.initializer;
          bound_kind = bound_initializer;
          goto enter_bound_callee;
        }
        if (made.kind == construction::made) {
          ip += static_cast<int>(keywords);
          QUILLON_SYNC();
          goto resume;
        }
      }
    }
    if (context_free) goto call_through_method;
  }
  // The callee receives the calling context: from here on it must exist.
  if (!frames.empty()) materialize();

call_through_method: {
    // The general call, through the receiver's call_method with the arguments in a list.
    const qstring& name = *call_name;
    self->instruction_pointer = ip;
    const argument_list args = self->call_arguments(*stack, base, *cur, call_counts[0] | call_counts[1] << 8u);
    ip = self->instruction_pointer;
    self->running = false;
    // The callee may look at (or keep) this context: it sees where the call stands.
    value answer = stack->back().to_non_null_object_ptr()->call_method(gc_ptr<execution_context>(self), name, args);
    if (self->debug_flag) log(log_level::trc, "Function returned %s", answer.to_string());
    // A callee context to run (the receiver stays; the callee's return replaces it), or a
    // suspension (the receiver stays as the call's result when the context is resumed).
    if (answer.is_invalid() || context_of(answer)) {
      materialize();
      result = std::move(answer);
      goto handover;
    }
    ip = self->instruction_pointer;
    self->running = true;
    self->set(answer);
    goto resume;
  }

script_operator: {
    // `a <op> b` with an instance of a script class on the left: its operator method runs in a
    // light frame exactly as the method call a.<op>(b) would (the two operands stand as receiver
    // and argument of such a call), and its answer replaces both. Otherwise, the value operator's
    // call under this context's globals.
    // The instruction is the one before ip in the code's own bytes (a fused run that falls back to
    // it has the same byte there).
    const int operator_id = operator_method_id(bytes[ip - 1]);
    const std::size_t n = stack->size();
    const object* const target = (*stack)[n - 2].object_pointer_inline();
    const function* const f = follow && !self->debug_flag ? script_operator_method(*target, operator_id) : nullptr;
    if (f && bindable(*f, 2, n)) {
      // As the method call's direct form, a.<op>(b).
      QUILLON_ENTER_METHOD(*f, 1, n);
      goto resume;
    }
    if (!f && script_operator_method(*target, operator_id)) {
      // Traced, or driven one execute at a time: the method call a.<op>(b) itself, whose callee
      // context is chained to this one, so that an error in the method shows its callers.
      static const qstring operator_names[] = {
          qstring::predefined(pn::op_add), qstring::predefined(pn::op_subtract),
          qstring::predefined(pn::op_multiply), qstring::predefined(pn::op_divide),
          qstring::predefined(pn::op_modulus)};
      for (const qstring& name : operator_names)
        if (name.id() == operator_id) call_name = &name;
      call_counts[0] = 1;
      call_counts[1] = 0;
      goto call_checked;
    }
    call_script_operator(*self, *stack, operator_id);
    goto resume;
  }

compare_locals_by_method:
  // A run of two loads and a comparison (with or without its jump) whose locals the comparison
  // asks an instance about (see locals_by_method; `comparison` is set): both are pushed as the
  // loads push them, and the comparison goes on as its own instruction would, after it.
  room_for(*stack, 2);
  stack->emplace_back((*stack)[base + u16_at(0)], value::counted_inline());
  stack->emplace_back((*stack)[base + u16_at(3)], value::counted_inline());
  ip += 6;
  QUILLON_SYNC();
  goto compare_by_method;

script_comparison:
  // A comparison whose operands the value operator would ask an instance of a script class about
  // first (see compare_on_stack); the instruction is the one before ip in the code's own bytes.
  comparison = static_cast<op>(bytes[ip - 1]);
compare_by_method: {
    // A script operator method runs in a light frame exactly as the method call would (a.op_lt(b)
    // for a < b and a <= b, b.op_lt(a) for a > b and a >= b, a.op_eq(b) for == and !=), its return
    // taking its answer as the value operator takes it (comparison_returned). Otherwise the value
    // operator's way, a script method called under this context's globals.
    const std::size_t n = stack->size();
    const object* const target = (*stack)[n - (comparison == op::gt || comparison == op::ge ? 1 : 2)].object_pointer_inline();
    const function* const f =
        script_operator_method(*target, comparison == op::eq || comparison == op::ne ? pn::op_eq : pn::op_lt);
    if (!f) {
      self->compare_by_value_operators(*stack, base, comparison);
      goto resume;
    }
    if (!follow || self->debug_flag || !bindable(*f, 2, n)) {
      compare_calling_script_methods(*self, *stack, comparison);
      goto resume;
    }
    const comparison_return kind = push_comparison_operands(*stack, comparison);
    {
      gc_ptr<code> body = f->body();
      enter_light_frame(*f, 2, stack->size(), true);
      frames.back().callee_code.swap(body);
    }
    frames.back().comparison = static_cast<std::uint8_t>(1 + static_cast<int>(kind));
    goto resume;
  }

light_return: {
    // The caller runs on, as a context that a callee returned to does.
    self->running = true;
    if (frames.back().comparison != 0) [[unlikely]]
      goto comparison_returned;
    return_to_caller();
    goto resume;
  }

comparison_returned: {
    // A comparison's operator method returned its answer r into b's place: [a, r], or [a, b, a, r]
    // for <= and >=. A bool or an int settles < > == != in the caller at once. Anything else, and
    // every answer while tracing, goes to the code that takes it as the value operators do
    // (comparison_return_code), run as a frame of its own above the caller's.
    light_frame& caller = frames.back();
    const auto kind = static_cast<comparison_return>(caller.comparison - 1);
    caller.comparison = 0;
    if (const value& r = stack->back();
        kind != comparison_return::or_equal && (r.is_bool() || r.is_int()) && !self->debug_flag) [[likely]] {
      const bool answer = r.to_bool() != (kind == comparison_return::negated);
      return_to_caller();
      pop_plain(*stack);
      // The left operand (mostly the instance) released inline, as a copy of it was at the call.
      stack->back().release_inline();
      stack->back().set_plain_bool(answer);
      goto resume;
    }
    {
      gc_ptr<code> done;  // the method's code, which has finished
      done.swap(caller.callee_code);
    }
    load_code(comparison_return_code(kind));
    ip = 0;
    base = comparison_return_base(kind, stack->size() - 1);
    error_base = base;
    goto resume;
  }

handover:
  self->instruction_pointer = ip;
  if (follow) {
    if (execution_context* next = context_of(result)) {
      // A context that returned hands over to its caller; one that called hands over to the
      // callee. Either continues here, as the driver would continue with it.
      gc_ptr<execution_context>& current = *follow;
      if (next == current->chained.get()) keep_finished(current);
      current = gc_ptr<execution_context>(next);
      result = value();
      self = next;
      goto start_frame;
    }
  }
  return result;
  } catch (...) {
    // The error carries the context it arose in, which a light frame must become first. The
    // position was written before anything could fail.
    if (!frames.empty()) {
      try {
        self = materialize_light_frames(self, follow, frames, error_cur, self->instruction_pointer, error_base);
      } catch (...) {
      }
    }
    throw;
  }
}

#undef QUILLON_SYNC
#undef QUILLON_CASE
#undef QUILLON_FUSED_CASE
#undef QUILLON_AT
#undef QUILLON_STEP
#undef QUILLON_PAST
#undef QUILLON_NEXT
#undef QUILLON_NEXT_FUSED
#undef QUILLON_NEXT_JUMPED
#undef QUILLON_NEXT_IN
#undef QUILLON_LABEL
#undef QUILLON_INLINE
#undef QUILLON_TAKE_TEST
#undef QUILLON_ENTER_METHOD
#undef QUILLON_COMPUTED_GOTO
#undef QUILLON_COMPARE_eq
#undef QUILLON_COMPARE_ne
#undef QUILLON_COMPARE_lt
#undef QUILLON_COMPARE_le
#undef QUILLON_COMPARE_gt
#undef QUILLON_COMPARE_ge

}  // namespace fenmoor::quillon
