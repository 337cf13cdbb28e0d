#pragma once
// The base of every object a script can hold, and the defaults of the object protocol.
//
// The interpreter and native code reach script objects only through these virtual operations
// (after those of serializable): call, call_method, get_attribute, set_attribute,
// is_constexpr_method, iter, next and extract. Method and attribute names are predefined interned
// names; implementations dispatch on qstring::id() against the constants of fenmoor::pn.
//
// Defaults:
//   call                  "not callable"
//   call_method "op_eq"   identity: true when the first argument holds this very object
//   call_method "op_hash" an identity hash within the int range
//   call_method other     "method not implemented: <name>", the object attached
//   get_attribute         "attribute not found: <name>", the object attached
//   set_attribute         "<describe()>: writable attribute not found: <name>", the object attached
//   is_constexpr_method   false
//   iter                  the object itself; next: the invalid value (so iterating it yields nothing)
//   extract               "object::extract failed", the object attached
//   serialize, after_load nothing

#include <typeinfo>

#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class execution_context;

class object : public serializable {
public:
  object() noexcept = default;
  // The reading constructor of saved objects.
  explicit object(deserializer& in) : serializable(in) {}
  ~object() override;

  // Calls the object: answers a finished value or an execution context still to run.
  virtual invocation call(const argument_list& args);
  // Calls a method by name. The calling context may be null (native callers).
  virtual value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                            const argument_list& args);
  // Reads an attribute; does not change the object.
  virtual value get_attribute(const qstring& name) const;
  virtual void set_attribute(const qstring& name, const value& v);
  // True when calling the method on constant arguments may be done while compiling.
  virtual bool is_constexpr_method(const qstring& name) const;
  // Iteration: iter gives an iterator (an object value); next gives the next element, or the
  // invalid value when the iteration is over.
  virtual value iter();
  virtual value next();
  // Writes the object's native value of the requested type into out, which the caller provides and
  // which must be of that type. Does not change the object.
  virtual void extract(void* out, const std::type_info& type) const;

  // The identity hash of the default "op_hash".
  std::int32_t identity_hash() const noexcept;
};

// Whether comparing o with == is the object default's identity test and asking o's "op_eq" would do
// nothing else: o is a plain script instance whose class has no "op_eq" method (class.cpp).
bool equals_by_identity(const object& o) noexcept;

// Calls a method stored as a member or variable of `self`: the function's "op_call" with `self`
// prepended to the arguments.
value call_bound_method(const gc_ptr<execution_context>& context, const object_ptr& function, object* self,
                        const argument_list& args);

inline object* value::object_pointer_inline() const noexcept { return is_object() ? o_.get() : nullptr; }

}  // namespace fenmoor::quillon
