#pragma once
// The number rules the fused instructions compute by: the value operators' int and double rules
// for arithmetic and comparisons, inline, for operands stored exactly as numbers.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "quillon/code.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

// Whether y is a power of two (1, 2, 4 ... 2^30): the divisors of hashes and bit fields (% 65536),
// whose floored remainder is exactly a mask, much cheaper than a hardware division. (The quotient
// stays a division: the shift, inlined into every divide case, laid the double divisions out slower.)
[[gnu::always_inline]] inline bool power_of_two(std::int32_t y) noexcept { return y > 0 && (y & (y - 1)) == 0; }

// floor_div for a divisor that is not 0, inline: the interpreter's divisions have been checked.
[[gnu::always_inline]] inline std::int32_t floored_quotient(std::int32_t x, std::int32_t y) noexcept {
  if (y == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(x));
  std::int32_t q = x / y;
  if (const std::int32_t r = x % y; r != 0 && ((r < 0) != (y < 0))) --q;
  return q;
}

// The remainder that takes the divisor's sign, for a divisor that is not 0, inline: the truncated
// remainder moved by the divisor when the signs differ, without the quotient's multiply back.
[[gnu::always_inline]] inline std::int32_t floored_remainder(std::int32_t x, std::int32_t y) noexcept {
  if (power_of_two(y)) return x & (y - 1);
  if (y == -1) return 0;  // also the smallest int, whose truncated division overflows
  const std::int32_t r = x % y;
  return r != 0 && (r ^ y) < 0 ? r + y : r;
}

template <op O>
[[gnu::always_inline]] inline std::int32_t int_arith(std::int32_t x, std::int32_t y) noexcept {
  // The value operators' int rules: 32-bit wrapping arithmetic.
  auto wrapped = [](std::int64_t r) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(r)); };
  if constexpr (O == op::add) return wrapped(std::int64_t{x} + y);
  if constexpr (O == op::subtract) return wrapped(std::int64_t{x} - y);
  if constexpr (O == op::multiply) return wrapped(std::int64_t{x} * y);
  if constexpr (O == op::bit_or) return x | y;
  if constexpr (O == op::bit_and) return x & y;
  if constexpr (O == op::bit_xor) return x ^ y;
  // The shifts' count taken modulo 32, >> arithmetic, as the value operators shift.
  if constexpr (O == op::left_shift) return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31));
  if constexpr (O == op::right_shift) return x >> (y & 31);
  // Floored division, and the remainder that takes the divisor's sign (-1 under the smallest int
  // gives 0); int_rule_applies excludes the failing divisors.
  if constexpr (O == op::divide) return floored_quotient(x, y);
  if constexpr (O == op::mod) return floored_remainder(x, y);
}

// Whether int_arith answers for these operands: the divisors that fail (0, and -1 under the
// smallest int for /) are left to the value operator, which raises the error.
template <op O>
[[gnu::always_inline]] inline bool int_rule_applies(std::int32_t x, std::int32_t y) noexcept {
  if constexpr (O == op::divide) return y != 0 && !(y == -1 && x == std::numeric_limits<std::int32_t>::min());
  if constexpr (O == op::mod) return y != 0;
  return true;
}

// The value operators' double rules for + - * and / (IEEE: a zero divisor gives an infinity or NaN).
template <op O>
[[gnu::always_inline]] inline double double_arith(double x, double y) noexcept {
  if constexpr (O == op::add) return x + y;
  if constexpr (O == op::subtract) return x - y;
  if constexpr (O == op::multiply) return x * y;
  if constexpr (O == op::divide) return x / y;
  return 0;  // the other operators have no double rule: double_pair keeps them from here
}

// Whether the instruction has the double rule above: the bit operators have none.
template <op O>
inline constexpr bool has_double_rule = O == op::add || O == op::subtract || O == op::multiply || O == op::divide;

// Exactly the value comparisons' rules for ints, and for two numbers of which one is a double
// (compared as doubles: a <= b is a < b or a == b, which for doubles is x <= y, NaN included).
template <op O, class T>
[[gnu::always_inline]] inline bool int_compare(T x, T y) noexcept {
  if constexpr (O == op::eq) return x == y;
  if constexpr (O == op::ne) return x != y;
  if constexpr (O == op::lt) return x < y;
  if constexpr (O == op::le) return x <= y;
  if constexpr (O == op::gt) return x > y;
  if constexpr (O == op::ge) return x >= y;
}

[[gnu::always_inline]] inline bool is_plain_number(const value& v) noexcept {
  return v.is_plain_int() || v.is_plain_double();
}

// The comparison of two values stored exactly as numbers, by the value rules: ints as ints,
// anything with a double as doubles.
// Answers 1 or 0, or -1 when either value is no number stored exactly (the general path decides).
template <op O>
[[gnu::always_inline]] inline int number_compare(const value& a, const value& b) noexcept {
  if (a.is_plain_int() && b.is_plain_int()) [[likely]]
    return int_compare<O>(a.plain_int(), b.plain_int());
  if (!is_plain_number(a) || !is_plain_number(b)) return -1;
  return int_compare<O>(a.plain_number(), b.plain_number());
}
template <op O>
[[gnu::always_inline]] inline int number_compare(const value& a, std::int32_t k) noexcept {
  if (a.is_plain_int()) [[likely]]
    return int_compare<O>(a.plain_int(), k);
  if (!a.is_plain_double()) return -1;
  return int_compare<O>(a.plain_number(), static_cast<double>(k));
}
// Two string values compared as compare_on_stack compares them, where no call is needed: 1 or 0;
// -1 for anything else (no two strings, or an order that the first bytes do not decide), which
// the general path decides.
template <op O>
[[gnu::always_inline]] inline int string_compare(const value& a, const value& b) noexcept {
  if (!a.is_qstring() || !b.is_qstring()) return -1;
  const qstring& x = a.plain_qstring();
  const qstring& y = b.plain_qstring();
  if constexpr (O == op::eq) return x == y;
  if constexpr (O == op::ne) return !(x == y);
  if (x == y) return O == op::le || O == op::ge;
  const int first = qstring::first_byte_order(x, y);
  if (first == 0) return -1;
  return O == op::lt || O == op::le ? first < 0 : first > 0;
}
// Two strings compared by a comparison instruction (eq ... ge), by the value operators' rules
// (a <= b is a < b or a == b, ...) with the texts compared once: equality is the entry's (interned
// texts), order the text's.
[[gnu::always_inline]] inline bool compare_strings(op which, const qstring& a, const qstring& b) noexcept {
  if (which == op::eq) return a == b;
  if (which == op::ne) return !(a == b);
  const std::strong_ordering c = a <=> b;
  switch (which) {
    case op::lt: return c < 0;
    case op::le: return c < 0 || a == b;
    case op::gt: return c > 0;
    default: return c > 0 || a == b;
  }
}
// Two string values compared by the comparison instruction `cmp` (eq ... ge) as compare_on_stack
// compares them, texts and all: 1 or 0; -1 for anything else (no two strings, another byte).
[[gnu::always_inline]] inline int strings_compare_by(std::uint8_t cmp, const value& a, const value& b) noexcept {
  const op which = static_cast<op>(cmp);
  if (!a.is_qstring() || !b.is_qstring() || which < op::eq || which > op::ge) return -1;
  return compare_strings(which, a.plain_qstring(), b.plain_qstring());
}
// The same out of line, for the loop's runs that meet strings the first bytes leave undecided
// (names sorted and searched).
[[gnu::noinline]] int text_compare_by(std::uint8_t cmp, const value& a, const value& b) noexcept;
// number_compare, and for two strings their comparison: names and states tested and sorted take
// the fused runs' way as numbers do.
template <op O>
[[gnu::always_inline]] inline int plain_compare(const value& a, const value& b) noexcept {
  const int outcome = number_compare<O>(a, b);
  if (outcome >= 0) [[likely]]
    return outcome;
  return string_compare<O>(a, b);
}
// number_compare by the comparison instruction `cmp` (eq ... ge) that a run holds in its bytes; -1
// for any other byte.
[[gnu::always_inline]] inline int number_compare_by(std::uint8_t cmp, const value& a, const value& b) noexcept {
  switch (static_cast<op>(cmp)) {
    case op::eq: return number_compare<op::eq>(a, b);
    case op::ne: return number_compare<op::ne>(a, b);
    case op::lt: return number_compare<op::lt>(a, b);
    case op::le: return number_compare<op::le>(a, b);
    case op::gt: return number_compare<op::gt>(a, b);
    case op::ge: return number_compare<op::ge>(a, b);
    default: return -1;
  }
}
// o == null for an object o, as the value operator answers it where that takes no call: 0 for an
// instance compared by identity, a list or a dict; -1 where the value operator decides (an
// instance whose class has "op_eq", a native object).
int object_equality_with_null(const object& o) noexcept;
// a == null (O eq) or a != null (O ne) answered as the value operator answers them without a
// call: null is null, and an int, bool or string is not; -1 for a double, an object that decides
// for itself (see object_equality_with_null) and an unset local, which the general path takes.
template <op O>
[[gnu::always_inline]] inline int null_compare(const value& a) noexcept {
  static_assert(O == op::eq || O == op::ne);
  int same;
  if (a.is_object()) {
    const object* const o = a.object_pointer_inline();
    same = o ? object_equality_with_null(*o) : 1;
  } else {
    same = a.is_double() || a.is_invalid() ? -1 : 0;
  }
  return same < 0 ? -1 : (same != 0) == (O == op::eq);
}
// The comparison with a literal of a fused run, which holds an int or a double, or, for == and !=,
// null (a link or a slot tested for being empty: node != null).
template <op O>
[[gnu::always_inline]] inline int literal_compare(const value& a, const value& k) noexcept {
  if (k.is_int()) [[likely]]
    return number_compare<O>(a, k.plain_int());
  if constexpr (O == op::eq || O == op::ne)
    if (k.is_null_object()) return null_compare<O>(a);
  return number_compare<O>(a, k);
}
// Whether x op k takes the double rule in a fused run: both stored exactly as numbers, one of them
// a double, and an operator that has the rule.
template <op O>
[[gnu::always_inline]] inline bool double_pair(const value& x, const value& k) noexcept {
  if constexpr (has_double_rule<O>)
    return (x.is_plain_double() || k.is_plain_double()) && is_plain_number(x) && is_plain_number(k);
  return false;
}

// A number written over a value of another kind (a local's first value, or one that changes
// kind): out of line, since the fused runs that store expand this at some thirty places in the
// interpreter's loop, and each copy would sit beside the in-place write in the cache lines the
// loop runs through.
[[gnu::noinline]] inline void replace_with_int(value& t, std::int32_t r) noexcept { t = value(r); }
[[gnu::noinline]] inline void replace_with_double(value& t, double r) noexcept { t = value(r); }
// An int result written over t: in place when t holds an int (a counter), else as a new value.
[[gnu::always_inline]] inline void put_int(value& t, std::int32_t r) noexcept {
  if (t.is_plain_int()) [[likely]]
    t.set_plain_int(r);
  else
    replace_with_int(t, r);
}
// The same for a double result (a position or a velocity updated in place).
[[gnu::always_inline]] inline void put_double(value& t, double r) noexcept {
  if (t.is_plain_double()) [[likely]]
    t.set_plain_double(r);
  else
    replace_with_double(t, r);
}

// The same two writes, chosen by the result's type.
[[gnu::always_inline]] inline void put_number(value& t, std::int32_t r) noexcept { put_int(t, r); }
[[gnu::always_inline]] inline void put_number(value& t, double r) noexcept { put_double(t, r); }
// A number written over a value known to hold a number, or pushed.
[[gnu::always_inline]] inline void set_plain_number(value& t, std::int32_t r) noexcept { t.set_plain_int(r); }
[[gnu::always_inline]] inline void set_plain_number(value& t, double r) noexcept { t.set_plain_double(r); }

// x op y for two values stored exactly as numbers, by the value rules: two ints by the int rules,
// anything with a double (for + - * /) by the double rules; the result (an int32 or a double) is
// handed to put, which places it. Answers false, without calling put, for anything else and for
// the int divisors that fail: the fused runs then go on as their first instruction.
template <op O, class Put>
[[gnu::always_inline]] inline bool number_arith(const value& x, const value& y, Put&& put) noexcept {
  if (x.is_plain_int() && y.is_plain_int()) [[likely]] {
    if (!int_rule_applies<O>(x.plain_int(), y.plain_int())) return false;
    put(int_arith<O>(x.plain_int(), y.plain_int()));
    return true;
  }
  if (!double_pair<O>(x, y)) return false;
  put(double_arith<O>(x.plain_number(), y.plain_number()));
  return true;
}

// x op y for two values stored exactly as numbers, computed in place in x by the value rules: ints
// by the int rules, anything with a double (for + - * /) by the double rules. Both tags are read
// once. Answers false, changing nothing, for anything else and for the int divisors that fail.
template <op O>
[[gnu::always_inline]] inline bool number_arith_in_place(value& x, const value& y) noexcept {
  const std::int32_t tx = x.tag(), ty = y.tag();
  if (tx == 2 && ty == 2) [[likely]] {
    if (!int_rule_applies<O>(x.plain_int(), y.plain_int())) return false;
    x.set_plain_int(int_arith<O>(x.plain_int(), y.plain_int()));
    return true;
  }
  if constexpr (has_double_rule<O>) {
    // Not both ints: with both numbers, one is a double.
    if ((tx == 5 || tx == 2) && (ty == 5 || ty == 2)) {
      x.set_plain_double(double_arith<O>(tx == 5 ? x.plain_double() : x.plain_int(),
                                         ty == 5 ? y.plain_double() : y.plain_int()));
      return true;
    }
  }
  return false;
}

// t + a * b or t - a * b (O) for three values stored exactly as numbers, computed in place in t
// by the value rules of the two instructions: the product of two ints an int, else a double, then
// the sum or difference the same way. Answers false, changing nothing, for anything else.
template <op O>
[[gnu::always_inline]] inline bool multiply_then_in_place(value& t, const value& a, const value& b) noexcept {
  const std::int32_t ta = a.tag(), tb = b.tag(), tt = t.tag();
  if (ta == 2 && tb == 2) [[likely]] {
    const std::int32_t p = int_arith<op::multiply>(a.plain_int(), b.plain_int());
    if (tt == 2) {
      t.set_plain_int(int_arith<O>(t.plain_int(), p));
      return true;
    }
    if (tt != 5) return false;
    t.set_plain_double(double_arith<O>(t.plain_double(), p));
    return true;
  }
  if ((ta == 5 || ta == 2) && (tb == 5 || tb == 2) && (tt == 5 || tt == 2)) {
    const double p = double_arith<op::multiply>(ta == 5 ? a.plain_double() : a.plain_int(),
                                                tb == 5 ? b.plain_double() : b.plain_int());
    t.set_plain_double(double_arith<O>(tt == 5 ? t.plain_double() : t.plain_int(), p));
    return true;
  }
  return false;
}

// The runs multiply; add|subtract and load_local a; load_local b; multiply; add|subtract, out of
// the interpreter's loop (where more code costs every instruction its registers): true when they
// were done, changing nothing otherwise.
template <op O>
[[gnu::noinline]] bool multiply_then_on_stack(value_vector& stack, std::size_t base) noexcept {
  const std::size_t n = stack.size();
  if (n < base + 3) return false;
  value* const top = stack.data() + n;
  if (!multiply_then_in_place<O>(top[-3], top[-2], top[-1])) return false;
  stack.erase(stack.end() - 2, stack.end());  // two numbers: the size written once
  return true;
}
template <op O>
[[gnu::noinline]] bool multiply_locals_then_on_stack(value_vector& stack, std::size_t base, std::size_t a,
                                                    std::size_t b) noexcept {
  const std::size_t x = base + a, y = base + b, n = stack.size();
  return x < n && y < n && n > base && multiply_then_in_place<O>(stack.back(), stack[x], stack[y]);
}

}  // namespace fenmoor::quillon
