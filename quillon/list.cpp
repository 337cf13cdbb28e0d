#include "quillon/list.hpp"

#include <algorithm>

#include "core/collector_visits.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

// ---------------------------------------------------------------------------------------------
// list_object

list_object::list_object(deserializer& in) : object(in) { read_value_array(in, elements_); }

list_object::~list_object() = default;

gc_ptr<list_object> list_object::make(element_vector elements) {
  return gc_new<list_object>(std::move(elements));
}

gc_ptr<list_object> list_object::make(const value* first, const value* last) {
  return gc_new<list_object>(first, last);
}

std::string list_object::describe() const {
  describe_guard guard(this);
  if (!guard.active()) return "[...]";
  std::string out = "[";
  // By index, with a copy of each element: describing an element must not be able to pull the
  // storage from under the loop.
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const value element = elements_[i];
    out += element.to_string();
    out += ", ";
  }
  out += ']';
  return out;
}

void list_object::visit_references(reference_visitor visitor) {
  visit_each(visitor, [this](auto visit) {
    for (value& v : elements_) v.visit_references(visit);
  });
}

void list_object::serialize(serializer& out) const { write_value_array(out, elements_); }

std::size_t list_object::checked_index(const value& i) const {
  const std::int32_t index = i.to_int();
  if (index < 0 || static_cast<std::size_t>(index) >= elements_.size())
    FENMOOR_THROW(data_error("Index out of range."));
  return static_cast<std::size_t>(index);
}

bool list_object::equals(const value& other_value) {
  // Also a list compared with itself compares its elements: one holding NaN is not equal.
  gc_ptr<list_object> other = other_value.to_ptr<list_object>();
  if (!other) return false;
  if (other->size() != size()) return false;
  gc_ptr<list_object> self(this);  // element comparisons may run scripts that drop references
  compare_guard guard(this, other.get());
  if (guard.repeated()) return true;
  // Both sizes are tested before every step: a script method called by a comparison may change
  // either list.
  for (std::size_t i = 0; i < elements_.size() && i < other->elements_.size(); ++i) {
    const value a = elements_[i];
    const value b = other->elements_[i];
    if (!(a == b)) return false;
  }
  return elements_.size() == other->elements_.size();
}

bool list_object::contains(const value& x) {
  gc_ptr<list_object> self(this);
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const value e = elements_[i];
    if (e == x) return true;
  }
  return false;
}

void list_object::grow_and_append(const value& v) {
  value copy(v);  // v may be one of the elements, which growing moves
  // Twice the capacity (at least one more), so that a list built by appends moves each element
  // about once in all, not 1.7 times as at the vector's own 60%; done here so that the elements
  // are relocated with their objects' headers fetched ahead (see relocate_into_invalid): a long
  // list of objects made long ago would otherwise wait for a cache miss at every element.
  const std::size_t n = elements_.size();
  const std::size_t capacity = elements_.capacity();
  element_vector bigger;
  bigger.reserve(std::max({first_growth, n + 1, capacity * 2}));
  bigger.resize(n, boost::container::default_init);
  value::relocate_into_invalid(elements_.data(), bigger.data(), n);
  elements_.swap(bigger);
  elements_.push_back(std::move(copy));
}

value list_object::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                               const argument_list& args) {
  switch (name.id()) {
    case pn::append:
      append(args.first());
      return null_object();
    case pn::empty: return value(elements_.empty());
    case pn::op_add: {
      gc_ptr<list_object> other = args.first().to_ptr<list_object>();
      if (!other) FENMOOR_THROW(data_error("type error"));
      element_vector joined;
      joined.reserve(elements_.size() + other->elements_.size());
      joined.insert(joined.end(), elements_.begin(), elements_.end());
      joined.insert(joined.end(), other->elements_.begin(), other->elements_.end());
      return value(object_ptr(make(std::move(joined))));
    }
    case pn::op_eq: return value(equals(args.first()));
    case pn::op_get_item: return get_item(args.first());
    case pn::op_set_item: {
      value v = args.get(1);
      set_item(args.first(), v);
      return v;
    }
    case pn::contains: return value(contains(args.first()));
    case pn::pop: return pop_last();
    default: return object::call_method(context, name, args);
  }
}

value list_object::get_attribute(const qstring& name) const {
  if (name.id() == pn::size) return value(elements_.size());
  return object::get_attribute(name);
}

value list_object::iter() {
  return value(object_ptr(gc_new<list_iterator>(gc_ptr<list_object>(this))));
}

// ---------------------------------------------------------------------------------------------
// list_iterator

list_iterator::list_iterator(deserializer& in) : object(in) {
  in.field(qstring::predefined(pn::self), list_);
  in.field(qstring::predefined(pn::pos), pos_);
}

list_iterator::~list_iterator() = default;

void list_iterator::visit_references(reference_visitor visitor) { visitor(list_); }

void list_iterator::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::self), list_);
  out.field(qstring::predefined(pn::pos), pos_);
}

value list_iterator::next() {
  if (!list_ || pos_ < 0 || static_cast<std::size_t>(pos_) >= list_->size()) return value();
  return list_->elements()[static_cast<std::size_t>(pos_++)];
}

}  // namespace fenmoor::quillon
