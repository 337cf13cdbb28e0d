/*
 * Keeps the values of an environment's global variables in an array parallel to the environment's
 * table of globals, slot i belonging to entry i. make and the reading constructor both fill the
 * slots through init_variables, which runs the script initialisers; reading then lays the saved
 * values over the result. Values are saved with their names and matched by name, so they find
 * their slots even when the declarations have changed order.
 */
#include "quillon/global_context.hpp"

#include <unordered_map>
#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/environment.hpp"
#include "quillon/execution_context.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {
const serializable_class_for<global_context> global_context_class("global_context");
}  // namespace

// Only sizes the slots; make follows with init_variables to fill them.
global_context::global_context(gc_ptr<quillon::environment> env) : environment(std::move(env)) {
  if (environment) values.resize(environment->globals.size());
}

global_context::global_context(deserializer& in) : object(in) {
  environment = in.read_object_as<quillon::environment>();
  if (!environment) in.fail("no quillon environment");
  // Runs before the saved values are read, so a global the stream does not mention keeps its
  // freshly initialised value.
  init_variables();

  std::unordered_map<qstring, std::size_t> index_of;
  const auto& table = environment->globals;
  // If two globals share a name, the later index wins.
  for (std::size_t i = 0; i < table.size(); ++i) index_of[table[i].name] = i;

  int count = 0;
  in.read(count);
  for (int n = 0; n < count; ++n) {
    qstring name;
    in.read(name);
    value v;
    in.read(v);
    auto it = index_of.find(name);
    // The table can be longer than values when an initialiser declared further globals, so the
    // index is checked against values as well.
    if (it != index_of.end() && it->second < values.size()) {
      values[it->second] = std::move(v);
    } else {
      log(log_level::wrn, "Discarding deserialized variable: %s = %s", name, v.to_string());
    }
  }
}

global_context::~global_context() = default;

gc_ptr<global_context> global_context::make(const gc_ptr<quillon::environment>& env) {
  gc_ptr<global_context> g = gc_new<global_context>(env);
  g->init_variables();
  return g;
}

void global_context::visit_references(reference_visitor visitor) {
  visitor(environment);
  for (value& v : values) v.visit_references(visitor);
}

void global_context::serialize(serializer& out) const {
  out.write_object(environment);
  out.encoder().write_unsigned(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool declared = environment && i < environment->globals.size();
    out.write(declared ? environment->globals[i].name : qstring());
    out.write(values[i]);
  }
}

void global_context::init_variables() {
  if (!environment) {
    values.clear();
    return;
  }
  // Held: an initialiser may drop the last other reference to the environment.
  const gc_ptr<quillon::environment> env = environment;
  const std::size_t n = env->globals.size();
  values.resize(n);
  // All initial values are in place before the first initialiser runs, so an initialiser that
  // reads a later global finds its initial value.
  for (std::size_t i = 0; i < n; ++i) values[i] = env->globals[i].initial_value;

  const gc_ptr<global_context> self(this);
  const qstring op_call = qstring::predefined(pn::op_call);
  // Indexes and sizes are read anew each time: an initialiser can run code that declares more
  // globals or re-initialises this context.
  for (std::size_t i = 0; i < env->globals.size(); ++i) {
    // Held by a pointer of its own, since the call may change the table the entry sits in.
    const object_ptr initializer = env->globals[i].initializer;
    if (!initializer) continue;
    value result = quillon::call_method(initializer, self, op_call, argument_list());
    // An invalid result is logged and the slot keeps its initial value; the remaining initialisers
    // still run.
    if (result.is_invalid()) {
      log_error("Variable initialization called coroutine.");
    } else if (i < values.size()) {
      // A global declared during this loop has its initialiser run too, but its result is dropped
      // if values has no slot for it: with 3 slots, index 3 is skipped.
      values[i] = std::move(result);
    }
  }
}

}  // namespace fenmoor::quillon
