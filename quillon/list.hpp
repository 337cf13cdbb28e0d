#pragma once
// The script list and its iterator.
//
// A list is an ordered, growable sequence of values. Its methods (call_method, arguments
// positional; a missing one fails "not enough arguments"):
//   "append" x        adds a copy of x at the end; answers null
//   "empty"           bool
//   "op_add" other    a new list: this list's elements, then other's; other must be a list, else
//                     data_error "type error"
//   "op_eq" other     true when other is a list of the same size whose elements are equal in turn
//                     (this list's element on the left), also when other is this list (a list
//                     holding NaN is not equal to itself); false for anything else
//   "op_get_item" i   element i; i must be an int ("type error: not an integer") in [0, size),
//                     else data_error "Index out of range."
//   "op_set_item" i v replaces element i (same bounds), answers v
//   "contains" x      whether some element e has e == x, testing from the first
//   "pop"             removes and answers the last element; null for an empty list
// and the object defaults otherwise. The attribute "size" is the element count. The text form is
// "[" + each element's text form followed by ", " + "]", e.g. "[1, 2, ]"; a list met again inside
// itself, or nested too deeply, prints as "[...]". Comparing lists that contain themselves answers
// by shape instead of recursing without end.
//
// Iterating a list gives a list_iterator over the live list: elements appended during the loop
// are visited. Saved as "fenmoor::quillon::list_object" (one array of the element values) and
// "fenmoor::quillon::list_iterator" (fields "self" and "pos").

#include <cstdint>
#include <string>
#include <utility>

#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class list_object : public object {
public:
  using element_vector = value_vector;

  list_object() = default;
  // Takes over the values as the list's elements.
  explicit list_object(element_vector&& elements) : elements_(std::move(elements)) {}
  explicit list_object(const element_vector& elements) : elements_(elements) {}
  // Copies of the values [first, last), in order.
  list_object(const value* first, const value* last) : elements_(first, last) {}
  // The reading constructor: one array of values.
  explicit list_object(deserializer& in);
  ~list_object() override;

  // A new list registered with the collector.
  static gc_ptr<list_object> make(element_vector elements = {});
  // A new list of copies of the values [first, last), registered with the collector.
  static gc_ptr<list_object> make(const value* first, const value* last);

  std::string describe() const override;
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  value get_attribute(const qstring& name) const override;
  // A new iterator at position 0.
  value iter() override;

  const element_vector& elements() const noexcept { return elements_; }
  element_vector& elements() noexcept { return elements_; }
  std::size_t size() const noexcept { return elements_.size(); }

  // The element at i when i is an int in [0, size), else null (get_item and set_item then give
  // the error). Inline and without a copy, for callers that read or store an element in place.
  [[gnu::always_inline]] const value* item_at(const value& i) const noexcept {
    if (i.is_plain_int() && static_cast<std::uint32_t>(i.plain_int()) < elements_.size()) [[likely]]
      return &elements_[static_cast<std::uint32_t>(i.plain_int())];
    return nullptr;
  }
  [[gnu::always_inline]] value* item_at(const value& i) noexcept {
    return const_cast<value*>(std::as_const(*this).item_at(i));
  }

  // "pop": the last element moved out, or null for an empty list. Runs no script and cannot fail.
  value pop_last() {
    if (elements_.empty()) return null_object();
    value last = std::move(elements_.back());
    elements_.pop_back();
    return last;
  }

  // "op_get_item" and "op_set_item" without an argument list, for the interpreter's direct calls:
  // the same checks and errors. An int index in range is handled inline, everything else
  // (conversions, errors) out of line.
  [[gnu::always_inline]] value get_item(const value& i) const {
    if (const value* item = item_at(i)) [[likely]]
      return *item;
    return elements_[checked_index(i)];
  }
  [[gnu::always_inline]] void set_item(const value& i, const value& v) {
    if (value* item = item_at(i)) [[likely]]
      *item = v;
    else
      elements_[checked_index(i)] = v;
  }
  // "append": a copy of v at the end. A list that first grows by appending gets room for a few
  // elements at once: lists built up one element at a time from [] or [x] would otherwise move
  // their elements at every step of 1, 2, 3, 4. A list that is not appended to keeps its exact size.
  [[gnu::always_inline]] void append(const value& v) {
    if (elements_.size() == elements_.capacity()) [[unlikely]]
      grow_and_append(v);
    else
      elements_.push_back(v);
  }
  // The same for a value dropped right after (a call's argument taken off the stack): moved in.
  [[gnu::always_inline]] void append(value&& v) {
    if (elements_.size() == elements_.capacity()) [[unlikely]]
      grow_and_append(v);
    else
      elements_.push_back(std::move(v));
  }

private:
  static constexpr std::size_t first_growth = 4;
  [[gnu::noinline]] void grow_and_append(const value& v);
  // The element index i converted and checked against the current size.
  std::size_t checked_index(const value& i) const;
  bool equals(const value& other);
  bool contains(const value& x);

  element_vector elements_;
};

class list_iterator : public object {
public:
  explicit list_iterator(gc_ptr<list_object> list) : list_(std::move(list)) {}
  // The reading constructor: fields "self" (a list, or null) and "pos".
  explicit list_iterator(deserializer& in);
  ~list_iterator() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // The element at the position, advancing it; the invalid value once the position is outside
  // the list (the position then stays where it is). An iterator without a list ends at once.
  value next() override;

  const gc_ptr<list_object>& list() const noexcept { return list_; }
  std::int32_t position() const noexcept { return pos_; }
  // Moves past the element at the position (the interpreter's own next, which has read it).
  void step() noexcept { ++pos_; }
  // A loop's iterator kept for the next loop (loop_iterators.hpp): let go of its list at its
  // loop's end, and started again over another one at position 0.
  void let_go() noexcept { list_ = nullptr; }
  void restart(gc_ptr<list_object> list) noexcept {
    list_ = std::move(list);
    pos_ = 0;
  }

private:
  gc_ptr<list_object> list_;
  std::int32_t pos_ = 0;
};

}  // namespace fenmoor::quillon
