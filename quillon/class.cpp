#include "quillon/class.hpp"

#include <vector>

#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

method_runner current_runner = nullptr;

// The keyword argument of that name, or null.
const value* find_keyword(const argument_list& args, const qstring& name) {
  for (const auto& entry : args.named_arguments()) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

const class_member& empty_member() {
  static const class_member member;
  return member;
}

}  // namespace

void set_method_runner(method_runner runner) noexcept { current_runner = runner; }

value run_method(const gc_ptr<execution_context>& caller, const object_ptr& target, const qstring& name,
                 const argument_list& args) {
  if (current_runner) return current_runner(caller, target, name, args);
  return call_operator_method(target, name, args);
}

// ---------------------------------------------------------------------------------------------
// class_object

class_object::~class_object() = default;

gc_ptr<class_object> class_object::make() { return gc_new<class_object>(); }

void class_object::visit_references(reference_visitor visitor) {
  for (auto& [name, member] : members_) member.val.visit_references(visitor);
}

const class_member& class_object::find_member(const qstring& name) const {
  auto it = members_.find(name);
  return it == members_.end() ? empty_member() : it->second;
}

void class_object::add_member(const qstring& name, class_member_storage_class storage, const value& v) {
  auto it = members_.find(name);
  if (it != members_.end() && it->second.storage != class_member_storage_class::none &&
      it->second.storage != storage)
    FENMOOR_THROW(error("Name collision."));
  value copy = v;  // v may be the value of a member of this very table
  if (it == members_.end()) it = members_.try_emplace(name).first;
  it->second.storage = storage;
  it->second.val = std::move(copy);
}

gc_ptr<class_instance> class_object::instantiate() {
  return gc_new<class_instance>(gc_ptr<class_object>(this));
}

gc_ptr<class_object> class_object::derive() const { return gc_new<class_object>(members_); }

value class_object::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                const argument_list& args) {
  if (name.id() != pn::op_call) return object::call_method(context, name, args);
  gc_ptr<class_instance> instance = instantiate();
  instance->init_from_arguments(context, args);
  if (members_.contains(qstring::predefined(pn::op_init)))
    run_method(context, instance, qstring::predefined(pn::op_init), args);
  return value(object_ptr(instance));
}

value class_object::get_attribute(const qstring& name) const {
  auto it = members_.find(name);
  if (it == members_.end()) return object::get_attribute(name);
  if (it->second.val.is_invalid()) return null_object();
  return it->second.val;
}

void class_object::set_attribute(const qstring& name, const value& v) {
  auto it = members_.find(name);
  if (it == members_.end()) {
    object::set_attribute(name, v);
    return;
  }
  it->second.val = v;
}

// ---------------------------------------------------------------------------------------------
// class_instance

class_instance::class_instance(const gc_ptr<class_object>& cls) : class_(cls) { init_members(); }

class_instance::class_instance(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::class_), class_);
  in.field(qstring::predefined(pn::variables), variables_);
}

class_instance::~class_instance() = default;

void class_instance::visit_references(reference_visitor visitor) {
  visitor(class_);
  for (auto& [name, v] : variables_) v.visit_references(visitor);
}

void class_instance::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::class_), class_);
  out.field(qstring::predefined(pn::variables), variables_);
}

void class_instance::after_load(deserializer&) { init_members(); }

void class_instance::init_members() {
  if (!class_) {
    variables_.clear();
    return;
  }
  // The class is held for the walk: dropping a variable may release the last other reference.
  const gc_ptr<class_object> cls = class_;
  const class_object::member_table& members = cls->members();
  for (const auto& [name, member] : members) {
    if (member.storage == class_member_storage_class::instance_variable)
      variables_.try_emplace(name, member.val);
  }
  std::erase_if(variables_, [&members](const auto& entry) {
    auto it = members.find(entry.first);
    return it == members.end() || it->second.storage != class_member_storage_class::instance_variable;
  });
}

void class_instance::set_class(const gc_ptr<class_object>& cls) {
  if (&cls != &class_) class_ = cls;
  init_members();
}

void class_instance::init_from_arguments(const gc_ptr<execution_context>&, const argument_list& args) {
  init_members();
  for (auto& [name, v] : variables_) {
    if (const value* given = find_keyword(args, name)) v = *given;
  }
  if (!class_) return;
  // The properties are collected first: a native set_attribute may run code that changes the
  // class's table.
  std::vector<std::pair<qstring, value>> properties;
  for (const auto& [name, member] : class_->members()) {
    if (member.storage == class_member_storage_class::native_property && !member.val.is_invalid())
      properties.emplace_back(name, member.val);
  }
  for (const auto& [name, fallback] : properties) {
    const value* given = find_keyword(args, name);
    set_attribute(name, given ? *given : fallback);
  }
}

value class_instance::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                  const argument_list& args) {
  if (class_) {
    const class_member& member = class_->find_member(name);
    if (member.storage == class_member_storage_class::method && member.val.object_pointer()) {
      return call_bound_method(context, member.val.to_object_ptr(), this, args);
    }
  }
  return object::call_method(context, name, args);
}

value class_instance::get_attribute(const qstring& name) const {
  if (name.id() == pn::class_) return class_ ? value(object_ptr(class_)) : null_object();
  auto it = variables_.find(name);
  if (it == variables_.end() || it->second.is_invalid()) return object::get_attribute(name);
  return it->second;
}

void class_instance::set_attribute(const qstring& name, const value& v) {
  if (name.id() == pn::class_) {
    if (v.is_null_object())
      set_class(nullptr);
    else
      set_class(v.to_non_null_ptr<class_object>());
    return;
  }
  auto it = variables_.find(name);
  if (it == variables_.end()) {
    object::set_attribute(name, v);
    return;
  }
  it->second = v;
}

}  // namespace fenmoor::quillon
