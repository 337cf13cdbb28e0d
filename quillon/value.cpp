#include "quillon/value.hpp"

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include <boost/container_hash/hash.hpp>

#include "quillon/argument_list.hpp"
#include "quillon/object.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/qstring_hot.hpp"
#include "util/strings.hpp"

namespace fenmoor::quillon {

// Values are copied freely by the interpreter: a tag and one payload word, nothing more.
static_assert(sizeof(value) == 16);

// ---------------------------------------------------------------------------------------------
// Construction and lifetime

value::value(object_ptr p) : tag_(4) { ::new (&o_) object_ptr(std::move(p)); }

value::value(const object* p) : tag_(0) {
  // Reported once per run: the value can change the object although the caller only had a const
  // pointer (the object defaults use it to attach themselves to their errors).
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) log_warning("Warning: Initializing 'value' from pointer to const.");
  ::new (&o_) object_ptr(const_cast<object*>(p));
  tag_ = 4;
}

object_ptr value::to_script_object(managed_object* p) {
  return object_ptr(p ? dynamic_cast<object*>(p) : nullptr);
}

// The string and object halves of copying, moving and destruction. An object the collector does
// not track yet records the addresses of the pointers to it: that case is a function of its own,
// so that the common one needs no saved registers.
namespace {
bool points_to_untracked_object(const object_ptr& p) noexcept {
  const managed_object* const o = static_cast<const base_ptr&>(p).get();
  return o && o->is_untracked();
}
}  // namespace

namespace {
// A copy of the name of a partial's text, which the partial's holder takes too. Out of line, so
// that copies of other values need no stack frame.
[[gnu::noinline]] qstring settled_copy(qstring& held) {
  settle_partial(held);
  return counted_copy(held);
}
}  // namespace

void value::copy_reference(const value& other) {
  if (tag_ == 3) {
    // A pinned name (most names a script copies often are) is copied as it is: no count to take,
    // no use to note.
    if (other.q_.is_pinned()) [[likely]] {
      std::memcpy(static_cast<void*>(&q_), &other.q_, sizeof q_);
      return;
    }
    // A local a line is being grown in may hold the line as a partial (see the interpreter's
    // join_st_pop): a copy is a name, and so is the local from then on. Only the interpreter's own
    // stack holds partials, never a constant value.
    if (other.q_.is_partial()) [[unlikely]] {
      ::new (&q_) qstring(settled_copy(const_cast<value&>(other).plain_qstring_to_change()));
      return;
    }
    ::new (&q_) qstring(counted_copy(other.q_));  // a string copied often gets pinned
    return;
  }
  if (points_to_untracked_object(other.o_)) [[unlikely]]
    return copy_untracked(other);
  ::new (&o_) object_ptr(other.o_);
}

void value::copy_untracked(const value& other) { ::new (&o_) object_ptr(other.o_); }

void value::move_reference(value&& other) noexcept {
  if (tag_ == 3) {
    ::new (&q_) qstring(std::move(other.q_));
    return;
  }
  if (points_to_untracked_object(other.o_)) [[unlikely]]
    return move_untracked(std::move(other));
  ::new (&o_) object_ptr(std::move(other.o_));
}

void value::move_untracked(value&& other) noexcept { ::new (&o_) object_ptr(std::move(other.o_)); }

void value::release_reference() noexcept {
  if (tag() == 3) {
    q_.~qstring();
    return;
  }
  if (points_to_untracked_object(o_)) [[unlikely]]
    return release_untracked();
  o_.~object_ptr();
}

void value::release_untracked() noexcept { o_.~object_ptr(); }

// Replaces this value's payload by fresh's, a value of another kind. The old payload is moved out
// first and released last, when this value already holds the new one: releasing an object may run
// finalizers, and they must find this value whole.
void value::take_payload(value&& fresh) noexcept {
  value old(std::move(*this));
  destroy();  // a moved-from handle: releases nothing
  ::new (this) value(std::move(fresh));
}

void value::swap_counted(value& other) noexcept {
  if (this == &other) return;
  value held(std::move(*this));
  ::new (this) value(std::move(other));
  ::new (&other) value(std::move(held));
}

void value::relocate_into_invalid(value* from, value* to, std::size_t n) noexcept {
  // About as far ahead as a miss takes to come back at this loop's pace.
  constexpr std::size_t fetch_ahead = 32;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + fetch_ahead < n && from[i + fetch_ahead].tag_ == 4)
      if (const managed_object* const o = static_cast<const base_ptr&>(from[i + fetch_ahead].o_).get())
        __builtin_prefetch(&o->gc_refs);
    value& source = from[i];
    if (source.movable_as_bytes()) [[likely]] {
      std::memcpy(static_cast<void*>(&to[i]), &source, sizeof(value));
      source.tag_ = 0;
    } else {
      to[i].swap_counted(source);
    }
  }
}

void value::assign(const value& other) {
  // An object over an object (instances and records moved about in lists and dicts): the
  // pointer's own assignment, which takes the new count before dropping the old one.
  if (tag_ == 4 && other.tag_ == 4) {
    o_ = other.o_;
    return;
  }
  // A pinned name over a string (names moved about in lists and dicts): nothing to count, so the
  // word is written and the old name given back (onto itself too: a pinned name gives back nothing).
  // Only this way is here, so that it needs no stack frame.
  if (tag_ == 3 && other.tag_ == 3 && other.q_.is_pinned()) {
    std::uint64_t word;
    std::memcpy(&word, &other.word_, sizeof word);
    q_.~qstring();
    std::memcpy(&word_, &word, sizeof word);
    return;
  }
  assign_other(other);
}

[[gnu::flatten]] void value::assign_other(const value& other) {
  if (this != &other && movable_as_bytes() && other.movable_as_bytes()) [[likely]] {
    // The new reference is taken first (it cannot fail for a string or a tracked object), then
    // moved in as bytes; the old payload is released last.
    value fresh(other);
    take_bytes(fresh);
    return;
  }
  assign_counted(other);
}

void value::assign_counted(const value& other) {
  if (this == &other) return;
  if (tag_ == other.tag_) {
    switch (tag()) {
      case 1:
      case 2: copy_plain(other); break;
      case 3: q_ = other.q_; break;  // the new reference is taken before the old one is dropped
      case 4: o_ = other.o_; break;  // likewise
      case 5: d_ = other.d_; break;
      default: break;
    }
    return;
  }
  // Another kind: take the new reference first, so that a string or object kept alive only by
  // this value's old payload survives. If taking it fails, this value is unchanged.
  value fresh(other);
  take_payload(std::move(fresh));
}

// Moves other's payload in as bytes, which both sides allow (movable_as_bytes): other is left
// moved-from (a string reads empty, an object value is null) and the old payload, moved out first,
// is released last, when this value already holds the new one whole (releasing may run
// finalizers). No further call unless an object dies.
inline void value::take_bytes(value& other) noexcept {
  // Word by word, as values are written (see swap).
  value old;
  old.tag_ = tag_;
  old.copy_plain(*this);
  tag_ = other.tag_;
  copy_plain(other);
  if (is_reference_tag(other.tag_)) other.word_ = 0;
}

[[gnu::flatten]] value& value::move_assign(value&& other) {
  if (this != &other && movable_as_bytes() && other.movable_as_bytes()) [[likely]] {
    take_bytes(other);
    return *this;
  }
  return move_assign_counted(std::move(other));
}

value& value::move_assign_counted(value&& other) {
  if (this == &other) return *this;
  // An object not tracked yet knows the addresses of the pointers to it: counted moves. The old
  // payload is moved out first and released last, as above.
  const std::int32_t theirs = other.tag_;
  auto move_in = [&]() noexcept {
    if (theirs == 4)
      ::new (&o_) object_ptr(std::move(other.o_));
    else if (theirs == 3)
      ::new (&q_) qstring(std::move(other.q_));
    else
      copy_plain(other);
    tag_ = theirs;
  };
  if (tag_ == 4) {
    object_ptr old(std::move(o_));
    o_.~object_ptr();
    move_in();
  } else if (tag_ == 3) {
    qstring old(std::move(q_));
    q_.~qstring();
    move_in();
  } else {
    move_in();
  }
  return *this;
}

namespace detail {
constinit const value null_object_constant{value::null_object_tag{}};
constinit const value null_value_constant{value::invalid_tag{}};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Conversion failures

void value::fail_out_of_bounds() { FENMOOR_THROW(error("integer out of bounds")); }
void value::fail_invalid() const {
  FENMOOR_THROW(error("invalid value error") << value_info(*this));
}
void value::fail_not_int() const {
  FENMOOR_THROW(error("type error: not an integer") << value_info(*this));
}
void value::fail_not_double() const {
  FENMOOR_THROW(error("type error: not a floating point number") << value_info(*this));
}
void value::fail_not_bool() const {
  FENMOOR_THROW(error("type error: not a boolean") << value_info(*this));
}
void value::fail_not_qstring() const {
  FENMOOR_THROW(error("type error: not a qstring") << value_info(*this));
}
void value::fail_not_object() const {
  FENMOOR_THROW(error("type error: not an object") << value_info(*this));
}
void value::fail_not_object_of_type(const std::type_info& type) const {
  FENMOOR_THROW(error(std::string("type error: not an object of type ") + type.name())
                << value_info(*this));
}

object* value::object_pointer() const noexcept { return is_object() ? o_.get() : nullptr; }

void value::extract_into(void* out, const std::type_info& type) const {
  const object_ptr target = to_non_null_object_ptr();
  target->extract(out, type);
}

value value::call_method(const gc_ptr<execution_context>& context, const qstring& name,
                         const argument_list& args) const {
  const object_ptr target = to_non_null_object_ptr();
  return target->call_method(context, name, args);
}

// ---------------------------------------------------------------------------------------------
// Operator methods

namespace {
std::atomic<operator_method_caller> installed_caller{nullptr};
}

operator_method_caller set_operator_method_caller(operator_method_caller caller) noexcept {
  return installed_caller.exchange(caller, std::memory_order_acq_rel);
}

value call_operator_method(const object_ptr& target, const qstring& name, const argument_list& args) {
  if (operator_method_caller caller = installed_caller.load(std::memory_order_acquire))
    return caller(target, name, args);
  return target->call_method(gc_ptr<execution_context>(), name, args);
}

namespace {

// Calls the operator method of the object held by a (a non-null object) and validates the answer.
value call_object_operator(const value& a, std::int32_t method, const argument_list& args) {
  const object_ptr target = a.to_object_ptr();  // a may be changed by the method
  value result = call_operator_method(target, qstring::predefined(method), args);
  result.validate();
  return result;
}

bool holds_object(const value& v) { return v.object_pointer() != nullptr; }

// 32-bit two's-complement arithmetic, computed unsigned so that overflow wraps without UB.
std::int32_t wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }
std::uint32_t bits(std::int32_t i) { return static_cast<std::uint32_t>(i); }

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

}  // namespace

// The rows of the rule table without an object. Where both operands are converted, b is converted
// first, so when both are wrong the error concerns b.
enum class value::arith { add, subtract, multiply, divide, modulus, bit_or, bit_and, bit_xor, lshift, rshift };

value& value::apply(arith op, std::int32_t method, const value& b) {
  if (holds_object(*this)) {
    value result = call_object_operator(*this, method, argument_list(b));
    *this = std::move(result);
    return *this;
  }

  switch (op) {
    case arith::add:
      if (is_qstring()) {
        if (b.is_int())
          q_ = joined_with_decimal(q_, b.i_);
        else if (b.is_qstring())
          q_ = q_ + b.q_;
        else
          b.fail_not_qstring();
        return *this;
      }
      [[fallthrough]];
    case arith::subtract:
    case arith::multiply:
    case arith::divide:
      if (is_double() || b.is_double()) {
        const double y = b.to_double();
        const double x = to_double();
        double r = 0;
        switch (op) {
          case arith::add: r = x + y; break;
          case arith::subtract: r = x - y; break;
          case arith::multiply: r = x * y; break;
          default: r = x / y; break;  // IEEE: a zero divisor gives an infinity or NaN
        }
        *this = value(r);
        return *this;
      }
      break;
    case arith::bit_or:
    case arith::bit_and:
    case arith::bit_xor:
      if (is_bool()) {
        const bool y = b.to_bool();
        if (op == arith::bit_or)
          b_ = b_ || y;
        else if (op == arith::bit_and)
          b_ = b_ && y;
        else
          b_ = b_ != y;
        return *this;
      }
      break;
    default:
      break;
  }

  const std::int32_t y = b.to_int();
  std::int32_t x = to_int();
  switch (op) {
    case arith::add: x = wrap(bits(x) + bits(y)); break;
    case arith::subtract: x = wrap(bits(x) - bits(y)); break;
    case arith::multiply: x = wrap(bits(x) * bits(y)); break;
    case arith::divide:
      // The native division would fault on these; the script gets an error instead.
      if (y == 0 || (x == int_min && y == -1))
        FENMOOR_THROW(error("division by zero") << value_info(b));
      x = floor_div(x, y);
      break;
    case arith::modulus:
      if (y == 0) FENMOOR_THROW(error("division by zero") << value_info(b));
      x = floor_mod(x, y);
      break;
    case arith::bit_or: x |= y; break;
    case arith::bit_and: x &= y; break;
    case arith::bit_xor: x ^= y; break;
    case arith::lshift: x = wrap(bits(x) << (y & 31)); break;
    case arith::rshift: x = x >> (y & 31); break;  // arithmetic: the sign bit is copied in
  }
  set_plain_int(x);
  return *this;
}

// Floor modulus: the remainder takes the sign of the divisor. Any x modulo -1 is 0 (computed
// without the native remainder, which faults for the smallest int).
std::int32_t value::floor_mod(std::int32_t x, std::int32_t y) noexcept {
  if (y == -1) return 0;
  std::int32_t r = x % y;
  if (r != 0 && ((r < 0) != (y < 0))) r = wrap(bits(r) + bits(y));
  return r;
}

value& value::operator+=(const value& b) { return apply(arith::add, pn::op_add, b); }
value& value::operator-=(const value& b) { return apply(arith::subtract, pn::op_subtract, b); }
value& value::operator*=(const value& b) { return apply(arith::multiply, pn::op_multiply, b); }
value& value::operator/=(const value& b) { return apply(arith::divide, pn::op_divide, b); }
value& value::operator%=(const value& b) { return apply(arith::modulus, pn::op_modulus, b); }
value& value::operator|=(const value& b) { return apply(arith::bit_or, pn::op_bit_or, b); }
value& value::operator&=(const value& b) { return apply(arith::bit_and, pn::op_bit_and, b); }
value& value::operator^=(const value& b) { return apply(arith::bit_xor, pn::op_bit_xor, b); }
value& value::operator<<=(const value& b) { return apply(arith::lshift, pn::op_lshift, b); }
value& value::operator>>=(const value& b) { return apply(arith::rshift, pn::op_rshift, b); }

value& value::operator++() {
  if (holds_object(*this)) {
    value result = call_object_operator(*this, pn::op_incr, argument_list());
    *this = std::move(result);
    return *this;
  }
  set_plain_int(wrap(bits(to_int()) + 1u));
  return *this;
}

value& value::operator--() {
  if (holds_object(*this)) {
    value result = call_object_operator(*this, pn::op_decr, argument_list());
    *this = std::move(result);
    return *this;
  }
  set_plain_int(wrap(bits(to_int()) - 1u));
  return *this;
}

value value::operator-() const {
  if (holds_object(*this)) return call_object_operator(*this, pn::op_neg, argument_list());
  if (is_double()) return value(-d_);
  return value(wrap(0u - bits(to_int())));
}

value value::operator~() const {
  if (holds_object(*this)) return call_object_operator(*this, pn::op_inv, argument_list());
  return value(~to_int());
}

// ---------------------------------------------------------------------------------------------
// Truth, equality, order, hash

bool operator==(const value& a, const value& b) {
  // 1. An object on the left decides by its "op_eq"; nothing about b is examined first.
  if (const object* o = a.object_pointer()) {
    // Instances compared with null or each other, as linked structures are walked.
    if (equals_by_identity(*o)) return b.object_pointer() == o;
    return call_object_operator(a, pn::op_eq, argument_list(b)).to_bool();
  }
  // 2. A double on either side: numeric comparison (so 1 == 1.0; NaN equals nothing).
  if (a.is_double() || b.is_double()) {
    const double x = a.to_double();
    const double y = b.to_double();
    return x == y;
  }
  // 3. The null object equals only another null object.
  if (a.is_object() && b.is_object()) return b.o_.get() == nullptr;
  // 4. Different kinds are never equal.
  if (a.tag() != b.tag()) return false;
  // 5. Same kind.
  switch (a.tag()) {
    case 1: return a.b_ == b.b_;
    case 2: return a.i_ == b.i_;
    case 3: return a.q_ == b.q_;  // interned: the same entry is the same text
    default: return true;  // two invalid values
  }
}

bool operator<(const value& a, const value& b) {
  // Two strings (names sorted, searched and compared by scripts): their texts decide.
  if (a.is_qstring() && b.is_qstring()) return a.q_ < b.q_;
  if (holds_object(a)) return call_object_operator(a, pn::op_lt, argument_list(b)).to_bool();
  if (a.is_double() || b.is_double()) {
    const double x = a.to_double();
    const double y = b.to_double();
    return x < y;
  }
  // The null object against an object: addresses compared unsigned, so null is below every
  // object and not below itself.
  if (a.is_object() && b.is_object()) return b.o_.get() != nullptr;
  if (a.tag() != b.tag()) return a.tag() < b.tag();
  switch (a.tag()) {
    case 1: return !a.b_ && b.b_;
    case 2: return a.i_ < b.i_;
    case 3: return a.q_ < b.q_;  // bytes, then length
    default: return false;  // invalid is never below invalid
  }
}

std::size_t hash_value(const value& v) {
  if (holds_object(v)) {
    const value h = call_object_operator(v, pn::op_hash, argument_list());
    return static_cast<std::size_t>(static_cast<std::int64_t>(h.to_int()));
  }
  std::uint64_t payload = 0;
  switch (v.tag()) {
    case 1: payload = v.b_ ? 1 : 0; break;
    case 2: payload = static_cast<std::uint64_t>(static_cast<std::int64_t>(v.i_)); break;
    case 3: payload = v.q_.hash(); break;
    case 5: payload = std::bit_cast<std::uint64_t>(v.d_ + 0.0); break;  // -0.0 hashes like 0.0
    default: break;  // invalid, null object
  }
  return plain_value_hash(payload, v.tag());
}

// ---------------------------------------------------------------------------------------------
// Text form

std::string value::to_string() const {
  switch (tag()) {
    case 1: return b_ ? "true" : "false";
    case 2: return std::to_string(i_);
    case 3: return quote_string(q_, '\'', false).text();
    case 4: return o_ ? o_->describe() : "null";
    case 5: {
      if (std::isnan(d_)) return std::signbit(d_) ? "-nan" : "nan";
      if (std::isinf(d_)) return d_ < 0 ? "-inf" : "inf";
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.*g", 17, d_);
      return buffer;
    }
    default: return "<invalid>";
  }
}

std::ostream& operator<<(std::ostream& out, const value& v) { return out << v.to_string(); }

}  // namespace fenmoor::quillon
