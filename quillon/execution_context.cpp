#include "quillon/execution_context.hpp"

#include <algorithm>
#include <ostream>
#include <typeinfo>
#include <utility>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "quillon/value_support.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

const serializable_class_for<execution_context> execution_context_class("execution_context");

constexpr std::uint8_t end_of_stream_byte = static_cast<std::uint8_t>(op::end_of_stream);

[[noreturn]] void fail(const char* message) { FENMOOR_THROW(error(message)); }

// The code every top-level context runs: a single ret, which answers the value the callee wrote
// over the null object its stack starts with. Made on first use; a collector root until the
// collector shuts down (and made again should a collector start after that).
const gc_ptr<code>& return_stub() {
  static static_gc_ptr<code> stub;
  if (!stub) stub = code::make(code::byte_array{static_cast<std::uint8_t>(op::ret)}, {}, {});
  return stub;
}

// Native calls into scripts are frequent (every hash of an object key is one), so the top-level
// context of a finished call is kept and reused by the next call when nothing else kept it: a
// continuation, an error or a value holding it makes the call leave it alone.
static_gc_ptr<execution_context>& spare_top_level() {
  static static_gc_ptr<execution_context> spare;
  return spare;
}

gc_ptr<execution_context> take_top_level(const gc_ptr<global_context>& globals) {
  const gc_ptr<code>& stub = return_stub();
  static_gc_ptr<execution_context>& spare = spare_top_level();
  gc_ptr<execution_context> context;
  if (spare && spare->ref_count == 1) {
    context = spare;
    spare = nullptr;
    context->globals = globals;
    context->code_object = stub;
  } else {
    context = gc_new<execution_context>(globals, stub);
  }
  context->stack.push_back(null_object());
  return context;
}

void give_back(gc_ptr<execution_context>& context) {
  if (context->ref_count != 1) return;
  // Nothing of the finished call stays reachable through the spare.
  context->globals = nullptr;
  context->stack.clear();
  context->chained = nullptr;
  context->instruction_pointer = 0;
  context->running = false;
  context->debug_flag = false;
  static_gc_ptr<execution_context>& spare = spare_top_level();
  if (!spare) spare = context;
}

// Script calls are the interpreter's most frequent allocation: every call makes a context and
// drops it on return. The driver keeps a few contexts that have returned and that nothing else
// holds (no counted reference besides the driver's, no weak reference), emptied, and the next
// calls take them instead of allocating. A context that is suspended, saved, captured by an error
// or held by any value keeps a reference and is never taken.
constexpr std::size_t spare_callee_limit = 8;
// A stack grown far beyond the usual size is not worth keeping.
constexpr std::size_t spare_stack_capacity_limit = 256;

struct spare_callees {
  static_gc_ptr<execution_context> contexts[spare_callee_limit];
  std::size_t count = 0;
};

spare_callees& spare_callee_pool() {
  static spare_callees pool;
  return pool;
}

// Keeps a context that has just returned to its caller when the driver's reference is the only one.
void keep_finished(const gc_ptr<execution_context>& context) {
  execution_context& c = *context;
  if (c.ref_count != 1 || c.weak_block || c.stack.capacity() > spare_stack_capacity_limit) return;
  spare_callees& pool = spare_callee_pool();
  if (pool.count == spare_callee_limit) return;
  // Nothing of the finished call stays reachable through the spare.
  c.stack.clear();
  c.chained = nullptr;
  c.code_object = nullptr;
  c.globals = nullptr;
  c.instruction_pointer = 0;
  c.running = false;
  c.debug_flag = false;
  // Releasing the stack may have run finalizers that took references or filled the pool.
  if (c.ref_count != 1 || c.weak_block || pool.count == spare_callee_limit) return;
  pool.contexts[pool.count++] = context;
}

// How the value operators and class instantiation run script methods.
value operator_method_caller_impl(const object_ptr& target, const qstring& name, const argument_list& args) {
  return call_method(target, gc_ptr<global_context>(), name, args);
}

value method_runner_impl(const gc_ptr<execution_context>& caller, const object_ptr& target,
                         const qstring& name, const argument_list& args) {
  return call_method(target, caller ? caller->globals : gc_ptr<global_context>(), name, args);
}

const bool callers_installed = [] {
  set_operator_method_caller(&operator_method_caller_impl);
  set_method_runner(&method_runner_impl);
  return true;
}();

// Every line of text indented by four spaces.
std::string indented(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 64);
  bool line_start = true;
  for (char ch : text) {
    if (line_start && ch != '\n') out += "    ";
    out += ch;
    line_start = ch == '\n';
  }
  return out;
}

// A listing that cannot fail: descriptions are written while errors are being reported.
std::string safe_listing(const code& c, int current) {
  try {
    return c.listing(current);
  } catch (const std::exception&) {
    return "<malformed code>\n";
  }
}

std::string stack_lines(const value_vector& stack) {
  std::string out;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    out += "    (";
    out += std::to_string(i);
    out += ") ";
    out += stack[i].to_string();
    out += '\n';
  }
  return out;
}

bool has_keyword(const argument_list& args, const qstring& name) {
  const auto& named = args.named_arguments();
  auto it = std::lower_bound(named.begin(), named.end(), name,
                             [](const argument_list::named_entry& e, const qstring& n) { return e.first < n; });
  return it != named.end() && it->first == name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, description, collection, saving

execution_context::execution_context(gc_ptr<global_context> globals, gc_ptr<code> code_object,
                                     gc_ptr<execution_context> chained)
    : globals(std::move(globals)), code_object(std::move(code_object)), chained(std::move(chained)) {
  // Room for the arguments and locals of a typical function, so that a call does not grow the
  // stack step by step.
  stack.reserve(initial_stack_capacity);
}

execution_context::execution_context(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::globals), globals);
  in.field(qstring::predefined(pn::code_object), code_object);
  in.expect_field(qstring::predefined(pn::stack));
  read_value_array(in, stack);
  in.field(qstring::predefined(pn::instruction_pointer), instruction_pointer);
  in.field(qstring::predefined(pn::chained), chained);
  in.field(qstring::predefined(pn::running), running);
  in.field(qstring::predefined(pn::debug_flag), debug_flag);
}

namespace {

// Releases a chain of callers one link at a time. A chain of contexts is as long as the script
// recursion that built it; releasing it link by link through the destructors would recurse once per
// context, which a deep recursion (a failed or abandoned one) would turn into a native stack
// overflow. Each caller that only the chain holds is detached from its own caller before it goes.
void release_chain(gc_ptr<execution_context>&& first) noexcept {
  gc_ptr<execution_context> next(std::move(first));
  while (next && next->ref_count == 1) {
    gc_ptr<execution_context> after(std::move(next->chained));
    next = std::move(after);
  }
}

}  // namespace

execution_context::~execution_context() { release_chain(std::move(chained)); }

void execution_context::finalize() {
  release_chain(std::move(chained));
  object::finalize();
}

std::string execution_context::describe() const {
  describe_guard guard(this);
  if (!guard.active()) return "execution_context(...)";
  std::string out = "execution_context(\n  ip = ";
  out += std::to_string(instruction_pointer);
  out += "\n  stack =\n";
  out += stack_lines(stack);
  if (code_object) {
    out += "  code =\n";
    out += indented(safe_listing(*code_object, instruction_pointer));
  } else {
    out += "  code = nullptr\n";
  }
  out += ')';
  return out;
}

void execution_context::visit_references(reference_visitor visitor) {
  visitor(globals);
  visitor(code_object);
  visitor(chained);
  for (value& v : stack) v.visit_references(visitor);
}

void execution_context::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::globals), globals);
  out.field(qstring::predefined(pn::code_object), code_object);
  out.write_field_name(qstring::predefined(pn::stack));
  write_value_array(out, stack);
  out.field(qstring::predefined(pn::instruction_pointer), instruction_pointer);
  out.field(qstring::predefined(pn::chained), chained);
  out.field(qstring::predefined(pn::running), running);
  out.field(qstring::predefined(pn::debug_flag), debug_flag);
}

// ---------------------------------------------------------------------------------------------
// The value stack

void execution_context::fail_underflow() const { fail("execution_context stack underflow"); }

value& execution_context::top() {
  if (stack.empty()) fail_underflow();
  return stack.back();
}

value execution_context::get() const {
  if (stack.empty()) fail_underflow();
  return stack.back();
}

value execution_context::pop() {
  if (stack.empty()) fail_underflow();
  value v(std::move(stack.back()));
  stack.pop_back();
  return v;
}

void execution_context::push(const value& v) {
  v.validate();
  stack.push_back(v);
}

void execution_context::push(value&& v) {
  v.validate();
  stack.push_back(std::move(v));
}

void execution_context::set(const value& v) {
  if (debug_flag)
    log(log_level::trc, "Setting top of stack (%s) to %s", static_cast<long long>(stack.size()) - 1, v.to_string());
  if (stack.empty()) {
    log(log_level::err, "Error in execution context: %s", describe());
    fail_underflow();
  }
  stack.back() = v;
}

// ---------------------------------------------------------------------------------------------
// The driver and the native entry points

execution_context* execution_context::context_of(const value& v) noexcept {
  object* o = v.object_pointer();
  if (!o) return nullptr;
  // Every script call answers a context: test the exact type before the general cast. The
  // addresses are compared: type_info's own == may compare the names' text, and a miss only
  // means the cast decides.
  if (&typeid(*o) == &typeid(execution_context)) return static_cast<execution_context*>(o);
  return dynamic_cast<execution_context*>(o);
}

gc_ptr<execution_context> execution_context::make_callee(const gc_ptr<global_context>& globals,
                                                         const gc_ptr<code>& code_object,
                                                         const gc_ptr<execution_context>& chained) {
  spare_callees& pool = spare_callee_pool();
  while (pool.count > 0) {
    gc_ptr<execution_context> context = pool.contexts[--pool.count];
    pool.contexts[pool.count] = gc_ptr<execution_context>();
    if (!context || context->ref_count != 1 || context->weak_block) continue;
    context->globals = globals;
    context->code_object = code_object;
    context->chained = chained;
    return context;
  }
  return gc_new<execution_context>(globals, code_object, chained);
}

value execution_context::run(gc_ptr<execution_context>& context) {
  while (context) {
    value result = context->execute();
    if (execution_context* next = context_of(result)) {
      // A context that returned hands over to its caller; one that called hands over to the callee.
      if (next == context->chained.get()) keep_finished(context);
      context = next;
      continue;
    }
    context = nullptr;
    return result;
  }
  return value();
}

gc_ptr<execution_context> make_execution_context(const gc_ptr<global_context>& globals,
                                                 const gc_ptr<code>& code_object) {
  return gc_new<execution_context>(globals, code_object);
}

value call_method(const object_ptr& target, const gc_ptr<global_context>& globals, const qstring& name,
                  const argument_list& args) {
  if (!target) null_object().to_non_null_object_ptr();  // "type error: not an object"
  gc_ptr<execution_context> top_level = take_top_level(globals);
  value result = target->call_method(top_level, name, args);
  if (execution_context* callee = execution_context::context_of(result)) {
    gc_ptr<execution_context> running(callee);
    result = value();
    result = execution_context::run(running);
  }
  give_back(top_level);
  return result;
}

value call_method(const value& target, const gc_ptr<global_context>& globals, const qstring& name,
                  const argument_list& args) {
  return call_method(target.to_non_null_object_ptr(), globals, name, args);
}

std::string bracketed(const gc_ptr<execution_context>& context) {
  if (!context) return "[null gc_ptr]";
  return "[" + context->describe() + "]";
}

std::string bracketed(const gc_ptr<code>& code_object) {
  if (!code_object) return "[null gc_ptr]";
  return "[" + safe_listing(*code_object, -1) + "]";
}

std::ostream& operator<<(std::ostream& out, const gc_ptr<execution_context>& context) {
  return out << bracketed(context);
}

// ---------------------------------------------------------------------------------------------
// The interpreter

value execution_context::execute() {
  try {
    return execute_instructions();
  } catch (boost::exception& e) {
    // The innermost context is the one that tells where the error arose; outer ones pass it on.
    if (!boost::get_error_info<execution_context_info>(e))
      e << execution_context_info(gc_ptr<execution_context>(this));
    throw;
  }
}

value execution_context::finish_at_end() {
  if (code_object) instruction_pointer = code_object->size();
  running = false;
  if (chained) {
    chained->set(null_object());
    return value(object_ptr(chained));
  }
  return null_object();
}

value execution_context::return_value(value&& result) {
  if (chained) {
    chained->set(result);
    return value(object_ptr(chained));
  }
  return std::move(result);
}

void execution_context::trace_state() const {
  std::string text = "execution_context(\n  ip = ";
  text += std::to_string(instruction_pointer);
  text += "\n  stack =\n";
  text += stack_lines(stack);
  text += ')';
  write_log(log_level::trc, text);
}

void execution_context::expand_star(argument_list& args, const value& star) {
  const gc_ptr<list_object> list = star.to_ptr<list_object>();
  if (!list) FENMOOR_THROW(error("type error: star argument is not a list") << value_info(star));
  // A copy: the list may be one of the arguments' own containers, and pushing never touches it.
  const list_object::element_vector elements = list->elements();
  for (const value& v : elements) {
    v.validate();
    args.push_back(v);
  }
}

void execution_context::expand_double_star(argument_list& args, const value& double_star) {
  const gc_ptr<dict_object> dict = double_star.to_ptr<dict_object>();
  if (!dict) FENMOOR_THROW(error("type error: double-star argument is not a dict") << value_info(double_star));
  for (const auto& [key, v] : dict->entries()) {
    const qstring name = key.to_qstring();  // "type error: not a qstring"
    if (has_keyword(args, name))
      FENMOOR_THROW(error("keyword argument given twice: " + name.text()) << value_info(key));
    v.validate();
    args.named(name) = v;
  }
}

// Dispatch. With GCC's labels as values every instruction ends by jumping straight to the next
// one's code through a table, which saves the switch's range check and the jump back to the loop,
// and gives each instruction its own branch history. The switch stays the portable form: there
// each instruction ends with a break back to the loop. A computed goto does not run destructors
// of the scopes it leaves, so QUILLON_NEXT is used only where no local with a destructor is alive;
// everywhere else an instruction ends with break, back to the loop's dispatch.
#if defined(__GNUC__)
#define QUILLON_COMPUTED_GOTO 1
#define QUILLON_LABEL(name) L_##name:
#define QUILLON_NEXT                                                                              \
  do {                                                                                            \
    if (debug_flag) [[unlikely]]                                                                  \
      trace_state();                                                                              \
    if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) [[unlikely]]                    \
      return finish_at_end();                                                                     \
    goto* dispatch_table[bytes[ip++]];                                                            \
  } while (false)
#else
#define QUILLON_COMPUTED_GOTO 0
#define QUILLON_LABEL(name)
#define QUILLON_NEXT break
#endif
#define QUILLON_CASE(name) case static_cast<std::uint8_t>(op::name): QUILLON_LABEL(name)

value execution_context::execute_instructions() {
  // Held for the whole run: a native method may replace code_object.
  const gc_ptr<code> held = code_object;
  if (!held) return finish_at_end();
  const code& c = *held;
  const std::uint8_t* const bytes = c.instructions().data();
  const int size = c.size();
  const code::value_array& literals = c.values();
  const code::identifier_array& identifiers = c.identifiers();

  if (debug_flag) log(log_level::trc, "Starting executing; code = \n%s", bracketed(held));
  running = true;

  int& ip = instruction_pointer;
  // Operand readers: the common case inline, the edges (a byte past the end reads as 42; a u16
  // starting outside the code is an error) as the code object defines them.
  auto read_count = [&]() -> std::uint8_t {
    if (ip >= 0 && ip < size) return bytes[ip++];
    ip = size;
    return end_of_stream_byte;
  };
  auto read_u16 = [&]() __attribute__((always_inline)) -> std::uint16_t {
    if (ip >= 0 && ip + 1 < size) [[likely]] {
      const std::uint16_t v = static_cast<std::uint16_t>(bytes[ip] | (bytes[ip + 1] << 8));
      ip += 2;
      return v;
    }
    return c.read_ushort(ip);
  };
  // Two int operands on top of the stack: the common case of counters and loop conditions, done
  // in place with exactly the value operators' int rules (32-bit wrapping arithmetic).
  auto int_operands = [&]() __attribute__((always_inline)) -> bool {
    const std::size_t n = stack.size();
    return n >= 2 && stack[n - 1].is_int() && stack[n - 2].is_int();
  };
  auto int_result = [&](std::int32_t r) __attribute__((always_inline)) {
    stack.pop_back();
    stack.back().as_int() = r;
  };
  auto bool_result = [&](bool r) __attribute__((always_inline)) {
    stack.pop_back();
    stack.back() = value(r);
  };
  auto x_int = [&]() __attribute__((always_inline)) { return stack[stack.size() - 2].to_int(); };
  auto y_int = [&]() __attribute__((always_inline)) { return stack.back().to_int(); };
  auto wrapped = [](std::int64_t r) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(r)); };
  // The stack operations of the members top, get, pop and push, inlined into the loop.
  auto top_ = [&]() __attribute__((always_inline)) -> value& {
    if (stack.empty()) [[unlikely]] fail_underflow();
    return stack.back();
  };
  auto pop_ = [&]() __attribute__((always_inline)) -> value {
    if (stack.empty()) [[unlikely]] fail_underflow();
    value v(std::move(stack.back()));
    stack.pop_back();
    return v;
  };
  auto push_ = [&](value v) __attribute__((always_inline)) {
    v.validate();
    stack.push_back(std::move(v));
  };
  auto read_identifier = [&]() -> const qstring& {
    const std::uint8_t index = read_count();
    if (index >= identifiers.size()) FENMOOR_THROW(data_error("code::read_identifier out of bounds"));
    return identifiers[index];
  };
  auto global_table_of = [&]() -> global_context& {
    if (!globals) fail("global variable access without a global context");
    return *globals;
  };

#if QUILLON_COMPUTED_GOTO
  // One entry per byte value: the instruction's label, or the illegal-instruction label.
  static const void* const dispatch_table[256] = {
      &&L_add, &&L_subtract, &&L_multiply, &&L_divide, &&L_mod, &&L_bit_or, &&L_bit_and, &&L_bit_xor,
      &&L_left_shift, &&L_right_shift, &&L_eq, &&L_ne, &&L_lt, &&L_le, &&L_gt, &&L_ge,
      &&L_negate, &&L_invert, &&L_bool_not, &&L_incr, &&L_decr, &&L_call, &&L_get_attr, &&L_literal,
      &&L_pop, &&L_push, &&L_push_context, &&L_swap, &&L_jump, &&L_jump_if_true, &&L_jump_if_false, &&L_ret,
      &&L_set_attr, &&L_iter, &&L_next, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_end_of_stream, &&L_load_global, &&L_store_global, &&L_load_local, &&L_store_local, &&L_async,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
  };
#endif

  for (;;) {
    // The general dispatch, also the whole of it where labels cannot be taken as values.
    if (debug_flag) trace_state();
    // One unsigned comparison covers both ends (size is never negative).
    if (static_cast<unsigned>(ip) >= static_cast<unsigned>(size)) return finish_at_end();
    const std::uint8_t opcode = bytes[ip++];
#if QUILLON_COMPUTED_GOTO
    goto* dispatch_table[opcode];
#endif

    switch (opcode) {
      QUILLON_CASE(add) {
        if (int_operands()) {
          int_result(wrapped(std::int64_t{x_int()} + y_int()));
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() += b;
        break;
      }
      QUILLON_CASE(subtract) {
        if (int_operands()) {
          int_result(wrapped(std::int64_t{x_int()} - y_int()));
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() -= b;
        break;
      }
      QUILLON_CASE(multiply) {
        if (int_operands()) {
          int_result(wrapped(std::int64_t{x_int()} * y_int()));
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() *= b;
        break;
      }
      QUILLON_CASE(divide) {
        const value b = pop_();
        top_() /= b;
        break;
      }
      QUILLON_CASE(mod) {
        const value b = pop_();
        top_() %= b;
        break;
      }
      QUILLON_CASE(bit_or) {
        if (int_operands()) {
          int_result(x_int() | y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() |= b;
        break;
      }
      QUILLON_CASE(bit_and) {
        if (int_operands()) {
          int_result(x_int() & y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() &= b;
        break;
      }
      QUILLON_CASE(bit_xor) {
        if (int_operands()) {
          int_result(x_int() ^ y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        top_() ^= b;
        break;
      }
      QUILLON_CASE(left_shift) {
        const value b = pop_();
        top_() <<= b;
        break;
      }
      QUILLON_CASE(right_shift) {
        const value b = pop_();
        top_() >>= b;
        break;
      }

      QUILLON_CASE(eq) {
        if (int_operands()) {
          bool_result(x_int() == y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() == b;
        top_() = value(r);
        break;
      }
      QUILLON_CASE(ne) {
        if (int_operands()) {
          bool_result(x_int() != y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() != b;
        top_() = value(r);
        break;
      }
      QUILLON_CASE(lt) {
        if (int_operands()) {
          bool_result(x_int() < y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() < b;
        top_() = value(r);
        break;
      }
      QUILLON_CASE(le) {
        if (int_operands()) {
          bool_result(x_int() <= y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() <= b;
        top_() = value(r);
        break;
      }
      QUILLON_CASE(gt) {
        if (int_operands()) {
          bool_result(x_int() > y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() > b;
        top_() = value(r);
        break;
      }
      QUILLON_CASE(ge) {
        if (int_operands()) {
          bool_result(x_int() >= y_int());
          QUILLON_NEXT;
        }
        const value b = pop_();
        const bool r = top_() >= b;
        top_() = value(r);
        break;
      }

      QUILLON_CASE(negate) {
        value r = -top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(invert) {
        value r = ~top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(bool_not) {
        const bool r = !top_();
        top_() = value(r);
        break;
      }
      QUILLON_CASE(incr) ++top_(); break;
      QUILLON_CASE(decr) --top_(); break;

      QUILLON_CASE(call) {
        const qstring& name = read_identifier();
        const std::uint8_t a = read_count();
        const std::uint8_t b = read_count();
        const std::size_t positional = a & 0x7F;
        const std::size_t keywords = b & 0x7F;
        const bool star = (a & 0x80) != 0;
        const bool double_star = (b & 0x80) != 0;
        // The receiver must remain below the arguments.
        if (positional + keywords + star + double_star >= stack.size()) fail("stack underflow");

        // Item access and appends on the built-in containers: the same methods called without
        // building an argument list or going through call_method. Only for plain calls with
        // exactly the arguments the method reads, and not while tracing, whose log lines the
        // general path writes.
        if (keywords == 0 && !star && !double_star && !debug_flag && (positional == 1 || positional == 2)) {
          object* target = stack[stack.size() - 1 - positional].object_pointer();
          if (target) {
            // Addresses compared, as in context_of: a miss only takes the general path.
            const std::type_info* const type = &typeid(*target);
            const int id = name.id();
            if (type == &typeid(list_object)) {
              if (positional == 1 && (id == pn::op_get_item || id == pn::append)) {
                const object_ptr receiver(target);
                const value argument(std::move(stack.back()));
                stack.pop_back();
                list_object& list = static_cast<list_object&>(*target);
                // Cleared as around any call: an error leaves the context stopped inside the call.
                running = false;
                if (id == pn::append) {
                  list.elements().push_back(argument);
                  stack.back() = null_object();
                } else {
                  value item = list.get_item(argument);
                  stack.back() = std::move(item);
                }
                running = true;
                break;
              }
            } else if (type == &typeid(dict_object)) {
              if (positional == 1 && id == pn::op_get_item) {
                const object_ptr receiver(target);
                const value key(std::move(stack.back()));
                stack.pop_back();
                running = false;
                value item = static_cast<dict_object&>(*target).lookup(key);
                if (item.is_invalid()) FENMOOR_THROW(data_error("Key not found in mapping."));
                running = true;
                set(item);  // checked: the key's hashing may have run scripts
                break;
              }
              if (positional == 2 && id == pn::op_set_item) {
                const object_ptr receiver(target);
                // The call pops its arguments in reverse: the last one pushed is the first.
                const value key(std::move(stack.back()));
                stack.pop_back();
                value item(std::move(stack.back()));
                stack.pop_back();
                running = false;
                static_cast<dict_object&>(*target).set(key, item);
                running = true;
                set(item);  // checked: the key's hashing may have run scripts
                break;
              }
            }
          }
        }

        argument_list args;
        for (std::size_t i = 0; i < positional; ++i) {
          args.push_back(std::move(stack.back()));
          stack.pop_back();
        }
        if (star) expand_star(args, pop_());
        for (std::size_t i = 0; i < keywords; ++i) {
          const qstring& keyword = read_identifier();
          args.named(keyword) = pop_();
        }
        if (double_star) expand_double_star(args, pop_());

        running = false;
        const object_ptr receiver = top_().to_non_null_object_ptr();
        value result = receiver->call_method(gc_ptr<execution_context>(this), name, args);
        if (debug_flag) log(log_level::trc, "Function returned %s", result.to_string());
        // A callee context to run (the receiver stays; the callee's return replaces it), or a
        // suspension (the receiver stays as the call's result when the context is resumed).
        if (result.is_invalid() || context_of(result)) return result;
        running = true;
        set(result);
        break;
      }

      QUILLON_CASE(get_attr) {
        const qstring& name = read_identifier();
        const object_ptr target = top_().to_non_null_object_ptr();
        if (debug_flag) log(log_level::trc, "Getting attr '%s' of '%s'", name, top_().to_string());
        value attribute = target->get_attribute(name);
        top_() = std::move(attribute);
        break;
      }
      QUILLON_CASE(literal) {
        const std::uint16_t index = read_u16();
        if (index >= literals.size()) FENMOOR_THROW(data_error("code::read_object out of bounds"));
        const value& v = literals[index];
        v.validate();
        stack.push_back(v);
        QUILLON_NEXT;
      }
      QUILLON_CASE(pop)
        if (stack.empty()) fail_underflow();
        stack.pop_back();
        QUILLON_NEXT;
      QUILLON_CASE(push) push_(value(top_())); break;
      QUILLON_CASE(push_context)
        push_(globals ? value(object_ptr(globals)) : null_object());
        break;
      QUILLON_CASE(swap) {
        const std::uint16_t n = read_u16();
        if (n == 0 || n >= stack.size()) fail("op::swap: out of range");
        std::swap(stack[stack.size() - 1], stack[stack.size() - 1 - n]);
        break;
      }
      QUILLON_CASE(jump) ip = read_u16(); QUILLON_NEXT;
      QUILLON_CASE(jump_if_true) {
        const std::uint16_t target = read_u16();
        if (!!pop_()) ip = target;
        QUILLON_NEXT;
      }
      QUILLON_CASE(jump_if_false) {
        const std::uint16_t target = read_u16();
        const bool jump = !top_();
        stack.pop_back();
        if (jump) ip = target;
        QUILLON_NEXT;
      }
      QUILLON_CASE(ret) {
        running = false;
        if (debug_flag) log(log_level::trc, "Returning (chained=%s)", bracketed(chained));
        return return_value(pop_());
      }
      QUILLON_CASE(set_attr) {
        const qstring& name = read_identifier();
        value v = pop_();
        const value target = pop_();
        target.to_non_null_object_ptr()->set_attribute(name, v);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(iter) {
        const object_ptr target = top_().to_non_null_object_ptr();
        value iterator = target->iter();
        top_() = std::move(iterator);
        break;
      }
      QUILLON_CASE(next) {
        const std::uint16_t target = read_u16();
        const object_ptr iterator = top_().to_non_null_object_ptr();
        value element = iterator->next();
        if (element.is_invalid())
          ip = target;
        else
          push_(std::move(element));
        break;
      }
      case end_of_stream_byte: QUILLON_LABEL(end_of_stream) return finish_at_end();
      QUILLON_CASE(load_global) {
        const std::uint16_t index = read_u16();
        value v = global_table_of().values.at(index);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(store_global) {
        const std::uint16_t index = read_u16();
        global_context& g = global_table_of();
        value v = value(top_());
        g.values.at(index) = std::move(v);
        break;
      }
      QUILLON_CASE(load_local) {
        const std::uint16_t index = read_u16();
        if (index < stack.size() && stack.size() < stack.capacity()) [[likely]] {
          // No reallocation: the element stays where it is while it is copied.
          const value& v = stack[index];
          v.validate();
          stack.emplace_back(v);
        } else {
          value v = stack.at(index);
          push_(std::move(v));
        }
        if (debug_flag) log(log_level::trc, "Loaded local variable: %s", stack.back().to_string());
        QUILLON_NEXT;
      }
      QUILLON_CASE(store_local) {
        const std::uint16_t index = read_u16();
        if (index < stack.size()) [[likely]] {
          stack[index] = stack.back();
        } else {
          value v = value(top_());
          stack.at(index) = std::move(v);
        }
        QUILLON_NEXT;
      }
      QUILLON_CASE(async) async_instruction(c); break;
      default:
      QUILLON_LABEL(illegal) fail("illegal instruction");
    }
  }
}

#undef QUILLON_CASE
#undef QUILLON_NEXT
#undef QUILLON_LABEL
#undef QUILLON_COMPUTED_GOTO

void execution_context::async_instruction(const code& c) {
  const std::uint8_t count = c.read_byte(instruction_pointer);
  const value body = pop();
  gc_ptr<execution_context> started = make_execution_context(globals, body.to_ptr<code>());
  for (int i = 0; i < count; ++i) started->push(pop());
  // One step: the new context runs until it finishes or first stops inside a call. A handover to
  // a script function it calls is not followed; the block then goes no further.
  const value result = started->execute();
  if (context_of(result))
    log(log_level::wrn, "async block stopped at a call of a script function: %s", bracketed(started));
}

}  // namespace fenmoor::quillon
