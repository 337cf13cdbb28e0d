#include "quillon/execution_context.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <ostream>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/builtins.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/function.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "quillon/value_support.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/qstring_hot.hpp"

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

// Script calls are the interpreter's most frequent allocation: every call makes a context and
// drops it on return. The driver keeps a few contexts that have returned and that nothing else
// holds (no counted reference besides the driver's, no weak reference), emptied, and the next
// calls take them instead of allocating. A context that is suspended, saved, captured by an error
// or held by any value keeps a reference and is never taken.
constexpr std::size_t spare_callee_limit = 8;
// A stack grown far beyond the usual size is not worth keeping.
constexpr std::size_t spare_stack_capacity_limit = 256;

// The spare contexts, held by one collected object that a static pointer holds: shutdown releases
// them with it, and keeping or taking a spare is a plain pointer move.
class spare_contexts : public managed_object {
public:
  void visit_references(reference_visitor visitor) override {
    visitor(top_level);
    for (gc_ptr<execution_context>& c : callees) visitor(c);
  }

  // Native calls into scripts are frequent (every hash of an object key is one), so the top-level
  // context of a finished call is kept and reused by the next call when nothing else kept it: a
  // continuation, an error or a value holding it makes the call leave it alone.
  gc_ptr<execution_context> top_level;
  gc_ptr<execution_context> callees[spare_callee_limit];
  std::size_t count = 0;
};

// Made on first use, and made again should a collector start after shutdown released it.
static_gc_ptr<spare_contexts> spare_holder;

[[gnu::noinline]] void make_spares() { spare_holder = gc_new<spare_contexts>(); }

inline spare_contexts& spares() {
  if (!spare_holder) [[unlikely]]
    make_spares();
  return *spare_holder;
}

gc_ptr<execution_context> take_top_level(const gc_ptr<global_context>& globals) {
  const gc_ptr<code>& stub = return_stub();
  gc_ptr<execution_context>& spare = spares().top_level;
  gc_ptr<execution_context> context;
  if (spare && spare->ref_count == 1) {
    context = std::move(spare);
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
  gc_ptr<execution_context>& spare = spares().top_level;
  if (!spare) spare = context;
}

// Whether a context that has just returned may be kept as a spare: the driver's reference is the
// only one and the pool has room.
bool may_keep(const execution_context& c) {
  return c.ref_count == 1 && !c.weak_block && c.stack.capacity() <= spare_stack_capacity_limit &&
         spares().count < spare_callee_limit;
}

// Empties a returned context for the pool and, when it still may be kept, moves the driver's
// reference into the pool.
void keep_emptied(gc_ptr<execution_context>& driver_reference) {
  execution_context& c = *driver_reference;
  // Nothing of the finished call stays reachable through the spare.
  c.stack.clear();
  c.chained = nullptr;
  c.code_object = nullptr;
  c.globals = nullptr;
  c.instruction_pointer = 0;
  c.running = false;
  c.debug_flag = false;
  // Releasing the stack may have run finalizers that took references, filled the pool or shut
  // the collector down.
  if (c.ref_count != 1 || c.weak_block || !garbage_collector::get()) return;
  spare_contexts& pool = spares();
  if (pool.count == spare_callee_limit) return;
  pool.callees[pool.count++].swap(driver_reference);
}

// Keeps a context that has just returned to its caller when the driver's reference is the only one.
void keep_finished(const gc_ptr<execution_context>& context) {
  if (!may_keep(*context)) return;
  gc_ptr<execution_context> reference = context;
  keep_emptied(reference);
}

// A spare context for a new call, or null.
gc_ptr<execution_context> take_spare() {
  spare_contexts& pool = spares();
  while (pool.count > 0) {
    gc_ptr<execution_context> context = std::move(pool.callees[--pool.count]);
    if (context && context->ref_count == 1 && !context->weak_block) return context;
  }
  return nullptr;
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

namespace {
// Two strings compared by an operator, by the value operators' rules (a <= b is a < b or a == b,
// ...) with the texts compared once: equality is the entry's (interned texts), order the text's.
bool compare_strings(op which, const qstring& a, const qstring& b) noexcept {
  if (which == op::eq) return a == b;
  if (which == op::ne) return !(a == b);
  const std::strong_ordering c = a <=> b;
  switch (which) {
    case op::lt: return c < 0;
    case op::le: return c < 0 || a == b;
    case op::gt: return c > 0;
    default: return c > 0 || a == b;
  }
}

}  // namespace

bool execution_context::arith_on_stack(value_vector& stack, std::size_t base, op which) {
  const std::size_t n = stack.size();
  if (n >= base + 2) {
    const object* const a = stack[n - 2].object_pointer_inline();
    if (a && &typeid(*a) == &typeid(class_instance)) return false;
  }
  if (n <= base) fail_underflow();
  const value b(std::move(stack.back()));
  stack.pop_back();
  if (n - 1 <= base) fail_underflow();
  value& a = stack.back();
  switch (which) {
    case op::add: a += b; break;
    case op::subtract: a -= b; break;
    case op::multiply: a *= b; break;
    case op::divide: a /= b; break;
    default: a %= b; break;
  }
  return true;
}

bool execution_context::compare_on_stack(value_vector& stack, std::size_t base, op which) {
  // Two strings (names matched against states, sorted or searched) answer without the value
  // operators, which take two calls and copies for them; the answer is theirs. Equality, and an
  // order that the first bytes decide (most names sorted or searched), are answered here without a
  // call, so that this way needs next to no stack frame; the rest goes to the functions below.
  if (const std::size_t n = stack.size(); n >= base + 2) [[likely]] {
    value& x = stack[n - 2];
    value& y = stack[n - 1];
    if (x.is_qstring() && y.is_qstring()) [[likely]] {
      const qstring& a = x.plain_qstring();
      const qstring& b = y.plain_qstring();
      bool r;
      if (which == op::eq || which == op::ne) {
        r = (a == b) == (which == op::eq);
      } else {
        const int first = a == b ? 0 : qstring::first_byte_order(a, b);
        if (first == 0) {
          compare_strings_on_stack(stack, which);
          return true;
        }
        r = which == op::lt || which == op::le ? first < 0 : first > 0;
      }
      y.replace_string(false);
      stack.pop_back();
      x.replace_string(r);
      return true;
    }
    // Objects tested for equality where the value operator answers by identity without a call:
    // null against an object, an instance of a class without "op_eq", and a list or dict against
    // null (their "op_eq" is false for anything that is no list or dict). Links walked and
    // containers looked up, `node != null` and `cell == null`, answer here.
    if ((which == op::eq || which == op::ne) && x.is_object() && y.is_object()) {
      const object* const a = x.object_pointer_inline();
      const object* const b = y.object_pointer_inline();
      int same = -1;
      if (!a)
        same = !b;
      else if (equals_by_identity(*a))
        same = a == b;
      else if (!b && (&typeid(*a) == &typeid(list_object) || &typeid(*a) == &typeid(dict_object)))
        same = 0;
      if (same >= 0) {
        x = value((same != 0) == (which == op::eq));
        stack.pop_back();
        return true;
      }
    }
    // Equality where neither side is an object other than null nor a double (flags tested against
    // each other or an answer, an int or a string tested against null): the kinds and the
    // payloads decide, as they do in the value operator, which takes two calls and a copy here.
    // (Two strings took the way above.)
    if ((which == op::eq || which == op::ne) && !x.is_double() && !y.is_double() && !x.object_pointer_inline() &&
        !y.object_pointer_inline()) {
      bool same = x.tag() == y.tag();
      if (same) {
        if (x.is_bool())
          same = x.to_bool() == y.to_bool();
        else if (x.is_int())
          same = x.plain_int() == y.plain_int();
      }
      x = value(same == (which == op::eq));
      stack.pop_back();
      return true;
    }
  }
  return compare_values_on_stack(stack, base, which);
}

void execution_context::compare_strings_on_stack(value_vector& stack, op which) {
  value& x = stack[stack.size() - 2];
  value& y = stack.back();
  const bool r = compare_strings(which, x.plain_qstring(), y.plain_qstring());
  y.replace_string(false);
  stack.pop_back();
  x.replace_string(r);
}

bool execution_context::compare_values_on_stack(value_vector& stack, std::size_t base, op which) {
  // The operand whose operator method the value operator asks first (a > b asks b < a, a <= b is
  // a < b or a == b, ...): an instance of a script class is left to the loop, which calls its
  // method (unless == answers by identity).
  if (const std::size_t n = stack.size(); n >= base + 2) {
    const object* const asked = stack[n - (which == op::gt || which == op::ge ? 1 : 2)].object_pointer_inline();
    if (asked && &typeid(*asked) == &typeid(class_instance) &&
        !((which == op::eq || which == op::ne) && equals_by_identity(*asked)))
      return false;
  }
  // Everything else by the value operators, exactly as written: the right operand is taken off
  // first, and an error leaves the left one.
  compare_by_value_operators(stack, base, which);
  return true;
}

void execution_context::compare_by_value_operators(value_vector& stack, std::size_t base, op which) {
  if (stack.size() <= base) fail_underflow();
  const value b(std::move(stack.back()));
  stack.pop_back();
  if (stack.size() <= base) fail_underflow();
  bool r;
  switch (which) {
    case op::eq: r = stack.back() == b; break;
    case op::ne: r = stack.back() != b; break;
    case op::lt: r = stack.back() < b; break;
    case op::le: r = stack.back() <= b; break;
    case op::gt: r = stack.back() > b; break;
    default: r = stack.back() >= b; break;
  }
  if (stack.size() <= base) fail_underflow();
  stack.back() = value(r);
}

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
  // No class derives from execution_context, so the exact type decides. The addresses are
  // compared first; type_info's own == (which may compare the names' text) only on a miss.
  const std::type_info& type = typeid(*o);
  if (&type == &typeid(execution_context) || type == typeid(execution_context))
    return static_cast<execution_context*>(o);
  return nullptr;
}

gc_ptr<execution_context> execution_context::make_callee(const gc_ptr<global_context>& globals,
                                                         const gc_ptr<code>& code_object,
                                                         const gc_ptr<execution_context>& chained) {
  if (gc_ptr<execution_context> context = take_spare()) {
    context->globals = globals;
    context->code_object = code_object;
    context->chained = chained;
    return context;
  }
  return gc_new<execution_context>(globals, code_object, chained);
}

value execution_context::run(gc_ptr<execution_context>& context) {
  while (context) {
    value result;
    try {
      // Follows every handover itself: the reference is advanced to each context it runs.
      result = interpret(context.get(), &context);
    } catch (boost::exception& e) {
      // The innermost context is the one that tells where the error arose; outer ones pass it on.
      if (!boost::get_error_info<execution_context_info>(e)) e << execution_context_info(context);
      throw;
    }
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
  return std::string("[").append(context->describe()).append("]");
}

std::string bracketed(const gc_ptr<code>& code_object) {
  if (!code_object) return "[null gc_ptr]";
  return std::string("[").append(safe_listing(*code_object, -1)).append("]");
}

std::ostream& operator<<(std::ostream& out, const gc_ptr<execution_context>& context) {
  return out << bracketed(context);
}

// ---------------------------------------------------------------------------------------------
// The interpreter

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

// ---------------------------------------------------------------------------------------------
// Fused instructions
//
// The interpreter does not dispatch on the instruction bytes themselves but on a byte per
// position that code::dispatch_ops builds once per code object. Every position holds its own
// instruction byte (any byte that is no instruction reads as one illegal byte), except where a
// frequent run of instructions starts: there it holds a fused instruction that does the run's
// work in one step, such as "load_local a; load_local b; lt; jump_if_false t". A fused
// instruction only does its work when its operands are plain numbers it has a rule for (and its
// locals exist); for anything else it carries on as the run's first instruction, so results, errors, the
// instruction pointer after a failure and suspensions are those of the run itself. Positions
// inside a run keep their own instructions, so a jump into a run, or resuming a saved context
// there, runs the rest of it as written. Nothing of this is saved: saved code is the bytes.

namespace {

// The arithmetic and comparison instructions that fused runs contain, by the order of their
// groups below.
#define QUILLON_FUSED_ARITH(X) X(add) X(subtract) X(multiply) X(bit_or) X(bit_and) X(bit_xor) X(divide) X(mod)
#define QUILLON_FUSED_CMP(X) X(eq) X(ne) X(lt) X(le) X(gt) X(ge)
// The shifts, which only the runs with a literal count take (x << 7, flags >> 8).
#define QUILLON_FUSED_SHIFT(X) X(left_shift) X(right_shift)

// The fused instruction numbers, from 48 up (bytes that are never instructions). One group per
// kind of run, one member per arithmetic or comparison instruction in it:
//   ll_<cmp>_jf    load_local a; load_local b; <cmp>; jump_if_false t        (10 bytes)
//   lk_<cmp>_jf    load_local a; literal k; <cmp>; jump_if_false t           (10 bytes)
//   lk_<arith>_sp  load_local a; literal k; <arith>; store_local b; pop      (12 bytes)
//   lk_<arith>     load_local a; literal k; <arith>                          (7 bytes)
//   k_<arith>      literal k; <arith>                                        (4 bytes)
//   <arith>_sp     <arith>; store_local b; pop                               (5 bytes)
//   ll             load_local a; load_local b                                (6 bytes)
//   sp             store_local b; pop                                        (4 bytes)
//   lsp            load_local a; store_local b; pop                          (7 bytes)
//   ll_call[_pop]  load_local r; load_local a; call m 1 0 [; pop]           (10 or 11 bytes)
//                  m "append", "op_get_item", "contains" or "get_default"
//   lkl_call       load_local r; literal f; load_local k; call get_default 2 0  (13 bytes)
//                  (a dict and a key that runs no scripts; a load_local before it that would
//                  start an ll run stays a single load, so that this run is entered)
//   lll_call[_pop] load_local r; load_local v; load_local k; call op_set_item 2 0 [; pop]
//                                                                            (13 or 14 bytes)
//                  (lists: an int index in range)
// The call runs are the item access and appends of lists and dicts held in locals.
//   call_fn        call op_call p 0 (p plain positional arguments): a call of a script function
//                  enters a light frame at once
//   jump_<run>     jump t, back to an ll_<cmp>_jf or lk_<cmp>_jf run at t (the head of a loop):
//                  the jump and the run's test in one step
//   jump_ret       jump t to a ret: the ret itself
//   l_call_run     load_local s, then an ll_call run: the load and the run in one step
//   g_lk_<arith>_call  load_global g; load_local a; literal k; <arith>; call op_call 1 0
//                  (14 bytes): a global script function called with one computed argument
//   lg             load_local a; get_attr n                                  (5 bytes)
//   lpg            load_local a; push; get_attr n                            (6 bytes)
//                  a variable of a plain instance held in a local, read without copying the
//                  instance (lpg: the instance stays below, as for an augmented assignment); or the
//                  size of a list
//   ll_<arith>     load_local a; load_local b; <arith>                       (7 bytes)
//   ll_<cmp>, lk_<cmp>  load_local a; load_local b or literal k; <cmp>       (7 bytes)
//                  numbers compared by the value rules, the bool pushed (a test not followed by
//                  jump_if_false: && and || chains, a condition kept in a variable)
//   l_<arith>      load_local b; <arith>                                     (4 bytes)
//                  ints, or (for + - * /) numbers of which one is a double
//   <cmp>_jf       <cmp>; jump_if_false t                                    (4 bytes)
//                  numbers compared by the value rules, or two strings whose order the entries
//                  or the first bytes decide (the test of a run of two locals lands here too)
//   pjp            push; jump_if_false t; pop                                (5 bytes)
//                  the test of a && chain: a false top stays as the result and jumps
//   sap            set_attr n; pop                                           (3 bytes)
//                  an existing variable of a plain instance written, both operands dropped
//   l_set[_pop]    load_local k; call op_set_item 2 0 [; pop]              (7 or 8 bytes)
//                  c[k] = v with the container and the value computed below and the key in a
//                  local: a list with an index in range, or a dict with a key that runs no scripts
//   lret           load_local a; ret                                         (4 bytes)
//                  a light frame returning one of its locals: the local goes straight into the
//                  result's place
//   k_<cmp>_jf     literal k; <cmp>; jump_if_false t                         (7 bytes)
//                  a computed number tested against a literal (k an int or a double)
//   call_p         call m p 0 (p plain positional arguments) that starts no run above, with its
//                  identifier inside the table: the call without reading and testing its operands
//   l, lit, j, jf, jt  a load_local, literal, jump, jump_if_false or jump_if_true that starts no
//                  run above, whose operand the build found wholly inside the code (and, for the
//                  literal, an index inside the literal table naming a valid value; for the jumps,
//                  a target no further than the end): the instruction without its operand's range
//                  tests (jf and jt: a bool or int on top)
//   add_join       add, whose result is the left operand of a later add reached without a jump
//                  (a + b + c ...): a string joined with a string or an int is kept as a partial
//                  (util/qstring_hot.hpp), which the chain's last add interns; numbers as add
//   join_sp        add; store_local x; pop in a statement x = x + ... that may grow a line in x (see
//                  code::grows_local_at): a string joined with a string or an int is left in x as
//                  a partial, grown in place where x held the left operand; else as add_sp
//   l_raw          load_local x of such a local whose copy an add next takes as its left operand:
//                  a string is copied as it is, a partial too; else as l. Put in by the first
//                  join into x, which also unfuses every other run that reads x (see code.hpp)
//   ls_<eq|ne>_jf  load_local a; literal s; eq or ne; jump_if_false t          (10 bytes)
//   ls_<eq|ne>     load_local a; literal s; eq or ne                           (7 bytes)
//   ls_<eq|ne>_and load_local a; literal s; eq or ne; push; jump_if_false t; pop  (12 bytes)
//   ls_<eq|ne>_or  load_local a; literal s; eq or ne; push; jump_if_true t; pop   (12 bytes)
//                  the same test as a link of a && or || chain (t no further than the end): a
//                  result that ends the chain is pushed and taken to t, or, when a jump_if_false
//                  there takes it at once, straight to where that goes
//   get            call op_get_item 1 0 that starts no run above: c[i] with c and i computed,
//                  a list and an int index in range read as the call's direct form reads it
//                  (the index of a loop's neighbour, a[i - 1], or of a grid, g[y * w + x]), or
//                  a dict holding an int or string key (settings looked up by a computed name)
//   ks_<eq|ne>_jf  literal s; eq or ne; jump_if_false t                       (7 bytes)
//   ks_<eq|ne>     literal s; eq or ne                                         (4 bytes)
//                  s a string literal and the local (or the computed value) a string: states and
//                  kinds tested against names, decided by the interned entries without copying
//                  the literal (or the local)
//   lk_call[_pop]  load_local r; literal k; call m 1 0 [; pop]                (10 or 11 bytes)
//   k_set[_pop]    literal k; call op_set_item 2 0 [; pop]                   (7 or 8 bytes)
//                  the container runs above with a key that is a literal (k a string or an int):
//                  records and counters kept in dicts under fixed names, d['n'] = d['n'] + 1
//   aug_get        push; swap 2; swap 1; call op_get_item 1 0                (11 bytes)
//   aug_set[_pop]  swap 1; call op_set_item 2 0 [; pop]                      (7 or 8 bytes)
//                  the read and the write of an augmented assignment to an item, c[i] += v,
//                  with the container and the key computed below (a key that runs no scripts)
//   llk_get        load_local c; load_local i; literal k; add or subtract; call op_get_item 1 0
//                                                                            (14 bytes)
//                  a neighbour's element, xs[i + 1] or row[x - 1]: a list, an int i and an int
//                  literal k whose sum is an index in range
//   l_get          load_local k; call op_get_item 1 0                         (7 bytes)
//                  c[k] with the container computed below and the key in a local, the inner read
//                  of a grid, g[y][x]: a list with an int index in range, or a dict holding an int
//                  or string key
//   l_aug_get      load_local c; push; literal k; push; swap 2; swap 1; call op_get_item 1 0  (18 bytes)
//                  the read of c[k] += v with c in a local and k a string literal, a record's field
//                  counted up: [c, k, c[k]] pushed from a dict holding k
//   lks_get        load_local r; literal s; call op_get_item or get_default 1 0  (10 bytes)
//                  lk_call with a string literal, a record's field read by its name: a value found
//                  where the site found the key in the last record is pushed by the container runs'
//                  first test, without their table jump; anything else as lk_call
//   lks_pair_jf    lks_get; lks_get; <cmp>; jump_if_false t                  (24 bytes)
//                  two records' fields compared, a comparator's a['score'] != b['score']: where
//                  both sites find their keys at once and the values are two numbers or two
//                  strings, the test is made on the entries, nothing pushed; anything else as lks_get
//   lks_pair       lks_get; lks_get; <cmp>                                   (21 bytes)
//                  the same comparison kept (a comparator's return a['score'] > b['score']): the
//                  bool pushed in place of the two values
//   true_jf        literal k; jump_if_false t, k true by the truth test (a bool or a non-zero
//                  int): the test of while (true), which never jumps          (6 bytes)
//   jump_true      jump t, back to a true_jf run at t (the head of such a loop, or a continue):
//                  straight past the test
//   pops           pop; pop                                                  (2 bytes)
//                  the locals of a block dropped at its end
//   k_<shift>, lk_<shift>  literal k; left_shift or right_shift, and load_local a before it
//                  (4 and 7 bytes): an int shifted by an int literal (packed flags and bit fields)
//   mul_<add|subtract>     multiply; add or subtract                         (2 bytes)
//   ll_mul_<add|subtract>  load_local a; load_local b; multiply; add or subtract  (8 bytes)
//                  t + a * b and t - a * b with t computed below: sums of products, each step
//                  by the value rules (an int product of ints, else a double)
//   cmp_return     the first position of the code a comparison's operator method returns to
//                  (only there: see comparison_return_code)
//   pjt            push; jump_if_true t; pop                                 (5 bytes)
//                  the test of a || chain: a true top stays as the result and jumps (pjp and pjt:
//                  when a jump_if_false or jump_if_true at t takes a bool or int result at once,
//                  straight to where that goes, the result dropped)
//   pop_j, sp_j    pop; jump t and store_local b; pop; jump t, t the position right after the
//                  jump (5 and 7 bytes): the end of a branch of an if without an else part, whose
//                  jump over the empty else part goes nowhere
//   lg_get         load_local a; get_attr n; load_local k; call op_get_item 1 0    (12 bytes)
//                  an element of a list held in a variable of a plain instance, read by an int
//                  index in range (this.bounds[mid]): the list is neither copied onto the stack nor
//                  dropped from it
//   ll_aug_k       load_local c; push; load_local k; push; swap 2; swap 1; call op_get_item 1 0;
//                  literal v; <arith>; swap 1; call op_set_item 2 0; pop   (30 bytes)
//                  the statement c[k] += v (any arithmetic operator) with c and k locals and v a
//                  number literal: a number in a list by an int index in range, or in a dict under
//                  a string key it holds, computed in place (counts[tile] += 1, seen[name] += 1)
//   k_<cmp>        literal k; <cmp>                                          (4 bytes)
//                  a computed number compared with a literal, the bool kept (return x % 3 == 0)
//   k_<cmp>_and, k_<cmp>_or    literal k; <cmp>; push; jump_if_false or jump_if_true t; pop  (9 bytes)
//                  a computed number compared with a literal as a link of a && or || chain (t past
//                  the link, no further than the end): this.x >= 0 && this.x < 640; a result that ends
//                  the chain is left on top and taken to t, or, when a jump_if_false or
//                  jump_if_true there takes it at once, straight to where that goes (as pjp and pjt)
// k is a literal that holds an int or a double (an int in g_lk_<arith>_call). The runs with a literal,
// like the others, compute ints by the int rules and, for + - * /, numbers of which one is a double
// by the double rules.
enum fused : std::uint8_t {
  fused_before_first = 47,
#define QUILLON_ENUM_LL(name) fused_ll_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LL)
#define QUILLON_ENUM_LK(name) fused_lk_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LK)
#define QUILLON_ENUM_LKSP(name) fused_lk_##name##_sp,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LKSP)
#define QUILLON_ENUM_LKA(name) fused_lk_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LKA)
#define QUILLON_ENUM_KA(name) fused_k_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_KA)
#define QUILLON_ENUM_ASP(name) fused_##name##_sp,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_ASP)
  fused_ll,
  fused_sp,
  fused_ll_call,
  fused_ll_call_pop,
  fused_lll_call,
  fused_lll_call_pop,
  fused_call_fn,
#define QUILLON_ENUM_JLL(name) fused_jump_ll_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_JLL)
#define QUILLON_ENUM_JLK(name) fused_jump_lk_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_JLK)
  fused_jump_ret,
  fused_l_call_run,
#define QUILLON_ENUM_GCALL(name) fused_g_lk_##name##_call,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_GCALL)
  fused_lg,
  fused_lpg,
#define QUILLON_ENUM_LLA(name) fused_ll_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LLA)
#define QUILLON_ENUM_LA(name) fused_l_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LA)
#define QUILLON_ENUM_CJF(name) fused_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_CJF)
  fused_pjp,
  fused_l_set,
  fused_l_set_pop,
  fused_sap,
  fused_l,
  fused_lit,
  fused_j,
  fused_jf,
  fused_jt,
  fused_call_p,
#define QUILLON_ENUM_LLC(name) fused_ll_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LLC)
#define QUILLON_ENUM_LKC(name) fused_lk_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LKC)
  fused_lsp,
  fused_lkl_call,
  fused_lret,
#define QUILLON_ENUM_KJF(name) fused_k_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KJF)
  fused_add_join,
  fused_ls_eq_jf,
  fused_ls_ne_jf,
  fused_ls_eq,
  fused_ls_ne,
  fused_ks_eq_jf,
  fused_ks_ne_jf,
  fused_ks_eq,
  fused_ks_ne,
  fused_ls_eq_and,
  fused_ls_ne_and,
  fused_ls_eq_or,
  fused_ls_ne_or,
  fused_get,
  fused_lk_call,
  fused_lk_call_pop,
  fused_k_set,
  fused_k_set_pop,
  fused_aug_get,
  fused_aug_set,
  fused_aug_set_pop,
  fused_llk_get,
  fused_l_get,
  fused_l_aug_get,
  fused_true_jf,
  fused_jump_true,
  fused_join_sp,
  fused_l_raw,
  fused_lks_get,
  fused_pops,
  fused_mul_add,
  fused_mul_subtract,
  fused_ll_mul_add,
  fused_ll_mul_subtract,
#define QUILLON_ENUM_KS(name) fused_k_##name,
  QUILLON_FUSED_SHIFT(QUILLON_ENUM_KS)
#define QUILLON_ENUM_LKS(name) fused_lk_##name,
  QUILLON_FUSED_SHIFT(QUILLON_ENUM_LKS)
  fused_cmp_return,
  fused_pjt,
  fused_pop_j,
  fused_sp_j,
  fused_lg_get,
  fused_ll_aug_k,
#define QUILLON_ENUM_KC(name) fused_k_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC)
#define QUILLON_ENUM_KC_AND(name) fused_k_##name##_and,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC_AND)
#define QUILLON_ENUM_KC_OR(name) fused_k_##name##_or,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC_OR)
  fused_lks_pair_jf,
  fused_lks_pair,
  fused_end,
};
#undef QUILLON_ENUM_LL
#undef QUILLON_ENUM_LK
#undef QUILLON_ENUM_LKSP
#undef QUILLON_ENUM_LKA
#undef QUILLON_ENUM_KA
#undef QUILLON_ENUM_ASP
#undef QUILLON_ENUM_JLL
#undef QUILLON_ENUM_GCALL
#undef QUILLON_ENUM_JLK
#undef QUILLON_ENUM_LLA
#undef QUILLON_ENUM_LA
#undef QUILLON_ENUM_CJF
#undef QUILLON_ENUM_LLC
#undef QUILLON_ENUM_LKC
#undef QUILLON_ENUM_KJF
#undef QUILLON_ENUM_KS
#undef QUILLON_ENUM_LKS
#undef QUILLON_ENUM_KC
#undef QUILLON_ENUM_KC_AND
#undef QUILLON_ENUM_KC_OR
static_assert(fused_ll_eq_jf == 48);
static_assert(fused_end <= 256);
static_assert(fused_add_join == 176);  // its place in the dispatch table
static_assert(fused_ls_ne_or == 188);
static_assert(fused_get == 189);
static_assert(fused_aug_set_pop == 196);
static_assert(fused_l_get == 198);
static_assert(fused_l_aug_get == 199);
static_assert(fused_jump_true == 201);
static_assert(fused_l_raw == 203);
static_assert(fused_lks_get == 204);
static_assert(fused_ll_mul_subtract == 209);
static_assert(fused_lk_right_shift == 213);
static_assert(fused_cmp_return == 214);
static_assert(fused_sp_j == 217);
static_assert(fused_lg_get == 218);
static_assert(fused_ll_aug_k == 219);
static_assert(fused_k_ge_or == 237);
static_assert(fused_lks_pair_jf == 238);
static_assert(fused_lks_pair == 239);

// The u16 operand at p, low byte first.
[[gnu::always_inline]] inline std::uint16_t little_endian_u16(const std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
}

// The one byte every non-instruction reads as in the dispatch bytes.
constexpr std::uint8_t illegal_byte = 35;

bool is_instruction(std::uint8_t b) noexcept { return b <= 34 || (b >= 41 && b <= 47); }

// The length of the instruction at pos, operands included (they may run past the end).
int instruction_length(const std::uint8_t* bytes, int size, int pos) noexcept {
  switch (static_cast<op>(bytes[pos])) {
    case op::call: {
      // name, positional count, keyword count, then one identifier per keyword
      const int keywords = pos + 3 < size ? (bytes[pos + 3] & 0x7F) : 0;
      return 4 + keywords;
    }
    case op::get_attr:
    case op::set_attr:
    case op::async: return 2;
    case op::literal:
    case op::swap:
    case op::jump:
    case op::jump_if_true:
    case op::jump_if_false:
    case op::next:
    case op::load_global:
    case op::store_global:
    case op::load_local:
    case op::store_local: return 3;
    default: return 1;
  }
}

int arith_index(std::uint8_t b) noexcept {
  switch (static_cast<op>(b)) {
    case op::add: return 0;
    case op::subtract: return 1;
    case op::multiply: return 2;
    case op::bit_or: return 3;
    case op::bit_and: return 4;
    case op::bit_xor: return 5;
    case op::divide: return 6;
    case op::mod: return 7;
    default: return -1;
  }
}

int shift_index(std::uint8_t b) noexcept {
  if (b == static_cast<std::uint8_t>(op::left_shift)) return 0;
  if (b == static_cast<std::uint8_t>(op::right_shift)) return 1;
  return -1;
}

int cmp_index(std::uint8_t b) noexcept {
  switch (static_cast<op>(b)) {
    case op::eq: return 0;
    case op::ne: return 1;
    case op::lt: return 2;
    case op::le: return 3;
    case op::gt: return 4;
    case op::ge: return 5;
    default: return -1;
  }
}

// Whether the value that the add at pos leaves on top is next used as the left operand of another
// add, in straight code (no jump, store or spread call between): a + b + c, whatever b and c are
// made of. Only instructions whose stack use is known by their bytes are followed.
// The same for the value an instruction ending just before pos leaves on top.
bool value_feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept {
  int above = 0;  // values pushed above the value and not used yet
  for (int steps = 0; steps < 64 && pos < n; ++steps) {
    const std::uint8_t b = bytes[pos];
    int used = 0, left = 1;  // values taken from the top, and left in their place
    if (b <= static_cast<std::uint8_t>(op::ge)) {
      used = 2;
    } else if (b <= static_cast<std::uint8_t>(op::decr) || b == static_cast<std::uint8_t>(op::get_attr)) {
      used = 1;
    } else if (b == static_cast<std::uint8_t>(op::literal) || b == static_cast<std::uint8_t>(op::load_local) ||
               b == static_cast<std::uint8_t>(op::load_global)) {
      used = 0;
    } else if (b == static_cast<std::uint8_t>(op::push)) {
      used = 1;  // read and left, with its copy above
      left = 2;
    } else if (b == static_cast<std::uint8_t>(op::call) && pos + 3 < n && ((bytes[pos + 2] | bytes[pos + 3]) & 0x80) == 0) {
      used = 1 + bytes[pos + 2] + bytes[pos + 3];  // the receiver, positional and keyword arguments
    } else {
      return false;
    }
    if (used > above) return b == static_cast<std::uint8_t>(op::add) && above == 1;
    above += left - used;
    pos += instruction_length(bytes, n, pos);
  }
  return false;
}
bool feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept { return value_feeds_an_add(bytes, n, pos + 1); }

// Whether the bytes at pos are load_local slot.
bool loads_local(const std::uint8_t* bytes, int n, int pos, std::uint16_t slot) noexcept {
  return pos + 3 <= n && bytes[pos] == static_cast<std::uint8_t>(op::load_local) && little_endian_u16(bytes + pos + 1) == slot;
}

// The code a comparison's operator method returns to when it runs in a light frame (see
// compare_by_method in interpret). It turns the method's answer into the comparison's as the value
// operators do, in ordinary instructions, which a context runs once the frames have become
// contexts: `true & r` is r as a bool (an int: not 0) or the error "not a boolean", `true ^ r` its
// negation. Its first position dispatches to cmp_return, which does the same in the caller's
// frame, so that an error there leaves the caller as the value operator's error would.
//   same      [r]        literal true; swap 1; bit_and; ret                        == < >
//   negated   [r]        literal true; swap 1; bit_xor; ret                        !=
//   or_equal  [b, a, r]  literal true; swap 1; bit_and; jump_if_true t; swap 1; eq; ret;
//                        t: literal true; ret                                      <= >=
enum class comparison_return { same, negated, or_equal };
constexpr int comparison_return_count = 3;

// The three codes, each made on first use; collector roots until the collector shuts down (and
// made again should a collector start after that), as the return stub.
static_gc_ptr<code>* comparison_return_codes() {
  static static_gc_ptr<code> codes[comparison_return_count];
  return codes;
}

const code* comparison_return_code(comparison_return kind) {
  static_gc_ptr<code>& c = comparison_return_codes()[static_cast<int>(kind)];
  if (!c) {
    const auto b = [](op o) { return static_cast<std::uint8_t>(o); };
    code::byte_array bytes{b(op::literal), 0, 0, b(op::swap), 1, 0};
    if (kind == comparison_return::or_equal) {
      bytes.insert(bytes.end(), {b(op::bit_and), b(op::jump_if_true), 15, 0, b(op::swap), 1, 0, b(op::eq), b(op::ret),
                                 b(op::literal), 0, 0, b(op::ret)});
    } else {
      bytes.insert(bytes.end(), {b(kind == comparison_return::negated ? op::bit_xor : op::bit_and), b(op::ret)});
    }
    c = code::make(bytes, code::value_array{value(true)}, code::identifier_array());
  }
  return c.get();
}

bool is_comparison_return(const code* c) noexcept {
  const static_gc_ptr<code>* const made = comparison_return_codes();
  for (int k = 0; k < comparison_return_count; ++k)
    if (made[k].get() == c) return true;
  return false;
}

}  // namespace

const std::uint8_t* code::build_dispatch_ops() const {
  const int n = size();
  const std::uint8_t* bytes = instructions_.data();
  // One more entry, past the end: a fused run that ends with the code goes on to it and finishes.
  dispatch_ops_.resize(static_cast<std::size_t>(n) + 1);
  site_caches_.resize(identifiers_.size());
  item_hints_.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) dispatch_ops_[i] = is_instruction(bytes[i]) ? bytes[i] : illegal_byte;
  dispatch_ops_[n] = end_of_stream_byte;

  auto at = [&](int pos, op o) { return pos < n && bytes[pos] == static_cast<std::uint8_t>(o); };
  // An int literal whose u16 index is at pos (wholly inside the code).
  auto int_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_int();
  };
  // A literal holding an int or a double: the runs with a literal compute in the value rules of
  // both.
  auto number_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && (values_[index].is_int() || values_[index].is_double());
  };
  auto byte_at = [&](int pos) { return pos < n ? bytes[pos] : std::uint8_t{end_of_stream_byte}; };
  // A literal that the truth test finds true without a call: a true bool or an int other than 0.
  auto true_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    if (index >= values_.size()) return false;
    const value& v = values_[index];
    return (v.is_bool() || v.is_int()) && v.to_bool();
  };
  // A literal holding a string.
  auto string_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_qstring();
  };

  // A link of a && or || chain at p: push; jump_if_false (1) or jump_if_true (2) t; pop, t past
  // the pop and within the code; else 0.
  auto chain_link = [&](int p) {
    if (p + 5 > n || !at(p, op::push) || !at(p + 4, op::pop)) return 0;
    if (const int t = little_endian_u16(bytes + p + 2); t <= p + 4 || t > n) return 0;
    return at(p + 1, op::jump_if_false) ? 1 : at(p + 1, op::jump_if_true) ? 2 : 0;
  };

  // Every byte is looked at, operands too: a jump may land anywhere.
  keeps_first_local_ = true;
  for (int pos = 0; pos < n; ++pos)
    if (at(pos, op::swap) || (at(pos, op::store_local) && pos + 2 < n && bytes[pos + 1] == 0 && bytes[pos + 2] == 0))
      keeps_first_local_ = false;

  for (int pos = 0; pos < n;) {
    const int length = instruction_length(bytes, n, pos);
    std::uint8_t fused_op = 0;
    // A call with one or two plain positional arguments of a method the call runs know.
    auto item_call = [&](int call, int arguments) {
      if (!at(call, op::call) || call + 4 > n || bytes[call + 2] != arguments || bytes[call + 3] != 0) return false;
      const std::size_t name = bytes[call + 1];
      if (name >= identifiers_.size()) return false;
      const int id = identifiers_[name].id();
      return arguments == 1 ? id == pn::append || id == pn::op_get_item || id == pn::contains || id == pn::get_default
                            : id == pn::op_set_item;
    };
    // load_local r; literal f; load_local k; call get_default 2 0 at p, with a valid literal.
    auto default_run = [&](int p) {
      if (!at(p, op::load_local) || p + 13 > n || !at(p + 3, op::literal) || !at(p + 6, op::load_local) ||
          !at(p + 9, op::call) || bytes[p + 11] != 2 || bytes[p + 12] != 0 || bytes[p + 10] >= identifiers_.size() ||
          identifiers_[bytes[p + 10]].id() != pn::get_default)
        return false;
      const std::size_t literal = little_endian_u16(bytes + p + 4);
      return literal < values_.size() && !values_[literal].is_invalid();
    };
    // A literal that holds a string or an int: a key that runs no scripts.
    auto key_literal = [&](int pos) { return string_literal(pos) || int_literal(pos); };
    // The container call run that starts at p, or 0.
    auto call_run = [&](int p) -> std::uint8_t {
      if (at(p, op::load_local) && p + 6 <= n && at(p + 3, op::literal) && key_literal(p + 4) && item_call(p + 6, 1)) {
        if (at(p + 10, op::pop)) return fused_lk_call_pop;
        const int id = identifiers_[bytes[p + 7]].id();
        return string_literal(p + 4) && (id == pn::op_get_item || id == pn::get_default) ? fused_lks_get
                                                                                        : fused_lk_call;
      }
      if (!at(p, op::load_local) || p + 6 > n || !at(p + 3, op::load_local)) return 0;
      if (item_call(p + 6, 1)) return at(p + 10, op::pop) ? fused_ll_call_pop : fused_ll_call;
      if (p + 14 <= n && at(p + 6, op::literal) && int_literal(p + 7) &&
          (at(p + 9, op::add) || at(p + 9, op::subtract)) && item_call(p + 10, 1) &&
          identifiers_[bytes[p + 11]].id() == pn::op_get_item)
        return fused_llk_get;
      if (p + 9 <= n && at(p + 6, op::load_local) && item_call(p + 9, 2))
        return at(p + 13, op::pop) ? fused_lll_call_pop : fused_lll_call;
      return 0;
    };
    // swap u16 k at p.
    auto swap_of = [&](int p, int k) { return at(p, op::swap) && p + 3 <= n && little_endian_u16(bytes + p + 1) == k; };
    // call m p 0 at p naming op_get_item (p 1) or op_set_item (p 2).
    auto item_call_of = [&](int p, int arguments) {
      return item_call(p, arguments) && (arguments == 2 || identifiers_[bytes[p + 1]].id() == pn::op_get_item);
    };
    if (const std::uint8_t call_op = call_run(pos)) {
      fused_op = call_op;
      if (call_op == fused_lks_get && call_run(pos + 10) == fused_lks_get && pos + 21 <= n &&
          cmp_index(bytes[pos + 20]) >= 0)
        fused_op = pos + 24 <= n && at(pos + 21, op::jump_if_false) ? fused_lks_pair_jf : fused_lks_pair;
    } else if (at(pos, op::literal) && key_literal(pos + 1) && item_call_of(pos + 3, 2)) {
      fused_op = at(pos + 7, op::pop) ? fused_k_set_pop : fused_k_set;
    } else if (at(pos, op::push) && swap_of(pos + 1, 2) && swap_of(pos + 4, 1) && item_call_of(pos + 7, 1)) {
      fused_op = fused_aug_get;
    } else if (swap_of(pos, 1) && item_call_of(pos + 3, 2)) {
      fused_op = at(pos + 7, op::pop) ? fused_aug_set_pop : fused_aug_set;
    } else if (default_run(pos)) {
      fused_op = fused_lkl_call;
    } else if (at(pos, op::load_global) && pos + 14 <= n && at(pos + 3, op::load_local) &&
               at(pos + 6, op::literal) && int_literal(pos + 7) && arith_index(bytes[pos + 9]) >= 0 &&
               at(pos + 10, op::call) && bytes[pos + 11] < identifiers_.size() &&
               identifiers_[bytes[pos + 11]].id() == pn::op_call && bytes[pos + 12] == 1 && bytes[pos + 13] == 0) {
      fused_op = static_cast<std::uint8_t>(fused_g_lk_add_call + arith_index(bytes[pos + 9]));
    } else if (at(pos, op::jump) && pos + 3 <= n && at(little_endian_u16(bytes + pos + 1), op::ret)) {
      fused_op = fused_jump_ret;
    } else if (at(pos, op::jump) && pos + 3 <= n && little_endian_u16(bytes + pos + 1) < pos) {
      const std::uint8_t head = dispatch_ops_[little_endian_u16(bytes + pos + 1)];
      if (head == fused_true_jf)
        fused_op = fused_jump_true;
      else if (head >= fused_ll_eq_jf && head <= fused_ll_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_jump_ll_eq_jf + (head - fused_ll_eq_jf));
      else if (head >= fused_lk_eq_jf && head <= fused_lk_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_jump_lk_eq_jf + (head - fused_lk_eq_jf));
    } else if (at(pos, op::call) && pos + 4 <= n && bytes[pos + 1] < identifiers_.size() &&
               identifiers_[bytes[pos + 1]].id() == pn::op_call && (bytes[pos + 2] & 0x80) == 0 &&
               bytes[pos + 3] == 0) {
      fused_op = fused_call_fn;
    } else if (at(pos, op::load_local) && pos + 30 <= n && at(pos + 3, op::push) && at(pos + 4, op::load_local) &&
               at(pos + 7, op::push) && swap_of(pos + 8, 2) && swap_of(pos + 11, 1) && item_call_of(pos + 14, 1) &&
               at(pos + 18, op::literal) && number_literal(pos + 19) && arith_index(bytes[pos + 21]) >= 0 &&
               swap_of(pos + 22, 1) && item_call_of(pos + 25, 2) && at(pos + 29, op::pop)) {
      fused_op = fused_ll_aug_k;
  } else if (at(pos, op::load_local) && at(pos + 3, op::push) && at(pos + 4, op::literal) &&
               string_literal(pos + 5) && at(pos + 7, op::push) && swap_of(pos + 8, 2) && swap_of(pos + 11, 1) &&
               item_call_of(pos + 14, 1)) {
      fused_op = fused_l_aug_get;
    } else if (at(pos, op::load_local) && pos + 3 <= n) {
      const int second = pos + 3;
      if (const std::uint8_t next_run = call_run(second)) {
        // The load goes straight on into the call run that starts with the next load.
        if (next_run == fused_ll_call || next_run == fused_ll_call_pop) fused_op = fused_l_call_run;
      } else if (default_run(second)) {
        fused_op = fused_l;
      } else if (at(second, op::ret)) {
        fused_op = fused_lret;
      } else if (at(second, op::store_local) && second + 3 < n && at(second + 3, op::pop)) {
        fused_op = fused_lsp;
      } else if (at(second, op::get_attr) && second + 9 <= n && bytes[second + 1] < identifiers_.size() &&
                 at(second + 2, op::load_local) && item_call_of(second + 5, 1)) {
        fused_op = fused_lg_get;
    } else if (at(second, op::get_attr) && second + 2 <= n && bytes[second + 1] < identifiers_.size()) {
        fused_op = fused_lg;
      } else if (at(second, op::push) && at(second + 1, op::get_attr) && second + 3 <= n &&
                 bytes[second + 2] < identifiers_.size()) {
        fused_op = fused_lpg;
      } else if (item_call(second, 2)) {
        fused_op = at(second + 4, op::pop) ? fused_l_set_pop : fused_l_set;
      } else if (item_call_of(second, 1)) {
        fused_op = fused_l_get;
      } else if (const int a = arith_index(byte_at(second)); a >= 0 && second + 1 <= n) {
        fused_op = static_cast<std::uint8_t>(fused_l_add + a);
      } else if (at(second, op::load_local) && second + 3 <= n) {
        const int c = cmp_index(byte_at(second + 3));
        const int a = arith_index(byte_at(second + 3));
        if (c >= 0 && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_eq_jf + c);
        else if (at(second + 3, op::multiply) && at(second + 4, op::add))
          fused_op = fused_ll_mul_add;
        else if (at(second + 3, op::multiply) && at(second + 4, op::subtract))
          fused_op = fused_ll_mul_subtract;
        else if (a >= 0 && second + 4 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_add + a);
        else if (c >= 0 && second + 4 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_eq + c);
        else if (!at(second + 3, op::get_attr) && !(at(second + 3, op::push) && at(second + 4, op::get_attr)))
          fused_op = fused_ll;
        // A second load whose attribute is read next (i < xs.size, the head of a loop over a
        // list) is left to its own lg or lpg run, which reads the attribute without copying the
        // container onto the stack: this load stays a single one.
      } else if (at(second, op::literal) && number_literal(second + 1)) {
        const int c = cmp_index(byte_at(second + 3));
        const int a = arith_index(byte_at(second + 3));
        if (c >= 0 && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_lk_eq_jf + c);
        else if (a >= 0 && at(second + 4, op::store_local) && second + 7 <= n && at(second + 7, op::pop))
          fused_op = static_cast<std::uint8_t>(fused_lk_add_sp + a);
        else if (a >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_add + a);
        else if (c >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_eq + c);
        else if (const int s = shift_index(byte_at(second + 3)); s >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_left_shift + s);
      } else if (at(second, op::literal) && string_literal(second + 1)) {
        const int c = cmp_index(byte_at(second + 3));
        // The link of a chain: push; jump_if_false or jump_if_true t; pop, t within the code.
        const bool link = second + 9 <= n && at(second + 4, op::push) && at(second + 8, op::pop) &&
                          little_endian_u16(bytes + second + 6) <= static_cast<std::size_t>(n);
        if ((c == 0 || c == 1) && link && at(second + 5, op::jump_if_false))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_and + c);
        else if ((c == 0 || c == 1) && link && at(second + 5, op::jump_if_true))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_or + c);
        else if ((c == 0 || c == 1) && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_jf + c);
        else if (c == 0 || c == 1)
          fused_op = static_cast<std::uint8_t>(fused_ls_eq + c);
      }
    } else if (at(pos, op::literal) && pos + 6 <= n && at(pos + 3, op::jump_if_false) && true_literal(pos + 1)) {
      fused_op = fused_true_jf;
    } else if (at(pos, op::literal) && number_literal(pos + 1)) {
      const int a = arith_index(byte_at(pos + 3));
      const int c = cmp_index(byte_at(pos + 3));
      if (a >= 0)
        fused_op = static_cast<std::uint8_t>(fused_k_add + a);
      else if (c >= 0 && at(pos + 4, op::jump_if_false) && pos + 7 <= n)
        fused_op = static_cast<std::uint8_t>(fused_k_eq_jf + c);
      else if (const int link = c >= 0 ? chain_link(pos + 4) : 0)
        fused_op = static_cast<std::uint8_t>((link == 1 ? fused_k_eq_and : fused_k_eq_or) + c);
      else if (c >= 0 && pos + 4 <= n)
        fused_op = static_cast<std::uint8_t>(fused_k_eq + c);
      else if (const int s = shift_index(byte_at(pos + 3)); s >= 0)
        fused_op = static_cast<std::uint8_t>(fused_k_left_shift + s);
    } else if (at(pos, op::literal) && string_literal(pos + 1)) {
      const int c = cmp_index(byte_at(pos + 3));
      if ((c == 0 || c == 1) && at(pos + 4, op::jump_if_false) && pos + 7 <= n)
        fused_op = static_cast<std::uint8_t>(fused_ks_eq_jf + c);
      else if (c == 0 || c == 1)
        fused_op = static_cast<std::uint8_t>(fused_ks_eq + c);
    } else if (at(pos, op::store_local) && pos + 7 <= n && at(pos + 3, op::pop) && at(pos + 4, op::jump) &&
               little_endian_u16(bytes + pos + 5) == pos + 7) {
      fused_op = fused_sp_j;
    } else if (at(pos, op::store_local) && pos + 3 <= n && at(pos + 3, op::pop)) {
      fused_op = fused_sp;
    } else if (const int c = cmp_index(bytes[pos]); c >= 0 && at(pos + 1, op::jump_if_false) && pos + 4 <= n) {
      fused_op = static_cast<std::uint8_t>(fused_eq_jf + c);
    } else if (at(pos, op::push) && at(pos + 1, op::jump_if_false) && pos + 5 <= n && at(pos + 4, op::pop)) {
      fused_op = fused_pjp;
    } else if (at(pos, op::push) && at(pos + 1, op::jump_if_true) && pos + 5 <= n && at(pos + 4, op::pop)) {
      fused_op = fused_pjt;
    } else if (at(pos, op::set_attr) && pos + 3 <= n && at(pos + 2, op::pop) && bytes[pos + 1] < identifiers_.size()) {
      fused_op = fused_sap;
    } else if (const int a = arith_index(bytes[pos]);
               a >= 0 && at(pos + 1, op::store_local) && pos + 4 <= n && at(pos + 4, op::pop)) {
      fused_op = static_cast<std::uint8_t>(fused_add_sp + a);
    } else if (at(pos, op::add) && feeds_an_add(bytes, n, pos)) {
      fused_op = fused_add_join;
    } else if (at(pos, op::multiply) && at(pos + 1, op::add)) {
      fused_op = fused_mul_add;
    } else if (at(pos, op::multiply) && at(pos + 1, op::subtract)) {
      fused_op = fused_mul_subtract;
    } else if (at(pos, op::pop) && at(pos + 1, op::pop)) {
      fused_op = fused_pops;
    } else if (at(pos, op::pop) && at(pos + 1, op::jump) && pos + 4 <= n && little_endian_u16(bytes + pos + 2) == pos + 4) {
      fused_op = fused_pop_j;
    }
    if (!fused_op && pos + 3 <= n) {
      // The single instructions with a u16 operand that the build can check once.
      const std::size_t operand = little_endian_u16(bytes + pos + 1);
      switch (static_cast<op>(bytes[pos])) {
        case op::load_local: fused_op = fused_l; break;
        case op::literal:
          if (operand < values_.size() && !values_[operand].is_invalid()) fused_op = fused_lit;
          break;
        case op::jump:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_j;
          break;
        case op::jump_if_false:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_jf;
          break;
        case op::jump_if_true:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_jt;
          break;
        case op::call:
          if (pos + 4 <= n && bytes[pos + 1] < identifiers_.size() && (bytes[pos + 2] & 0x80) == 0 &&
              bytes[pos + 3] == 0)
            fused_op = bytes[pos + 2] == 1 && identifiers_[bytes[pos + 1]].id() == pn::op_get_item ? fused_get
                                                                                                  : fused_call_p;
          break;
        default: break;
      }
    }
    if (fused_op) dispatch_ops_[pos] = fused_op;
    pos += length;
  }

  // The statements x = x + ... that may grow a line in x (see grows_local_at): add; store_local x;
  // pop, where some load of x feeds an add, and the added value is not plainly a number: a number
  // literal (a counter) or the result of other arithmetic (a sum of products). A sum that these
  // leave out only keeps add_sp's way.
  growing_locals_.clear();
  for (int pos = 0; pos + 5 <= n; ++pos) {
    if (dispatch_ops_[pos] != fused_add_sp || bytes[pos] != static_cast<std::uint8_t>(op::add)) continue;
    if (pos >= 3 && at(pos - 3, op::literal) && number_literal(pos - 2)) continue;
    if (pos >= 1 && bytes[pos - 1] >= static_cast<std::uint8_t>(op::subtract) &&
        bytes[pos - 1] <= static_cast<std::uint8_t>(op::right_shift))
      continue;
    const std::uint16_t slot = little_endian_u16(bytes + pos + 2);
    bool known = false;
    for (const growing_local& g : growing_locals_) known = known || g.slot == slot;
    bool fed = known;
    for (int p = 0; !fed && p < n; ++p) fed = loads_local(bytes, n, p, slot) && value_feeds_an_add(bytes, n, p + 3);
    if (!fed) continue;
    if (!known) growing_locals_.push_back({slot, false});
    dispatch_ops_[pos] = fused_join_sp;
  }
  if (n > 0 && is_comparison_return(this)) dispatch_ops_[0] = fused_cmp_return;
  dispatch_built_ = true;
  return dispatch_ops_.data();
}

bool code::grows_local_at(int tail) const {
  if (tail < 0 || tail + 5 > size()) return false;
  const std::uint16_t slot = little_endian_u16(instructions_.data() + tail + 2);
  for (growing_local& g : growing_locals_) {
    if (g.slot != slot) continue;
    if (!g.switched) {
      switch_to_growing(slot);
      g.switched = true;
    }
    return true;
  }
  return false;
}

void code::switch_to_growing(std::uint16_t slot) const {
  const int n = size();
  const std::uint8_t* bytes = instructions_.data();
  std::uint8_t* const ops = dispatch_ops_.data();
  auto plain = [&](int pos) { ops[pos] = is_instruction(bytes[pos]) ? bytes[pos] : illegal_byte; };
  // Every byte, operands too (a jump may land anywhere). First the fused runs that may read the
  // local in place after their first instruction (their loads at +3, +6 or +9) run unfused ...
  for (int pos = 0; pos < n; ++pos) {
    if (!loads_local(bytes, n, pos, slot)) continue;
    for (int back = 3; back <= 9 && back <= pos; back += 3) {
      const int s = pos - back;
      const bool load = bytes[s] == static_cast<std::uint8_t>(op::load_local) || bytes[s] == static_cast<std::uint8_t>(op::load_global);
      if (load && ops[s] != bytes[s]) plain(s);
    }
  }
  // ... then the loads themselves: one that feeds an add copies the partial as it is, any other
  // one loads by the checked load, whose copy interns the line.
  for (int pos = 0; pos < n; ++pos)
    if (loads_local(bytes, n, pos, slot))
      ops[pos] = value_feeds_an_add(bytes, n, pos + 3) ? fused_l_raw : fused_l;
  // A jump into a comparison run takes the run's way without its dispatch byte: with the run
  // gone, it is a plain jump.
  for (int pos = 0; pos + 3 <= n; ++pos) {
    const std::uint8_t o = ops[pos];
    if (o < fused_jump_ll_eq_jf || o > fused_jump_lk_ge_jf) continue;
    const std::size_t target = little_endian_u16(bytes + pos + 1);
    const std::uint8_t head = static_cast<std::uint8_t>(o <= fused_jump_ll_ge_jf ? fused_ll_eq_jf + (o - fused_jump_ll_eq_jf)
                                                                                 : fused_lk_eq_jf + (o - fused_jump_lk_eq_jf));
    if (target >= static_cast<std::size_t>(n) || ops[target] != head) plain(pos);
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
#define QUILLON_CASE(name) case static_cast<std::uint8_t>(op::name): QUILLON_LABEL(name)
#define QUILLON_FUSED_CASE(name) case fused_##name: QUILLON_LABEL(name)

namespace {

// floor_div for a divisor that is not 0, inline: the interpreter's divisions have been checked.
[[gnu::always_inline]] inline std::int32_t floored_quotient(std::int32_t x, std::int32_t y) noexcept {
  if (y == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(x));
  std::int32_t q = x / y;
  if (const std::int32_t r = x % y; r != 0 && ((r < 0) != (y < 0))) --q;
  return q;
}

template <op O>
[[gnu::always_inline]] inline std::int32_t int_arith(std::int32_t x, std::int32_t y) noexcept {
  // The value operators' int rules: 32-bit wrapping arithmetic.
  auto wrapped = [](std::int64_t r) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(r)); };
  if constexpr (O == op::add) return wrapped(std::int64_t{x} + y);
  if constexpr (O == op::subtract) return wrapped(std::int64_t{x} - y);
  if constexpr (O == op::multiply) return wrapped(std::int64_t{x} * y);
  if constexpr (O == op::bit_or) return x | y;
  if constexpr (O == op::bit_and) return x & y;
  if constexpr (O == op::bit_xor) return x ^ y;
  // The shifts' count taken modulo 32, >> arithmetic, as the value operators shift.
  if constexpr (O == op::left_shift) return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31));
  if constexpr (O == op::right_shift) return x >> (y & 31);
  // Floored division, and the remainder that takes the divisor's sign (computed with wrapping,
  // so that -1 under the smallest int gives 0); int_rule_applies excludes the failing divisors.
  if constexpr (O == op::divide) return floored_quotient(x, y);
  if constexpr (O == op::mod)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) -
                                      static_cast<std::uint32_t>(floored_quotient(x, y)) * static_cast<std::uint32_t>(y));
}

// Whether int_arith answers for these operands: the divisors that fail (0, and -1 under the
// smallest int for /) are left to the value operator, which raises the error.
template <op O>
[[gnu::always_inline]] inline bool int_rule_applies(std::int32_t x, std::int32_t y) noexcept {
  if constexpr (O == op::divide) return y != 0 && !(y == -1 && x == std::numeric_limits<std::int32_t>::min());
  if constexpr (O == op::mod) return y != 0;
  return true;
}

// The value operators' double rules for + - * and / (IEEE: a zero divisor gives an infinity or NaN).
template <op O>
[[gnu::always_inline]] inline double double_arith(double x, double y) noexcept {
  if constexpr (O == op::add) return x + y;
  if constexpr (O == op::subtract) return x - y;
  if constexpr (O == op::multiply) return x * y;
  if constexpr (O == op::divide) return x / y;
  return 0;  // the other operators have no double rule: double_pair keeps them from here
}

// Whether the instruction has the double rule above: the bit operators have none.
template <op O>
inline constexpr bool has_double_rule = O == op::add || O == op::subtract || O == op::multiply || O == op::divide;

// Exactly the value comparisons' rules for ints, and for two numbers of which one is a double
// (compared as doubles: a <= b is a < b or a == b, which for doubles is x <= y, NaN included).
template <op O, class T>
[[gnu::always_inline]] inline bool int_compare(T x, T y) noexcept {
  if constexpr (O == op::eq) return x == y;
  if constexpr (O == op::ne) return x != y;
  if constexpr (O == op::lt) return x < y;
  if constexpr (O == op::le) return x <= y;
  if constexpr (O == op::gt) return x > y;
  if constexpr (O == op::ge) return x >= y;
}

[[gnu::always_inline]] inline bool is_plain_number(const value& v) noexcept {
  return v.is_plain_int() || v.is_plain_double();
}

// The comparison of two values stored exactly as numbers, by the value rules: ints as ints,
// anything with a double as doubles.
// Answers 1 or 0, or -1 when either value is no number stored exactly (the general path decides).
template <op O>
[[gnu::always_inline]] inline int number_compare(const value& a, const value& b) noexcept {
  if (a.is_plain_int() && b.is_plain_int()) [[likely]]
    return int_compare<O>(a.plain_int(), b.plain_int());
  if (!is_plain_number(a) || !is_plain_number(b)) return -1;
  return int_compare<O>(a.plain_number(), b.plain_number());
}
template <op O>
[[gnu::always_inline]] inline int number_compare(const value& a, std::int32_t k) noexcept {
  if (a.is_plain_int()) [[likely]]
    return int_compare<O>(a.plain_int(), k);
  if (!a.is_plain_double()) return -1;
  return int_compare<O>(a.plain_number(), static_cast<double>(k));
}
// Two string values compared as compare_on_stack compares them, where no call is needed: 1 or 0;
// -1 for anything else (no two strings, or an order that the first bytes do not decide), which
// the general path decides.
template <op O>
[[gnu::always_inline]] inline int string_compare(const value& a, const value& b) noexcept {
  if (!a.is_qstring() || !b.is_qstring()) return -1;
  const qstring& x = a.plain_qstring();
  const qstring& y = b.plain_qstring();
  if constexpr (O == op::eq) return x == y;
  if constexpr (O == op::ne) return !(x == y);
  if (x == y) return O == op::le || O == op::ge;
  const int first = qstring::first_byte_order(x, y);
  if (first == 0) return -1;
  return O == op::lt || O == op::le ? first < 0 : first > 0;
}
// number_compare, and for two strings their comparison: names and states tested and sorted take
// the fused runs' way as numbers do.
template <op O>
[[gnu::always_inline]] inline int plain_compare(const value& a, const value& b) noexcept {
  const int outcome = number_compare<O>(a, b);
  if (outcome >= 0) [[likely]]
    return outcome;
  return string_compare<O>(a, b);
}
// The comparison with a literal of a fused run, which holds an int or a double.
template <op O>
[[gnu::always_inline]] inline int literal_compare(const value& a, const value& k) noexcept {
  if (k.is_int()) [[likely]]
    return number_compare<O>(a, k.plain_int());
  return number_compare<O>(a, k);
}
// Whether x op k takes the double rule in a fused run: both stored exactly as numbers, one of them
// a double, and an operator that has the rule.
template <op O>
[[gnu::always_inline]] inline bool double_pair(const value& x, const value& k) noexcept {
  if constexpr (has_double_rule<O>)
    return (x.is_plain_double() || k.is_plain_double()) && is_plain_number(x) && is_plain_number(k);
  return false;
}

// A number written over a value of another kind (a local's first value, or one that changes
// kind): out of line, since the fused runs that store expand this at some thirty places in the
// interpreter's loop, and each copy would sit beside the in-place write in the cache lines the
// loop runs through.
[[gnu::noinline]] void replace_with_int(value& t, std::int32_t r) noexcept { t = value(r); }
[[gnu::noinline]] void replace_with_double(value& t, double r) noexcept { t = value(r); }
// An int result written over t: in place when t holds an int (a counter), else as a new value.
[[gnu::always_inline]] inline void put_int(value& t, std::int32_t r) noexcept {
  if (t.is_plain_int()) [[likely]]
    t.set_plain_int(r);
  else
    replace_with_int(t, r);
}
// The same for a double result (a position or a velocity updated in place).
[[gnu::always_inline]] inline void put_double(value& t, double r) noexcept {
  if (t.is_plain_double()) [[likely]]
    t.set_plain_double(r);
  else
    replace_with_double(t, r);
}

// x op y for two values stored exactly as numbers, computed in place in x by the value rules: ints
// by the int rules, anything with a double (for + - * /) by the double rules. Both tags are read
// once. Answers false, changing nothing, for anything else and for the int divisors that fail.
template <op O>
[[gnu::always_inline]] inline bool number_arith_in_place(value& x, const value& y) noexcept {
  const std::int32_t tx = x.tag(), ty = y.tag();
  if (tx == 2 && ty == 2) [[likely]] {
    if (!int_rule_applies<O>(x.plain_int(), y.plain_int())) return false;
    x.set_plain_int(int_arith<O>(x.plain_int(), y.plain_int()));
    return true;
  }
  if constexpr (has_double_rule<O>) {
    // Not both ints: with both numbers, one is a double.
    if ((tx == 5 || tx == 2) && (ty == 5 || ty == 2)) {
      x.set_plain_double(double_arith<O>(tx == 5 ? x.plain_double() : x.plain_int(),
                                         ty == 5 ? y.plain_double() : y.plain_int()));
      return true;
    }
  }
  return false;
}

// t + a * b or t - a * b (O) for three values stored exactly as numbers, computed in place in t
// by the value rules of the two instructions: the product of two ints an int, else a double, then
// the sum or difference the same way. Answers false, changing nothing, for anything else.
template <op O>
[[gnu::always_inline]] inline bool multiply_then_in_place(value& t, const value& a, const value& b) noexcept {
  const std::int32_t ta = a.tag(), tb = b.tag(), tt = t.tag();
  if (ta == 2 && tb == 2) [[likely]] {
    const std::int32_t p = int_arith<op::multiply>(a.plain_int(), b.plain_int());
    if (tt == 2) {
      t.set_plain_int(int_arith<O>(t.plain_int(), p));
      return true;
    }
    if (tt != 5) return false;
    t.set_plain_double(double_arith<O>(t.plain_double(), p));
    return true;
  }
  if ((ta == 5 || ta == 2) && (tb == 5 || tb == 2) && (tt == 5 || tt == 2)) {
    const double p = double_arith<op::multiply>(ta == 5 ? a.plain_double() : a.plain_int(),
                                                tb == 5 ? b.plain_double() : b.plain_int());
    t.set_plain_double(double_arith<O>(tt == 5 ? t.plain_double() : t.plain_int(), p));
    return true;
  }
  return false;
}

// The runs multiply; add|subtract and load_local a; load_local b; multiply; add|subtract, out of
// the interpreter's loop (where more code costs every instruction its registers): true when they
// were done, changing nothing otherwise.
template <op O>
[[gnu::noinline]] bool multiply_then_on_stack(value_vector& stack, std::size_t base) noexcept {
  const std::size_t n = stack.size();
  if (n < base + 3) return false;
  value* const top = stack.data() + n;
  if (!multiply_then_in_place<O>(top[-3], top[-2], top[-1])) return false;
  stack.pop_back();
  stack.pop_back();
  return true;
}
template <op O>
[[gnu::noinline]] bool multiply_locals_then_on_stack(value_vector& stack, std::size_t base, std::size_t a,
                                                    std::size_t b) noexcept {
  const std::size_t x = base + a, y = base + b, n = stack.size();
  return x < n && y < n && n > base && multiply_then_in_place<O>(stack.back(), stack[x], stack[y]);
}

// "pop" (or "empty") called on the list the receiver holds: the answer takes the receiver's
// place, the popped element moved out before the list may go with the receiver. Out of line: the
// dispatch loop's registers stay as they are without it.
[[gnu::noinline]] void list_pop_or_empty(value& receiver, list_object& list, bool pop) {
  value answer = pop ? list.pop_last() : value(list.elements().empty());
  receiver = std::move(answer);
}

}  // namespace

value execution_context::execute() {
  try {
    return interpret(this, nullptr);
  } catch (boost::exception& e) {
    // The innermost context is the one that tells where the error arose; outer ones pass it on.
    if (!boost::get_error_info<execution_context_info>(e))
      e << execution_context_info(gc_ptr<execution_context>(this));
    throw;
  }
}

namespace {

// The slot of `name` in the layout for the interpreter's direct access to instance variables, or
// -1 for a missing name and for "class", which instances answer themselves. A slot found is kept
// in the cache.
[[gnu::noinline]] int resolve_slot(code::site_cache& cache, const instance_layout& layout, const qstring& name) {
  if (name.id() == pn::class_) return -1;
  const int k = layout.slot_of(name);
  if (k >= 0) {
    code::site_cache::way& w = cache.learn(layout.stamp());
    w.slot = static_cast<std::uint32_t>(k);
    w.method = nullptr;
  }
  return k;
}

// The script function that calling the method `name` of a plain instance of the class runs (a
// storage-4 member holding a function), or null; kept in the cache under the class's stamp. The
// class holds the function as long as its stamp stays.
[[gnu::noinline]] const object* resolve_method(code::site_cache& cache, const class_object& cls, const qstring& name) {
  const class_member& member = cls.find_member(name);
  const object* method =
      member.storage == class_member_storage_class::method ? member.val.object_pointer_inline() : nullptr;
  if (method && &typeid(*method) != &typeid(function)) method = nullptr;
  code::site_cache::way& w = cache.learn(cls.stamp());
  w.slot = 0;
  w.method = method;
  return method;
}

// The script function that `a <op> b` runs when a is an instance of a script class: the class's
// method of the operator's name (what class_instance::call_method calls) when it is a plain
// script function with code, else null.
[[gnu::noinline]] const function* script_operator_method(const object& target, int id) {
  const class_object* const cls = static_cast<const class_instance&>(target).get_class().get();
  if (!cls) return nullptr;
  // The last answers, under the class's stamp (which no other class has, and which changes with
  // any change of a method): an operator applied in a loop meets the same class again.
  struct known {
    std::uint64_t stamp;
    int id;
    const function* method;
  };
  static thread_local known last[4];
  known& k = last[static_cast<unsigned>(id) % std::size(last)];
  if (k.stamp == cls->stamp() && k.id == id) return k.method;
  const class_member& member = cls->find_member(qstring::predefined(id));
  const object* const method =
      member.storage == class_member_storage_class::method ? member.val.object_pointer_inline() : nullptr;
  const function* f = method && &typeid(*method) == &typeid(function) ? static_cast<const function*>(method) : nullptr;
  if (f && !f->body()) f = nullptr;
  k = known{cls->stamp(), id, f};
  return f;
}

// The operator method that an arithmetic instruction calls on an object.
int operator_method_id(std::uint8_t instruction) noexcept {
  switch (static_cast<op>(instruction)) {
    case op::add: return pn::op_add;
    case op::subtract: return pn::op_subtract;
    case op::multiply: return pn::op_multiply;
    case op::divide: return pn::op_divide;
    default: return pn::op_modulus;
  }
}

// `a <op> b` with an instance of a script class on the left, where no light frame runs its
// operator method: the value operator's call (the method with b, its answer validated), but under
// the calling context's globals, as a script method called by name or a new instance's "op_init"
// runs. The two operands are replaced by the answer.
[[gnu::noinline]] void call_script_operator(const execution_context& self, value_vector& stack, int id) {
  const value b = std::move(stack.back());
  stack.pop_back();
  value& a = stack.back();
  const object_ptr target = a.to_object_ptr();  // a may be changed by the method
  value answer = call_method(target, self.globals, qstring::predefined(id), argument_list(b));
  answer.validate();
  a = std::move(answer);
}

// a <op> b (eq ... ge) by the value operators' rules (a > b asks b < a, a <= b is a < b or
// a == b, ...) where no light frame runs the operator methods: a script method of an instance of
// a script class is called as call_script_operator calls it, under the calling context's globals,
// and its answer taken as the value operators take it; anything else is the value operators'.
// The two operands are replaced by the answer; an error leaves the left one.
[[gnu::noinline]] void compare_calling_script_methods(const execution_context& self, value_vector& stack, op which) {
  const value b = std::move(stack.back());
  stack.pop_back();
  const value a = stack.back();
  // x's script method id with y: 1 or 0, or -1 when x has none.
  const auto ask = [&](const value& x, const value& y, int id) -> int {
    const object* const o = x.object_pointer_inline();
    if (!o || &typeid(*o) != &typeid(class_instance) || !script_operator_method(*o, id)) return -1;
    value answer = call_method(x.to_object_ptr(), self.globals, qstring::predefined(id), argument_list(y));
    answer.validate();
    return answer.to_bool() ? 1 : 0;
  };
  const auto less = [&](const value& x, const value& y) {
    const int r = ask(x, y, pn::op_lt);
    return r >= 0 ? r != 0 : x < y;
  };
  const auto equal = [&](const value& x, const value& y) {
    const int r = ask(x, y, pn::op_eq);
    return r >= 0 ? r != 0 : x == y;
  };
  bool r;
  switch (which) {
    case op::eq: r = equal(a, b); break;
    case op::ne: r = !equal(a, b); break;
    case op::lt: r = less(a, b); break;
    case op::le: r = less(a, b) || equal(a, b); break;
    case op::gt: r = less(b, a); break;
    default: r = less(b, a) || equal(a, b); break;
  }
  stack.back() = value(r);
}

// Pushes what the operator method of a comparison (eq ... ge) on [a, b] runs on in a light frame,
// and answers the code it returns to (see comparison_return_code), whose frame's locals start at
// b's place: the method's arguments, last first (the other operand, then the instance), above the
// slot its answer replaces. That slot is b's own, b moved out of it (a stays where it is, as the
// value operator leaves it); for <= and >=, which go on to a == b, a slot above b and a copy of a.
[[gnu::noinline]] const code* push_comparison_operands(value_vector& stack, op which) {
  const std::size_t n = stack.size();
  const bool right = which == op::gt || which == op::ge;
  if (which == op::le || which == op::ge) {
    value a(stack[n - 2]);
    value b(stack[n - 1]);
    stack.push_back(a);
    stack.push_back(right ? b : a);
    stack.push_back(std::move(right ? a : b));
    stack.push_back(std::move(right ? b : a));
    return comparison_return_code(comparison_return::or_equal);
  }
  stack.emplace_back(value::null_object_tag());
  stack.emplace_back(value::null_object_tag());
  value* const top = stack.data() + n;
  top[-1].swap(top[right ? 1 : 0]);
  top[right ? 0 : 1] = top[-2];
  return comparison_return_code(which == op::ne ? comparison_return::negated : comparison_return::same);
}

// The end of a comparison whose operator method ran in a light frame and returned to the code
// above, back in the caller's frame: [a, r] (or [a, b, a, r] for <= and >=) become the answer,
// as the value operators take the method's answer. False when <= or >= goes on to a == b, with
// [a, b] left.
[[gnu::noinline]] bool settle_comparison(value_vector& stack, const code& returned_to) {
  const comparison_return kind = returned_to.instructions()[6] == static_cast<std::uint8_t>(op::bit_xor)
                                     ? comparison_return::negated
                                     : returned_to.size() > 8 ? comparison_return::or_equal : comparison_return::same;
  const value r = std::move(stack.back());
  stack.pop_back();
  value b;
  if (kind == comparison_return::or_equal) {
    stack.pop_back();
    b = std::move(stack.back());
    stack.pop_back();
  }
  // An error leaves the left operand, as the value operator's does.
  r.validate();
  const bool answer = r.to_bool();
  if (kind == comparison_return::or_equal && !answer) {
    stack.push_back(std::move(b));
    return false;
  }
  stack.back() = value(answer != (kind == comparison_return::negated));
  return true;
}

// A new list of the positional arguments on top of the stack (the first on top), which move
// into it.
value list_of_arguments(value_vector& stack, std::size_t positional) {
  const std::size_t n = stack.size();
  list_object::element_vector elements;
  elements.reserve(positional);
  for (std::size_t i = 0; i < positional; ++i) elements.push_back(std::move(stack[n - 1 - i]));
  for (std::size_t i = 0; i < positional; ++i) stack.pop_back();
  return value(list_object::make(std::move(elements)));
}

// A new dict of the positional arguments on top of the stack (the first on top) taken as key,
// value, key, value ... as dict() takes them (a later key replaces an earlier equal one, an odd
// last argument is left out), which move into it; the invalid value, with nothing moved, when some
// key is an object, whose hashing may run a script: that is the general call's.
value dict_of_arguments(value_vector& stack, std::size_t positional) {
  const std::size_t n = stack.size();
  for (std::size_t i = 0; i + 1 < positional; i += 2)
    if (stack[n - 1 - i].is_object()) return value();
  // Filled as dict() fills it, without reserving: the table's order depends on its growth.
  dict_object::table_type table;
  for (std::size_t i = 0; i + 1 < positional; i += 2)
    table.insert_or_assign(std::move(stack[n - 1 - i]), std::move(stack[n - 2 - i]));
  for (std::size_t i = 0; i < positional; ++i) stack.pop_back();
  return value(object_ptr(dict_object::make(std::move(table))));
}

// Any other builtin that reads only its arguments (native_function::ignores_context), called
// without a context with the positional arguments on top of the stack (the first on top): its
// answer, the arguments taken off. abs of a number answers without an argument list.
[[gnu::noinline]] value call_context_free_builtin(value_vector& stack, std::size_t positional,
                                                  native_function_pointer callee) {
  if (callee == &abs_fn && positional == 1 && (stack.back().is_plain_int() || stack.back().is_plain_double())) {
    value answer = absolute(stack.back());
    stack.pop_back();
    return answer;
  }
  // A dict literal: the keys and values move from the stack into the new dict, without an
  // argument list in between.
  if (callee == &dict_fn)
    if (value made = dict_of_arguments(stack, positional); !made.is_invalid()) return made;
  argument_list args;
  for (std::size_t i = 0; i < positional; ++i) {
    args.push_back(std::move(stack.back()));
    stack.pop_back();
  }
  return callee(nullptr, args);
}

// A caller's frame kept while a light frame runs (see interpret).
struct light_frame {
  const code* code_object;   // kept alive by the function on the stack below the callee
  // Where the caller goes on; stored complemented (negative) while the callee is a new instance's
  // "op_init", whose result is dropped: the instance, which stands in the receiver's slot, stays
  // as the call's result. Marked so rather than by a field of its own, which every call would
  // have to clear.
  int instruction_pointer;
  // The callee is a method that took its instance from the receiver's slot, which holds null
  // until the result replaces it (see the call instruction). In the room beside the position, so
  // that a frame stays 32 bytes: two to a cache line.
  bool in_receiver = false;
  std::size_t base;          // the caller's first local
  // The callee's code, held while it runs when nothing on the stack holds it: a method's function
  // lives in its class's table, which the method itself may change.
  gc_ptr<code> callee_code;
};
static_assert(sizeof(light_frame) == 32);

// The light frames of one run, innermost last. Entering and leaving a frame are the hottest steps
// of a call, so both stay inline: the slots are kept once made (the vector only grows), and a
// slot's callee_code is null whenever the slot is free.
class light_frame_stack {
public:
  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  light_frame& operator[](std::size_t i) noexcept { return slots_[i]; }
  [[gnu::always_inline]] light_frame& back() noexcept { return slots_[count_ - 1]; }
  [[gnu::always_inline]] light_frame& push(const code* c, int position, std::size_t base) {
    if (count_ == capacity_) [[unlikely]]
      grow();
    light_frame& f = slots_[count_++];
    f.code_object = c;
    f.instruction_pointer = position;
    f.base = base;
    f.in_receiver = false;
    return f;
  }
  [[gnu::always_inline]] void pop() noexcept {
    light_frame& f = slots_[--count_];
    if (f.callee_code) [[unlikely]] {
      gc_ptr<code> done;  // released here, inline
      done.swap(f.callee_code);
    }
  }
  void clear() noexcept {
    while (count_ > 0) pop();
    constructing = 0;
  }

  // How many of the frames are a new instance's "op_init" (see light_frame::instruction_pointer):
  // while there is none, a return need not look.
  std::size_t constructing = 0;

private:
  [[gnu::noinline]] void grow() {
    slots_.resize(slots_.empty() ? 16 : 2 * slots_.size());
    capacity_ = slots_.size();
  }

  std::vector<light_frame> slots_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;  // slots_.size(), kept where a push reads it in one load
};

// Where the caller of a light frame goes on, and whether the callee is a new instance's "op_init".
int resume_position(const light_frame& f) noexcept {
  return f.instruction_pointer < 0 ? ~f.instruction_pointer : f.instruction_pointer;
}
bool keeps_receiver(const light_frame& f) noexcept { return f.instruction_pointer < 0; }

// A context that stands between a new instance's "op_init" context and its caller, so that the
// instance stays the call's result: it holds the instance (the value in the receiver's slot, just
// below the callee's locals at `first`) and a place for the result, and runs "pop; ret".
gc_ptr<execution_context> construction_keeper(execution_context* self, gc_ptr<execution_context> caller,
                                              std::size_t first) {
  const code::byte_array steps{static_cast<std::uint8_t>(op::pop), static_cast<std::uint8_t>(op::ret)};
  gc_ptr<execution_context> keeper =
      gc_new<execution_context>(self->globals, code::make(steps, code::value_array(), code::identifier_array()));
  keeper->stack.push_back(self->stack[first - 1]);
  keeper->stack.push_back(null_object());
  keeper->chained = std::move(caller);
  return keeper;
}

// Works out, once for a call site and callee, where each parameter of f takes its value (see
// code::keyword_plan), and keeps it in a way of the site. Binding with keyword arguments binds as
// function::bind_arguments binds an argument list: parameter j takes the last keyword argument of
// its name, else positional argument j, else its default. A method or a new instance's "op_init"
// (with_instance) receives what call_bound_method gives it: the instance (in the receiver's slot)
// before the positional arguments. Keyword k's identifier index is keyword_ids[k]. A plan is not
// usable when a default it takes is the invalid value or an identifier lies outside the code: the
// general call fails then. Null when the parameters or arguments are too many to plan: the general
// path makes such calls.
[[gnu::noinline]] const code::keyword_plan* learn_keyword_plan(code::keyword_site& site, const function& f,
                                                               const std::uint8_t* keyword_ids,
                                                               const code::identifier_array& identifiers,
                                                               std::size_t positional, std::size_t keywords,
                                                               bool with_instance) {
  using plan_type = code::keyword_plan;
  const std::size_t count = f.parameter_count();
  if (count > plan_type::max_entries || positional + keywords > plan_type::max_entries) return nullptr;
  plan_type& plan = site.learn();
  plan.callee = f.stamp();
  plan.with_instance = with_instance;
  plan.count = static_cast<std::uint8_t>(count);
  plan.usable = false;
  // An identifier outside the code: the general path fails as reading it fails.
  for (std::size_t k = 0; k < keywords; ++k)
    if (keyword_ids[k] >= identifiers.size()) return &plan;
  bool taken[plan_type::max_entries] = {};
  for (std::size_t j = 0; j < count; ++j) {
    const qstring& parameter = f.parameters()[j].name;
    std::uint8_t from = plan_type::from_default;
    for (std::size_t k = keywords; k-- > 0 && from == plan_type::from_default;)
      if (identifiers[keyword_ids[k]] == parameter) from = static_cast<std::uint8_t>(positional + k);
    if (from == plan_type::from_default) {
      if (with_instance && j == 0)
        from = plan_type::from_instance;
      else if (const std::size_t i = with_instance ? j - 1 : j; i < positional)
        from = static_cast<std::uint8_t>(i);
    }
    if (from == plan_type::from_default && f.parameters()[j].default_value.is_invalid()) return &plan;
    if (from < plan_type::max_entries) {
      // Two parameters of one name would take one argument twice: left to the general binding.
      if (taken[from]) return &plan;
      taken[from] = true;
    }
    plan.source[j] = from;
  }
  // The exchanges, worked out by following where each argument goes: the argument pushed first
  // lies lowest, so argument a starts in slot arguments - 1 - a. where[s] is the slot the value
  // that started in slot s is in after the exchanges so far, held[t] which value slot t holds.
  const std::size_t arguments = positional + keywords;
  const std::size_t room = std::max(count, arguments);
  std::uint8_t where[plan_type::max_entries];
  std::uint8_t held[plan_type::max_entries];
  for (std::size_t s = 0; s < room; ++s) where[s] = held[s] = static_cast<std::uint8_t>(s);
  plan.exchange_count = 0;
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t from = plan.source[t];
    if (from >= plan_type::max_entries) continue;
    const std::uint8_t start = static_cast<std::uint8_t>(arguments - 1 - from);
    const std::uint8_t at = where[start];
    if (at == t) continue;
    std::uint8_t* const exchange = plan.exchanges[plan.exchange_count++];
    exchange[0] = static_cast<std::uint8_t>(t);
    exchange[1] = at;
    const std::uint8_t displaced = held[t];
    held[at] = displaced;
    where[displaced] = at;
    held[t] = start;
    where[start] = static_cast<std::uint8_t>(t);
  }
  plan.usable = true;
  return &plan;
}

// Whether none of the `count` values below `top` is the invalid value.
[[gnu::always_inline]] inline bool all_valid(const value* top, std::size_t count) noexcept {
  for (const value* v = top - count; v != top; ++v)
    if (v->is_invalid()) [[unlikely]]
      return false;
  return true;
}

// Binds a call's `arguments` values (the top n of the stack, the receiver's slot below them) to
// f's parameters by a usable plan: the parameters' values stand in their place above the
// receiver's slot, parameter 0 first, the arguments no parameter takes are dropped. Each argument
// is moved by the plan's exchanges to where its parameter stands, so nothing is copied but
// defaults.
[[gnu::always_inline]] inline void bind_by_plan(const function& f, const code::keyword_plan& plan, value_vector& stack,
                                                std::size_t arguments, std::size_t n) {
  using plan_type = code::keyword_plan;
  const std::size_t first = n - arguments;
  const std::size_t count = plan.count;
  for (std::size_t i = arguments; i < count; ++i) stack.emplace_back();
  value* const slots = stack.data() + first;
  for (std::size_t i = 0; i < plan.exchange_count; ++i) slots[plan.exchanges[i][0]].swap(slots[plan.exchanges[i][1]]);
  for (std::size_t t = 0; t < count; ++t) {
    if (plan.source[t] == plan_type::from_default)
      slots[t] = f.parameters()[t].default_value;
    else if (plan.source[t] == plan_type::from_instance)
      slots[t] = slots[-1];
  }
  while (stack.size() > first + count) stack.pop_back();
}

// The plan for binding the keyword call whose keyword identifiers start at ip to f, learnt on the
// first call from this site to f; null when the call is too large to plan once.
[[gnu::always_inline]] inline const code::keyword_plan* keyword_plan_at(const code& c, int ip, const function& f,
                                                                        bool with_instance, std::size_t positional,
                                                                        std::size_t keywords) {
  code::keyword_site* const site = c.keyword_site_at(ip);
  if (!site) [[unlikely]]
    return nullptr;
  if (const code::keyword_plan* const plan = site->find(f.stamp(), with_instance)) [[likely]]
    return plan;
  return learn_keyword_plan(*site, f, c.instructions().data() + ip, c.identifiers(), positional, keywords,
                            with_instance);
}

// The same, out of line, for a new instance's "op_init" (the interpreter's own variables stay in
// registers), and its binding by the plan.
[[gnu::noinline]] const code::keyword_plan* initializer_plan_at(const code& c, int ip, const function& f,
                                                                std::size_t positional, std::size_t keywords) {
  return keyword_plan_at(c, ip, f, true, positional, keywords);
}
[[gnu::noinline]] void bind_initializer_by_plan(const function& f, const code::keyword_plan& plan, value_vector& stack,
                                                std::size_t arguments, std::size_t n) {
  bind_by_plan(f, plan, stack, arguments, n);
}

// A call with keyword arguments of a script function, or of a script method of a plain instance
// (bound as call_bound_method binds it: the instance before the positional arguments), made at ip
// of c (its keyword identifiers), `name` the identifier it calls. When every value it binds is
// valid the arguments are bound in place, above the receiver's slot (which keeps the function or
// the instance; the result replaces it), and the callee is answered; otherwise null, and the
// general path makes the call, failing as binding fails. Out of line, so that the interpreter's
// own variables stay in registers.
[[gnu::noinline]] const function* bind_keyword_call(const code& c, int ip, value_vector& stack, const qstring& name,
                                                    std::size_t positional, std::size_t keywords) {
  const std::size_t n = stack.size();
  const object* const target = stack[n - 1 - positional - keywords].object_pointer_inline();
  const function* callee = nullptr;
  bool with_instance = false;
  if (&typeid(*target) == &typeid(function)) {
    if (name.id() != pn::op_call) return nullptr;
    callee = static_cast<const function*>(target);
  } else if (&typeid(*target) == &typeid(class_instance)) {
    const class_object* const cls = static_cast<const class_instance&>(*target).get_class().get();
    if (!cls) return nullptr;
    code::site_cache& cache = c.site_caches()[&name - c.identifiers().data()];
    const code::site_cache::way* const w = cache.find(cls->stamp());
    callee = static_cast<const function*>(w ? w->method : resolve_method(cache, *cls, name));
    with_instance = true;
  }
  if (!callee || !callee->body()) return nullptr;
  if (const code::keyword_plan* const plan = keyword_plan_at(c, ip, *callee, with_instance, positional, keywords))
      [[likely]] {
    if (!plan->usable || !all_valid(stack.data() + n, positional + keywords)) return nullptr;
    bind_by_plan(*callee, *plan, stack, positional + keywords, n);
    return callee;
  }
  return nullptr;
}

// The direct forms of the container calls of the runs with a literal or computed key (lk_call,
// k_set, aug_get, aug_set), out of the dispatch loop. The key runs no scripts: a string, a number
// or a bool, never an object or the invalid value.
//
// target.m(key) for m op_get_item, contains or get_default (null for a missing key) on a dict, and
// op_get_item or append on a list, answered as the call answers. Any other call answers the
// invalid value and does nothing. Fails as the call fails.
[[gnu::always_inline]] inline value direct_item_call(object& target, int id, const value& key) {
  const std::type_info& type = typeid(target);
  if (type == typeid(dict_object)) {
    if (id != pn::op_get_item && id != pn::contains && id != pn::get_default) return value();
    value item = static_cast<const dict_object&>(target).lookup(key);
    if (id == pn::contains) return value(!item.is_invalid());
    if (!item.is_invalid()) return item;
    if (id == pn::get_default) return null_object();
    FENMOOR_THROW(data_error("Key not found in mapping."));
  }
  if (type == typeid(list_object)) {
    list_object& list = static_cast<list_object&>(target);
    if (id == pn::op_get_item) return list.get_item(key);
    if (id == pn::append) {
      list.append(key);
      return null_object();
    }
  }
  return value();
}

// target[key] = item on a dict, or on a list with an int key in range: whether it was done
// (nothing is done otherwise, and the general call decides).
[[gnu::always_inline]] inline bool direct_item_set(object& target, const value& key, const value& item) {
  const std::type_info& type = typeid(target);
  if (type == typeid(dict_object)) {
    static_cast<dict_object&>(target).set(key, item);
    return true;
  }
  if (type == typeid(list_object)) {
    if (value* const slot = static_cast<list_object&>(target).item_at(key)) {
      *slot = item;
      return true;
    }
  }
  return false;
}

// Whether a computed key runs no scripts.
[[gnu::always_inline]] inline bool plain_key(const value& key) noexcept { return !key.is_invalid() && !key.is_object(); }

// The fused read llk_get of c whose first instruction's operands start at ip (bytes, c's
// instructions), on the stack of the running context (its frame's first local at base):
// load_local c; load_local i; literal k; add or subtract; call op_get_item 1 0, an element of a
// list by an index in range, copied onto the stack; nothing can fail or run a script. The index is
// reckoned wide: a sum that wraps round in the int rules is out of range here and is left to the
// instructions. Whether it was done (nothing is done otherwise). A function of its own, taking
// few arguments and keeping few registers: the read of a neighbour, xs[i - 1], is a loop's
// inner step.
[[gnu::noinline]] bool neighbour_read(value_vector& stack, std::size_t base, const std::uint8_t* bytes,
                                      const code& c) {
  const std::size_t n = stack.size();
  const std::size_t r = base + little_endian_u16(bytes), i = base + little_endian_u16(bytes + 3);
  if (r >= n || i >= n || !stack[i].is_plain_int()) return false;
  object* const target = stack[r].object_pointer_inline();
  if (!target || &typeid(*target) != &typeid(list_object)) return false;
  const std::int64_t k = c.values()[little_endian_u16(bytes + 6)].plain_int();
  const std::int64_t index = bytes[8] == static_cast<std::uint8_t>(op::add) ? stack[i].plain_int() + k
                                                                              : stack[i].plain_int() - k;
  const auto& elements = static_cast<const list_object&>(*target).elements();
  if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) return false;
  stack.push_back(elements[static_cast<std::size_t>(index)]);
  return true;
}

// Runs the fused item read l_get of c whose first instruction's operands start at ip, on the
// stack of the running context (its frame's first local at base): answers the bytes it took from
// ip on, or 0, having done nothing, when the read cannot be done directly (the instructions then
// run as written, and fail as they fail). Kept apart from container_run, whose code would
// otherwise grow for every run it does.
[[gnu::noinline]] int item_read_run(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t n = stack.size();
  // load_local k; call op_get_item 1 0 on [c]: an element of a list by an index in range, or the
  // value of a dict under an int or string key it holds, in the container's place (copied first:
  // the container may go with it). A missing key, or any other container or key, is left to the
  // instructions, which fail as the call fails.
  const std::size_t k = base + little_endian_u16(bytes + ip);
  if (k >= n) return 0;
  const value& key = stack[k];
  object* const target = stack.back().object_pointer_inline();
  if (!target) return 0;
  value item;
  if (&typeid(*target) == &typeid(list_object)) {
    const value* const element = static_cast<const list_object&>(*target).item_at(key);
    if (!element) return 0;
    // The element copied first (the list may go with the container it replaces), and the copy
    // and the container's drop counted inline: rows of a grid, and lists held by instances.
    value copy(*element, value::counted_inline{});
    self.instruction_pointer = ip + 6;
    stack.back().swap(copy);
    copy.release_inline();
    return 6;
  } else if (&typeid(*target) == &typeid(dict_object) && (key.is_int() || key.is_qstring())) {
    if (const value* const found = static_cast<const dict_object&>(*target).find_listed_quick(key, c.item_hints()[ip])) {
      value copy(*found);  // copied first: the dict may go with the container it replaces
      self.instruction_pointer = ip + 6;
      stack.back().swap(copy);
      return 6;
    }
    // Where the context stands while the dict looks the key up: just past the call, stopped.
    self.instruction_pointer = ip + 6;
    self.running = false;
    item = static_cast<const dict_object&>(*target).lookup(key);
    self.running = true;
    if (item.is_invalid()) return 0;
  } else {
    return 0;
  }
  self.instruction_pointer = ip + 6;
  stack.back().swap(item);
  return 6;
}

// add; store_local x; pop at ip - 1 (ip past the fused byte) with a string below a string or an int:
// the two joined into x as a partial, grown in place where x held the left one, the operands
// popped (see code::grows_local_at); whether it was done (false: add_sp's way, which fails as add
// fails).
// load_local s at ip - 1 (ip past the fused byte) of a string: the copy pushed as it is, a partial
// too (see code::grows_local_at); whether it was done.
[[gnu::noinline]] bool load_as_it_is(value_vector& stack, std::size_t base, const std::uint8_t* bytes, int ip) {
  const std::size_t x = base + little_endian_u16(bytes + ip), n = stack.size();
  if (x >= n || n >= stack.capacity() || !stack[x].is_qstring()) return false;
  stack.emplace_back(copy_within_thread(stack[x].plain_qstring()));  // no reallocation: the element stays put
  return true;
}

[[gnu::noinline]] bool join_into_local(value_vector& stack, std::size_t base, const std::uint8_t* bytes, int size,
                                       const code& c, int ip) {
  const std::size_t n = stack.size();
  if (n < base + 2 || !stack[n - 2].is_qstring() || ip + 3 > size) return false;
  const value& b = stack[n - 1];
  if (!b.is_qstring() && !b.is_plain_int()) return false;
  qstring& a = stack[n - 2].plain_qstring_to_change();
  // A short text is left to the name pool: words and keys a script joins recur, and the pool (or
  // the thread's memo of joins) answers them without a copy; a line starts being kept aside once it
  // is long enough to be one being built.
  if (!a.is_partial() && a.text().size() + (b.is_qstring() ? b.plain_qstring().text().size() : 11) < 16) return false;
  const std::size_t x = base + little_endian_u16(bytes + ip + 1);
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

// The stack's top values dropped, their counted references released inline.
[[gnu::always_inline]] inline void drop_inline(value_vector& stack, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    stack.back().release_inline();
    stack.pop_back();
  }
}

// call op_get_item 1 0 on [d, k], whose operands start at ip: the value of dict d under an int or
// string key k it holds, in the dict's place (copied first: the dict may go with it), as the
// call's direct form answers; whether it was done (a missing key, or any other key, is left to the
// call, which fails as it fails). A string key is tried first where the site found its key last.
[[gnu::noinline]] bool dict_item_read(execution_context& self, value_vector& stack, const code& c, int ip) {
  const value& key = stack.back();
  if (!key.is_int() && !key.is_qstring()) return false;
  const dict_object& d = static_cast<const dict_object&>(*stack[stack.size() - 2].object_pointer_inline());
  if (const value* const found = d.find_listed_quick(key, c.item_hints()[ip])) {
    // A dict of dicts read by a computed name (settings by kind): the copy and the drops inline.
    value item(*found, value::counted_inline{});
    self.instruction_pointer = ip + 3;
    drop_inline(stack, 1);
    stack.back().swap(item);
    item.release_inline();
    return true;
  }
  // Where the context stands while the dict looks the key up: just past the call, stopped.
  self.instruction_pointer = ip + 3;
  self.running = false;
  value item = d.lookup(key);
  self.running = true;
  if (item.is_invalid()) return false;
  stack.pop_back();
  stack.back().swap(item);
  return true;
}

// Runs the fused container run `kind` (lk_call ... aug_set_pop) of c whose first instruction's
// operands start at ip, on the stack of the running context (its frame's first local at base), by
// the call's direct form: answers the bytes it took from ip on, or 0, having done nothing, when the
// run cannot take that form (the instructions then run as written). While the call runs, the
// context stands past the call and is stopped, as around any call; an error leaves the stack as
// the instructions would have left it.
[[gnu::noinline]] int container_run(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t kind) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t n = stack.size();
  const auto literal = [&](int at) -> const value& { return c.values()[little_endian_u16(bytes + at)]; };
  // Where the context stands while the call runs: just past it.
  const auto enter = [&](int call_end) {
    self.instruction_pointer = ip + call_end;
    self.running = false;
  };
  switch (kind) {
    case fused_lk_call:
    case fused_lk_call_pop: {
      // load_local r; literal k; call m 1 0 [; pop]: an error leaves the receiver on top.
      const std::size_t r = base + little_endian_u16(bytes + ip);
      object* const target = r < n ? stack[r].object_pointer_inline() : nullptr;
      if (!target) return 0;
      // (The reads done without a call were tried by container_quick.)
      enter(9);
      // The answer goes on the stack as it comes; one the call does not give (invalid) is taken
      // off again.
      try {
        stack.push_back(direct_item_call(*target, c.identifiers()[bytes[ip + 6]].id(), literal(ip + 3)));
      } catch (...) {
        value receiver(stack[r]);
        stack.push_back(std::move(receiver));
        throw;
      }
      self.running = true;
      if (stack.back().is_invalid()) {
        stack.pop_back();
        return 0;
      }
      if (kind == fused_lk_call_pop) {
        stack.pop_back();
        return 10;
      }
      return 9;
    }
    case fused_aug_get: {
      // push; swap 2; swap 1; call op_get_item 1 0 on [c, c, key]: [c, key, c[key]]. An error
      // leaves [c, key, c].
      object* const target = n >= base + 2 && plain_key(stack.back()) ? stack[n - 2].object_pointer_inline() : nullptr;
      if (!target) return 0;
      // A dict's entry found without looking into its table (counts[w] += 1 again).
      if (&typeid(*target) == &typeid(dict_object)) {
        if (const value* const found = static_cast<const dict_object&>(*target).find_quick(stack.back())) {
          value item(*found);
          stack[n - 2].swap(stack[n - 1]);
          stack.back().swap(item);
          return 10;
        }
      }
      enter(10);
      value item;
      try {
        item = direct_item_call(*target, pn::op_get_item, stack.back());
      } catch (...) {
        stack[n - 2].swap(stack[n - 1]);
        throw;
      }
      self.running = true;
      if (item.is_invalid()) return 0;
      stack[n - 2].swap(stack[n - 1]);
      stack.back().swap(item);
      return 10;
    }
    default: {
      // literal k; call op_set_item 2 0 [; pop] on [c, item], or swap 1; call op_set_item 2 0
      // [; pop] on [c, key, item]: the item in the receiver's place. An error leaves the receiver
      // on top.
      const bool literal_key = kind == fused_k_set || kind == fused_k_set_pop;
      const std::size_t operands = literal_key ? 2 : 3;
      // The top values go last first, as pops take them.
      const auto drop = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) stack.pop_back();
      };
      object* const target = n >= base + operands && (literal_key || plain_key(stack[n - 2]))
                                 ? stack[n - operands].object_pointer_inline()
                                 : nullptr;
      if (!target) return 0;
      enter(6);
      bool done;
      try {
        done = direct_item_set(*target, literal_key ? literal(ip) : stack[n - 2], stack.back());
      } catch (...) {
        drop(operands - 1);
        throw;
      }
      self.running = true;
      if (!done) return 0;
      if (kind == fused_k_set_pop || kind == fused_aug_set_pop) {
        drop(operands);
        return 7;
      }
      value item(std::move(stack.back()));
      drop(operands - 1);
      if (item.is_object() || item.is_qstring())
        stack.back().swap(item);
      else
        stack.back().replace_with(std::move(item));
      return 6;
    }
  }
}

// container_run, its most frequent cases first and kept lean: a record's field read or written by
// a string key (d['k'], d.get_default('k', x), d['k'] = v, d['k'] += v, d[k] += v) in a dict that
// holds it, found where the site found it last (dict_object::find_quick with a hint). Anything
// else is container_run's, apart from l_aug_get, which answers 0 having done nothing. One function
// per kind of run, each entered by a jump from container_quick: the frequent ones need few
// registers and take the counts of the records and keys they copy and drop inline.

// The dict held by stack[i], or null.
[[gnu::always_inline]] inline dict_object* dict_in(const value_vector& stack, std::size_t i) noexcept {
  object* const target = stack[i].object_pointer_inline();
  return target && &typeid(*target) == &typeid(dict_object) ? static_cast<dict_object*>(target) : nullptr;
}

// lk_call: load_local r; literal k; call m 1 0: an element of a list read by an int literal in
// range (nodes and records kept in lists, n[0]), or a dict's entry found without looking into its
// table (d['k'], d.get_default('k', x)), copied onto the stack with nothing that can fail or run a
// script.
[[gnu::noinline]] int lk_call_general(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                      int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  if (object* const target = r < stack.size() ? stack[r].object_pointer_inline() : nullptr) {
    const value& key = c.values()[little_endian_u16(bytes + ip + 3)];
    const int id = c.identifiers()[bytes[ip + 6]].id();
    const value* item = nullptr;
    if (&typeid(*target) == &typeid(dict_object)) {
      if (id == pn::op_get_item || id == pn::get_default)
        item = static_cast<const dict_object&>(*target).find_quick(key, c.item_hints()[ip]);
    } else if (&typeid(*target) == &typeid(list_object) && id == pn::op_get_item) {
      item = static_cast<const list_object&>(*target).item_at(key);
    }
    if (item) {
      stack.emplace_back(*item, value::counted_inline{});
      return 9;
    }
  }
  return container_run(self, stack, base, c, ip, fused_lk_call);
}

// Pushes a copy of a string or an object (on a stack with room for it) and answers `length`: the
// counting half of a lean read, entered by a jump from it so that the read saves no registers
// (the context first, as the read takes it, so that the jump moves no arguments).
[[gnu::noipa]] int push_counted(execution_context&, value_vector& stack, const value& item, int length) {
  stack.emplace_back(item, value::counted_inline{});
  return length;
}

// lk_call where it is most frequent: a record's field read by its name, where the site found it
// in the last record (the dict's entry at the site's hint, nothing else looked at), or an element
// of a list by an int index in range (nodes and pairs kept in lists, n[0]). Nothing here calls out
// but by a jump, so that the frequent case saves and restores no registers; anything else is
// lk_call_general's.
[[gnu::noinline]] int lk_call_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip), n = stack.size();
  if (r < n && n < stack.capacity()) [[likely]] {
    object* const t = stack[r].object_pointer_inline();
    const value& key = c.values()[little_endian_u16(bytes + ip + 3)];
    const value* item = nullptr;
    if (t && &typeid(*t) == &typeid(dict_object) && key.is_qstring()) {
      item = static_cast<const dict_object&>(*t).find_at_hint(key.plain_qstring(), c.item_hints()[ip]);
      const int id = c.identifiers()[bytes[ip + 6]].id();
      if (id != pn::op_get_item && id != pn::get_default) item = nullptr;
    } else if (t && &typeid(*t) == &typeid(list_object)) {
      item = static_cast<const list_object&>(*t).item_at(key);
      if (c.identifiers()[bytes[ip + 6]].id() != pn::op_get_item) item = nullptr;
    }
    if (item) [[likely]] {
      if (item->is_qstring() || item->is_object()) return push_counted(self, stack, *item, 9);
      stack.emplace_back(*item);
      return 9;
    }
  }
  return lk_call_general(self, stack, base, c, ip);
}

// l_aug_get: load_local r; push; literal k; push; swap 2; swap 1; call op_get_item 1 0: [c, k,
// c[k]] pushed, or nothing done.
[[gnu::noinline]] int l_aug_get_general(value_vector& stack, std::size_t base, const code& c, int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  // Room for the three values first: the copies are made from the stack itself.
  if (r >= stack.size() || stack.capacity() - stack.size() < 3) return 0;
  const dict_object* const d = dict_in(stack, r);
  const value& key = c.values()[little_endian_u16(bytes + ip + 4)];
  const value* const found = d ? d->find_quick(key, c.item_hints()[ip]) : nullptr;
  if (!found) return 0;
  stack.emplace_back(stack[r], value::counted_inline{});
  stack.emplace_back(key, value::counted_inline{});
  stack.emplace_back(*found, value::counted_inline{});
  return 17;
}

// l_aug_get where the site found the key in the last record (a record's field counted up); the
// rest is l_aug_get_general's.
[[gnu::noinline]] int l_aug_get_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                      std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  const value& key = c.values()[little_endian_u16(bytes + ip + 4)];
  if (r < stack.size() && stack.capacity() - stack.size() >= 3 && key.is_qstring()) [[likely]] {
    if (const dict_object* const d = dict_in(stack, r)) [[likely]] {
      if (const value* const found = d->find_at_hint(key.plain_qstring(), c.item_hints()[ip])) [[likely]] {
        // Room for the three values was made sure of: the copies are made from the stack itself.
        stack.emplace_back(stack[r], value::counted_inline{});
        stack.emplace_back(key, value::counted_inline{});
        stack.emplace_back(*found, value::counted_inline{});
        return 17;
      }
    }
  }
  return l_aug_get_general(stack, base, c, ip);
}

// aug_get: push; swap 2; swap 1; call op_get_item 1 0 on [c, c, key]: [c, key, c[key]], for a dict
// holding a string key or a list and an index in range.
[[gnu::noinline]] int aug_get_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t) {
  const std::size_t n = stack.size();
  if (n >= base + 2) {
    object* const t = stack[n - 2].object_pointer_inline();
    const value* found = nullptr;
    if (t && &typeid(*t) == &typeid(dict_object) && stack.back().is_qstring())
      found = static_cast<const dict_object&>(*t).find_quick(stack.back(), c.item_hints()[ip]);
    else if (t && &typeid(*t) == &typeid(list_object))  // counters kept in a list, xs[i] += v
      found = static_cast<const list_object&>(*t).item_at(stack.back());
    if (found) {
      value item(*found, value::counted_inline{});
      stack[n - 2].swap(stack[n - 1]);
      stack.back().swap(item);
      item.release_inline();
      return 10;
    }
  }
  return container_run(self, stack, base, c, ip, fused_aug_get);
}

// k_set, k_set_pop, aug_set, aug_set_pop: literal k; call op_set_item 2 0 [; pop] on [c, item], or
// swap 1; call op_set_item 2 0 [; pop] on [c, key, item]: an existing entry set, the item left in
// the receiver's place (or nothing).
[[gnu::noinline]] int item_set_general(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                       int ip, std::uint8_t kind) {
  const std::size_t n = stack.size();
  const bool literal_key = kind == fused_k_set || kind == fused_k_set_pop;
  const std::size_t operands = literal_key ? 2 : 3;
  if (n >= base + operands) {
    if (dict_object* const d = dict_in(stack, n - operands)) {
      const value& key = literal_key ? c.values()[little_endian_u16(c.instructions().data() + ip)] : stack[n - 2];
      bool done;
      try {
        done = d->set_existing(key, stack.back(), c.item_hints()[ip]);
      } catch (...) {
        // As container_run leaves a failed set: past the call, the receiver on top.
        self.instruction_pointer = ip + 6;
        self.running = false;
        for (std::size_t i = 1; i < operands; ++i) stack.pop_back();
        throw;
      }
      if (done) {
        // Where the context stands while the operands are released, as after the call.
        self.instruction_pointer = ip + 6;
        if (kind == fused_k_set_pop || kind == fused_aug_set_pop) {
          drop_inline(stack, operands);
          return 7;
        }
        value item(std::move(stack.back()));
        drop_inline(stack, operands - 1);
        stack.back().swap(item);
        item.release_inline();
        return 6;
      }
    }
  }
  return container_run(self, stack, base, c, ip, kind);
}

// The set runs where they are most frequent: a plain value (a number, a bool) stored over the
// plain value of a record's field where the site found it in the last record, or of a list's
// element by an index in range, the operands dropped (k_set_pop, aug_set_pop). Nothing here can
// fail; anything else is item_set_general's.
// One function for each (the table of container_quick names them apart), so that each drops a
// known number of operands.
template <std::size_t operands>
[[gnu::noinline]] int item_set_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                     int ip, std::uint8_t kind) {
  static_assert(operands == 2 || operands == 3);
  const std::size_t n = stack.size();
  if (kind == (operands == 2 ? fused_k_set_pop : fused_aug_set_pop) && n >= base + operands) [[likely]] {
    const value& item = stack[n - 1];
    const value& key =
        operands == 2 ? c.values()[little_endian_u16(c.instructions().data() + ip)] : stack[n - 2];
    object* const t = stack[n - operands].object_pointer_inline();
    if (t && (item.is_int() || item.is_double() || item.is_bool())) [[likely]] {
      value* slot = nullptr;
      if (&typeid(*t) == &typeid(dict_object) && key.is_qstring())
        slot = static_cast<dict_object&>(*t).find_at_hint_to_set(key.plain_qstring(), c.item_hints()[ip]);
      else if (&typeid(*t) == &typeid(list_object))  // an element of a list by an index in range
        slot = static_cast<list_object&>(*t).item_at(key);
      if (slot && (slot->is_int() || slot->is_double() || slot->is_bool())) [[likely]] {
        *slot = item;
        // Where the context stands while the operands are released, as after the call.
        self.instruction_pointer = ip + 6;
        // The item is plain: nothing to release, only its place given back.
        stack.pop_back();
        drop_inline(stack, operands - 1);
        return 7;
      }
    }
  }
  return item_set_general(self, stack, base, c, ip, kind);
}

// The entry an lks_get run at ip reads where its site found the key in the last record (the dict's
// entry at the site's hint), or null: anything else is lk_call_quick's.
[[gnu::always_inline]] inline const value* lks_entry(const value_vector& stack, std::size_t base, const code& c,
                                                     int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  object* const t = r < stack.size() ? stack[r].object_pointer_inline() : nullptr;
  if (!t || &typeid(*t) != &typeid(dict_object)) [[unlikely]]
    return nullptr;
  const value& key = c.values()[little_endian_u16(bytes + ip + 3)];
  return static_cast<const dict_object&>(*t).find_at_hint(key.plain_qstring(), c.item_hints()[ip]);
}

// lks_get: lk_call with a string literal read by op_get_item or get_default, a record's field by
// its name (p['score']). Where the site found the key in the last record, the entry's value is
// copied onto the stack here, nothing else looked at; anything else is lk_call_quick's.
[[gnu::always_inline]] inline int lks_get_quick(execution_context& self, value_vector& stack, std::size_t base,
                                                const code& c, int ip) {
  const value* const item = stack.size() < stack.capacity() ? lks_entry(stack, base, c, ip) : nullptr;
  if (!item) [[unlikely]]
    return lk_call_quick(self, stack, base, c, ip, fused_lk_call);
  if (item->is_qstring() || item->is_object()) return push_counted(self, stack, *item, 9);
  stack.emplace_back(*item);
  return 9;
}

// lks_get_quick out of line, for a run that starts with an lks_get and goes on as it.
[[gnu::noinline]] int lks_get_alone(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip) {
  return lks_get_quick(self, stack, base, c, ip);
}

// lks_pair_jf and lks_pair: two lks_get runs and a comparison, two records' fields compared (a
// comparator's a['score'] != b['score'] tested, or return a['score'] > b['score']). Where both sites
// find their keys at once and the values compare without failing (two numbers, two strings),
// nothing is pushed: lks_pair_jf goes on past the jump or to its target, lks_pair pushes the bool.
// Anything else goes on as the first lks_get (each run may have been taken back to its
// instructions since the dispatch bytes were made: see code::switch_to_growing).
[[gnu::noinline]] int lks_pair_jf_quick(execution_context& self, value_vector& stack, std::size_t base,
                                        const code& c, int ip, std::uint8_t kind) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::uint8_t* const ops = c.built_dispatch_ops();
  const value* const first = lks_entry(stack, base, c, ip);
  const value* const second = first && ops[ip + 9] == fused_lks_get ? lks_entry(stack, base, c, ip + 10) : nullptr;
  if (second) [[likely]] {
    // The comparison, decoded once both entries are found: a <cmp>_jf run, or the comparison alone
    // with room for its result.
    const bool tested = kind == fused_lks_pair_jf;
    const unsigned comparison = tested ? static_cast<unsigned>(ops[ip + 19] - fused_eq_jf)
                                : stack.size() < stack.capacity() ? static_cast<unsigned>(cmp_index(bytes[ip + 19]))
                                                                  : ~0u;
    int outcome;
    switch (comparison) {
#define QUILLON_PAIR_COMPARE(name)                     \
  case fused_##name##_jf - fused_eq_jf:                \
    outcome = plain_compare<op::name>(*first, *second); \
    break;
      QUILLON_FUSED_CMP(QUILLON_PAIR_COMPARE)
#undef QUILLON_PAIR_COMPARE
      default: outcome = -1;
    }
    if (!tested && outcome >= 0) {
      stack.emplace_back(outcome > 0);
      return 20;
    }
    if (outcome > 0) return 23;  // past the jump
    // The jump's target, where it lies inside the code or just at its end (as the dispatch reads it).
    const int t = static_cast<int>(little_endian_u16(bytes + ip + 21));
    if (outcome == 0 && t <= c.size() && t != ip) return t - ip;
  }
  return lks_get_alone(self, stack, base, c, ip);
}

// lg_get: load_local a; get_attr n; load_local k; call op_get_item 1 0, where local a holds a
// plain instance with a valid variable n. A list in n read by an int index in range in local k
// (this.bounds[mid]): the element pushed, copied straight from the list, without the list copied
// onto the stack and dropped (11 bytes). Any other value of n: pushed as lg pushes it, and the
// read goes on as written (4 bytes). Nothing can fail or run a script; 0, having done nothing,
// for anything else (the instructions then run as written).
[[gnu::noinline]] int lg_get_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                   std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const std::size_t n = stack.size();
  const std::size_t x = base + little_endian_u16(bytes), k = base + little_endian_u16(bytes + 5);
  if (x >= n || k >= n || n >= stack.capacity()) return 0;
  object* const t = stack[x].object_pointer_inline();
  if (!t || &typeid(*t) != &typeid(class_instance)) return 0;
  class_instance& instance = static_cast<class_instance&>(*t);
  const instance_layout* const layout = instance.layout();
  if (!layout) return 0;
  code::site_cache& cache = c.site_caches()[bytes[3]];
  int slot;
  if (const code::site_cache::way* const w = cache.find(layout->stamp())) [[likely]]
    slot = w->slot;
  else if ((slot = resolve_slot(cache, *layout, c.identifiers()[bytes[3]])) < 0)
    return 0;
  const value& variable = instance.slots()[slot];
  if (object* const xs = variable.object_pointer_inline(); xs && &typeid(*xs) == &typeid(list_object)) {
    if (const value* const element = static_cast<const list_object&>(*xs).item_at(stack[k])) [[likely]] {
      stack.emplace_back(*element, value::counted_inline{});  // no reallocation: the element stays put
      return 11;
    }
  }
  if (variable.is_invalid()) return 0;
  stack.emplace_back(variable, value::counted_inline{});
  return 4;
}

// ll_aug_k: load_local c; push; load_local k; push; swap 2; swap 1; call op_get_item 1 0; literal v;
// <arith>; swap 1; call op_set_item 2 0; pop, the statement c[k] <op>= v with c and k locals and v a
// number literal: where c is a list and k an int index in range, or c a dict holding the string key
// k, and the item and v are numbers that the value rules combine without failing, the
// item is replaced by the result, and nothing is left on the stack (29 bytes). Nothing here can
// fail or run a script; 0, having done nothing, for anything else (the instructions then run as
// written).
[[gnu::noinline]] int ll_aug_k_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                     std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const std::size_t n = stack.size();
  const std::size_t r = base + little_endian_u16(bytes), k = base + little_endian_u16(bytes + 4);
  if (r >= n || k >= n) return 0;
  object* const t = stack[r].object_pointer_inline();
  if (!t) return 0;
  const value& key = stack[k];
  const value& v = c.values()[little_endian_u16(bytes + 18)];
  // The item's new value, computed in a copy first: an operator whose rule does not answer
  // leaves everything as it was.
  const auto combine = [&](value& x) {
    switch (static_cast<op>(bytes[20])) {
      case op::add: return number_arith_in_place<op::add>(x, v);
      case op::subtract: return number_arith_in_place<op::subtract>(x, v);
      case op::multiply: return number_arith_in_place<op::multiply>(x, v);
      case op::divide: return number_arith_in_place<op::divide>(x, v);
      case op::mod: return number_arith_in_place<op::mod>(x, v);
      case op::bit_or: return number_arith_in_place<op::bit_or>(x, v);
      case op::bit_and: return number_arith_in_place<op::bit_and>(x, v);
      case op::bit_xor: return number_arith_in_place<op::bit_xor>(x, v);
      default: return false;
    }
  };
  if (&typeid(*t) == &typeid(list_object)) {
    value* const item = static_cast<list_object&>(*t).item_at(key);
    if (!item || !(item->is_plain_int() || item->is_plain_double())) return 0;
    value x(*item);
    if (!combine(x)) return 0;
    *item = x;
    return 29;
  }
  if (&typeid(*t) == &typeid(dict_object) && key.is_qstring()) {
    dict_object& d = static_cast<dict_object&>(*t);
    std::uint8_t& hint = c.item_hints()[ip];
    const value* const found = d.find_quick(key, hint);
    if (!found || !(found->is_plain_int() || found->is_plain_double())) return 0;
    value x(*found);
    // The entry overwritten where it stands (not while anything reads or changes the table).
    if (!combine(x) || !d.set_existing(key, x, hint)) return 0;
    return 29;
  }
  return 0;
}

// Where a link of a && (||) chain whose result `truth` on top ends the chain goes on: t, with the
// result on top; or, when the instruction at t is a jump_if_false or jump_if_true that takes a bool
// or int at once, where that goes, the result dropped.
[[gnu::always_inline]] inline int chain_result_end(value_vector& stack, const std::uint8_t* bytes,
                                                   const std::uint8_t* ops, int size, int t, bool truth) {
  if (static_cast<unsigned>(t) < static_cast<unsigned>(size) && (ops[t] == fused_jf || ops[t] == fused_jt) &&
      (stack.back().is_bool() || stack.back().is_int())) {
    stack.pop_back();
    return truth == (ops[t] == fused_jt) ? static_cast<int>(little_endian_u16(bytes + t + 1)) : t + 3;
  }
  return t;
}

// k_<cmp>, k_<cmp>_and, k_<cmp>_or (Group 0, 1, 2): a computed number on top compared with a number
// literal by the value rules. k_<cmp> leaves the bool in the number's place (3 bytes on); a link
// drops the number and goes on past its pop when its result does not end the chain, and otherwise
// leaves the result in the number's place for chain_result_end. Answers how far the position moves;
// 0, having done nothing, for anything else (the instructions then run as written).
template <op O, int Group>
[[gnu::noinline]] int literal_comparison_run(execution_context&, value_vector& stack, std::size_t base, const code& c,
                                             int ip, std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  if (stack.size() <= base) return 0;
  value& x = stack.back();
  const int outcome = literal_compare<O>(x, c.values()[little_endian_u16(bytes + ip)]);
  if (outcome < 0) return 0;
  const bool r = outcome != 0;
  if constexpr (Group == 0) {
    x = value(r);
    return 3;
  } else {
    if (r != (Group == 2)) [[likely]] {
      stack.pop_back();
      return 8;  // past the pop
    }
    x = value(r);
    const int t = static_cast<int>(little_endian_u16(bytes + ip + 5));
    const int next = chain_result_end(stack, bytes, c.built_dispatch_ops(), c.size(), t, r);
    if (next != ip) return next - ip;
    // A jump straight back to here (made up bytes: the build takes only forward links) would read
    // as nothing done: the result goes to t instead.
    stack.emplace_back(r);
    return t - ip;
  }
}

// The callee context of a script function called with `positional` arguments on top of the
// caller's stack (the call pops them in reverse, so argument i is the i-th value below the top),
// made where no driver lets the call run as a light frame: its arguments bound, taken from the
// caller's stack. Out of line: the interpreter's loop keeps only the light frame's way.
[[gnu::noinline]] gc_ptr<execution_context> bound_callee_context(const execution_context& self, value_vector& stack,
                                                                 const function& f, std::size_t positional) {
  gc_ptr<execution_context> callee = take_spare();
  if (callee) {
    callee->globals = self.globals;
    callee->code_object = f.body();
  } else {
    callee = gc_new<execution_context>(self.globals, f.body());
  }
  const std::size_t n = stack.size();
  const function::parameter_list& parameters = f.parameters();
  value_vector& bound_stack = callee->stack;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i < positional)
      bound_stack.push_back(std::move(stack[n - 1 - i]));
    else
      bound_stack.push_back(parameters[i].default_value);
  }
  for (std::size_t i = 0; i < positional; ++i) stack.pop_back();
  return callee;
}

// A dict read or written with an object key, whose methods run scripts that may drop every other
// reference to the dict or change the stack the key stands on: the dict is held and the key
// copied meanwhile. Out of line, so that the interpreter's loop holds one inline lookup and set
// (the other keys' way) at each site.
[[gnu::noinline]] value lookup_by_object_key(dict_object& dict, const value& k) {
  const object_ptr held(&dict);
  const value key(k);
  return dict.lookup(key);
}
[[gnu::noinline]] void set_by_object_key(dict_object& dict, const value& key, const value& item) {
  const object_ptr held(&dict);
  dict.set(key, item);
}

[[gnu::noinline]] int container_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                      int ip, std::uint8_t kind) {
  // A table of functions taking the same arguments: one jump to the run's own.
  using run_function = int (*)(execution_context&, value_vector&, std::size_t, const code&, int, std::uint8_t);
  // (llk_get and l_get are item_read_run's: nothing is done for them here.)
  constexpr run_function none = [](execution_context&, value_vector&, std::size_t, const code&, int, std::uint8_t) {
    return 0;
  };
  // (lg_get, ll_aug_k, the literal comparisons, lks_pair_jf and lks_pair, numbered after the others,
  // are the table's last entries.)
  static constexpr run_function runs[] = {
      lk_call_quick,     container_run,     item_set_general,  item_set_quick<2>, aug_get_quick,
      item_set_general,  item_set_quick<3>, none,              none,              l_aug_get_quick,
      none,           none,           none,           none,           none,
      none,           none,           none,           none,           none,
      none,           none,           none,           none,           none,
      none,           none,           none,           lg_get_quick,   ll_aug_k_quick,
      // k_<cmp>, k_<cmp>_and, k_<cmp>_or (6 each)
#define QUILLON_LITERAL_COMPARISONS(group)                                                                   \
  literal_comparison_run<op::eq, group>, literal_comparison_run<op::ne, group>, literal_comparison_run<op::lt, group>, \
      literal_comparison_run<op::le, group>, literal_comparison_run<op::gt, group>, literal_comparison_run<op::ge, group>,
      QUILLON_LITERAL_COMPARISONS(0) QUILLON_LITERAL_COMPARISONS(1) QUILLON_LITERAL_COMPARISONS(2)
#undef QUILLON_LITERAL_COMPARISONS
      lks_pair_jf_quick, lks_pair_jf_quick,
  };
  static_assert(fused_lk_call_pop == fused_lk_call + 1 && fused_k_set == fused_lk_call + 2 &&
                fused_k_set_pop == fused_lk_call + 3 && fused_aug_get == fused_lk_call + 4 &&
                fused_aug_set == fused_lk_call + 5 && fused_aug_set_pop == fused_lk_call + 6 &&
                fused_llk_get == fused_lk_call + 7 && fused_l_get == fused_lk_call + 8 &&
                fused_l_aug_get == fused_lk_call + 9 && fused_lg_get == fused_lk_call + 28 &&
                fused_ll_aug_k == fused_lk_call + 29 && fused_k_eq == fused_lk_call + 30 &&
                fused_k_ge_or == fused_lk_call + 47 && fused_lks_pair_jf == fused_lk_call + 48 &&
                fused_lks_pair == fused_lk_call + 49 && std::size(runs) == 50);
  if (kind == fused_lks_get) [[likely]]
    return lks_get_quick(self, stack, base, c, ip);
  const unsigned index = static_cast<unsigned>(kind - fused_lk_call);
  if (index >= std::size(runs)) [[unlikely]]
    return 0;
  return runs[index](self, stack, base, c, ip, kind);
}

// Turns the light frames above the running context into the contexts they stand for: the context
// is the first caller, each light frame becomes a context chained to its caller's, holding its
// part of the stack, and the innermost (running `current` at `position`, its locals from `base`)
// becomes the running context that the driver reference holds. Answers the innermost.
execution_context* materialize_light_frames(execution_context* self, gc_ptr<execution_context>* follow,
                                            light_frame_stack& frames, const code* current,
                                            int position, std::size_t base) {
  const std::size_t count = frames.size();
  std::vector<gc_ptr<execution_context>> made;
  made.reserve(count);
  gc_ptr<execution_context> caller(self);
  // While light frames run, the context's flag stands for the innermost frame (a direct call on a
  // container clears it around the call, and an error may leave it cleared).
  const bool innermost_running = self->running;
  self->instruction_pointer = resume_position(frames[0]);
  self->running = false;
  for (std::size_t j = 1; j <= count; ++j) {
    const bool innermost = j == count;
    const gc_ptr<code> c(const_cast<code*>(innermost ? current : frames[j].code_object));
    gc_ptr<execution_context> context = take_spare();
    if (context) {
      context->globals = self->globals;
      context->code_object = c;
    } else {
      context = gc_new<execution_context>(self->globals, c);
    }
    if (keeps_receiver(frames[j - 1]))
      caller = construction_keeper(self, std::move(caller), innermost ? base : frames[j].base);
    context->chained = caller;
    context->instruction_pointer = innermost ? position : resume_position(frames[j]);
    context->running = innermost && innermost_running;
    made.push_back(context);
    caller = std::move(context);
  }
  value_vector& stack = self->stack;
  for (std::size_t j = count; j >= 1; --j) {
    const std::size_t from = j == count ? base : frames[j].base;
    value_vector& own = made[j - 1]->stack;
    // A method that took its instance from the receiver's slot: the caller's context holds the
    // instance there again, as it holds the receiver of any call it makes.
    if (frames[j - 1].in_receiver && from < stack.size()) stack[from - 1] = stack[from];
    own.insert(own.end(), std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(from)),
               std::make_move_iterator(stack.end()));
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  }
  frames.clear();
  *follow = made.back();
  return follow->get();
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
  // handler below need not read this variable, which lets it live in a register.
  int ip = start->instruction_pointer;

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
  // Copies of cur and base for the error handler (written where those change, never read on the
  // way through the instructions).
  const code* error_cur = nullptr;
  std::size_t error_base = 0;
  // The operands of the call being made: its name, and its positional and keyword count bytes
  // (set where the call instruction or its fused form read them).
  const qstring* call_name = nullptr;
  std::uint8_t call_counts[2] = {0, 0};
  // The function (a global's value) and the argument of a g_lk_<arith>_call run, which the runs'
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
    stack->pop_back();
    return true;
  };
  // The string below the top when add joins it with the top (a string or an int), else null.
  auto joinable_left = [&]() __attribute__((always_inline)) -> qstring* {
    const std::size_t n = stack->size();
    if (n < base + 2 || !(*stack)[n - 2].is_qstring()) return nullptr;
    const value& b = (*stack)[n - 1];
    return b.is_qstring() || b.is_plain_int() ? &(*stack)[n - 2].plain_qstring_to_change() : nullptr;
  };
  auto bool_result = [&](bool r) __attribute__((always_inline)) {
    stack->pop_back();
    stack->back() = value(r);
  };
  // The end of an "<arith>; store_local; pop" run with an int result: the two operands go, the
  // result to the local, written over in place when it holds an int, without a temporary value.
  auto store_int_popping_two = [&](std::size_t target, std::int32_t r) __attribute__((always_inline)) {
    stack->pop_back();
    stack->pop_back();
    put_int((*stack)[target], r);
    ip += 4;
  };
  // And for a double result, over a local holding a double.
  auto store_double_popping_two = [&](std::size_t target, double r) __attribute__((always_inline)) {
    stack->pop_back();
    stack->pop_back();
    put_double((*stack)[target], r);
    ip += 4;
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
      FENMOOR_THROW(data_error("code::read_identifier out of bounds"));
    }
    return cur->identifiers()[index];
  };
  // The variable of a plain instance that the identifier at index `id` names, as the instance's
  // get_attribute and set_attribute find it, or null ("class" is no variable there). The slot
  // found is kept in the code's cache under the layout's stamp.
  auto instance_variable = [&](object& t, std::size_t id) __attribute__((always_inline)) -> value* {
    class_instance& instance = static_cast<class_instance&>(t);
    const instance_layout* const layout = instance.layout();
    if (!layout) return nullptr;
    code::site_cache& cache = cur->site_caches()[id];
    if (const code::site_cache::way* const w = cache.find(layout->stamp())) [[likely]]
      return instance.slots() + w->slot;
    const int k = resolve_slot(cache, *layout, cur->identifiers()[id]);
    return k < 0 ? nullptr : instance.slots() + k;
  };
  // Puts fresh in slot's place; fresh is left holding what slot held (or nothing), released with
  // it. A string or object is exchanged rather than move-assigned over the old value.
  auto replace_slot = [](value& slot, value& fresh) __attribute__((always_inline)) {
    if (fresh.is_object() || fresh.is_qstring())
      slot.swap(fresh);
    else
      slot.replace_with(std::move(fresh));
  };
  auto global_table_of = [&]() __attribute__((always_inline)) -> global_context& {
    if (!self->globals) fail("global variable access without a global context");
    return *self->globals;
  };

#define QUILLON_SYNC() (self->instruction_pointer = ip)

  // Points the frame variables at a code object (the running context's or a light frame's).
  auto load_code = [&](const code* c) __attribute__((always_inline)) {
    cur = c;
    error_cur = c;
    bytes = c->instructions().data();
    ops = c->dispatch_ops();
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
    load_code(caller.code_object);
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
  // (they were pushed last to first), surplus ones dropped, defaults added.
  auto enter_light_frame = [&](const function& f, std::size_t positional, std::size_t n)
                               __attribute__((always_inline)) {
    const std::size_t count = f.parameter_count();
    frames.push(cur, ip, base);
    const std::size_t first = n - positional;
    if (positional > 1) {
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

#if QUILLON_COMPUTED_GOTO
  // One entry per dispatch byte: the instruction's label, the fused instruction's label, or the
  // illegal-instruction label. Every byte has an entry, so that no byte can jump to a null label.
  static const void* const dispatch_table[] = {
      &&L_add, &&L_subtract, &&L_multiply, &&L_divide, &&L_mod, &&L_bit_or,
      &&L_bit_and, &&L_bit_xor, &&L_left_shift, &&L_right_shift, &&L_eq, &&L_ne,
      &&L_lt, &&L_le, &&L_gt, &&L_ge, &&L_negate, &&L_invert,
      &&L_bool_not, &&L_incr, &&L_decr, &&L_call, &&L_get_attr, &&L_literal,
      &&L_pop, &&L_push, &&L_push_context, &&L_swap, &&L_jump, &&L_jump_if_true,
      &&L_jump_if_false, &&L_ret, &&L_set_attr, &&L_iter, &&L_next, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_end_of_stream, &&L_load_global, &&L_store_global, &&L_load_local, &&L_store_local, &&L_async,
      &&L_ll_eq_jf, &&L_ll_ne_jf, &&L_ll_lt_jf, &&L_ll_le_jf, &&L_ll_gt_jf, &&L_ll_ge_jf,
      &&L_lk_eq_jf, &&L_lk_ne_jf, &&L_lk_lt_jf, &&L_lk_le_jf, &&L_lk_gt_jf, &&L_lk_ge_jf,
      &&L_lk_add_sp, &&L_lk_subtract_sp, &&L_lk_multiply_sp, &&L_lk_bit_or_sp, &&L_lk_bit_and_sp, &&L_lk_bit_xor_sp,
      &&L_lk_divide_sp, &&L_lk_mod_sp, &&L_lk_add, &&L_lk_subtract, &&L_lk_multiply, &&L_lk_bit_or,
      &&L_lk_bit_and, &&L_lk_bit_xor, &&L_lk_divide, &&L_lk_mod, &&L_k_add, &&L_k_subtract,
      &&L_k_multiply, &&L_k_bit_or, &&L_k_bit_and, &&L_k_bit_xor, &&L_k_divide, &&L_k_mod,
      &&L_add_sp, &&L_subtract_sp, &&L_multiply_sp, &&L_bit_or_sp, &&L_bit_and_sp, &&L_bit_xor_sp,
      &&L_divide_sp, &&L_mod_sp, &&L_ll, &&L_sp, &&L_ll_call, &&L_ll_call_pop,
      &&L_lll_call, &&L_lll_call_pop, &&L_call_fn, &&L_jump_ll_eq_jf, &&L_jump_ll_ne_jf, &&L_jump_ll_lt_jf,
      &&L_jump_ll_le_jf, &&L_jump_ll_gt_jf, &&L_jump_ll_ge_jf, &&L_jump_lk_eq_jf, &&L_jump_lk_ne_jf, &&L_jump_lk_lt_jf,
      &&L_jump_lk_le_jf, &&L_jump_lk_gt_jf, &&L_jump_lk_ge_jf, &&L_jump_ret, &&L_l_call_run, &&L_g_lk_add_call,
      &&L_g_lk_subtract_call, &&L_g_lk_multiply_call, &&L_g_lk_bit_or_call, &&L_g_lk_bit_and_call, &&L_g_lk_bit_xor_call, &&L_g_lk_divide_call,
      &&L_g_lk_mod_call, &&L_lg, &&L_lpg, &&L_ll_add, &&L_ll_subtract, &&L_ll_multiply,
      &&L_ll_bit_or, &&L_ll_bit_and, &&L_ll_bit_xor, &&L_ll_divide, &&L_ll_mod, &&L_l_add,
      &&L_l_subtract, &&L_l_multiply, &&L_l_bit_or, &&L_l_bit_and, &&L_l_bit_xor, &&L_l_divide,
      &&L_l_mod, &&L_eq_jf, &&L_ne_jf, &&L_lt_jf, &&L_le_jf, &&L_gt_jf,
      &&L_ge_jf, &&L_pjp, &&L_l_set, &&L_l_set_pop, &&L_sap, &&L_l,
      &&L_lit, &&L_j, &&L_jf, &&L_jt, &&L_call_p, &&L_ll_eq,
      &&L_ll_ne, &&L_ll_lt, &&L_ll_le, &&L_ll_gt, &&L_ll_ge, &&L_lk_eq,
      &&L_lk_ne, &&L_lk_lt, &&L_lk_le, &&L_lk_gt, &&L_lk_ge, &&L_lsp,
      &&L_lkl_call, &&L_lret, &&L_k_eq_jf, &&L_k_ne_jf, &&L_k_lt_jf, &&L_k_le_jf,
      &&L_k_gt_jf, &&L_k_ge_jf, &&L_add_join, &&L_ls_eq_jf, &&L_ls_ne_jf, &&L_ls_eq,
      &&L_ls_ne, &&L_ks_eq_jf, &&L_ks_ne_jf, &&L_ks_eq, &&L_ks_ne, &&L_ls_eq_and,
      &&L_ls_ne_and, &&L_ls_eq_or, &&L_ls_ne_or, &&L_get, &&L_lk_call, &&L_lk_call_pop,
      &&L_k_set, &&L_k_set_pop, &&L_aug_get, &&L_aug_set, &&L_aug_set_pop, &&L_llk_get,
      &&L_l_get, &&L_l_aug_get, &&L_true_jf, &&L_jump_true, &&L_join_sp, &&L_l_raw,
      &&L_lks_get, &&L_pops, &&L_mul_add, &&L_mul_subtract, &&L_ll_mul_add, &&L_ll_mul_subtract,
      &&L_k_left_shift, &&L_k_right_shift, &&L_lk_left_shift, &&L_lk_right_shift, &&L_cmp_return, &&L_pjt,
      &&L_pop_j, &&L_sp_j, &&L_lg_get, &&L_ll_aug_k, &&L_k_eq, &&L_k_ne,
      &&L_k_lt, &&L_k_le, &&L_k_gt, &&L_k_ge, &&L_k_eq_and, &&L_k_ne_and,
      &&L_k_lt_and, &&L_k_le_and, &&L_k_gt_and, &&L_k_ge_and, &&L_k_eq_or, &&L_k_ne_or,
      &&L_k_lt_or, &&L_k_le_or, &&L_k_gt_or, &&L_k_ge_or, &&L_lks_pair_jf, &&L_lks_pair,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
      &&L_illegal, &&L_illegal, &&L_illegal, &&L_illegal,
  };
  static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == 256);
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
      QUILLON_CASE(add) {
        if (two_numbers_in_place(std::integral_constant<op, op::add>())) QUILLON_NEXT;
        QUILLON_SYNC();
        // A string joined with a string or an int, as the value operator joins them, without
        // its general way: names and keys built by scripts.
        if (qstring* const a = joinable_left()) {
          const value& b = stack->back();
          if (a->is_partial()) {
            // The last add of a chain (see add_join).
            if (b.is_qstring())
              finish_partial(*a, b.plain_qstring());
            else
              finish_partial(*a, b.plain_int());
            stack->pop_back();
            break;
          }
          value joined(b.is_qstring() ? *a + b.plain_qstring() : joined_with_decimal(*a, b.plain_int()));
          stack->pop_back();
          stack->back().swap(joined);
          break;
        }
        if (self->arith_on_stack(*stack, base, op::add)) break;
        goto script_operator;
      }
      QUILLON_CASE(subtract) {
        if (two_numbers_in_place(std::integral_constant<op, op::subtract>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::subtract)) break;
        goto script_operator;
      }
      QUILLON_CASE(multiply) {
        if (two_numbers_in_place(std::integral_constant<op, op::multiply>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::multiply)) break;
        goto script_operator;
      }
      QUILLON_CASE(divide) {
        // Int division floors; the divisors that fail (0, and -1 under the smallest int) are
        // left to the value operator, which raises the error.
        if (two_numbers_in_place(std::integral_constant<op, op::divide>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::divide)) break;
        goto script_operator;
      }
      QUILLON_CASE(mod) {
        // The remainder of the floored division, which takes the divisor's sign (computed with
        // wrapping, so that -1 under the smallest int gives 0). A divisor of 0 is left to the
        // value operator, which raises the error.
        if (two_numbers_in_place(std::integral_constant<op, op::mod>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::mod)) break;
        goto script_operator;
      }
      QUILLON_CASE(bit_or) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_or>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() |= b;
        break;
      }
      QUILLON_CASE(bit_and) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_and>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() &= b;
        break;
      }
      QUILLON_CASE(bit_xor) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_xor>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() ^= b;
        break;
      }
      // Two ints are shifted in place, by the value operators' rules (the count taken modulo 32,
      // >> arithmetic); anything else goes to those operators.
      QUILLON_CASE(left_shift) {
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_plain_int() &&
                                                 (*stack)[n - 1].is_plain_int()) {
          const std::int32_t x = (*stack)[n - 2].plain_int();
          const std::int32_t y = (*stack)[n - 1].plain_int();
          stack->pop_back();
          stack->back().set_plain_int(int_arith<op::left_shift>(x, y));
          QUILLON_NEXT;
        }
        QUILLON_SYNC();
        const value b = pop_();
        top_() <<= b;
        break;
      }
      QUILLON_CASE(right_shift) {
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_plain_int() &&
                                                 (*stack)[n - 1].is_plain_int()) {
          const std::int32_t x = (*stack)[n - 2].plain_int();
          const std::int32_t y = (*stack)[n - 1].plain_int();
          stack->pop_back();
          stack->back().set_plain_int(int_arith<op::right_shift>(x, y));
          QUILLON_NEXT;
        }
        QUILLON_SYNC();
        const value b = pop_();
        top_() >>= b;
        break;
      }

#define QUILLON_COMPARISON(name)                          \
  QUILLON_CASE(name) {                                    \
    if (const std::size_t n = stack->size(); n >= base + 2) { \
      if (const int outcome = number_compare<op::name>((*stack)[n - 2], (*stack)[n - 1]); outcome >= 0) { \
        bool_result(outcome != 0);                        \
        QUILLON_NEXT;                                     \
      }                                                   \
    }                                                     \
    QUILLON_SYNC();                                       \
    if (self->compare_on_stack(*stack, base, op::name)) break; \
    goto script_comparison;                               \
  }
      QUILLON_FUSED_CMP(QUILLON_COMPARISON)
#undef QUILLON_COMPARISON

      QUILLON_CASE(negate) {
        QUILLON_SYNC();
        value r = -top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(invert) {
        QUILLON_SYNC();
        value r = ~top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(bool_not) {
        QUILLON_SYNC();
        const bool r = !top_();
        top_() = value(r);
        break;
      }
      QUILLON_CASE(incr) QUILLON_SYNC(); ++top_(); break;
      QUILLON_CASE(decr) QUILLON_SYNC(); --top_(); break;

      QUILLON_CASE(call) {
        // The three operand bytes, read one by one (with the readers' edge rules) only near the
        // end of the code.
        std::uint8_t a, b;
        const qstring* name_pointer;
        if (ip >= 0 && ip + 3 <= size) [[likely]] {
          const std::uint8_t index = bytes[ip];
          if (index >= cur->identifiers().size()) [[unlikely]] {
            self->instruction_pointer = ip + 1;
            FENMOOR_THROW(data_error("code::read_identifier out of bounds"));
          }
          name_pointer = &cur->identifiers()[index];
          a = bytes[ip + 1];
          b = bytes[ip + 2];
          ip += 3;
        } else {
          name_pointer = &read_identifier();
          a = read_count();
          b = read_count();
        }
        call_name = name_pointer;
        call_counts[0] = a;
        call_counts[1] = b;
        QUILLON_SYNC();
        // The receiver must remain below the arguments.
        if (static_cast<std::size_t>((a & 0x7F) + (b & 0x7F) + (a >> 7) + (b >> 7)) >= stack->size() - base)
          fail("stack underflow");
      call_checked: {
        const qstring& name = *call_name;
        const std::size_t positional = call_counts[0] & 0x7F;
        const std::size_t keywords = call_counts[1] & 0x7F;
        const bool star = (call_counts[0] & 0x80) != 0;
        const bool double_star = (call_counts[1] & 0x80) != 0;

        // Direct forms of the most frequent calls: script functions called with positional
        // arguments, and item access and appends on the built-in containers. They do what the
        // general path does without building an argument list or going through call_method.
        // Only for plain calls (no keywords, no spreads), and not while tracing, whose log lines
        // the general path writes.
        if (keywords == 0 && !star && !double_star && !self->debug_flag) {
          const std::size_t n = stack->size();
          object* target = (*stack)[n - 1 - positional].object_pointer_inline();
          if (target) {
            // Addresses compared, as in context_of: a miss only takes the general path.
            const std::type_info* const type = &typeid(*target);
            const int id = name.id();
            if (type == &typeid(function) && id == pn::op_call) {
              // A script function: a callee context with the arguments bound (the call pops its
              // arguments in reverse, so argument i is the i-th value below the top), chained
              // to this one. An invalid argument or default takes the general path, which fails
              // the way binding fails.
              const function& f = static_cast<const function&>(*target);
              const bool can_bind = bindable(f, positional, n);
              if (can_bind && follow && f.body()) {
                enter_light_frame(f, positional, n);
                QUILLON_NEXT;
              }
              if (can_bind) {
                self->instruction_pointer = ip;
                gc_ptr<execution_context> callee = bound_callee_context(*self, *stack, f, positional);
                // The receiver stays; the callee's return replaces it.
                self->running = false;
                if (!follow) {
                  callee->chained = gc_ptr<execution_context>(self);
                  result = value(object_ptr(callee));
                  goto handover;
                }
                // The driver's reference to this context passes to the callee's chain, and the
                // driver goes on with the callee.
                callee->chained.swap(*follow);
                follow->swap(callee);
                self = follow->get();
                goto start_frame;
              }
            } else if (type == &typeid(native_function) && id == pn::op_call &&
                       static_cast<const native_function&>(*target).ignores_context()) {
              // A builtin (a list or dict literal, vec, abs ...) reads only its arguments and needs
              // no calling context: it is called as the constant folder calls it, without one, so
              // light frames stay light. The rest is the general path's.
              const native_function_pointer callee = static_cast<const native_function&>(*target).function();
              if (callee == &list_fn) {
                // A list literal: the elements move from the stack into the new list (the first
                // argument is the top), without an argument list in between.
                self->running = false;
                value made = list_of_arguments(*stack, positional);
                self->running = true;
                stack->back().swap(made);
                break;
              }
              const object_ptr receiver(target);
              self->running = false;
              value answer = call_context_free_builtin(*stack, positional, callee);
              if (answer.is_invalid() || context_of(answer)) [[unlikely]] {
                materialize();
                result = std::move(answer);
                goto handover;
              }
              self->running = true;
              stack->back() = std::move(answer);
              break;
            } else if (type == &typeid(class_instance)) {
              // A script method of a plain instance: what call_bound_method does (the function
              // called with the instance before the arguments) in a light frame.
              const class_object* const cls = static_cast<const class_instance&>(*target).get_class().get();
              if (follow && cls) {
                code::site_cache& cache = cur->site_caches()[&name - cur->identifiers().data()];
                const code::site_cache::way* const w = cache.find(cls->stamp());
                const object* const method = w ? w->method : resolve_method(cache, *cls, name);
                if (method) {
                  const function& f = static_cast<const function&>(*method);
                  // The receiver stands for the instance in the test: both are the instance.
                  if (f.body() && bindable(f, positional + 1, n)) {
                    // The instance goes on top as the first argument, since the call pops
                    // arguments in reverse. When the method's code leaves its first local where it
                    // stands, the instance moves there and the receiver's slot keeps null, which
                    // the result replaces: the stack holds the instance exactly as long as the
                    // receiver would, and no count of it is taken or given back. Otherwise the
                    // instance is copied and the receiver keeps it. Nothing with a destructor may
                    // be in scope where the dispatch jumps on: a computed goto leaves scopes
                    // without running destructors.
                    const bool moves = f.parameter_count() != 0 && f.body()->keeps_first_local();
                    if (moves) [[likely]] {
                      stack->emplace_back(value::null_object_tag());
                      (*stack)[n - 1 - positional].swap(stack->back());
                    } else {
                      stack->push_back(value((*stack)[n - 1 - positional]));
                    }
                    {
                      gc_ptr<code> body = f.body();
                      enter_light_frame(f, positional + 1, n + 1);
                      frames.back().callee_code.swap(body);
                    }
                    frames.back().in_receiver = moves;
                    QUILLON_NEXT;
                  }
                }
              }
            } else if (type == &typeid(list_object)) {
              if (positional == 1 && id == pn::op_get_item) {
                const value& index = stack->back();
                const list_object& list = static_cast<const list_object&>(*target);
                if (index.is_plain_int() && static_cast<std::uint32_t>(index.plain_int()) < list.size()) {
                  // Copied first: the list may go with the receiver it replaces. The receiver
                  // is exchanged for the element and released last.
                  value item(list.elements()[static_cast<std::uint32_t>(index.plain_int())]);
                  stack->pop_back();
                  stack->back().swap(item);
                  break;
                }
              }
              if (positional == 1 && (id == pn::op_get_item || id == pn::append)) {
                const object_ptr receiver(target);
                const value argument(std::move(stack->back()));
                stack->pop_back();
                list_object& list = static_cast<list_object&>(*target);
                // Cleared as around any call: an error leaves the context stopped inside the call.
                self->running = false;
                if (id == pn::append) {
                  list.append(argument);
                  stack->back() = null_object();
                } else {
                  value item = list.get_item(argument);
                  stack->back() = std::move(item);
                }
                self->running = true;
                break;
              }
              if (positional == 0 && (id == pn::pop || id == pn::empty)) {
                // Neither runs a script or fails, so light frames stay light (a list made fresh
                // and emptied with pop, a stack worked with pop).
                list_pop_or_empty(stack->back(), static_cast<list_object&>(*target), id == pn::pop);
                break;
              }
              if (positional == 2 && id == pn::op_set_item) {
                if (value* const slot = static_cast<list_object&>(*target).item_at(stack->back())) {
                  // An int index in range: the element is replaced in place while the receiver
                  // below still holds the list, and the item then takes the receiver's place.
                  self->running = false;
                  *slot = (*stack)[n - 2];
                  self->running = true;
                  stack->pop_back();
                  value item(std::move(stack->back()));
                  stack->pop_back();
                  replace_slot(stack->back(), item);
                  break;
                }
                const object_ptr receiver(target);
                // The call pops its arguments in reverse: the last one pushed is the index.
                const value index(std::move(stack->back()));
                stack->pop_back();
                value item(std::move(stack->back()));
                stack->pop_back();
                self->running = false;
                static_cast<list_object&>(*target).set_item(index, item);
                self->running = true;
                stack->back() = std::move(item);
                break;
              }
            } else if (type == &typeid(dict_object)) {
              if ((positional == 1 || positional == 2) && id == pn::get_default) {
                dict_object& dict = static_cast<dict_object&>(*target);
                // The key is the last one pushed; the fallback (null when not given) below it.
                const value key(std::move(stack->back()));
                stack->pop_back();
                value fallback = null_object();
                if (positional == 2) {
                  fallback = std::move(stack->back());
                  stack->pop_back();
                }
                // As for the lookups below: an object key's methods run scripts.
                const bool runs_scripts = key.is_object();
                const object_ptr receiver(runs_scripts ? target : nullptr);
                self->running = false;
                value answer = dict.lookup(key);
                self->running = true;
                if (answer.is_invalid()) answer = std::move(fallback);
                if (runs_scripts) {
                  self->instruction_pointer = ip;
                  self->set(answer);
                } else {
                  replace_slot(stack->back(), answer);
                }
                break;
              }
              const bool lookup_call = positional == 1 && (id == pn::op_get_item || id == pn::contains);
              if (lookup_call || (positional == 2 && id == pn::op_set_item)) {
                dict_object& dict = static_cast<dict_object&>(*target);
                // The call pops its arguments in reverse: the last one pushed is the key.
                const value key(std::move(stack->back()));
                stack->pop_back();
                // An object key's methods run scripts, which may drop every other reference to
                // the dict or change this stack: the dict is held meanwhile, and the answer is
                // written through the checked set.
                const bool runs_scripts = key.is_object();
                const object_ptr receiver(runs_scripts ? target : nullptr);
                value answer;
                self->running = false;
                if (!lookup_call) {
                  answer = std::move(stack->back());
                  stack->pop_back();
                  dict.set(key, answer);
                } else if (id == pn::contains) {
                  answer = value(!dict.lookup(key).is_invalid());
                } else {
                  answer = dict.lookup(key);
                  if (answer.is_invalid()) FENMOOR_THROW(data_error("Key not found in mapping."));
                }
                self->running = true;
                if (runs_scripts) {
                  self->instruction_pointer = ip;
                  self->set(answer);
                } else {
                  replace_slot(stack->back(), answer);
                }
                break;
              }
            }
          }
        }

        // Calling a script class. One whose instances need nothing but their variables and the
        // keyword arguments is instantiated right here: each keyword argument moves into its
        // variable's slot (the last of a repeated name wins, unknown names are dropped, as the
        // general path binds them), without an argument list. An invalid argument, or an
        // identifier outside the code, takes the general path, which fails as binding fails.
        // One whose only addition is a script "op_init" is made the same way, and "op_init" then
        // runs in a light frame with the new instance as the call's result. Any other script
        // class reaches the calling context only for its globals (to run "op_init" to
        // completion), so light frames need not become contexts for it.
        bool context_free = false;
        if (!star && !double_star && !self->debug_flag) {
          const std::size_t n = stack->size();
          const std::size_t receiver_at = n - 1 - positional - keywords;
          object* const target = (*stack)[receiver_at].object_pointer_inline();
          // A script function, or a script method of a plain instance, called with keyword
          // arguments: bound here and entered as a light frame, as positional calls are above.
          if (follow && keywords > 0 && target && ip >= 0 && ip + static_cast<int>(keywords) <= size) [[unlikely]] {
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
            class_object& cls = static_cast<class_object&>(*target);
            // A script "op_init" runs in a light frame, as a method would, with the instance in the
            // receiver's slot, where it stays as the call's result.
            const object* const init = follow && cls.constructs_beyond_variables() ? cls.initializer() : nullptr;
            const function* const initializer =
                init && &typeid(*init) == &typeid(function) && static_cast<const function*>(init)->body()
                    ? static_cast<const function*>(init)
                    : nullptr;
            bool plain = (!cls.constructs_beyond_variables() || initializer) && ip >= 0 &&
                         ip + static_cast<int>(keywords) <= size;
            for (std::size_t k = 0; k < keywords && plain; ++k)
              plain = bytes[ip + static_cast<int>(k)] < cur->identifiers().size() && !(*stack)[n - 1 - positional - k].is_invalid();
            const code::keyword_plan* const init_plan =
                plain && initializer ? initializer_plan_at(*cur, ip, *initializer, positional, keywords) : nullptr;
            if (initializer) plain = init_plan && init_plan->usable && all_valid(stack->data() + n, positional);
            if (plain) {
              self->running = false;
              gc_ptr<class_instance> made = cls.instantiate();
              self->running = true;
              const instance_layout& layout = *made->layout();
              for (std::size_t k = 0; k < keywords; ++k) {
                // The slot of each keyword is learnt at its identifier, as attribute reads learn
                // it, under the layout's stamp ("class", which reads never take from a slot,
                // is looked up each time).
                const std::size_t id = bytes[ip + static_cast<int>(k)];
                const qstring& keyword = cur->identifiers()[id];
                code::site_cache& cache = cur->site_caches()[id];
                const code::site_cache::way* const w = cache.find(layout.stamp());
                const int slot = w && keyword.id() != pn::class_ ? static_cast<int>(w->slot)
                                 : keyword.id() == pn::class_   ? layout.slot_of(keyword)
                                                                : resolve_slot(cache, layout, keyword);
                // "op_init" receives the keyword arguments too.
                if (slot >= 0) {
                  if (initializer)
                    made->slots()[slot] = (*stack)[n - 1 - positional - k];
                  else
                    made->slots()[slot].swap((*stack)[n - 1 - positional - k]);
                }
              }
              if (initializer) {
                {
                  value instance(object_ptr(std::move(made)));
                  (*stack)[n - 1 - positional - keywords].swap(instance);
                }
                bind_initializer_by_plan(*initializer, *init_plan, *stack, positional + keywords, n);
                bound_callee = initializer;
                bound_kind = bound_initializer;
                goto enter_bound_callee;
              } else {
                ip += static_cast<int>(keywords);
                QUILLON_SYNC();
                for (std::size_t i = 0; i < positional + keywords; ++i) stack->pop_back();
                value instance(object_ptr(std::move(made)));
                stack->back().swap(instance);
                break;
              }
            }
          }
        }

        // The callee receives the calling context: from here on it must exist.
        if (!frames.empty() && !context_free) materialize();
        argument_list args;
        for (std::size_t i = 0; i < positional; ++i) {
          args.push_back(std::move(stack->back()));
          stack->pop_back();
        }
        if (star) expand_star(args, pop_());
        for (std::size_t i = 0; i < keywords; ++i) {
          const qstring& keyword = read_identifier();
          args.named(keyword) = pop_();
        }
        QUILLON_SYNC();
        if (double_star) expand_double_star(args, pop_());

        self->running = false;
        const object_ptr receiver = top_().to_non_null_object_ptr();
        // The callee may look at (or keep) this context: it sees where the call stands.
        self->instruction_pointer = ip;
        value answer = receiver->call_method(gc_ptr<execution_context>(self), name, args);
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
        break;
      }
      }

#define QUILLON_FUSED_K_CMP_CASES(name)                                                          \
  QUILLON_FUSED_CASE(k_##name)                                                                   \
  QUILLON_FUSED_CASE(k_##name##_and)                                                             \
  QUILLON_FUSED_CASE(k_##name##_or)
      QUILLON_FUSED_CMP(QUILLON_FUSED_K_CMP_CASES)
#undef QUILLON_FUSED_K_CMP_CASES
      QUILLON_FUSED_CASE(l_aug_get)
      QUILLON_FUSED_CASE(lg_get)
      QUILLON_FUSED_CASE(ll_aug_k)
      QUILLON_FUSED_CASE(lks_get)
      QUILLON_FUSED_CASE(lks_pair_jf)
      QUILLON_FUSED_CASE(lks_pair)
      QUILLON_FUSED_CASE(lk_call)
      QUILLON_FUSED_CASE(lk_call_pop)
      QUILLON_FUSED_CASE(k_set)
      QUILLON_FUSED_CASE(k_set_pop)
      QUILLON_FUSED_CASE(aug_get)
      QUILLON_FUSED_CASE(aug_set)
      QUILLON_FUSED_CASE(aug_set_pop) {
        // The container runs with a literal or computed key and the comparisons with a number
        // literal, wholly out of line; a run that cannot take its direct form goes on as its
        // first instruction.
        if (const int length = container_quick(*self, *stack, base, *cur, ip, ops[ip - 1])) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        switch (static_cast<op>(bytes[ip - 1])) {
          case op::load_local: goto L_load_local;
          case op::literal: goto L_literal;
          case op::push: goto L_push;
          default: goto L_swap;
        }
      }
      QUILLON_FUSED_CASE(llk_get) {
        // Item reads by a neighbour's index or a key in a local, out of line; a read that cannot
        // be done directly goes on as the run's first instruction, its load.
        if (neighbour_read(*stack, base, bytes + ip, *cur)) {
          ip += 13;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(l_get) {
        if (const int length = item_read_run(*self, *stack, base, *cur, ip)) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }

      QUILLON_CASE(get_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // A variable of a plain instance, read as class_instance::get_attribute reads it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(class_instance) && !self->debug_flag) {
          const value* const variable = instance_variable(*t, &name - cur->identifiers().data());
          if (variable && !variable->is_invalid()) {
            {
              value attribute(*variable);  // copied first: the instance may go with the top
              replace_slot(stack->back(), attribute);
            }
            QUILLON_NEXT;
          }
        }
        // The size of a list, as list_object::get_attribute answers it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_object) && !self->debug_flag && name.id() == pn::size) {
          const std::size_t count = static_cast<const list_object&>(*t).size();
          if (count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            stack->back().replace_with(value(static_cast<std::int32_t>(count)));
            QUILLON_NEXT;
          }
        }
        const object_ptr target = top_().to_non_null_object_ptr();
        if (self->debug_flag) log(log_level::trc, "Getting attr '%s' of '%s'", name, top_().to_string());
        value attribute = target->get_attribute(name);
        top_() = std::move(attribute);
        break;
      }
      QUILLON_CASE(literal) {
        const std::uint16_t index = read_u16();
        if (index >= cur->values().size()) [[unlikely]] {
          QUILLON_SYNC();
          FENMOOR_THROW(data_error("code::read_object out of bounds"));
        }
        const value& v = cur->values()[index];
        if (v.is_invalid()) [[unlikely]] {
          QUILLON_SYNC();
          v.validate();
        }
        stack->push_back(v);
        QUILLON_NEXT;
      }
      QUILLON_CASE(pop)
        if (stack->size() <= base) [[unlikely]] {
          QUILLON_SYNC();
          self->fail_underflow();
        }
        stack->pop_back();
        QUILLON_NEXT;
      QUILLON_CASE(push) push_(value(top_())); QUILLON_NEXT;
      QUILLON_CASE(push_context)
        push_(self->globals ? value(object_ptr(self->globals)) : null_object());
        break;
      QUILLON_CASE(swap) {
        const std::uint16_t n = read_u16();
        if (n == 0 || n >= stack->size() - base) {
          QUILLON_SYNC();
          fail("op::swap: out of range");
        }
        std::swap((*stack)[stack->size() - 1], (*stack)[stack->size() - 1 - n]);
        break;
      }
      QUILLON_CASE(jump) ip = read_u16(); QUILLON_NEXT_JUMPED;
      QUILLON_CASE(jump_if_true) {
        const std::uint16_t target = read_u16();
        if (!!pop_()) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(jump_if_false) {
        const std::uint16_t target = read_u16();
        const bool jump = !top_();
        stack->pop_back();
        if (jump) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(ret) {
        QUILLON_SYNC();
        self->running = false;
        if (!frames.empty()) {
          // From a light frame: the result replaces the function below the callee's locals, and
          // the caller goes on.
          value r = pop_();
          while (stack->size() > base) stack->pop_back();
          // The function is released last: a plain result takes its place inline, a string or
          // object is exchanged for it.
          if (frames.constructing != 0 && keeps_receiver(frames.back())) [[unlikely]] {
            --frames.constructing;
            frames.back().instruction_pointer = resume_position(frames.back());
          } else {
            replace_slot(stack->back(), r);
          }
          goto light_return;
        }
        if (self->debug_flag) log(log_level::trc, "Returning (chained=%s)", bracketed(self->chained));
        if (follow) {
          execution_context* const caller = self->chained.get();
          if (caller && !caller->stack.empty() && !caller->debug_flag) {
            // The return as the driver would take it: the result replaces the receiver on top of
            // the caller's stack, this context becomes a spare when nothing else holds it, and
            // the caller goes on here.
            caller->stack.back() = pop_();
            self->instruction_pointer = ip;
            gc_ptr<execution_context>& current = *follow;
            if (may_keep(*self)) {
              gc_ptr<execution_context> next;
              next.swap(self->chained);
              keep_emptied(current);
              // Unless the pool took it, this context goes with next (its chain is already empty).
              current.swap(next);
            } else {
              current = self->chained;
            }
            self = current.get();
            goto start_frame;
          }
        }
        result = self->return_value(pop_());
        goto handover;
      }
      QUILLON_CASE(set_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // An existing variable of a plain instance, written as class_instance::set_attribute
        // writes it; the instance stays held by the stack meanwhile, and the value takes its place.
        if (const std::size_t n = stack->size(); n >= base + 2 && !self->debug_flag) {
          object* const t = (*stack)[n - 2].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance) && !stack->back().is_invalid()) {
            if (value* const variable = instance_variable(*t, &name - cur->identifiers().data())) {
              *variable = stack->back();
              replace_slot((*stack)[n - 2], stack->back());
              stack->pop_back();
              break;
            }
          }
        }
        value v = pop_();
        const value target = pop_();
        target.to_non_null_object_ptr()->set_attribute(name, v);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(iter) {
        QUILLON_SYNC();
        const object_ptr target = top_().to_non_null_object_ptr();
        value iterator = target->iter();
        top_() = std::move(iterator);
        break;
      }
      QUILLON_CASE(next) {
        const std::uint16_t target = read_u16();
        QUILLON_SYNC();
        // A list's iterator, stepped as list_iterator::next steps it: copying an element runs no
        // script, so the iterator needs no hold of its own meanwhile.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_iterator) && stack->size() < stack->capacity()) {
          list_iterator& iterator = static_cast<list_iterator&>(*t);
          const list_object* const list = iterator.list().get();
          const std::int32_t position = iterator.position();
          if (list && position >= 0 && static_cast<std::size_t>(position) < list->size()) {
            const value& element = list->elements()[static_cast<std::size_t>(position)];
            if (!element.is_invalid()) {
              iterator.step();
              stack->emplace_back(element);  // no reallocation: the element stays where it is
              QUILLON_NEXT;
            }
          } else {
            ip = target;
            QUILLON_NEXT;
          }
        }
        const object_ptr iterator = top_().to_non_null_object_ptr();
        value element = iterator->next();
        if (element.is_invalid())
          ip = target;
        else
          push_(std::move(element));
        break;
      }
      case end_of_stream_byte: QUILLON_LABEL(end_of_stream) goto finish;
      QUILLON_CASE(load_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        const value_vector& table = global_table_of().values;
        // Copied straight into place when the stack has room (the global stays where it is): the
        // load of every named function a script calls.
        if (index < table.size() && stack->size() < stack->capacity() && !table[index].is_invalid()) [[likely]] {
          stack->emplace_back(table[index]);
          QUILLON_NEXT;
        }
        value v = table.at(index);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(store_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        global_context& g = global_table_of();
        // Assigned in place when the variable exists and a value stands above the frame's locals
        // (a module's state written by its functions); anything else fails below as it did.
        if (index < g.values.size() && stack->size() > base) [[likely]] {
          g.values[index] = stack->back();
          QUILLON_NEXT;
        }
        value v = value(top_());
        g.values.at(index) = std::move(v);
        break;
      }
      QUILLON_CASE(load_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size() && stack->size() < stack->capacity()) [[likely]] {
          // No reallocation: the element stays where it is while it is copied.
          const value& v = (*stack)[index];
          if (v.is_invalid()) [[unlikely]] {
            QUILLON_SYNC();
            v.validate();
          }
          stack->emplace_back(v);
        } else {
          QUILLON_SYNC();
          value v = stack->at(index);
          push_(std::move(v));
        }
        if (self->debug_flag) log(log_level::trc, "Loaded local variable: %s", stack->back().to_string());
        QUILLON_NEXT;
      }
      QUILLON_CASE(store_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size()) [[likely]] {
          (*stack)[index] = stack->back();
        } else {
          QUILLON_SYNC();
          value v = value(top_());
          stack->at(index) = std::move(v);
        }
        QUILLON_NEXT;
      }
      QUILLON_CASE(async) {
        // The instruction reads its operand and pops its values through the context.
        if (!frames.empty()) materialize();
        self->instruction_pointer = ip;
        self->async_instruction(*held);
        ip = self->instruction_pointer;
        break;
      }

      // --- fused runs (never entered while tracing); operands are read at fixed offsets from ip,
      // which stands just past the fused byte. Each takes its fast way only with int operands and
      // existing locals, else it goes on as the run's first instruction.

#define QUILLON_FUSED_LL_JF(name)                                                               \
  QUILLON_FUSED_CASE(ll_##name##_jf) {                                                          \
    const std::size_t x = base + u16_at(0), y = base + u16_at(3), n = stack->size();            \
    if (const int outcome = x < n && y < n ? number_compare<op::name>((*stack)[x], (*stack)[y]) : -1; \
        outcome >= 0) {                                                                         \
      if (outcome) {                                                                            \
        ip += 9;                                                                                \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
      ip = static_cast<int>(u16_at(7));                                                         \
      QUILLON_NEXT_FUSED;                                                                       \
    }                                                                                           \
    goto L_load_local;                                                                          \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LL_JF)
#undef QUILLON_FUSED_LL_JF

#define QUILLON_FUSED_LK_JF(name)                                                               \
  QUILLON_FUSED_CASE(lk_##name##_jf) {                                                          \
    const std::size_t x = base + u16_at(0), n = stack->size();                                  \
    if (const int outcome = x < n ? literal_compare<op::name>((*stack)[x], literal_at(3)) : -1; \
        outcome >= 0) {                                                                         \
      if (outcome) {                                                                            \
        ip += 9;                                                                                \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
      ip = static_cast<int>(u16_at(7));                                                         \
      QUILLON_NEXT_FUSED;                                                                       \
    }                                                                                           \
    goto L_load_local;                                                                          \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LK_JF)
#undef QUILLON_FUSED_LK_JF

#define QUILLON_FUSED_LK_SP(name)                                                          \
  QUILLON_FUSED_CASE(lk_##name##_sp) {                                                     \
    const std::size_t x = base + u16_at(0), target = base + u16_at(7), n = stack->size();  \
    if (x < n && target < n) {                                                             \
      const value& a = (*stack)[x];                                                        \
      const value& k = literal_at(3);                                                      \
      if (a.is_plain_int() && k.is_int()) {                                                \
        if (int_rule_applies<op::name>(a.plain_int(), k.plain_int())) {                       \
          /* A counter's int is written over in place, without a temporary value. */          \
          put_int((*stack)[target], int_arith<op::name>(a.plain_int(), k.plain_int()));    \
          ip += 10;                                                                        \
          QUILLON_NEXT_IN;                                                                 \
        }                                                                                  \
      } else if (double_pair<op::name>(a, k)) {                                            \
        put_double((*stack)[target], double_arith<op::name>(a.plain_number(), k.plain_number())); \
        ip += 10;                                                                          \
        QUILLON_NEXT_IN;                                                                   \
      }                                                                                    \
    }                                                                                      \
    goto L_load_local;                                                                     \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_LK_SP)
#undef QUILLON_FUSED_LK_SP

#define QUILLON_FUSED_LK(name)                                                                   \
  QUILLON_FUSED_CASE(lk_##name) {                                                                \
    const std::size_t x = base + u16_at(0), n = stack->size();                                   \
    if (x < n) {                                                                                 \
      const value& a = (*stack)[x];                                                              \
      const value& k = literal_at(3);                                                            \
      if (a.is_plain_int() && k.is_int()) {                                                      \
        if (int_rule_applies<op::name>(a.plain_int(), k.plain_int())) {                             \
          stack->emplace_back(int_arith<op::name>(a.plain_int(), k.plain_int()));                \
          ip += 6;                                                                               \
          QUILLON_NEXT_IN;                                                                       \
        }                                                                                        \
      } else if (double_pair<op::name>(a, k)) {                                                  \
        stack->push_back(value(double_arith<op::name>(a.plain_number(), k.plain_number())));     \
        ip += 6;                                                                                 \
        QUILLON_NEXT_IN;                                                                         \
      }                                                                                          \
    }                                                                                            \
    goto L_load_local;                                                                           \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_LK)
      QUILLON_FUSED_SHIFT(QUILLON_FUSED_LK)
#undef QUILLON_FUSED_LK

#define QUILLON_FUSED_K(name)                                                     \
  QUILLON_FUSED_CASE(k_##name) {                                                  \
    if (stack->size() > base) {                                                   \
      value& top = stack->back();                                                 \
      const value& k = literal_at(0);                                             \
      if (top.is_plain_int() && k.is_int()) {                                     \
        if (int_rule_applies<op::name>(top.plain_int(), k.plain_int())) {            \
          top.set_plain_int(int_arith<op::name>(top.plain_int(), k.plain_int()));    \
          ip += 3;                                                                \
          QUILLON_NEXT_IN;                                                        \
        }                                                                         \
      } else if (double_pair<op::name>(top, k)) {                                 \
        top.set_plain_double(double_arith<op::name>(top.plain_number(), k.plain_number())); \
        ip += 3;                                                                  \
        QUILLON_NEXT_IN;                                                          \
      }                                                                           \
    }                                                                             \
    goto L_literal;                                                               \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_K)
      QUILLON_FUSED_SHIFT(QUILLON_FUSED_K)
#undef QUILLON_FUSED_K

#define QUILLON_FUSED_SP(name)                                                                  \
  QUILLON_FUSED_CASE(name##_sp) {                                                               \
    const std::size_t target = base + u16_at(1), n = stack->size();                             \
    if (n >= 2 && target + 2 < n) {                                                            \
      const value& x = (*stack)[n - 2];                                                         \
      const value& y = (*stack)[n - 1];                                                         \
      if (x.is_plain_int() && y.is_plain_int()) {                                               \
        if (!int_rule_applies<op::name>(x.plain_int(), y.plain_int())) goto L_##name;           \
        store_int_popping_two(target, int_arith<op::name>(x.plain_int(), y.plain_int()));      \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
      if constexpr (has_double_rule<op::name>) {                                                \
        if (!is_plain_number(x) || !is_plain_number(y)) goto L_##name;                          \
        store_double_popping_two(target, double_arith<op::name>(x.plain_number(), y.plain_number())); \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
    }                                                                                           \
    goto L_##name;                                                                              \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_SP)
#undef QUILLON_FUSED_SP

#define QUILLON_FUSED_LLA(name)                                                                  \
  QUILLON_FUSED_CASE(ll_##name) {                                                                \
    const std::size_t x = base + u16_at(0), y = base + u16_at(3), n = stack->size();             \
    if (x < n && y < n && n < stack->capacity()) {                                               \
      const value& a = (*stack)[x];                                                              \
      const value& b = (*stack)[y];                                                              \
      if (a.is_plain_int() && b.is_plain_int()) {                                                \
        if (!int_rule_applies<op::name>(a.plain_int(), b.plain_int())) goto L_load_local;        \
        stack->emplace_back(int_arith<op::name>(a.plain_int(), b.plain_int()));                  \
        ip += 6;                                                                                 \
        QUILLON_NEXT_IN;                                                                         \
      }                                                                                          \
      if constexpr (has_double_rule<op::name>) {                                                 \
        if ((a.is_plain_double() || b.is_plain_double()) && is_plain_number(a) && is_plain_number(b)) { \
          stack->emplace_back(double_arith<op::name>(a.plain_number(), b.plain_number()));       \
          ip += 6;                                                                               \
          QUILLON_NEXT_IN;                                                                       \
        }                                                                                        \
      }                                                                                          \
    }                                                                                            \
    goto L_load_local;                                                                           \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_LLA)
#undef QUILLON_FUSED_LLA

#define QUILLON_FUSED_LA(name)                                                                   \
  QUILLON_FUSED_CASE(l_##name) {                                                                 \
    const std::size_t y = base + u16_at(0), n = stack->size();                                  \
    if (y < n && n > base) {                                                                     \
      value& a = stack->back();                                                                  \
      const value& b = (*stack)[y];                                                              \
      if (a.is_plain_int() && b.is_plain_int()) {                                                \
        if (!int_rule_applies<op::name>(a.plain_int(), b.plain_int())) goto L_load_local;        \
        a.set_plain_int(int_arith<op::name>(a.plain_int(), b.plain_int()));                          \
        ip += 3;                                                                                 \
        QUILLON_NEXT_IN;                                                                         \
      }                                                                                          \
      if constexpr (has_double_rule<op::name>) {                                                 \
        if ((a.is_plain_double() || b.is_plain_double()) && is_plain_number(a) && is_plain_number(b)) { \
          a.set_plain_double(double_arith<op::name>(a.plain_number(), b.plain_number()));        \
          ip += 3;                                                                               \
          QUILLON_NEXT_IN;                                                                       \
        }                                                                                        \
      }                                                                                          \
    }                                                                                            \
    goto L_load_local;                                                                           \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_LA)
#undef QUILLON_FUSED_LA

#define QUILLON_FUSED_CJF(name)                                                                  \
  QUILLON_FUSED_CASE(name##_jf) {                                                                \
    const std::size_t n = stack->size();                                                         \
    if (const int outcome = n >= base + 2 ? plain_compare<op::name>((*stack)[n - 2], (*stack)[n - 1]) : -1; \
        outcome >= 0) {                                                                          \
      stack->pop_back();                                                                         \
      stack->pop_back();                                                                         \
      if (outcome) {                                                                             \
        ip += 3;                                                                                 \
        QUILLON_NEXT_IN;                                                                         \
      }                                                                                          \
      ip = static_cast<int>(u16_at(1));                                                          \
      QUILLON_NEXT_FUSED;                                                                        \
    }                                                                                            \
    goto L_##name;                                                                               \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_CJF)
#undef QUILLON_FUSED_CJF

#define QUILLON_FUSED_MUL(name)                                                                   \
  QUILLON_FUSED_CASE(mul_##name) {                                                                \
    if (multiply_then_on_stack<op::name>(*stack, base)) {                                         \
      ip += 1;                                                                                    \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_multiply;                                                                              \
  }                                                                                               \
  QUILLON_FUSED_CASE(ll_mul_##name) {                                                             \
    if (multiply_locals_then_on_stack<op::name>(*stack, base, u16_at(0), u16_at(3))) {            \
      ip += 7;                                                                                    \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_MUL(add)
      QUILLON_FUSED_MUL(subtract)
#undef QUILLON_FUSED_MUL

      QUILLON_FUSED_CASE(pops) {
        // Both values go where both pops would find one.
        if (stack->size() >= base + 2) {
          stack->pop_back();
          stack->pop_back();
          ip += 1;
          QUILLON_NEXT_IN;
        }
        goto L_pop;
      }

      // The top stays as the chain's result when it ends the chain (false for &&, true for ||);
      // otherwise it goes and the chain goes on.
#define QUILLON_FUSED_LINK(name, ends_on)                                                         \
  QUILLON_FUSED_CASE(name) {                                                                      \
    if (stack->size() > base && !stack->back().is_invalid()) {                                    \
      if (!stack->back() != (ends_on)) {                                                          \
        ip = chain_end(static_cast<int>(u16_at(1)), ends_on);                                     \
        QUILLON_NEXT_FUSED;                                                                       \
      }                                                                                           \
      stack->pop_back();                                                                          \
      ip += 4;                                                                                    \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_push;                                                                                  \
  }
      QUILLON_FUSED_LINK(pjp, false)
      QUILLON_FUSED_LINK(pjt, true)
#undef QUILLON_FUSED_LINK
      QUILLON_FUSED_CASE(pop_j) {
        if (stack->size() > base) {
          stack->pop_back();
          ip += 3;
          QUILLON_NEXT_IN;
        }
        goto L_pop;
      }

      QUILLON_FUSED_CASE(sap) {
        // As set_attr n; pop for an existing variable of a plain instance, written as
        // class_instance::set_attribute writes it.
        const std::size_t n = stack->size();
        if (n >= base + 2 && !stack->back().is_invalid()) {
          object* const t = (*stack)[n - 2].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance)) {
            if (value* const variable = instance_variable(*t, bytes[ip])) {
              *variable = stack->back();
              stack->pop_back();
              stack->pop_back();
              ip += 2;
              QUILLON_NEXT_IN;
            }
          }
        }
        goto L_set_attr;
      }

      QUILLON_FUSED_CASE(l_set)
      QUILLON_FUSED_CASE(l_set_pop) {
        // As load_local k; call op_set_item 2 0 [; pop] taking the call's direct form, with the key
        // read where it stands. An error leaves what the run would: the receiver on top, the
        // position past the call, the call stopped.
        const std::size_t k = base + u16_at(0), n = stack->size();
        if (k < n && n >= base + 2) {
          object* const target = (*stack)[n - 2].object_pointer_inline();
          const value& key = (*stack)[k];
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          bool direct = false;
          if (type == &typeid(list_object)) {
            const list_object& list = static_cast<const list_object&>(*target);
            direct = key.is_plain_int() && key.plain_int() >= 0 && static_cast<std::size_t>(key.plain_int()) < list.size();
          } else if (type == &typeid(dict_object)) {
            direct = !key.is_invalid() && !key.is_object();
          }
          if (direct) {
            const bool then_pop = ops[ip - 1] == fused_l_set_pop;
            ip += 6;
            QUILLON_SYNC();
            self->running = false;
            try {
              if (type == &typeid(list_object))
                static_cast<list_object&>(*target).elements()[static_cast<std::uint32_t>(key.plain_int())] =
                    stack->back();
              else
                static_cast<dict_object&>(*target).set(key, stack->back());
            } catch (...) {
              stack->pop_back();
              throw;
            }
            self->running = true;
            if (then_pop) {
              stack->pop_back();
              stack->pop_back();
              ip += 1;
            } else {
              value item(std::move(stack->back()));
              stack->pop_back();
              replace_slot(stack->back(), item);
            }
            break;
          }
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(ll) {
        const std::size_t x = base + u16_at(0), y = base + u16_at(3), n = stack->size();
        if (x < n && y < n && n + 2 <= stack->capacity() && !(*stack)[x].is_invalid() &&
            !(*stack)[y].is_invalid()) {
          // Room for both: neither copy moves the elements.
          stack->emplace_back((*stack)[x]);
          stack->emplace_back((*stack)[y]);
          ip += 5;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      // store_local; pop, and with the jump to the next position after it (sp_j).
#define QUILLON_FUSED_SP(name, length)                                                            \
  QUILLON_FUSED_CASE(name) {                                                                      \
    const std::size_t target = base + u16_at(0), n = stack->size();                               \
    if (target < n) {                                                                             \
      if (target + 1 != n) (*stack)[target] = std::move(stack->back());                           \
      stack->pop_back();                                                                          \
      ip += (length) - 1;                                                                         \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_store_local;                                                                           \
  }
      QUILLON_FUSED_SP(sp, 4)
      QUILLON_FUSED_SP(sp_j, 7)
#undef QUILLON_FUSED_SP

      QUILLON_FUSED_CASE(ll_call)
      QUILLON_FUSED_CASE(ll_call_pop) {
        // As load_local r; load_local a; call m 1 0 taking the call's direct form. An error leaves
        // what the run would: the receiver on top, the position past the call, the call stopped.
        const std::size_t r = base + u16_at(0), a = base + u16_at(3), n = stack->size();
        if (r < n && a < n && n < stack->capacity() && !(*stack)[a].is_invalid()) {
          object* const target = (*stack)[r].object_pointer_inline();
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          const int id = cur->identifiers()[bytes[ip + 6]].id();
          const bool is_list = type == &typeid(list_object) && (id == pn::append || id == pn::op_get_item);
          if (is_list && id == pn::op_get_item && (*stack)[a].is_plain_int() &&
              static_cast<std::uint32_t>((*stack)[a].plain_int()) <
                  static_cast<const list_object&>(*target).size()) {
            // An element read by an index in range: a copy, which runs nothing.
            if (ops[ip - 1] == fused_ll_call_pop) {
              ip += 10;
            } else {
              stack->emplace_back(
                  static_cast<const list_object&>(*target).elements()[static_cast<std::uint32_t>((*stack)[a].plain_int())]);
              ip += 9;
            }
            QUILLON_NEXT_IN;
          }
          if (is_list || (type == &typeid(dict_object) &&
                          (id == pn::op_get_item || id == pn::contains || id == pn::get_default))) {
            const bool then_pop = ops[ip - 1] == fused_ll_call_pop;
            // The argument is read where it stands: nothing below changes the stack unless an
            // object key runs scripts, and such a key is copied first.
            const value& argument = (*stack)[a];
            ip += 9;
            QUILLON_SYNC();
            value item;
            try {
              self->running = false;
              if (!is_list) {
                dict_object& dict = static_cast<dict_object&>(*target);
                if (argument.is_object())
                  item = lookup_by_object_key(dict, argument);
                else
                  item = dict.lookup(argument);
                if (id == pn::contains)
                  item = value(!item.is_invalid());
                else if (item.is_invalid() && id == pn::get_default)
                  item = null_object();
                else if (item.is_invalid())
                  FENMOOR_THROW(data_error("Key not found in mapping."));
              } else if (id == pn::append) {
                static_cast<list_object&>(*target).append(argument);
                item = null_object();
              } else {
                item = static_cast<list_object&>(*target).get_item(argument);
              }
              self->running = true;
            } catch (...) {
              value receiver((*stack)[r]);
              stack->push_back(std::move(receiver));
              throw;
            }
            if (then_pop)
              ip += 1;
            else
              stack->push_back(std::move(item));
            break;
          }
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(lll_call)
      QUILLON_FUSED_CASE(lll_call_pop) {
        // As load_local r; load_local v; load_local k; call op_set_item 2 0: the key is the
        // last value pushed, the item the one before. Errors as above.
        const std::size_t r = base + u16_at(0), v = base + u16_at(3), k = base + u16_at(6), n = stack->size();
        if (r < n && v < n && k < n && n < stack->capacity() && !(*stack)[v].is_invalid() &&
            !(*stack)[k].is_invalid()) {
          object* const target = (*stack)[r].object_pointer_inline();
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          // A list element replaced by an index in range, or a dict entry set. The old element's
          // release may run a finalizer, and a dict key's methods may run scripts.
          const bool in_list = type == &typeid(list_object) && (*stack)[k].is_plain_int() &&
                               static_cast<std::uint32_t>((*stack)[k].plain_int()) <
                                   static_cast<const list_object&>(*target).size();
          if (in_list) {
            // A number or bool put over a number or bool (a row of a table worked out cell by
            // cell): nothing is released, nothing can run or fail.
            value& slot = static_cast<list_object&>(*target).elements()[static_cast<std::uint32_t>((*stack)[k].plain_int())];
            const value& item = (*stack)[v];
            if (!slot.is_object() && !slot.is_qstring() && !item.is_object() && !item.is_qstring()) {
              slot = item;
              if (ops[ip - 1] == fused_lll_call_pop) {
                ip += 13;
                QUILLON_NEXT_IN;
              }
              stack->emplace_back(item);  // no reallocation (room was checked): the item stays put
              ip += 12;
              QUILLON_NEXT_IN;
            }
          }
          if (in_list || type == &typeid(dict_object)) {
            const bool then_pop = ops[ip - 1] == fused_lll_call_pop;
            const value key((*stack)[k]);
            const value item((*stack)[v]);
            ip += 12;
            QUILLON_SYNC();
            try {
              self->running = false;
              if (in_list) {
                static_cast<list_object&>(*target).elements()[static_cast<std::uint32_t>(key.plain_int())] = item;
              } else {
                dict_object& dict = static_cast<dict_object&>(*target);
                if (key.is_object())
                  set_by_object_key(dict, key, item);
                else
                  dict.set(key, item);
              }
              self->running = true;
            } catch (...) {
              value receiver((*stack)[r]);
              stack->push_back(std::move(receiver));
              throw;
            }
            if (then_pop)
              ip += 1;
            else
              stack->push_back(item);
            break;
          }
        }
        goto L_load_local;
      }

#define QUILLON_FUSED_JUMP_LL(name)                                                             \
  QUILLON_FUSED_CASE(jump_ll_##name##_jf) {                                                     \
    const int head = static_cast<int>(u16_at(0));                                               \
    const std::size_t x = base + little_endian_u16(bytes + head + 1);                           \
    const std::size_t y = base + little_endian_u16(bytes + head + 4), n = stack->size();        \
    if (const int outcome = x < n && y < n ? number_compare<op::name>((*stack)[x], (*stack)[y]) : -1; \
        outcome >= 0) {                                                                         \
      if (outcome) {                                                                            \
        ip = head + 10;                                                                         \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
      ip = little_endian_u16(bytes + head + 8);                                                 \
      QUILLON_NEXT_FUSED;                                                                       \
    }                                                                                           \
    ip = head;                                                                                  \
    QUILLON_NEXT_IN;                                                                            \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_JUMP_LL)
#undef QUILLON_FUSED_JUMP_LL

#define QUILLON_FUSED_JUMP_LK(name)                                                             \
  QUILLON_FUSED_CASE(jump_lk_##name##_jf) {                                                     \
    const int head = static_cast<int>(u16_at(0));                                               \
    const std::size_t x = base + little_endian_u16(bytes + head + 1), n = stack->size();        \
    if (const int outcome =                                                                     \
            x < n ? literal_compare<op::name>((*stack)[x], cur->values()[little_endian_u16(bytes + head + 4)]) : -1; \
        outcome >= 0) {                                                                         \
      if (outcome) {                                                                            \
        ip = head + 10;                                                                         \
        QUILLON_NEXT_IN;                                                                        \
      }                                                                                         \
      ip = little_endian_u16(bytes + head + 8);                                                 \
      QUILLON_NEXT_FUSED;                                                                       \
    }                                                                                           \
    ip = head;                                                                                  \
    QUILLON_NEXT_IN;                                                                            \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_JUMP_LK)
#undef QUILLON_FUSED_JUMP_LK

#define QUILLON_FUSED_GCALL(name)                                                                \
  QUILLON_FUSED_CASE(g_lk_##name##_call) {                                                       \
    const std::size_t g = u16_at(0), x = base + u16_at(3), n = stack->size();                    \
    global_context* const globals = self->globals.get();                                         \
    if (follow && globals && g < globals->values.size() && x < n && (*stack)[x].is_plain_int() && \
        int_rule_applies<op::name>((*stack)[x].plain_int(), int_literal_at(6))) {                \
      const value& callee = globals->values[g];                                                  \
      object* const target = callee.object_pointer_inline();                                     \
      if (target && &typeid(*target) == &typeid(function)) {                                     \
        global_call_argument = int_arith<op::name>((*stack)[x].to_int(), int_literal_at(6));     \
        global_callee = &callee;                                                                 \
        goto global_call;                                                                        \
      }                                                                                          \
    }                                                                                            \
    goto L_load_global;                                                                          \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_GCALL)
#undef QUILLON_FUSED_GCALL
      // The call of the g_lk_<arith>_call runs once the run has computed its argument: one copy of
      // the frame's entry for all of them.
      global_call: {
        const function& f = static_cast<const function&>(*global_callee->object_pointer_inline());
        const std::size_t n = stack->size();
        stack->push_back(*global_callee);
        stack->push_back(value(global_call_argument));
        if (f.body() && bindable(f, 1, n + 2)) {
          ip += 13;
          enter_light_frame(f, 1, n + 2);
          QUILLON_NEXT_IN;
        }
        stack->pop_back();
        stack->pop_back();
        goto L_load_global;
      }

      QUILLON_FUSED_CASE(l_call_run) {
        const std::size_t x = base + u16_at(0), n = stack->size();
        if (x < n && n + 1 < stack->capacity() && !(*stack)[x].is_invalid()) {
          // Room for this value and the call run's: neither push moves the elements.
          stack->emplace_back((*stack)[x]);
          ip += 2;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(lg)
      QUILLON_FUSED_CASE(lpg) {
        // As load_local a; [push;] get_attr n when local a holds a plain instance with a valid
        // variable n, read as class_instance::get_attribute reads it.
        const std::size_t x = base + u16_at(0), n = stack->size();
        const bool keep = ops[ip - 1] == fused_lpg;
        if (x < n && n + 1 < stack->capacity()) [[likely]] {
          object* const t = (*stack)[x].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance)) {
            const value* const variable = instance_variable(*t, bytes[ip + (keep ? 4 : 3)]);
            if (variable && !variable->is_invalid()) {
              // Room for both: neither copy moves the elements.
              if (keep) stack->emplace_back((*stack)[x]);
              stack->emplace_back(*variable);
              ip += keep ? 5 : 4;
              QUILLON_NEXT_IN;
            }
          } else if (t && &typeid(*t) == &typeid(list_object) &&
                     cur->identifiers()[bytes[ip + (keep ? 4 : 3)]].id() == pn::size) {
            // The size of a list, as the get_attr instruction answers it.
            const std::size_t count = static_cast<const list_object&>(*t).size();
            if (count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
              if (keep) stack->emplace_back((*stack)[x]);
              stack->emplace_back(static_cast<std::int32_t>(count));
              ip += keep ? 5 : 4;
              QUILLON_NEXT_IN;
            }
          }
        } else if (x < n) [[unlikely]] {
          // A stack one short of the room: grown here, since the unfused instructions, which
          // fit, never grow it, and the run would take their way at every step.
          stack->reserve(2 * stack->capacity());
        }
        goto L_load_local;
      }

      // A string local against a string literal: interned, so the same entry is the same text.
#define QUILLON_FUSED_LS(name)                                                                    \
  QUILLON_FUSED_CASE(ls_##name##_jf) {                                                            \
    const std::size_t x = base + u16_at(0);                                                       \
    if (x < stack->size() && (*stack)[x].is_qstring()) {                                          \
      if (((*stack)[x].plain_qstring() == literal_at(3).plain_qstring()) == (op::name == op::eq)) { \
        ip += 9;                                                                                  \
        QUILLON_NEXT_IN;                                                                          \
      }                                                                                           \
      ip = static_cast<int>(u16_at(7));                                                           \
      QUILLON_NEXT_FUSED;                                                                         \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }                                                                                               \
  QUILLON_FUSED_CASE(ls_##name) {                                                                 \
    const std::size_t x = base + u16_at(0), n = stack->size();                                    \
    if (x < n && n < stack->capacity() && (*stack)[x].is_qstring()) {                             \
      stack->emplace_back(((*stack)[x].plain_qstring() == literal_at(3).plain_qstring()) ==       \
                          (op::name == op::eq));                                                  \
      ip += 6;                                                                                    \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_LS(eq)
      QUILLON_FUSED_LS(ne)
#undef QUILLON_FUSED_LS

      // A link of a && (or ||) chain: a false (true) result is the chain's, any other goes on.
#define QUILLON_FUSED_LS_LINK(name, chain, ends_on)                                               \
  QUILLON_FUSED_CASE(ls_##name##_##chain) {                                                       \
    const std::size_t x = base + u16_at(0), n = stack->size();                                    \
    if (x < n && n < stack->capacity() && (*stack)[x].is_qstring()) {                             \
      const bool r = ((*stack)[x].plain_qstring() == literal_at(3).plain_qstring()) ==            \
                     (op::name == op::eq);                                                        \
      if (r != ends_on) {                                                                         \
        ip += 11;                                                                                 \
        QUILLON_NEXT_IN;                                                                          \
      }                                                                                           \
      const int t = static_cast<int>(u16_at(8));                                                  \
      if (ops[t] == fused_jf) {                                                                   \
        ip = r ? t + 3 : static_cast<int>(little_endian_u16(bytes + t + 1));                      \
        QUILLON_NEXT_FUSED;                                                                       \
      }                                                                                           \
      stack->emplace_back(r);                                                                     \
      ip = t;                                                                                     \
      QUILLON_NEXT_FUSED;                                                                         \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_LS_LINK(eq, and, false)
      QUILLON_FUSED_LS_LINK(ne, and, false)
      QUILLON_FUSED_LS_LINK(eq, or, true)
      QUILLON_FUSED_LS_LINK(ne, or, true)
#undef QUILLON_FUSED_LS_LINK

      // The same with the string computed (an attribute, an item): the string on top goes.
#define QUILLON_FUSED_KS(name)                                                                    \
  QUILLON_FUSED_CASE(ks_##name##_jf) {                                                            \
    if (stack->size() > base && stack->back().is_qstring()) {                                     \
      const bool outcome = (stack->back().plain_qstring() == literal_at(0).plain_qstring()) ==    \
                           (op::name == op::eq);                                                  \
      stack->pop_back();                                                                          \
      if (outcome) {                                                                              \
        ip += 6;                                                                                  \
        QUILLON_NEXT_IN;                                                                          \
      }                                                                                           \
      ip = static_cast<int>(u16_at(4));                                                           \
      QUILLON_NEXT_FUSED;                                                                         \
    }                                                                                             \
    goto L_literal;                                                                               \
  }                                                                                               \
  QUILLON_FUSED_CASE(ks_##name) {                                                                 \
    if (stack->size() > base && stack->back().is_qstring()) {                                     \
      stack->back().replace_string((stack->back().plain_qstring() == literal_at(0).plain_qstring()) == \
                                   (op::name == op::eq));                                         \
      ip += 3;                                                                                    \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_literal;                                                                               \
  }
      QUILLON_FUSED_KS(eq)
      QUILLON_FUSED_KS(ne)
#undef QUILLON_FUSED_KS

      QUILLON_FUSED_CASE(true_jf) {
        ip += 5;
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(jump_true) {
        ip = static_cast<int>(u16_at(0)) + 6;
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(jump_ret) {
        ip = static_cast<int>(u16_at(0)) + 1;
        goto L_ret;
      }

      QUILLON_FUSED_CASE(l) {
        const std::size_t x = base + u16_at(0), n = stack->size();
        if (x < n && n < stack->capacity() && !(*stack)[x].is_invalid()) {
          // No reallocation: the element stays where it is while it is copied.
          stack->emplace_back((*stack)[x]);
          ip += 2;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(lit) {
        stack->push_back(cur->values()[u16_at(0)]);
        ip += 2;
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(j) {
        ip = static_cast<int>(u16_at(0));
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(jf)
      QUILLON_FUSED_CASE(jt) {
        // A bool or int on top goes without releasing anything.
        if (stack->size() > base && (stack->back().is_bool() || stack->back().is_int())) {
          const bool jump = !stack->back() == (ops[ip - 1] == fused_jf);
          stack->pop_back();
          ip = jump ? static_cast<int>(u16_at(0)) : ip + 2;
          QUILLON_NEXT_IN;
        }
        if (ops[ip - 1] == fused_jf) goto L_jump_if_false;
        goto L_jump_if_true;
      }

#define QUILLON_FUSED_LL_CMP(name)                                                              \
  QUILLON_FUSED_CASE(ll_##name) {                                                               \
    const std::size_t x = base + u16_at(0), y = base + u16_at(3), n = stack->size();            \
    if (const int outcome = x < n && y < n && n < stack->capacity()                             \
                                ? number_compare<op::name>((*stack)[x], (*stack)[y])            \
                                : -1;                                                           \
        outcome >= 0) {                                                                         \
      stack->emplace_back(outcome != 0);                                                        \
      ip += 6;                                                                                  \
      QUILLON_NEXT_IN;                                                                          \
    }                                                                                           \
    goto L_load_local;                                                                          \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LL_CMP)
#undef QUILLON_FUSED_LL_CMP

#define QUILLON_FUSED_LK_CMP(name)                                                              \
  QUILLON_FUSED_CASE(lk_##name) {                                                               \
    const std::size_t x = base + u16_at(0), n = stack->size();                                  \
    if (const int outcome = x < n && n < stack->capacity()                                      \
                                ? literal_compare<op::name>((*stack)[x], literal_at(3))         \
                                : -1;                                                           \
        outcome >= 0) {                                                                         \
      stack->emplace_back(outcome != 0);                                                        \
      ip += 6;                                                                                  \
      QUILLON_NEXT_IN;                                                                          \
    }                                                                                           \
    goto L_load_local;                                                                          \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LK_CMP)
#undef QUILLON_FUSED_LK_CMP

      QUILLON_FUSED_CASE(lsp) {
        // One local assigned to another: the copy goes straight into place.
        const std::size_t x = base + u16_at(0), target = base + u16_at(3), n = stack->size();
        if (x < n && target < n && !(*stack)[x].is_invalid()) {
          if (x != target) (*stack)[target] = (*stack)[x];
          ip += 6;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(lkl_call) {
        // As load_local r; literal f; load_local k; call get_default 2 0 taking the call's direct
        // form: the dict and the key are read where they stand (a key that runs no scripts), and
        // the entry or the fallback is pushed. An error leaves what the run would: the receiver
        // on top, the position past the call, the call stopped.
        const std::size_t r = base + u16_at(0), k = base + u16_at(6), n = stack->size();
        if (r < n && k < n && n < stack->capacity() && !(*stack)[k].is_invalid() && !(*stack)[k].is_object()) {
          object* const target = (*stack)[r].object_pointer_inline();
          if (target && &typeid(*target) == &typeid(dict_object)) {
            const value& fallback = literal_at(3);
            ip += 12;
            QUILLON_SYNC();
            value item;
            try {
              self->running = false;
              item = static_cast<const dict_object&>(*target).lookup((*stack)[k]);
              self->running = true;
            } catch (...) {
              value receiver((*stack)[r]);
              stack->push_back(std::move(receiver));
              throw;
            }
            if (item.is_invalid())
              stack->push_back(fallback);
            else
              stack->push_back(std::move(item));
            break;
          }
        }
        goto L_load_local;
      }

#define QUILLON_FUSED_K_JF(name)                                                                 \
  QUILLON_FUSED_CASE(k_##name##_jf) {                                                            \
    if (const int outcome = stack->size() > base ? literal_compare<op::name>(stack->back(), literal_at(0)) : -1; \
        outcome >= 0) {                                                                          \
      stack->pop_back();                                                                         \
      if (outcome) {                                                                             \
        ip += 6;                                                                                 \
        QUILLON_NEXT_IN;                                                                         \
      }                                                                                          \
      ip = static_cast<int>(u16_at(4));                                                          \
      QUILLON_NEXT_FUSED;                                                                        \
    }                                                                                            \
    goto L_literal;                                                                              \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_K_JF)
#undef QUILLON_FUSED_K_JF

      QUILLON_FUSED_CASE(add_join) {
        if (two_numbers_in_place(std::integral_constant<op, op::add>())) QUILLON_NEXT;
        QUILLON_SYNC();
        // A string joined with a string or an int, as add joins them, kept as a partial for the
        // chain's next add; anything else is add's.
        if (qstring* const a = joinable_left()) {
          const value& b = stack->back();
          if (b.is_qstring())
            append_to_partial(*a, b.plain_qstring());
          else
            append_to_partial(*a, b.plain_int());
          stack->pop_back();
          break;
        }
        goto L_add;
      }
      QUILLON_FUSED_CASE(lret) {
        // As load_local a; ret from a light frame: the local is copied into the result's place
        // (where the function or receiver stood, below the frame's locals), and the caller goes on.
        // While an initializer runs, ret's own way keeps the instance as the answer.
        const std::size_t x = base + u16_at(0);
        if (!frames.empty() && frames.constructing == 0 && x < stack->size() && !(*stack)[x].is_invalid()) {
          ip += 3;
          QUILLON_SYNC();
          self->running = false;
          value r((*stack)[x]);
          while (stack->size() > base) stack->pop_back();
          replace_slot(stack->back(), r);
          goto light_return;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(call_p) {
        // A call with plain positional arguments only, whose operands the build found inside the
        // code: the call instruction after its operand reading.
        call_name = &cur->identifiers()[bytes[ip]];
        call_counts[0] = bytes[ip + 1];
        call_counts[1] = 0;
        ip += 3;
        QUILLON_SYNC();
        if (call_counts[0] >= stack->size() - base) fail("stack underflow");
        goto call_checked;
      }

      QUILLON_FUSED_CASE(call_fn) {
        // The call of a script function under the driver, as the call instruction's direct form
        // takes it; anything else goes the call instruction's way.
        const std::size_t positional = bytes[ip + 1];
        const std::size_t n = stack->size();
        if (follow && positional < n - base) {
          object* const target = (*stack)[n - 1 - positional].object_pointer_inline();
          if (target && &typeid(*target) == &typeid(function)) {
            const function& f = static_cast<const function&>(*target);
            if (f.body() && bindable(f, positional, n)) {
              ip += 3;
              enter_light_frame(f, positional, n);
              QUILLON_NEXT_IN;
            }
          }
        }
        goto L_call;
      }

      QUILLON_FUSED_CASE(get) {
        // An element of a list read by an int index in range, as the call's direct form reads it:
        // copied first, since the list may go with the receiver it replaces, which is released
        // last. Anything else is the call as call_p takes it.
        const std::size_t n = stack->size();
        if (n >= base + 2) {
          const value& index = (*stack)[n - 1];
          object* const target = (*stack)[n - 2].object_pointer_inline();
          if (target && index.is_plain_int() && &typeid(*target) == &typeid(list_object) &&
              static_cast<std::uint32_t>(index.plain_int()) < static_cast<const list_object&>(*target).size()) {
            ip += 3;
            QUILLON_SYNC();
            value item(static_cast<const list_object&>(*target).elements()[static_cast<std::uint32_t>(index.plain_int())]);
            stack->pop_back();
            stack->back().swap(item);
            break;
          }
          if (target && &typeid(*target) == &typeid(dict_object) && dict_item_read(*self, *stack, *cur, ip)) {
            ip += 3;
            break;
          }
        }
        goto L_call_p;
      }
      QUILLON_FUSED_CASE(join_sp) {
        // add; store_local x; pop growing a line in x (see code::grows_local_at); anything else
        // is add_sp's.
        // (A short left operand is add_sp's without the call: see join_into_local.)
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_qstring() &&
                                                 (*stack)[n - 2].plain_qstring().text().size() >= 8 &&
                                                 join_into_local(*stack, base, bytes, size, *cur, ip)) {
          ip += 4;
          QUILLON_NEXT_IN;
        }
        goto L_add_sp;
      }
      QUILLON_FUSED_CASE(l_raw) {
        // load_local of a local a line is grown in, whose copy is next joined as an add's left
        // operand (see code::grows_local_at): a partial goes on as it is.
        if (load_as_it_is(*stack, base, bytes, ip)) {
          ip += 2;
          QUILLON_NEXT_IN;
        }
        goto L_l;
      }

      QUILLON_FUSED_CASE(cmp_return) {
        // The first position of the code a comparison's operator method returned to (see
        // comparison_return_code). In a light frame, the caller's frame below takes the answer.
        if (!frames.empty()) {
          const code& returned_to = *cur;
          return_to_caller();
          QUILLON_SYNC();
          if (settle_comparison(*stack, returned_to)) break;
          // a <= b or a >= b goes on to a == b.
          comparison = op::eq;
          if (self->compare_on_stack(*stack, base, op::eq)) break;
          goto compare_by_method;
        }
        // A context (the frames became contexts while the method ran): the answer is made a bool
        // first, an error carrying the caller as the value operator's would, and the code runs on.
        if (stack->size() > base) {
          value& answer = stack->back();
          try {
            answer.validate();
            answer = value(answer.to_bool());
          } catch (boost::exception& e) {
            if (self->chained && !boost::get_error_info<execution_context_info>(e))
              e << execution_context_info(self->chained);
            throw;
          }
        }
        goto L_literal;
      }

      default:
      QUILLON_LABEL(illegal) QUILLON_SYNC(); fail("illegal instruction");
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
      // As the method call's direct form: the instance moves into its argument slot when the
      // method's code leaves its first local where it stands.
      const bool moves = f->parameter_count() != 0 && f->body()->keeps_first_local();
      if (moves) {
        stack->emplace_back(value::null_object_tag());
        (*stack)[n - 2].swap(stack->back());
      } else {
        stack->push_back(value((*stack)[n - 2]));
      }
      {
        gc_ptr<code> body = f->body();
        enter_light_frame(*f, 2, n + 1);
        frames.back().callee_code.swap(body);
      }
      frames.back().in_receiver = moves;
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

script_comparison:
  // A comparison whose operands the value operator would ask an instance of a script class about
  // first (see compare_on_stack); the instruction is the one before ip in the code's own bytes.
  comparison = static_cast<op>(bytes[ip - 1]);
compare_by_method: {
    // A script operator method runs in a light frame exactly as the method call would (a.op_lt(b)
    // for a < b and a <= b, b.op_lt(a) for a > b and a >= b, a.op_eq(b) for == and !=), returning
    // to the code that takes its answer as the value operator takes it: there cmp_return settles
    // the comparison in this frame. Otherwise the value operator's way, a script method called
    // under this context's globals.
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
    const code* const returned_to = push_comparison_operands(*stack, comparison);
    frames.push(cur, ip, base);
    cur = returned_to;
    ip = 0;
    base = n - 1;
    {
      gc_ptr<code> body = f->body();
      enter_light_frame(*f, 2, stack->size());
      frames.back().callee_code.swap(body);
    }
    goto resume;
  }

light_return: {
    // The caller runs on, as a context that a callee returned to does.
    self->running = true;
    return_to_caller();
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
#undef QUILLON_NEXT
#undef QUILLON_NEXT_FUSED
#undef QUILLON_NEXT_JUMPED
#undef QUILLON_NEXT_IN
#undef QUILLON_LABEL
#undef QUILLON_COMPUTED_GOTO
#undef QUILLON_COMPARE_eq
#undef QUILLON_COMPARE_ne
#undef QUILLON_COMPARE_lt
#undef QUILLON_COMPARE_le
#undef QUILLON_COMPARE_gt
#undef QUILLON_COMPARE_ge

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
