#pragma once
// The script value: the one datum of the quillon language.
//
// A value is a kind tag and a payload, two machine words:
//
//   tag 0 invalid   no value: a finished iteration, an unset default, a suspended call
//   tag 1 bool
//   tag 2 int       signed 32-bit
//   tag 3 qstring   an interned string (one counted reference)
//   tag 4 object    an object_ptr; a null pointer is the language's null
//   tag 5 double
//
// The tag numbers are binding: they order values of different kinds, enter the hash and are what
// saved games store. There is no other state (no const flag).
//
// Copying adds a reference (string or object) and never allocates; moving transfers it. Assignment
// from a value of the same kind replaces the payload in place; from another kind the new reference
// is taken before the old payload is released, so a string kept alive only by the target's old
// object survives. A failure while taking a new object reference leaves the target invalid.
//
// One exception to "never allocates": the interpreter may keep a line a script grows in a local
// as a partial (text outside the name pool, see util/qstring_hot.hpp). A copy of such a value
// interns the text, copies the name, and leaves the name in the copied value too; every other
// copy of a string is a name.
//
// Conversions (to_int, to_double, ...) throw quillon::error with the exact message of the language
// and the offending value attached. Operators on a value holding a non-null object are answered by
// the object's script methods ("op_add", "op_eq", ...).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/exception/info.hpp>

#include "core/managed_object.hpp"
#include "quillon/error.hpp"
#include "util/box.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor {
class istring;
}

namespace fenmoor::quillon {

class object;
class execution_context;
class argument_list;

using object_ptr = gc_ptr<object>;

enum class value_kind : std::int32_t {
  invalid = 0,
  boolean = 1,
  integer = 2,
  string = 3,
  object = 4,
  real = 5,
};

class value {
public:
  // --- construction and lifetime ---

  // The invalid value.
  value() noexcept : tag_(0) { set_word(0); }  // a whole word: copies read the payload as one
  // For the constants null_object() and null_value(), which are initialized before any code runs.
  struct null_object_tag {};
  struct invalid_tag {};
  constexpr explicit value(null_object_tag) noexcept : tag_(4), o_() {}
  constexpr explicit value(invalid_tag) noexcept : tag_(0), word_(0) {}
  // Plain kinds write their whole payload word: copies move the word as one 8-byte load, which the
  // processor can forward only from a store at least as wide (a 4-byte store followed by an 8-byte
  // load of the same word stalls for a dozen cycles, on every int the interpreter makes).
  value(bool b) noexcept : tag_(1) { set_word(b); }
  value(std::int32_t i) noexcept : tag_(2) { set_word(i); }
  value(double d) noexcept : tag_(5) { d_ = d; }
  value(const qstring& q) noexcept : tag_(3) { ::new (&q_) qstring(q); }
  value(qstring&& q) noexcept : tag_(3) { ::new (&q_) qstring(std::move(q)); }

  // Every other integer type (std::size_t, long, unsigned, short, char ...): an int value, or
  // quillon::error "integer out of bounds" (no value attached) outside the 32-bit signed range.
  // One template for all of them keeps the overload set unambiguous on LP64.
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, std::int32_t>)
  value(I i) : value(checked_int(i)) {}
  // float and long double go through double.
  template <std::floating_point F>
    requires(!std::same_as<F, double>)
  value(F f) noexcept : value(static_cast<double>(f)) {}

  // An object value holding the pointer (null: the script null).
  value(object_ptr p);
  // Any other managed pointer: an object value when it points to a script object, the null object
  // value otherwise (a null pointer or an object that is no script object). A pointer to a script
  // object class converts without a run-time cast.
  template <class T>
    requires(std::derived_from<T, managed_object> && !std::same_as<T, object>)
  value(const gc_ptr<T>& p) : value(script_object_of(p)) {}
  // From a plain pointer to a script object.
  template <class T>
    requires(std::derived_from<T, object> && !std::is_const_v<T>)
  value(T* p) : value(object_ptr(static_cast<object*>(p))) {}
  // From a pointer to a const script object: an ordinary object value; the first such value of a
  // run logs "Warning: Initializing 'value' from pointer to const."
  value(const object* p);
  template <class T>
    requires(std::derived_from<T, object> && !std::same_as<T, object>)
  value(const T* p) : value(static_cast<const object*>(p)) {}
  // Pointers to anything else would silently become bools; refuse them.
  template <class T>
    requires(!std::derived_from<std::remove_cv_t<T>, object> && !std::same_as<std::remove_cv_t<T>, char>)
  value(T*) = delete;
  value(std::nullptr_t) = delete;

  // New string objects (translatable text, see string_object.hpp): from a C string, the interned
  // text marked for translation; from an istring, a copy of it.
  value(const char* text);
  value(const istring& text);
  // The translatable form: a string object's istring, else the text form untranslated.
  istring to_istring() const;
  // New vector and box objects holding a copy, registered with the collector.
  value(const vector<int, 2>& v);
  value(const vector<int, 3>& v);
  value(const box<int, 2>& b);
  value(const box<int, 3>& b);

  // Copies, moves and destruction run for every value the interpreter pushes and pops: the plain
  // kinds are handled here, where the compiler can inline them, and only strings and objects (which
  // count references) call out.
  [[gnu::always_inline]] value(const value& other) : tag_(other.tag()) {
    if (is_reference_tag(tag_)) [[unlikely]]
      copy_reference(other);
    else
      copy_plain(other);
  }
  // A moved-from string keeps its kind with a handle that reads as the empty string; a moved-from
  // object value becomes the script null.
  [[gnu::always_inline]] value(value&& other) noexcept : tag_(other.tag()) {
    if (is_reference_tag(tag_)) [[unlikely]]
      move_reference(std::move(other));
    else
      copy_plain(other);
  }
  [[gnu::always_inline]] ~value() { destroy(); }

  // Copying and dropping with the common counted cases inline as well: a pinned name is copied
  // and dropped as bytes, an object the collector tracks by its count alone. For the few
  // out-of-line paths that copy and drop a string or an object at nearly every step (a record and
  // its key pushed and popped around a field's update); the interpreter's loop keeps the calls
  // above, which keep it small. Anything else takes the same calls. A number or a bool (most of
  // what lists hold) is told apart first, by the one test the plain copy makes.
  struct counted_inline {};
  [[gnu::always_inline]] value(const value& other, counted_inline) : tag_(other.tag()) {
    if (!is_reference_tag(tag_))
      copy_plain(other);
    else if (tag_ == 4 && other.movable_as_bytes()) [[likely]]
      ::new (&o_) object_ptr(other.o_);
    else if (tag_ == 3 && other.q_.is_pinned())
      std::memcpy(static_cast<void*>(&q_), &other.q_, sizeof q_);
    else
      copy_reference(other);
  }
  // Releases what this value holds, as the destructor would, and leaves it invalid. Only the tag
  // is written (nothing reads an invalid value's payload), so that the destructor that follows
  // is seen to have nothing left to do.
  [[gnu::always_inline]] void release_inline() noexcept {
    if (tag_ == 4 && movable_as_bytes())
      o_.~object_ptr();
    else if (tag_ == 3 && q_.is_pinned())
      ;  // a pinned name's handles are not counted
    else if (is_reference_tag(tag_))
      release_reference();
    tag_ = 0;
  }

  // Leaves a value that the caller found to hold no reference (a number or a bool) invalid without
  // reading it: its drop is then seen to release nothing.
  [[gnu::always_inline]] void forget_plain() noexcept { tag_ = 0; }

  // Assignment from a value dropped right after it (the stack's top stored into a local and
  // popped): plain kinds copied, anything else exchanged with this value's old payload, which is
  // then released inline, so that a pinned name or a tracked object over another costs no call.
  // other is left to be dropped.
  [[gnu::always_inline]] void take_from_dropped(value& other) noexcept {
    if (holds_no_reference() && other.holds_no_reference()) [[likely]] {
      tag_ = other.tag_;
      copy_plain(other);
      return;
    }
    swap(other);
    other.release_inline();
  }

  [[gnu::always_inline]] value& operator=(const value& other) {
    if (holds_no_reference() && other.holds_no_reference()) {
      if (tag_ != other.tag_) tag_ = other.tag();
      copy_plain(other);
      return *this;
    }
    assign(other);
    return *this;
  }
  [[gnu::always_inline]] value& operator=(value&& other) {
    // Plain kinds on both sides (the interpreter's usual case) hold no reference to release or take.
    if (holds_no_reference() && other.holds_no_reference()) {
      if (tag_ == other.tag_) {
        copy_plain(other);
      } else {
        tag_ = other.tag();
        copy_plain(other);
      }
      return *this;
    }
    return move_assign(std::move(other));
  }
  void assign(const value& other);
  // Exchanges the two values. Plain kinds, strings and objects the collector tracks are moved as
  // bytes; an object not tracked yet knows the addresses of the pointers to it, so a value
  // holding one is exchanged by counted moves.
  [[gnu::always_inline]] void swap(value& other) noexcept {
    if (movable_as_bytes() && other.movable_as_bytes()) [[likely]] {
      // The tag and the payload word one by one, as they were written: a value just made (two
      // stores) read back as one 16-byte load stalls until both stores have landed.
      const std::int32_t held_tag = tag_;
      std::uint64_t held, others;
      std::memcpy(&held, &word_, sizeof held);
      std::memcpy(&others, &other.word_, sizeof others);
      tag_ = other.tag_;
      std::memcpy(&word_, &others, sizeof others);
      other.tag_ = held_tag;
      std::memcpy(&other.word_, &held, sizeof held);
      return;
    }
    swap_counted(other);
  }
  // Moves the n values at from into the n invalid values at to (which hold nothing to release),
  // leaving the sources invalid: a buffer's growth. An object's header (whether the collector
  // tracks it) is fetched a few values before it is read, so that on long runs of objects made
  // long ago the cache misses overlap instead of coming one after another.
  static void relocate_into_invalid(value* from, value* to, std::size_t n) noexcept;
  // Moves fresh in, as move assignment does; a plain value over an object (a call's result over
  // the function it called) stays inline. The old payload is released last.
  [[gnu::always_inline]] void replace_with(value&& fresh) {
    if (fresh.holds_no_reference() && tag_ == 4) {
      const object_ptr old(std::move(o_));
      o_.~object_ptr();
      tag_ = fresh.tag();
      copy_plain(fresh);
      return;
    }
    *this = std::move(fresh);
  }

  // --- kind ---

  // The stored tag read as a kind.
  [[gnu::always_inline]] std::int32_t tag() const noexcept { return tag_; }
  [[gnu::always_inline]] value_kind kind() const noexcept { return static_cast<value_kind>(tag()); }
  [[gnu::always_inline]] bool is_invalid() const noexcept { return tag() == 0; }
  [[gnu::always_inline]] bool is_bool() const noexcept { return tag() == 1; }
  [[gnu::always_inline]] bool is_int() const noexcept { return tag() == 2; }
  [[gnu::always_inline]] bool is_qstring() const noexcept { return tag() == 3; }
  [[gnu::always_inline]] bool is_object() const noexcept { return tag() == 4; }
  [[gnu::always_inline]] bool is_double() const noexcept { return tag() == 5; }
  // An int: the interpreter's quickest test.
  [[gnu::always_inline]] bool is_plain_int() const noexcept { return tag_ == 2; }
  // The int held by a value stored exactly as an int (the caller has tested it).
  [[gnu::always_inline]] std::int32_t plain_int() const noexcept { return i_; }
  // Stored exactly as a double, as is_plain_int is for ints.
  [[gnu::always_inline]] bool is_plain_double() const noexcept { return tag_ == 5; }
  // The double held by a value stored exactly as a double (the caller has tested it).
  [[gnu::always_inline]] double plain_double() const noexcept { return d_; }
  // The number held by a value stored exactly as an int or a double (the caller has tested it),
  // as a double: an int converts exactly, as to_double converts it.
  [[gnu::always_inline]] double plain_number() const noexcept { return tag_ == 5 ? d_ : i_; }
  // The string held by a string value (the caller has tested it), without counting a reference.
  [[gnu::always_inline]] const qstring& plain_qstring() const noexcept { return q_; }
  // The same, to be changed in place (a chain of string joins growing its text).
  [[gnu::always_inline]] qstring& plain_qstring_to_change() noexcept { return q_; }
  // Gives back the string a string value holds (the caller has tested it) and leaves b in its
  // place, without the general assignment's calls: a pinned name needs nothing given back.
  [[gnu::always_inline]] void replace_string(bool b) noexcept {
    q_.~qstring();
    tag_ = 1;
    set_word(b);
  }
  // An int or a double.
  [[gnu::always_inline]] bool is_number() const noexcept { return is_int() || is_double(); }
  // True only for an object value whose pointer is null (false for the invalid value).
  [[gnu::always_inline]] bool is_null_object() const noexcept { return is_object() && !o_; }

  // --- conversions; each failure throws quillon::error with this value attached ---

  // "invalid value error" for the invalid value.
  [[gnu::always_inline]] void validate() const {
    if (is_invalid()) fail_invalid();
  }
  // int only; "type error: not an integer".
  [[gnu::always_inline]] std::int32_t to_int() const {
    if (!is_int()) fail_not_int();
    return i_;
  }
  [[gnu::always_inline]] std::int32_t& as_int() {
    if (!is_int()) fail_not_int();
    return i_;
  }
  // Stores an int into a value that holds an int (the caller has tested it), the whole word at once.
  [[gnu::always_inline]] void set_plain_int(std::int32_t i) noexcept { set_word(i); }
  // Makes a value that holds no string or object (the caller has tested it) the bool b, the tag and
  // the payload word written.
  [[gnu::always_inline]] void set_plain_bool(bool b) noexcept {
    tag_ = 1;
    set_word(b);
  }
  // Makes a value that holds no string or object (the caller has tested it) the double d: the tag
  // and the payload word written, without the assignment's tests of both sides.
  [[gnu::always_inline]] void set_plain_double(double d) noexcept {
    tag_ = 5;
    d_ = d;
  }
  // int (exactly converted) or double; "type error: not a floating point number".
  double to_double() const {
    if (is_double()) return d_;
    if (is_int()) return i_;
    fail_not_double();
  }
  double& as_double() {
    if (!is_double()) fail_not_double();
    return d_;
  }
  // bool, or an int (true when not 0); "type error: not a boolean".
  bool to_bool() const {
    if (is_bool()) return b_;
    if (is_int()) return i_ != 0;
    fail_not_bool();
  }
  bool& as_bool() {
    if (!is_bool()) fail_not_bool();
    return b_;
  }
  // "type error: not a qstring".
  qstring to_qstring() const {
    if (!is_qstring()) fail_not_qstring();
    return q_;
  }
  // The pointer of an object value (possibly null); null for every other kind. Never fails.
  object_ptr to_object_ptr() const { return is_object() ? o_ : object_ptr(); }
  // The raw pointer, without taking a reference (null for non-objects).
  object* object_pointer() const noexcept;
  // The same, inline where the object class is complete (quillon/object.hpp defines it).
  inline object* object_pointer_inline() const noexcept;
  // "type error: not an object" unless this holds a non-null object.
  object_ptr to_non_null_object_ptr() const {
    if (!is_object() || !o_) fail_not_object();
    return o_;
  }
  // The object when it is a T (run-time cast); null otherwise.
  template <class T>
  gc_ptr<T> to_ptr() const {
    if (!is_object() || !o_) return gc_ptr<T>();
    return gc_ptr<T>(dynamic_cast<T*>(static_cast<const base_ptr&>(o_).get()));
  }
  // As to_ptr, but a miss throws "type error: not an object of type " and T's mangled name.
  template <class T>
  gc_ptr<T> to_non_null_ptr() const {
    gc_ptr<T> p = to_ptr<T>();
    if (!p) fail_not_object_of_type(typeid(T));
    return p;
  }
  // The native value held by a vector object (T = vector<int, 2> or vector<int, 3>): "type error:
  // not an object" for a non-object, data_error "Illegal conversion" for another value object.
  template <class T>
  T extract() const {
    T out{};
    extract_into(&out, typeid(T));
    return out;
  }
  void extract_into(void* out, const std::type_info& type) const;

  // The text form: "<invalid>", "true", 42, 'quoted', 0.10000000000000001, "nan", "null", or an
  // object's description.
  std::string to_string() const;

  // Calls the held object's method with the calling context (may be null) and answers its result
  // as is; "type error: not an object" unless this holds a non-null object.
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) const;

  // Hands the object reference of an object value (null included) to a collector visitor; other
  // kinds hold none. Objects that hold values report them through this from visit_references
  // (any callable on a base_ptr&: a visitor, or what visit_each hands a loop).
  template <class Visitor>
  void visit_references(Visitor&& visitor) {
    if (is_object()) visitor(o_);
  }

  // --- operators (a non-null object on the left answers through its script methods) ---

  // Truth: false for invalid, false, 0, the empty string, null and 0.0 (either sign).
  [[gnu::always_inline]] bool operator!() const {
    switch (tag()) {
      case 1: return !b_;
      case 2: return i_ == 0;
      case 3: return q_.empty();
      case 4: return !o_;
      case 5: return d_ == 0.0;
      default: return true;  // invalid
    }
  }
  explicit operator bool() const { return !!*this; }

  value& operator+=(const value& b);  // "op_add"
  value& operator-=(const value& b);  // "op_subtract"
  value& operator*=(const value& b);  // "op_multiply"
  value& operator/=(const value& b);  // "op_divide"
  value& operator%=(const value& b);  // "op_modulus"
  value& operator|=(const value& b);  // "op_bit_or"
  value& operator&=(const value& b);  // "op_bit_and"
  value& operator^=(const value& b);  // "op_bit_xor"
  value& operator<<=(const value& b);  // "op_lshift"
  value& operator>>=(const value& b);  // "op_rshift"
  value& operator++();  // "op_incr"
  value& operator--();  // "op_decr"
  value operator-() const;  // "op_neg"
  value operator~() const;  // "op_inv"

  // Decided by the first rule that applies; see value.cpp.
  friend bool operator==(const value& a, const value& b);
  friend bool operator<(const value& a, const value& b);
  friend std::size_t hash_value(const value& v);

private:
  template <std::integral I>
  static std::int32_t checked_int(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        fail_out_of_bounds();
    } else {
      if (i > static_cast<std::make_unsigned_t<std::int32_t>>(std::numeric_limits<std::int32_t>::max()))
        fail_out_of_bounds();
    }
    return static_cast<std::int32_t>(i);
  }
  static object_ptr to_script_object(managed_object* p);
  template <class T>
  static object_ptr script_object_of(const gc_ptr<T>& p) {
    if constexpr (std::derived_from<T, object>)
      return object_ptr(static_cast<object*>(p.get()));
    else
      return to_script_object(p.get());
  }

  enum class arith;
  value& apply(arith op, std::int32_t method, const value& b);
  static std::int32_t floor_mod(std::int32_t x, std::int32_t y) noexcept;

  static bool is_reference_tag(std::int32_t t) noexcept { return t == 3 || t == 4; }
  [[gnu::always_inline]] void destroy() noexcept {
    if (is_reference_tag(tag())) [[unlikely]]
      release_reference();
  }
  // The string and object halves of copying, moving and destruction.
  void copy_reference(const value& other);
  void move_reference(value&& other) noexcept;
  void release_reference() noexcept;
  [[gnu::noinline]] void copy_untracked(const value& other);
  [[gnu::noinline]] void move_untracked(value&& other) noexcept;
  [[gnu::noinline]] void release_untracked() noexcept;
  value& move_assign(value&& other);
  void take_bytes(value& other) noexcept;
  // assign for anything but a pinned name over a string.
  [[gnu::noinline]] void assign_other(const value& other);
  [[gnu::noinline]] void assign_counted(const value& other);
  // The same where a side holds an object the collector does not track yet, or onto itself.
  [[gnu::noinline]] value& move_assign_counted(value&& other);
  // Neither a string nor an object: nothing counted is held.
  [[gnu::always_inline]] bool holds_no_reference() const noexcept { return !is_reference_tag(tag()); }
  // The payload word of a value of a plain kind (the tag is set by the caller).
  [[gnu::always_inline]] void copy_plain(const value& other) noexcept { word_ = other.word_; }
  void take_payload(value&& fresh) noexcept;
  [[gnu::always_inline]] void set_word(std::int64_t w) noexcept { word_ = w; }
  [[gnu::always_inline]] bool movable_as_bytes() const noexcept {
    if (tag_ != 4) return true;
    const managed_object* const o = static_cast<const base_ptr&>(o_).get();
    return !o || !o->is_untracked();
  }
  void swap_counted(value& other) noexcept;

  [[noreturn]] static void fail_out_of_bounds();
  [[noreturn]] void fail_invalid() const;
  [[noreturn]] void fail_not_int() const;
  [[noreturn]] void fail_not_double() const;
  [[noreturn]] void fail_not_bool() const;
  [[noreturn]] void fail_not_qstring() const;
  [[noreturn]] void fail_not_object() const;
  [[noreturn]] void fail_not_object_of_type(const std::type_info& type) const;

  std::int32_t tag_;
  union {
    bool b_;
    std::int32_t i_;
    double d_;
    qstring q_;
    object_ptr o_;
    long long word_;  // the payload word as one, for copying plain kinds
  };
};

// The derived comparisons, exactly as the interpreter uses them: a > b asks b < a, so the right
// operand's "op_lt" answers; a <= b is a < b or a == b; a >= b is b < a or a == b.
inline bool operator!=(const value& a, const value& b) { return !(a == b); }
inline bool operator>(const value& a, const value& b) { return b < a; }
inline bool operator<=(const value& a, const value& b) { return a < b || a == b; }
inline bool operator>=(const value& a, const value& b) { return b < a || a == b; }

// The two-operand forms copy the left operand and apply the compound assignment to the copy.
inline value operator+(value a, const value& b) { return a += b; }
inline value operator-(value a, const value& b) { return a -= b; }
inline value operator*(value a, const value& b) { return a *= b; }
inline value operator/(value a, const value& b) { return a /= b; }
inline value operator%(value a, const value& b) { return a %= b; }
inline value operator|(value a, const value& b) { return a |= b; }
inline value operator&(value a, const value& b) { return a &= b; }
inline value operator^(value a, const value& b) { return a ^= b; }
inline value operator<<(value a, const value& b) { return a <<= b; }
inline value operator>>(value a, const value& b) { return a >>= b; }

// Writes the text form.
std::ostream& operator<<(std::ostream& out, const value& v);

// The script null (an object value with a null pointer) and the invalid value: process-wide
// constants, initialized before any code runs.
namespace detail {
extern const value null_object_constant;
extern const value null_value_constant;
}  // namespace detail
inline const value& null_object() noexcept { return detail::null_object_constant; }
inline const value& null_value() noexcept { return detail::null_value_constant; }

// Attaches a copy of the value to an error being raised.
template <class E>
const E& attach_value_info(const E& e, const value& v) {
  return e << value_info(v);
}

// The hash of a value that holds no object, from its payload number (the int sign-extended, the
// string's stored hash, ...) and its tag: boost's hash_combine of the two. hash_value is this for
// such values; dicts compute it straight from an int or a string they are handed.
inline std::size_t plain_value_hash(std::uint64_t payload, std::int32_t tag) noexcept {
  std::size_t seed = static_cast<std::size_t>(payload);
  boost::hash_combine(seed, tag);
  return seed;
}

// Hash for standard containers keyed by values (dicts use hash_value and ==).
struct value_hash {
  std::size_t operator()(const value& v) const { return hash_value(v); }
};

// How the operators and the value hash call an object's script method. By default the object's
// call_method is called without a calling context and its answer is used as is, which is right for
// native methods. The interpreter installs a caller that runs script methods to completion as new
// top-level executions (and answers the invalid value when a script suspends).
using operator_method_caller = value (*)(const object_ptr& target, const qstring& name,
                                         const argument_list& args);
// Installs the caller and answers the one it replaces.
operator_method_caller set_operator_method_caller(operator_method_caller caller) noexcept;
value call_operator_method(const object_ptr& target, const qstring& name, const argument_list& args);

}  // namespace fenmoor::quillon
