/*
 * Hosts scripts whose modules are text files. Both constructors install the module loader and then
 * fill the environment with constants and builtins. The builtins are mostly found by name in the
 * native builtin table, so a name absent from that table ends construction with an error. An
 * import then asks load_module_source for the text, which checks the module name before it becomes
 * part of a path.
 */
#include "quillon/project_environment.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/garbage_collector.hpp"
#include "quillon/builtins.hpp"
#include "quillon/class.hpp"
#include "quillon/module.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::quillon {

namespace {

// Refuses the empty name and stops at the first character outside the ASCII set: "ui_2" passes,
// "../main" fails at its first dot.
bool is_plain_module_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

// Linear search in which the first entry with the name wins. The constexpr flag of the table entry
// goes into the native function object.
void define_function(environment& env, const char* name) {
  for (const builtin_function& b : builtin_functions())
    if (std::string_view(b.name) == name) {
      env.define_builtin(qstring(name), value(object_ptr(native_function::make(b.function, b.constexpr_flag))));
      return;
    }
  FENMOOR_THROW(error(std::string("no native builtin named ") + name));
}

}  // namespace

void define_language_builtins(environment& env) {
  env.define(qstring("true"), value(true), false);
  env.define(qstring("false"), value(false), false);
  env.define(qstring("null"), null_object(), false);
  env.define(qstring("inf"), value(std::numeric_limits<double>::infinity()), false);
  env.define(qstring("nan"), value(std::numeric_limits<double>::quiet_NaN()), false);
  for (const char* name : {"assert", "abs", "list", "dict", "vec", "box_from_min_max"}) define_function(env, name);
  // The root class has no entry in the native table, so its class object is made here and defined
  // directly.
  env.define_builtin(qstring("object"), value(object_ptr(class_object::make())));
  for (const char* name : {"log_debug", "log_info", "log_warning", "log_error"}) define_function(env, name);
}

project_environment::project_environment(const qstring& name_prefix) : environment(name_prefix) {
  install_module_loader();
  define_language_builtins(*this);
}

project_environment::project_environment(const qstring& name_prefix, fs::path data_folder)
    : environment(name_prefix), data_folder_(std::move(data_folder)) {
  install_module_loader();
  define_language_builtins(*this);
}

project_environment::~project_environment() = default;

gc_ptr<project_environment> project_environment::make(const qstring& name_prefix) {
  return gc_new<project_environment>(name_prefix);
}

gc_ptr<project_environment> project_environment::make(const qstring& name_prefix, fs::path data_folder) {
  return gc_new<project_environment>(name_prefix, std::move(data_folder));
}

// The check must come before the concatenation, since the name goes into the path unchanged: "ui"
// becomes "quillon/ui.quillon".
std::string project_environment::load_module_source(const qstring& module_name) {
  const std::string& name = module_name.text();
  if (!is_plain_module_name(name)) FENMOOR_THROW(data_error("Invalid module name: " + name));
  const std::string file = "quillon/" + name + ".quillon";
  return fs::read_text(data_folder_ ? *data_folder_ : fs::project_path(), file);
}

}  // namespace fenmoor::quillon
