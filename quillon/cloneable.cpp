/*
 * Implements script objects that are created by cloning another object instead of instantiating a
 * class. Each holds a prototype reference and its own table of variables; calling an object clones
 * it and applies the keyword arguments to the clone. Attribute and method lookups consult the
 * object's own table, then the object defaults, and do not walk the prototype chain.
 */
#include "quillon/cloneable.hpp"

#include <typeinfo>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

cloneable::cloneable(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::prototype), prototype_);
  in.field(qstring::predefined(pn::variables), variables_);
}

cloneable::~cloneable() = default;

gc_ptr<cloneable> cloneable::make() { return gc_new<cloneable>(); }

void cloneable::visit_references(reference_visitor visitor) {
  visitor(prototype_);
  for (auto& [name, v] : variables_) v.visit_references(visitor);
}

void cloneable::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::prototype), prototype_);
  out.field(qstring::predefined(pn::variables), variables_);
}

// A null prototype is accepted; otherwise its dynamic type must equal this object's exactly, so a
// derived type fails too, the same rule set_attribute applies.
void cloneable::after_load(deserializer& in) {
  if (!prototype_) return;
  const cloneable& prototype = *prototype_;
  if (typeid(prototype) != typeid(*this)) in.fail("invalid prototype");
}

gc_ptr<cloneable> cloneable::clone() { return gc_new<cloneable>(gc_ptr<cloneable>(this)); }

void cloneable::init_from_arguments(const argument_list& args) {
  for (const auto& [name, v] : args.named_arguments()) {
    try {
      set_attribute(name, v);
    } catch (const error&) {
      // set_attribute refuses names the table lacks, so this insertion is how a keyword argument
      // adds a new variable.
      variables_[name] = v;
    }
  }
}

value cloneable::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                             const argument_list& args) {
  if (name.id() == pn::op_call) {
    gc_ptr<cloneable> c = clone();
    c->init_from_arguments(args);
    return value(object_ptr(c));
  }
  // Without a prototype, variables are not tried as methods and the call goes to the object
  // defaults.
  if (prototype_) {
    auto it = variables_.find(name);
    if (it != variables_.end() && it->second.object_pointer()) {
      return call_bound_method(context, it->second.to_object_ptr(), this, args);
    }
  }
  return object::call_method(context, name, args);
}

value cloneable::get_attribute(const qstring& name) const {
  if (name.id() == pn::prototype) return prototype_ ? value(object_ptr(prototype_)) : null_object();
  auto it = variables_.find(name);
  // A variable holding the invalid value is treated as missing.
  if (it == variables_.end() || it->second.is_invalid()) return object::get_attribute(name);
  return it->second;
}

void cloneable::set_attribute(const qstring& name, const value& v) {
  if (name.id() == pn::prototype) {
    gc_ptr<cloneable> p = v.to_non_null_ptr<cloneable>();
    const cloneable& candidate = *p;
    if (typeid(candidate) != typeid(*this)) FENMOOR_THROW(error("invalid prototype") << value_info(v));
    prototype_ = p;
    return;
  }
  // Assignment only replaces existing variables; an unknown name falls to the object default.
  auto it = variables_.find(name);
  if (it == variables_.end()) {
    object::set_attribute(name, v);
    return;
  }
  it->second = v;
}

}  // namespace fenmoor::quillon
