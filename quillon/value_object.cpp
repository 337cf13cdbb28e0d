/*
 * Wraps native integer vectors and boxes of two and three dimensions in garbage-collected objects
 * that scripts can calculate with, compare, hash and save. A script call reaches call_method,
 * which picks the operation by name id, computes on the native value and returns a new object
 * through make_object_value; other names go on to the object base class.
 * value_object_arith_in_place is a shorter route to +, - and * for operands that need no
 * conversion, and has to agree with call_method. Sums and products wrap at 32 bits.
 */
#include "quillon/value_object.hpp"

#include <cstdint>
#include <limits>
#include <sstream>

#include <boost/container_hash/hash.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

using vec2 = vector<int, 2>;
using vec3 = vector<int, 3>;
using box2 = box<int, 2>;
using box3 = box<int, 3>;

constexpr int vec_int_min = std::numeric_limits<int>::min();

// 32-bit arithmetic that wraps instead of overflowing.
int wrap_add(int a, int b) {
  // Signed overflow is undefined in C++, while unsigned sums are taken modulo 2^32: the largest
  // int plus 1 gives the smallest int.
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int wrap_sub(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
int wrap_mul(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The first operand is a copy that becomes the result, so a vector read from a live object stays
// unchanged. subtract and scale work the same way.
template <std::size_t N>
vector<int, N> add(vector<int, N> a, const vector<int, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] = wrap_add(a[i], b[i]);
  return a;
}
template <std::size_t N>
vector<int, N> subtract(vector<int, N> a, const vector<int, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] = wrap_sub(a[i], b[i]);
  return a;
}
template <std::size_t N>
vector<int, N> scale(vector<int, N> a, int k) {
  for (std::size_t i = 0; i < N; ++i) a[i] = wrap_mul(a[i], k);
  return a;
}

// The divisor of "op_divide" and "op_modulus". The native division would fault on a zero divisor
// and on the smallest int divided by -1; scripts get an error instead. (A modulus by -1 is always
// 0 and is computed without dividing.)
void check_divisor(const vector<int, 3>& components, std::size_t n, int k, const value& divisor) {
  // Zero is always refused, but -1 only if one of the first n components is the smallest int,
  // whose negation does not fit. So (4, -6) divided by -1 passes.
  bool bad = k == 0;
  for (std::size_t i = 0; i < n && !bad; ++i) bad = k == -1 && components[i] == vec_int_min;
  if (bad) FENMOOR_THROW(error("division by zero") << value_info(divisor));
}
// Lets check_divisor take one type for both dimensions. With N = 2 the third component is not set
// here, so the caller passes N as n to keep it from being read.
template <std::size_t N>
vector<int, 3> widen(const vector<int, N>& v) {
  vector<int, 3> w;
  for (std::size_t i = 0; i < N; ++i) w[i] = v[i];
  return w;
}

// Floor modulo: a non-zero remainder whose sign differs from k's gets k added. Any x modulo -1 is 0.
int floor_mod(int x, int k) {
  if (k == -1) return 0;
  int r = x % k;
  // For -7 and 3, % truncates toward zero and leaves -1; the signs differ, so the result is -1 + 3
  // = 2. For 7 and -3 the remainder 1 becomes -2.
  if (r != 0 && ((r < 0) != (k < 0))) r = wrap_add(r, k);
  return r;
}

// Allocates a new collected object on each call. The class is chosen at compile time, and the last
// branch takes whatever is not named above it, so a further type needs its own branch before that
// one.
template <class T>
value make_object_value(const T& v) {
  if constexpr (std::is_same_v<T, vec2>)
    return value(object_ptr(gc_new<vector_object<int, 2>>(v)));
  else if constexpr (std::is_same_v<T, vec3>)
    return value(object_ptr(gc_new<vector_object<int, 3>>(v)));
  else if constexpr (std::is_same_v<T, box2>)
    return value(object_ptr(gc_new<box_object<int, 2>>(v)));
  else
    return value(object_ptr(gc_new<box_object<int, 3>>(v)));
}

// Saved forms: a vector is an array of its integers, a box an array of its two corner arrays.
template <std::size_t N>
void write_native(serializer& out, const vector<int, N>& v) {
  out.encoder().begin_array();
  for (std::size_t i = 0; i < N; ++i) out.encoder().write_int(v[i]);
  out.encoder().end_array();
}
template <std::size_t N>
void write_native(serializer& out, const box<int, N>& b) {
  out.encoder().begin_array();
  write_native(out, b.min);
  write_native(out, b.max);
  out.encoder().end_array();
}
// Has to mirror write_native step for step. No count is read: N integers are asked for, and a box
// takes min before max.
template <std::size_t N>
void read_native(deserializer& in, vector<int, N>& v) {
  in.decoder().begin_array();
  for (std::size_t i = 0; i < N; ++i)
    v[i] = serialization_detail::checked_signed<int>(in, in.decoder().read_int());
  in.decoder().end_array();
}
template <std::size_t N>
void read_native(deserializer& in, box<int, N>& b) {
  in.decoder().begin_array();
  read_native(in, b.min);
  read_native(in, b.max);
  in.decoder().end_array();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// value_object<T>

template <class T>
value_object<T>::value_object(deserializer& in) : object(in) {
  read_native(in, value_);
}

template <class T>
std::string value_object<T>::describe() const {
  std::ostringstream text;
  text << value_;
  return text.str();
}

template <class T>
void value_object<T>::serialize(serializer& out) const {
  write_native(out, value_);
}

// The cast from void* rests on the type test, so out must point to a T. Dimensions are not
// converted: a two-dimensional vector asked for as a three-dimensional one throws.
template <class T>
void value_object<T>::extract(void* out, const std::type_info& type) const {
  if (type != typeid(T)) FENMOOR_THROW(data_error("Illegal conversion"));
  *static_cast<T*>(out) = value_;
}

namespace {

// The "op_hash" of a value object: from the components, so that equal vectors (and boxes), which
// "op_eq" takes for the same, are the same dict key. Within the int range, as every hash is.
template <std::size_t N>
std::int32_t components_hash(std::size_t seed, const vector<int, N>& v) {
  for (std::size_t i = 0; i < N; ++i) boost::hash_combine(seed, v[i]);
  // Keeping the low 31 bits makes the result non-negative, so the box hash can use it as a seed
  // without sign extension.
  return static_cast<std::int32_t>(seed & 0x7fffffffu);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// vector_object<int, N>

template <class T, std::size_t N>
value vector_object<T, N>::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                       const argument_list& args) {
  using vec = vector<int, N>;
  const vec& self = this->value_;
  switch (name.id()) {
    case pn::op_add: return make_object_value(add(self, args.get(0).template extract<vec>()));
    case pn::op_subtract:
      return make_object_value(subtract(self, args.get(0).template extract<vec>()));
    case pn::op_multiply: return make_object_value(scale(self, args.get(0).to_int()));
    case pn::op_divide: {
      const value divisor = args.get(0);
      const int k = divisor.to_int();
      check_divisor(widen(self), N, k, divisor);
      vec r;
      for (std::size_t i = 0; i < N; ++i) r[i] = floor_div(self[i], k);
      return make_object_value(r);
    }
    case pn::op_modulus: {
      const value divisor = args.get(0);
      const int k = divisor.to_int();
      // Only zero is refused here, unlike in op_divide: floor_mod answers -1 before it divides, so
      // the smallest int is no special case.
      if (k == 0) FENMOOR_THROW(error("division by zero") << value_info(divisor));
      vec r;
      for (std::size_t i = 0; i < N; ++i) r[i] = floor_mod(self[i], k);
      return make_object_value(r);
    }
    case pn::op_eq: return value(self == args.get(0).template extract<vec>());
    case pn::op_hash: return value(components_hash(N, self));
    case pn::magnitute_squared: {
      int sum = 0;
      // (3, 4) gives 25. Large components wrap and can turn the result negative: (50000, 0) gives
      // -1794967296.
      for (std::size_t i = 0; i < N; ++i) sum = wrap_add(sum, wrap_mul(self[i], self[i]));
      return value(sum);
    }
    default: return object::call_method(context, name, args);
  }
}

template <class T, std::size_t N>
value vector_object<T, N>::get_attribute(const qstring& name) const {
  const vector<int, N>& self = this->value_;
  switch (name.id()) {
    case pn::x: return value(self.x);
    case pn::y: return value(self.y);
    case pn::z:
      // With N = 2 the use of self.z is not compiled at all, and the break leads to the base class
      // lookup, as for an unknown name.
      if constexpr (N == 3) return value(self.z);
      break;
    case pn::xy: return make_object_value(vec2{self.x, self.y});
    default: break;
  }
  return object::get_attribute(name);
}

// ---------------------------------------------------------------------------------------------
// box_object<int, N>

template <class T, std::size_t N>
value box_object<T, N>::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                                    const argument_list& args) {
  using vec = vector<int, N>;
  using bx = box<int, N>;
  const bx& self = this->value_;
  switch (name.id()) {
    case pn::op_add: {
      const vec v = args.get(0).template extract<vec>();
      return make_object_value(bx{add(self.min, v), add(self.max, v)});
    }
    case pn::op_subtract: {
      const vec v = args.get(0).template extract<vec>();
      return make_object_value(bx{subtract(self.min, v), subtract(self.max, v)});
    }
    case pn::op_multiply: {
      const int k = args.get(0).to_int();
      return make_object_value(bx{scale(self.min, k), scale(self.max, k)});
    }
    case pn::op_divide: {
      const value divisor = args.get(0);
      const int k = divisor.to_int();
      check_divisor(widen(self.min), N, k, divisor);
      check_divisor(widen(self.max), N, k, divisor);
      bx r;
      for (std::size_t i = 0; i < N; ++i) {
        // The low corner rounds down and the high corner up, so with a positive divisor the result
        // still covers the whole divided box: corners -3 and 3 divided by 2 give -2 and 2, where
        // truncation would give -1 and 1.
        r.min[i] = floor_div(self.min[i], k);
        r.max[i] = ceil_div(self.max[i], k);
      }
      return make_object_value(r);
    }
    case pn::op_eq: return value(self == args.get(0).template extract<bx>());
    // The hash of min is the seed for max, so both corners count.
    case pn::op_hash: return value(components_hash(static_cast<std::size_t>(components_hash(N, self.min)), self.max));
    default: return object::call_method(context, name, args);
  }
}

template <class T, std::size_t N>
value box_object<T, N>::get_attribute(const qstring& name) const {
  switch (name.id()) {
    case pn::min: return make_object_value(this->value_.min);
    case pn::max: return make_object_value(this->value_.max);
    default: return object::get_attribute(name);
  }
}

namespace {

// The operand of a vector's + and - that needs no conversion: a vector object of the same N.
template <std::size_t N>
const vector<int, N>* plain_vector(const value& v) {
  const object* const t = v.object_pointer_inline();
  if (!t || &typeid(*t) != &typeid(vector_object<int, N>)) return nullptr;
  return &static_cast<const vector_object<int, N>&>(*t).get();
}

// On success a is given a new object; the one it held is not modified, so other values sharing it
// keep their vector. On false a is untouched. A method other than op_multiply and op_add is taken
// as subtraction, so the caller has to filter the methods first.
template <std::size_t N>
bool vector_arith(const vector<int, N>& self, value& a, const value& b, int method) {
  if (method == pn::op_multiply) {
    if (!b.is_plain_int()) return false;
    a = make_object_value(scale(self, b.plain_int()));
    return true;
  }
  const vector<int, N>* const v = plain_vector<N>(b);
  if (!v) return false;
  a = make_object_value(method == pn::op_add ? add(self, *v) : subtract(self, *v));
  return true;
}

// Follows the rules of vector_arith. The operand of + and - is a vector that shifts both corners,
// so a box plus a box gives false.
template <std::size_t N>
bool box_arith(const box<int, N>& self, value& a, const value& b, int method) {
  if (method == pn::op_multiply) {
    if (!b.is_plain_int()) return false;
    a = make_object_value(box<int, N>{scale(self.min, b.plain_int()), scale(self.max, b.plain_int())});
    return true;
  }
  const vector<int, N>* const v = plain_vector<N>(b);
  if (!v) return false;
  a = make_object_value(method == pn::op_add ? box<int, N>{add(self.min, *v), add(self.max, *v)}
                                             : box<int, N>{subtract(self.min, *v), subtract(self.max, *v)});
  return true;
}

}  // namespace

// True means that a now holds the result, false that nothing changed. Both arguments may be the
// same value: for v + v the sum is complete before a is assigned.
bool value_object_arith_in_place(value& a, const value& b, int method) {
  if (method != pn::op_add && method != pn::op_subtract && method != pn::op_multiply) return false;
  const object* const t = a.object_pointer_inline();
  if (!t) return false;
  const std::type_info& type = typeid(*t);
  // (The result is made before the assignment lets go of the object that self reads.)
  if (&type == &typeid(vector_object<int, 2>))
    return vector_arith(static_cast<const vector_object<int, 2>&>(*t).get(), a, b, method);
  if (&type == &typeid(vector_object<int, 3>))
    return vector_arith(static_cast<const vector_object<int, 3>&>(*t).get(), a, b, method);
  if (&type == &typeid(box_object<int, 2>))
    return box_arith(static_cast<const box_object<int, 2>&>(*t).get(), a, b, method);
  if (&type == &typeid(box_object<int, 3>))
    return box_arith(static_cast<const box_object<int, 3>&>(*t).get(), a, b, method);
  return false;
}

// The template bodies are in this source file, so other units can link only to the instances made
// here. A new dimension also needs a branch in make_object_value and in
// value_object_arith_in_place.
template class value_object<vec2>;
template class value_object<vec3>;
template class value_object<box2>;
template class value_object<box3>;
template class vector_object<int, 2>;
template class vector_object<int, 3>;
template class box_object<int, 2>;
template class box_object<int, 3>;

// Saved games name the vector classes by these exact strings. Boxes had no class id of their own,
// so a saved graph holding a box could not be written at all; they get ids of the same form.
namespace {
// The strings are saved data, not C++ names, so renaming a class or namespace must leave them as
// they are.
const serializable_class_for<vector_object<int, 2>> vector2_class(
    "BOOST_IDENTITY_TYPE((quillon::vector_object<int, 2>))");
const serializable_class_for<vector_object<int, 3>> vector3_class(
    "BOOST_IDENTITY_TYPE((quillon::vector_object<int, 3>))");
const serializable_class_for<box_object<int, 2>> box2_class(
    "BOOST_IDENTITY_TYPE((quillon::box_object<int, 2>))");
const serializable_class_for<box_object<int, 3>> box3_class(
    "BOOST_IDENTITY_TYPE((quillon::box_object<int, 3>))");
}  // namespace

// ---------------------------------------------------------------------------------------------
// Values made from native geometry

value::value(const vector<int, 2>& v) : value(make_object_value(v)) {}
// Every construction allocates, so two values made from the same vector are equal under op_eq yet
// hold different objects.
value::value(const vector<int, 3>& v) : value(make_object_value(v)) {}
value::value(const box<int, 2>& b) : value(make_object_value(b)) {}
value::value(const box<int, 3>& b) : value(make_object_value(b)) {}

}  // namespace fenmoor::quillon
