#pragma once
// The native functions every script can call by name, and the object that makes a native function
// callable from scripts.
//
//   name                evaluable while compiling   arguments                result
//   "assert"            no                          condition                null
//   "abs"               no                          a number                 a number
//   "vec"               yes                         2 or 3 integers          a vector object
//   "box_from_min_max"  yes                         two vectors              a box object
//   "list"              yes                         any values               a new list
//   "dict"              yes                         key, value pairs and     a new dict
//                                                   keyword values
//   "log_debug" ... "log_error"  no                 format, arguments        null
//
// The functions evaluable while compiling are folded when called with constant arguments, so a
// constant list or dict literal is one object shared by every run of the code that holds it.
// Keyword arguments are ignored by every function except dict; surplus positional arguments are
// ignored. The scripting environment defines these as global names (builtin_functions()).

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/managed_object.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/function.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class execution_context;

using native_function_pointer = value (*)(gc_ptr<execution_context>, const argument_list&);

// A native function as a script object: its method "op_call" calls the function with the calling
// context (null when called while compiling) and the argument list. Its compile-time flag (the
// function_base one) tells the constant folder whether a call on constant arguments may be made
// while compiling. Native functions are not saved: saved games refer to them by their global name.
class native_function : public function_base {
public:
  native_function(native_function_pointer function, bool constexpr_flag) noexcept;
  ~native_function() override;

  // A new native function registered with the collector.
  static gc_ptr<native_function> make(native_function_pointer function, bool constexpr_flag);

  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;

  native_function_pointer function() const noexcept { return function_; }
  bool constexpr_flag() const noexcept { return is_constexpr; }
  // Whether the function never looks at the calling context it receives: the builtins below,
  // which read only their arguments. The interpreter calls such a function from a script
  // function's light frame without first making that frame a context of its own.
  bool ignores_context() const noexcept { return ignores_context_; }

private:
  native_function_pointer function_;
  bool ignores_context_;
};

// "Assertion failure in script." unless the first argument is true (value::to_bool).
value assert_fn(gc_ptr<execution_context> context, const argument_list& args);
// |v| for an int (the smallest int stays as it is) or a double (sign cleared, NaN included); any
// other value unchanged.
value abs_fn(gc_ptr<execution_context> context, const argument_list& args);
// What abs answers for v.
inline value absolute(const value& v) {
  if (v.is_int()) {
    const std::int32_t i = v.plain_int();
    // The smallest int has no positive counterpart and stays as it is.
    if (i < 0 && i != std::numeric_limits<std::int32_t>::min()) return value(static_cast<std::int32_t>(-i));
    return v;
  }
  if (v.is_double()) return value(std::copysign(v.plain_number(), 1.0));
  return v;
}
// vec(x, y, z) with three or more arguments; otherwise vec(x = 0, y = 1). Components are
// converted from the last to the first.
value vec_fn(gc_ptr<execution_context> context, const argument_list& args);
// A 2-D box when the first argument is a 2-D vector object, otherwise a 3-D box; the corners are
// kept in the order given.
value box_from_min_max_fn(gc_ptr<execution_context> context, const argument_list& args);
// A new list of the positional arguments.
value list_fn(gc_ptr<execution_context> context, const argument_list& args);
// A new dict: positional arguments in key, value pairs (an odd last one is ignored), then each
// keyword argument keyed by its interned name; later entries win.
value dict_fn(gc_ptr<execution_context> context, const argument_list& args);
// The first argument's text is a format (Boost.Format: %1%, %s ...) filled with the text of the
// other arguments and logged at level 1, 2, 3 or 4. A format that does not match its arguments
// throws the format library's error and logs nothing.
value log_debug_fn(gc_ptr<execution_context> context, const argument_list& args);
value log_info_fn(gc_ptr<execution_context> context, const argument_list& args);
value log_warning_fn(gc_ptr<execution_context> context, const argument_list& args);
value log_error_fn(gc_ptr<execution_context> context, const argument_list& args);

struct builtin_function {
  const char* name;
  native_function_pointer function;
  bool constexpr_flag;
};

// The ten builtins with their global names and compile-time flags, for the environment to define.
std::span<const builtin_function> builtin_functions() noexcept;

}  // namespace fenmoor::quillon
