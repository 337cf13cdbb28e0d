// Execution contexts themselves: construction, description, collection and saving, the value
// stack and its general operator ways, the driver that follows handovers, and the native entry
// points (call_method). The interpreter loop that runs a context is in interpret.cpp.
#include "quillon/execution_context.hpp"

#include <algorithm>
#include <compare>
#include <ostream>
#include <typeinfo>
#include <utility>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "core/collector_visits.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/context_pool.hpp"
#include "quillon/dict.hpp"
#include "quillon/global_context.hpp"
#include "quillon/interpreter_internal.hpp"
#include "quillon/list.hpp"
#include "quillon/number_rules.hpp"
#include "quillon/value_object.hpp"
#include "quillon/value_support.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

const serializable_class_for<execution_context> execution_context_class("execution_context");

}  // namespace

[[noreturn]] void fail(const char* message) { FENMOOR_THROW(error(message)); }

[[noreturn]] void fail_call_underflow() { fail("stack underflow"); }

namespace {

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
  visit_each(visitor, [this](auto visit) {
    visit(globals);
    visit(code_object);
    visit(chained);
    for (value& v : stack) v.visit_references(visit);
  });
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

int text_compare_by(std::uint8_t cmp, const value& a, const value& b) noexcept { return strings_compare_by(cmp, a, b); }

bool execution_context::arith_on_stack(value_vector& stack, std::size_t base, op which) {
  const std::size_t n = stack.size();
  if (n >= base + 2) {
    const object* const a = stack[n - 2].object_pointer_inline();
    if (a && &typeid(*a) == &typeid(class_instance)) return false;
    // Vectors and boxes moved and scaled (positions, hitboxes) without the operator method's call.
    const int method = which == op::add        ? pn::op_add
                       : which == op::subtract ? pn::op_subtract
                       : which == op::multiply ? pn::op_multiply
                                               : pn::op_divide;
    if (a && value_object_arith_in_place(stack[n - 2], stack[n - 1], method)) {
      stack.pop_back();
      return true;
    }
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

int object_equality_with_null(const object& o) noexcept {
  if (&typeid(o) == &typeid(list_object) || &typeid(o) == &typeid(dict_object)) return 0;
  return equals_by_identity(o) ? 0 : -1;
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
      else if (!b)
        same = object_equality_with_null(*a);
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
