#pragma once
// Prototype-style script objects.
//
// A cloneable remembers the cloneable it was made from (its prototype; null for a root made by
// native code) and has variables of its own. Calling it (method "op_call") makes a clone: a new
// cloneable of the same kind whose prototype is the called one, with the call's keyword arguments
// as its variables. Nothing is inherited through the prototype: lookups use the object's own
// variables only, and scripts can change existing variables but never add new ones.
//
// A clone (an object with a prototype) calls a variable holding an object as a method, with
// itself as the first argument; a root does not. The prototype can be replaced by a cloneable of
// exactly the same dynamic type.
//
// Saved form: fields "prototype" and "variables". cloneable itself has no class id; the game's
// level class is the registered subclass and reads the fields through the reading constructor.

#include <string>

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class cloneable : public object {
public:
  // A root: no prototype, no variables.
  cloneable() = default;
  explicit cloneable(const gc_ptr<cloneable>& prototype) : prototype_(prototype) {}
  // The reading constructor: fields "prototype" (a cloneable or null) and "variables".
  explicit cloneable(deserializer& in);
  ~cloneable() override;

  // A new root registered with the collector.
  static gc_ptr<cloneable> make();

  // The prototype and every variable holding an object, so that cycles through prototypes are
  // collected.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // A loaded prototype must be of this object's exact type ("invalid prototype").
  void after_load(deserializer& in) override;
  // "op_call" clones; a clone calls a variable holding an object as a method; everything else
  // goes to the object defaults.
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  // "prototype": the prototype (null for a root); otherwise a copy of the own variable. A missing
  // variable, or one holding the invalid value, fails "attribute not found: <name>".
  value get_attribute(const qstring& name) const override;
  // "prototype": a cloneable of exactly this object's type ("type error: not an object of type
  // ..." for anything that is no cloneable, "invalid prototype" for another type); otherwise an
  // existing variable is assigned, and a missing one fails as the object default does.
  void set_attribute(const qstring& name, const value& v) override;

  // Calls set_attribute for each keyword argument in order; when that fails with a
  // quillon::error, the value is stored as a variable of that name instead. Positional arguments
  // are ignored.
  virtual void init_from_arguments(const argument_list& args);
  // A new cloneable of this kind whose prototype is this object, without variables, registered
  // with the collector. Subclasses make objects of their own type.
  virtual gc_ptr<cloneable> clone();

  const gc_ptr<cloneable>& prototype() const noexcept { return prototype_; }
  const variable_table& variables() const noexcept { return variables_; }
  variable_table& variables() noexcept { return variables_; }

protected:
  // Destroyed variables first, then the prototype.
  gc_ptr<cloneable> prototype_;
  variable_table variables_;
};

}  // namespace fenmoor::quillon
