/*
 * Makes native functions callable from scripts and supplies the ten that scripts know by global
 * name. A script call arrives at call_method, which passes the context and the argument list on to
 * the stored function pointer. The builtins leave their context parameter unnamed and work from
 * the arguments alone. One table ties names to functions, and the constructor searches that same
 * table to decide whether a function can do without a context.
 */
#include "quillon/builtins.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <boost/format.hpp>

#include "core/garbage_collector.hpp"
#include "quillon/dict.hpp"
#include "quillon/error.hpp"
#include "quillon/list.hpp"
#include "quillon/string_object.hpp"
#include "quillon/value_object.hpp"
#include "util/box.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/vector.hpp"

namespace fenmoor::quillon {

// ---------------------------------------------------------------------------------------------
// native_function

namespace {

// Compares function pointers along the whole table. The constructor keeps the answer in
// ignores_context_, so the search runs once per object and not on each call.
bool is_builtin(native_function_pointer function) noexcept {
  for (const builtin_function& b : builtin_functions())
    if (b.function == function) return true;
  return false;
}

}  // namespace

// A null function is accepted here and counts as needing its context, since the && stops before
// the search; calling it is what fails, in call_method.
native_function::native_function(native_function_pointer function, bool constexpr_flag) noexcept
    : function_base(constexpr_flag), function_(function), ignores_context_(function && is_builtin(function)) {}

native_function::~native_function() = default;

gc_ptr<native_function> native_function::make(native_function_pointer function, bool constexpr_flag) {
  return gc_new<native_function>(function, constexpr_flag);
}

value native_function::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                   const argument_list& args) {
  // Only op_call is answered here; every other method name goes to the base object.
  if (name.id() == pn::op_call) {
    if (!function_) FENMOOR_THROW(error("not callable"));
    return function_(context, args);
  }
  return object::call_method(context, name, args);
}


// ---------------------------------------------------------------------------------------------
// The builtins

value assert_fn(gc_ptr<execution_context>, const argument_list& args) {
  if (!args.first().to_bool()) FENMOOR_THROW(error("Assertion failure in script."));
  return null_object();
}

value abs_fn(gc_ptr<execution_context>, const argument_list& args) { return absolute(args.first()); }

value vec_fn(gc_ptr<execution_context>, const argument_list& args) {
  // Converted from the last component to the first, so that among several bad arguments the
  // error names the last.
  if (args.size() > 2) {
    // Separate statements fix the order: inside the braces below, the conversions would run from
    // left to right.
    const std::int32_t z = args.get(2).to_int();
    const std::int32_t y = args.get(1).to_int();
    const std::int32_t x = args.get(0).to_int();
    return value(vector<int, 3>{x, y, z});
  }
  // Missing components take their defaults, so vec(5) gives (5, 1) and vec() gives (0, 1).
  const std::int32_t y = args.get(1, value(1)).to_int();
  const std::int32_t x = args.get(0, value(0)).to_int();
  return value(vector<int, 2>{x, y});
}

value box_from_min_max_fn(gc_ptr<execution_context>, const argument_list& args) {
  const value a = args.first();
  const value b = args.get(1);
  // The first argument alone picks the dimension, and the second is then extracted as a vector of
  // that same dimension.
  if (a.to_ptr<vector_object<int, 2>>()) {
    const auto lo = a.extract<vector<int, 2>>();
    const auto hi = b.extract<vector<int, 2>>();
    return value(box<int, 2>{lo, hi});
  }
  const auto lo = a.extract<vector<int, 3>>();
  const auto hi = b.extract<vector<int, 3>>();
  return value(box<int, 3>{lo, hi});
}

value list_fn(gc_ptr<execution_context>, const argument_list& args) {
  // The elements are copied once, straight into the new list's storage.
  const auto& positional = args.positional();
  return value(object_ptr(list_object::make(positional.data(), positional.data() + positional.size())));
}

value dict_fn(gc_ptr<execution_context>, const argument_list& args) {
  dict_object::table_type table;
  const auto& positional = args.positional();
  // Testing i + 1 keeps the value's index in range: with five arguments the pairs are (0, 1) and
  // (2, 3), and the fifth is dropped. With none the loop does not run.
  for (std::size_t i = 0; i + 1 < positional.size(); i += 2) table.insert_or_assign(positional[i], positional[i + 1]);
  // Runs after the pairs, so a keyword replaces the value of a positional key equal to its name.
  for (const auto& [name, v] : args.named_arguments()) table.insert_or_assign(value(name), v);
  return value(dict_object::make(std::move(table)));
}

namespace {

// The text a log builtin formats with: the key of the value's translatable form, as written (not
// translated, without its own arguments).
std::string log_text(const value& v) { return to_istring(v).key().text(); }

value log_at(int level, const argument_list& args) {
  boost::format f(log_text(args.first()));
  const auto& positional = args.positional();
  // Starts at 1 because argument 0 is the format itself. Surplus arguments throw here and missing
  // ones in f.str(), both before write_log is reached.
  for (std::size_t i = 1; i < positional.size(); ++i) f % log_text(positional[i]);
  write_log(level, f.str());
  return null_object();
}

}  // namespace

value log_debug_fn(gc_ptr<execution_context>, const argument_list& args) { return log_at(log_level::dbg, args); }
value log_info_fn(gc_ptr<execution_context>, const argument_list& args) { return log_at(log_level::nfo, args); }
value log_warning_fn(gc_ptr<execution_context>, const argument_list& args) { return log_at(log_level::wrn, args); }
value log_error_fn(gc_ptr<execution_context>, const argument_list& args) { return log_at(log_level::err, args); }

std::span<const builtin_function> builtin_functions() noexcept {
  // Static storage keeps the returned span valid after the return. A function listed here is also
  // reported by ignores_context(), so it must not read its context, which may be null.
  static constexpr builtin_function table[] = {
      {"assert", &assert_fn, false},
      {"abs", &abs_fn, false},
      {"vec", &vec_fn, true},
      {"box_from_min_max", &box_from_min_max_fn, true},
      {"list", &list_fn, true},
      {"dict", &dict_fn, true},
      {"log_debug", &log_debug_fn, false},
      {"log_info", &log_info_fn, false},
      {"log_warning", &log_warning_fn, false},
      {"log_error", &log_error_fn, false},
  };
  return table;
}

}  // namespace fenmoor::quillon
