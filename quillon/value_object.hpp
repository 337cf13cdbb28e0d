#pragma once
// Script objects that wrap one native value: integer vectors and boxes (and, through the same
// template, the script string).
//
// Vector and box objects are immutable: every method that answers a vector or box answers a new
// object, and no attribute can be written. They answer:
//
//   attribute          vector_object<int, 2>   vector_object<int, 3>    box_object<int, N>
//   "x" "y" ("z")      the component           the component            -
//   "xy"               a copy                  (x, y) as a 2-vector     -
//   "min" "max"        -                       -                        the corner as an N-vector
//
//   method             vector_object<int, N>                   box_object<int, N>
//   "op_add"           + a vector of the same N                 moved by a vector
//   "op_subtract"      - a vector of the same N                 moved back by a vector
//   "op_multiply"      every component times an int             every coordinate times an int
//   "op_divide"        every component floor-divided by an int  min floored, max ceiled (so the
//                                                               result covers the scaled box)
//   "op_modulus"       floor modulo an int (sign of the int)    -
//   "op_eq"            equal to a vector of the same N          equal to a box of the same N
//   "op_hash"          from the components: equal vectors (boxes) hash alike, so they are one
//                      dict key
//   "magnitute_squared" x*x + y*y (+ z*z)                       -
//
// Arithmetic wraps in 32 bits. A zero divisor (or the one quotient that does not fit, the smallest
// int divided by -1) raises quillon::error "division by zero".
//
// extract hands the native value back to native code for exactly the wrapped type and raises
// data_error "Illegal conversion" for any other. Saved form: the vector as an array of integers; a
// box as an array of its two corner arrays.

#include <cstddef>
#include <string>
#include <typeinfo>

#include "quillon/object.hpp"
#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor::quillon {

template <class T>
class value_object : public object {
public:
  using value_type = T;

  value_object() = default;
  explicit value_object(const T& v) : value_(v) {}
  // The reading constructor: reads the wrapped value.
  explicit value_object(deserializer& in);

  const T& get() const noexcept { return value_; }

  // The text form of the wrapped value.
  std::string describe() const override;
  void serialize(serializer& out) const override;
  // Copies the wrapped value when the requested type is T; data_error "Illegal conversion" otherwise.
  void extract(void* out, const std::type_info& type) const override;

protected:
  T value_{};
};

template <class T, std::size_t N>
class vector_object : public value_object<vector<T, N>> {
public:
  using value_object<vector<T, N>>::value_object;

  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  value get_attribute(const qstring& name) const override;
};

template <class T, std::size_t N>
class box_object : public value_object<box<T, N>> {
public:
  using value_object<box<T, N>>::value_object;

  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  value get_attribute(const qstring& name) const override;
};

// `a + b`, `a - b` or `a * b` (method: pn::op_add, pn::op_subtract or pn::op_multiply) for a vector
// or box in a and an operand its method takes as it is (a vector of the same N for + and -, an
// int for *): the new object replaces a, exactly as the operator method answers, without its call.
// Whether it was done; anything else changes nothing and is left to the operator method.
bool value_object_arith_in_place(value& a, const value& b, int method);

extern template class value_object<vector<int, 2>>;
extern template class value_object<vector<int, 3>>;
extern template class value_object<box<int, 2>>;
extern template class value_object<box<int, 3>>;
extern template class vector_object<int, 2>;
extern template class vector_object<int, 3>;
extern template class box_object<int, 2>;
extern template class box_object<int, 3>;

}  // namespace fenmoor::quillon
