#pragma once
// The values of the global script variables of one running game.
//
// The environment declares the variables (name, initial value, optional initialiser); a global
// context holds the current value of each under the same index, which compiled code reaches with
// load_global and store_global through its execution context's `globals`. The game keeps one for
// the running game and passes it to the script code it starts.
//
// Saved as "global_context", without field names: the environment (an object reference), the
// number of values, then name and value of each. Reading runs init_variables (initialisers
// included) against the environment first and then applies the stored values by name; a stored
// name the environment no longer declares is dropped with a warning.

#include <cstdint>

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class environment;

class global_context : public object {
public:
  // One invalid value per declared variable; nothing is initialised. make() is the constructor a
  // game uses.
  explicit global_context(gc_ptr<quillon::environment> env);
  // The reading factory's constructor (see the header comment).
  explicit global_context(deserializer& in);
  ~global_context() override;

  // A new, registered global context over the environment, its variables initialised.
  static gc_ptr<global_context> make(const gc_ptr<quillon::environment>& env);

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;

  // Brings the values in line with the environment's table (dropping surplus values, adding
  // invalid ones), sets every variable to its initial value, then runs the initialisers in index
  // order with this global context: the result becomes the value, except that an initialiser that
  // suspends is logged ("Variable initialization called coroutine.") and the initial value kept.
  // Errors of an initialiser propagate.
  void init_variables();

  gc_ptr<quillon::environment> environment;
  value_vector values;
};

using global_context_ptr = gc_ptr<global_context>;

}  // namespace fenmoor::quillon
