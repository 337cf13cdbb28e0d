#pragma once
// Call sites (see call_sites.cpp): the caches the interpreter keeps at them, keyword binding plans,
// and the direct forms of calls.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "quillon/builtins.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class class_object;
class function;
class instance_layout;

// The slot of `name` in the layout, or -1 (missing, or "class"); a slot found is kept in the cache.
[[gnu::noinline]] int resolve_slot(code::site_cache& cache, const instance_layout& layout, const qstring& name);
// The script function that calling the method `name` of a plain instance of the class runs, or
// null; kept in the cache under the class's stamp.
[[gnu::noinline]] const object* resolve_method(code::site_cache& cache, const class_object& cls, const qstring& name);
// The script method `name` of a plain instance of the class, called at its site in c (name is one
// of c's identifiers): found inline in the site's cache under the class's stamp, else resolved.
[[gnu::always_inline]] inline const function* site_method(const code& c, const qstring& name, const class_object& cls) {
  code::site_cache& cache = c.site_caches()[&name - c.identifiers().data()];
  const code::site_cache::way* const w = cache.find(cls.stamp());
  return static_cast<const function*>(w ? w->method : resolve_method(cache, cls, name));
}
// The script function that `a <op> b` runs when a is an instance of a script class: the class's
// method of the operator's name (what class_instance::call_method calls) when it is a plain
// script function with code, else null. The last answers are kept under the class's stamp (which
// no other class has, and which changes with any change of a method): an operator applied in a
// loop meets the same class again, and finds its method inline.
struct known_operator_method {
  std::uint64_t stamp;
  int id;
  const function* method;
};
inline thread_local known_operator_method known_operator_methods[4];
// Finds the method and keeps it as the last answer for its operator.
[[gnu::noinline]] const function* learn_operator_method(const class_object& cls, int id);
[[gnu::always_inline]] inline const function* script_operator_method(const object& target, int id) {
  const class_object* const cls = static_cast<const class_instance&>(target).get_class().get();
  if (!cls) return nullptr;
  const known_operator_method& k = known_operator_methods[static_cast<unsigned>(id) % std::size(known_operator_methods)];
  if (k.stamp == cls->stamp() && k.id == id) [[likely]]
    return k.method;
  return learn_operator_method(*cls, id);
}
// The operator method that an arithmetic instruction calls on an object.
int operator_method_id(std::uint8_t instruction) noexcept;
// `a <op> b` with an instance of a script class on the left, by the value operator's call under
// the calling context's globals.
[[gnu::noinline]] void call_script_operator(const execution_context& self, value_vector& stack, int id);
// a <op> b (eq ... ge) by the value operators' rules, script methods called under the calling
// context's globals.
[[gnu::noinline]] void compare_calling_script_methods(const execution_context& self, value_vector& stack, op which);

// A new list of the positional arguments on top of the stack, which move into it.
value list_of_arguments(value_vector& stack, std::size_t positional);
// A builtin that reads only its arguments, called without a context.
[[gnu::noinline]] value call_context_free_builtin(value_vector& stack, std::size_t positional,
                                                  native_function_pointer callee);

// The call of a builtin that reads only its arguments (target, the receiver below the `positional`
// arguments on top of the stack), made without a context, the arguments gone (a list literal's
// move into it): true when its answer took the receiver's place, the context running; false when
// the answer is a context to run or the invalid value of a suspended call, left in `handed` with
// the context marked as stopped inside the call (running false).
[[gnu::noinline]] bool call_context_free(execution_context& self, value_vector& stack, object& target,
                                         std::size_t positional, value& handed);

// Whether none of the `count` values below `top` is the invalid value.
[[gnu::always_inline]] inline bool all_valid(const value* top, std::size_t count) noexcept {
  for (const value* v = top - count; v != top; ++v)
    if (v->is_invalid()) [[unlikely]]
      return false;
  return true;
}

// The keyword plan for a new instance's "op_init" called at ip of c, and its binding by the plan.
[[gnu::noinline]] const code::keyword_plan* initializer_plan_at(const code& c, int ip, const function& f,
                                                                std::size_t positional, std::size_t keywords);
[[gnu::noinline]] void bind_initializer_by_plan(const function& f, const code::keyword_plan& plan, value_vector& stack,
                                                std::size_t arguments, std::size_t n);
// A call with keyword arguments bound in place: the callee, or null for the general path.
[[gnu::noinline]] const function* bind_keyword_call(const code& c, int ip, value_vector& stack, const qstring& name,
                                                    std::size_t positional, std::size_t keywords);
// The callee context of a script function called where no light frame can run it.
[[gnu::noinline]] gc_ptr<execution_context> bound_callee_context(const execution_context& self, value_vector& stack,
                                                                 const function& f, std::size_t positional);

}  // namespace fenmoor::quillon
