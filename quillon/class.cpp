#include "quillon/class.hpp"

#include <atomic>
#include <vector>

#include "core/collector_visits.hpp"
#include "core/serialization/encoder.hpp"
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

// Layouts up to this many names are searched in a row: for the few variables of a typical class
// that beats hashing.
constexpr std::size_t linear_layout_size = 8;

std::atomic<std::uint64_t> layout_stamps{0};

// Copies v into a slot just made, which holds the invalid value: nothing to release, so the copy is
// built in its place rather than assigned.
[[gnu::always_inline]] inline void fill_slot(value& slot, const value& v) { ::new (static_cast<void*>(&slot)) value(v); }

// Instance variables written as a variable table writes itself: one array of [name, value] pairs.
template <class Values>
void write_variables(serializer& out, const instance_layout* layout, const Values& values) {
  serialization_detail::encoder& enc = out.encoder();
  enc.begin_array();
  for (std::size_t k = 0; k < values.size(); ++k) {
    enc.begin_array();
    enc.write_string(layout->names()[k]);
    out.write(values[k]);
    enc.end_array();
  }
  enc.end_array();
}

}  // namespace

std::uint64_t next_layout_stamp() noexcept { return layout_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

instance_layout::instance_layout(std::vector<qstring> names) : names_(std::move(names)), stamp_(next_layout_stamp()) {
  if (names_.size() > linear_layout_size) {
    index_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], static_cast<int>(i));
  }
}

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

void class_object::make_layout() const {
  // The order a fresh instance's variable table took when filled in the member table's order,
  // which is also the order instances are saved in.
  variable_table order;
  for (const auto& [name, member] : members_)
    if (member.storage == class_member_storage_class::instance_variable) order.try_emplace(name);
  std::vector<qstring> names;
  names.reserve(order.size());
  for (const auto& entry : order) names.push_back(entry.first);
  layout_members_.clear();
  layout_members_.reserve(names.size());
  for (const qstring& name : names) layout_members_.push_back(&members_.find(name)->second);
  layout_ = layout_ptr(new instance_layout(std::move(names)));
}

void class_object::plan_construction() const {
  const auto init = members_.find(qstring::predefined(pn::op_init));
  bool native_properties = false;
  for (const auto& [name, member] : members_)
    native_properties = native_properties || member.storage == class_member_storage_class::native_property;
  beyond_variables_ = native_properties || init != members_.end();
  // What class_instance::call_method calls for "op_init": a method member's object.
  initializer_ = !native_properties && init != members_.end() &&
                         init->second.storage == class_member_storage_class::method
                     ? init->second.val.object_pointer()
                     : nullptr;
  // What class_instance::call_method does for "op_eq": a method member's object is called, and
  // anything else falls to the object default.
  const auto eq = members_.find(qstring::predefined(pn::op_eq));
  identity_equality_ = eq == members_.end() || eq->second.storage != class_member_storage_class::method ||
                       !eq->second.val.object_pointer();
  plan_stamp_ = stamp_;
}

void class_object::members_changed(bool names_or_storage) noexcept {
  if (names_or_storage) layout_.reset();
  stamp_ = next_layout_stamp();
}

void class_object::add_member(const qstring& name, class_member_storage_class storage, const value& v) {
  auto it = members_.find(name);
  if (it != members_.end() && it->second.storage != class_member_storage_class::none &&
      it->second.storage != storage)
    FENMOOR_THROW(error("Name collision."));
  value copy = v;  // v may be the value of a member of this very table
  const bool reshaped = it == members_.end() || it->second.storage != storage;
  if (it == members_.end()) it = members_.try_emplace(name).first;
  it->second.storage = storage;
  it->second.val = std::move(copy);
  members_changed(reshaped);
}

gc_ptr<class_instance> class_object::instantiate() {
  return gc_new<class_instance>(gc_ptr<class_object>(this));
}

gc_ptr<class_instance> class_object::instantiate_from(const instance_layout& layout, const std::uint8_t* from,
                                                      value* last, bool move) {
  if (&layout != this->layout().get()) FENMOOR_THROW(error("instantiate_from: not the class's layout"));
  return gc_new<class_instance>(gc_ptr<class_object>(this), from, last, move);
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
  // Only a method's change matters to what the stamp stands for (see stamp()).
  if (it->second.storage == class_member_storage_class::method) members_changed(false);
}

// ---------------------------------------------------------------------------------------------
// class_instance

class_instance::class_instance(const gc_ptr<class_object>& cls) : class_(cls) {
  if (!class_) return;
  // A new instance: every variable starts from its member's value, in the class's layout.
  const layout_ptr& target = class_->layout();
  slots_.reserve(target->size());
  for (const class_member* member : class_->layout_members_) slots_.push_back(member->val);
  layout_ = target;
}

class_instance::class_instance(const gc_ptr<class_object>& cls, const std::uint8_t* from, value* last, bool move)
    : class_(cls), layout_(class_->layout()) {
  // Every slot made at once (invalid, holding nothing), then filled in place: an argument moved in
  // is exchanged with the slot's invalid value, which leaves the stack nothing to release.
  const std::size_t count = layout_->size();
  slots_.resize(count, boost::container::default_init);
  const class_member* const* const members = class_->layout_members_.data();
  value* const slot = slots_.data();
  for (std::size_t t = 0; t < count; ++t) {
    if (from[t] == class_object::from_member)
      fill_slot(slot[t], members[t]->val);
    else if (move)
      slot[t].swap(last[-static_cast<std::ptrdiff_t>(from[t])]);
    else
      fill_slot(slot[t], last[-static_cast<std::ptrdiff_t>(from[t])]);
  }
}

class_instance::class_instance(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::class_), class_);
  // Until after_load brings them in line with the class, the variables are the ones read, in the
  // order their table lists them.
  variable_table read;
  in.field(qstring::predefined(pn::variables), read);
  std::vector<qstring> names;
  names.reserve(read.size());
  slots_.reserve(read.size());
  for (auto& [name, v] : read) {
    names.push_back(name);
    slots_.push_back(std::move(v));
  }
  layout_ = layout_ptr(new instance_layout(std::move(names)));
}

class_instance::~class_instance() = default;

void class_instance::visit_references(reference_visitor visitor) {
  visit_each(visitor, [this](auto visit) {
    visit(class_);
    for (value& v : slots_) v.visit_references(visit);
  });
}

void class_instance::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::class_), class_);
  out.write_field_name(qstring::predefined(pn::variables));
  write_variables(out, layout_.get(), slots_);
}

void class_instance::after_load(deserializer&) { init_members(); }

void class_instance::init_members() {
  if (!class_) {
    layout_.reset();
    slot_vector dropped;
    dropped.swap(slots_);
    return;
  }
  // The class is held meanwhile: dropping a variable may release the last other reference.
  const gc_ptr<class_object> cls = class_;
  layout_ptr target = cls->layout();
  if (target == layout_) return;
  if (!layout_ && slots_.empty()) {
    // A new instance: every variable starts from its member's value.
    slots_.reserve(target->size());
    for (const class_member* member : cls->layout_members_) slots_.push_back(member->val);
    layout_.swap(target);
    return;
  }
  // Variables the class still has keep their values, new ones start from the member's value, and
  // the rest go (once the instance is consistent again).
  slot_vector values;
  values.reserve(target->size());
  for (const qstring& name : target->names()) {
    const int k = layout_ ? layout_->slot_of(name) : -1;
    if (k >= 0)
      values.push_back(std::move(slots_[static_cast<std::size_t>(k)]));
    else
      values.push_back(cls->find_member(name).val);
  }
  values.swap(slots_);
  layout_.swap(target);
}

void class_instance::set_class(const gc_ptr<class_object>& cls) {
  if (&cls != &class_) class_ = cls;
  init_members();
}

void class_instance::init_from_arguments(const gc_ptr<execution_context>&, const argument_list& args) {
  init_members();
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (const value* given = find_keyword(args, layout_->names()[k])) slots_[k] = *given;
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

bool equals_by_identity(const object& o) noexcept {
  if (&typeid(o) != &typeid(class_instance)) return false;
  const class_object* const cls = static_cast<const class_instance&>(o).get_class().get();
  return !cls || cls->compares_by_identity();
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
  const value* v = find_variable(name);
  if (!v || v->is_invalid()) return object::get_attribute(name);
  return *v;
}

void class_instance::set_attribute(const qstring& name, const value& v) {
  if (name.id() == pn::class_) {
    if (v.is_null_object())
      set_class(nullptr);
    else
      set_class(v.to_non_null_ptr<class_object>());
    return;
  }
  value* variable = find_variable(name);
  if (!variable) {
    object::set_attribute(name, v);
    return;
  }
  *variable = v;
}

}  // namespace fenmoor::quillon
