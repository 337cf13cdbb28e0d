// Call sites: what the interpreter learns at them (instance variable slots, methods, the operator
// methods of script classes, keyword binding plans), and the direct forms of calls made there
// (builtins that read only their arguments, script functions bound without a light frame).
#include "quillon/call_sites.hpp"

#include <algorithm>
#include <iterator>
#include <typeinfo>

#include "quillon/argument_list.hpp"
#include "quillon/builtins.hpp"
#include "quillon/class.hpp"
#include "quillon/context_pool.hpp"
#include "quillon/dict.hpp"
#include "quillon/dict_literal.hpp"
#include "quillon/function.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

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

[[gnu::noinline]] const function* learn_operator_method(const class_object& cls, int id) {
  const class_member& member = cls.find_member(qstring::predefined(id));
  const object* const method =
      member.storage == class_member_storage_class::method ? member.val.object_pointer_inline() : nullptr;
  const function* f = method && &typeid(*method) == &typeid(function) ? static_cast<const function*>(method) : nullptr;
  if (f && !f->body()) f = nullptr;
  known_operator_methods[static_cast<unsigned>(id) % std::size(known_operator_methods)] = {cls.stamp(), id, f};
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

namespace {

// A new dict of the positional arguments on top of the stack (the first on top) taken as key,
// value, key, value ... as dict() takes them (a later key replaces an earlier equal one, an odd
// last argument is left out), which move into it; the invalid value, with nothing moved, when some
// key is an object, whose hashing may run a script: that is the general call's.
value dict_of_arguments(value_vector& stack, std::size_t positional) {
  const std::size_t n = stack.size();
  // The table dict() would fill, its order included.
  bool object_key = false;
  dict_object::table_type table = dict_literal::table_of_pairs(&stack[n - 1], positional / 2, object_key);
  if (object_key) return value();
  stack.erase(stack.end() - static_cast<std::ptrdiff_t>(positional), stack.end());
  return value(object_ptr(dict_object::make(std::move(table))));
}

}  // namespace

// Any other builtin that reads only its arguments (native_function::ignores_context), called
// without a context with the positional arguments on top of the stack (the first on top): its
// answer, the arguments taken off.
[[gnu::noinline]] value call_context_free_builtin(value_vector& stack, std::size_t positional,
                                                  native_function_pointer callee) {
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

namespace {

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
  plan.fill_count = 0;
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t from = plan.source[t];
    if (from >= plan_type::max_entries) {
      plan.fills[plan.fill_count++] = static_cast<std::uint8_t>(t);
      continue;
    }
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
  for (std::size_t i = 0; i < plan.fill_count; ++i) {
    const std::size_t t = plan.fills[i];
    const value& fill = plan.source[t] == plan_type::from_default ? f.parameters()[t].default_value : slots[-1];
    // Usually a slot pushed above: invalid, with nothing to release, so the copy is made in its
    // place; an argument no parameter takes is assigned over.
    if (slots[t].is_invalid())
      ::new (static_cast<void*>(&slots[t])) value(fill);
    else
      slots[t] = fill;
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

}  // namespace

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
    callee = site_method(c, name, *cls);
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

argument_list execution_context::call_arguments(value_vector& stack, std::size_t base, const code& c,
                                                unsigned counts) {
  const unsigned positional_count = counts & 0xFF, keyword_count = counts >> 8;
  auto pop_checked = [&] {
    if (stack.size() <= base) fail_underflow();
    value v(std::move(stack.back()));
    stack.pop_back();
    return v;
  };
  argument_list args;
  for (std::size_t i = 0; i < (positional_count & 0x7Fu); ++i) {
    args.push_back(std::move(stack.back()));
    stack.pop_back();
  }
  if (positional_count & 0x80) expand_star(args, pop_checked());
  for (std::size_t i = 0; i < (keyword_count & 0x7Fu); ++i) {
    const qstring keyword = c.read_identifier(instruction_pointer);
    args.named(keyword) = pop_checked();
  }
  if (keyword_count & 0x80) expand_double_star(args, pop_checked());
  if (stack.size() <= base) fail_underflow();  // the receiver
  return args;
}

bool call_context_free(execution_context& self, value_vector& stack, object& target, std::size_t positional,
                       value& handed) {
  const native_function_pointer callee = static_cast<const native_function&>(target).function();
  value answer;
  if (callee == &abs_fn && positional == 1 && (stack.back().is_plain_int() || stack.back().is_plain_double())) {
    // abs of a number runs nothing and cannot fail: no argument list, nothing held.
    answer = absolute(stack.back());
    stack.pop_back();
  } else {
    // Cleared as around any call: an error leaves the context stopped inside the call.
    self.running = false;
    // A list literal: the elements move from the stack into the new list (the first argument is
    // the top), without an argument list in between.
    if (callee == &list_fn) {
      answer = list_of_arguments(stack, positional);
    } else {
      const object_ptr receiver(&target);
      answer = call_context_free_builtin(stack, positional, callee);
    }
    if (answer.is_invalid() || execution_context::context_of(answer)) [[unlikely]] {
      handed = std::move(answer);
      return false;
    }
    self.running = true;
  }
  // The answer takes the receiver's place; the builtin's count is given back inline.
  stack.back().swap(answer);
  answer.release_inline();
  return true;
}

}  // namespace fenmoor::quillon
