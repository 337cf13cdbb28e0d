#pragma once
// What the interpreter's files share: the fused instructions of the dispatch bytes and the
// helpers that read instruction bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "quillon/code.hpp"
#include "quillon/saved_value.hpp"

namespace fenmoor::quillon {

constexpr std::uint8_t end_of_stream_byte = static_cast<std::uint8_t>(op::end_of_stream);

// Throws error(message): the failures of instructions and stack operations.
[[noreturn]] void fail(const char* message);
// The failure of a call whose receiver and arguments do not all stand above the frame's locals.
[[noreturn]] void fail_call_underflow();
// Fails unless the receiver and the arguments of a call with these count bytes (a spread's top bit
// counts one value) all stand among the `above` values above the frame's locals.
[[gnu::always_inline]] inline void check_call_operands(std::uint8_t positional, std::uint8_t keywords,
                                                       std::size_t above) {
  if (static_cast<std::size_t>((positional & 0x7F) + (keywords & 0x7F) + (positional >> 7) + (keywords >> 7)) >= above)
    fail_call_underflow();
}

// ---------------------------------------------------------------------------------------------
// Fused instructions
//
// The interpreter does not dispatch on the instruction bytes themselves but on a byte per
// position that code::dispatch_ops builds once per code object. Every position holds its own
// instruction byte (any byte that is no instruction reads as one illegal byte), except where a
// frequent run of instructions starts: there it holds a fused instruction that does the run's
// work in one step, such as "load_local a; load_local b; lt; jump_if_false t". A fused
// instruction only does its work when its operands are plain numbers it has a rule for (and its
// locals exist); for anything else it carries on as the run's first instruction, so results, errors, the
// instruction pointer after a failure and suspensions are those of the run itself. Positions
// inside a run keep their own instructions, so a jump into a run, or resuming a saved context
// there, runs the rest of it as written. Nothing of this is saved: saved code is the bytes.

// The arithmetic, comparison and shift instructions that groups of fused instructions are made
// of, in the order of a group's members: QUILLON_FUSED_ARITH(X) is X(add) X(subtract) ..., and
// QUILLON_FUSED_ARITH_AS(X, p, s) the same with each name between p and s. Only the runs with a
// literal count take the shifts (x << 7, flags >> 8).
#define QUILLON_FUSED_ARITH_AS(X, p, s) \
  X(p##add##s) X(p##subtract##s) X(p##multiply##s) X(p##bit_or##s) X(p##bit_and##s) X(p##bit_xor##s) X(p##divide##s) X(p##mod##s)
#define QUILLON_FUSED_CMP_AS(X, p, s) X(p##eq##s) X(p##ne##s) X(p##lt##s) X(p##le##s) X(p##gt##s) X(p##ge##s)
#define QUILLON_FUSED_SHIFT_AS(X, p, s) X(p##left_shift##s) X(p##right_shift##s)
#define QUILLON_FUSED_ARITH(X) QUILLON_FUSED_ARITH_AS(X, , )
#define QUILLON_FUSED_CMP(X) QUILLON_FUSED_CMP_AS(X, , )
#define QUILLON_FUSED_SHIFT(X) QUILLON_FUSED_SHIFT_AS(X, , )
// A group's row in fused_ops.def: QUILLON_FUSED_MEMBER(name, member, length, run) for each member,
// which is QUILLON_FUSED(name, length, run) unless a reader of the table needs the member itself
// (fused_runs.hpp).
#define QUILLON_FUSED_ARITH_ROWS(X, p, s, length, run)                                                              \
  X(p##add##s, add, length, run) X(p##subtract##s, subtract, length, run) X(p##multiply##s, multiply, length, run) \
  X(p##bit_or##s, bit_or, length, run) X(p##bit_and##s, bit_and, length, run)                                      \
  X(p##bit_xor##s, bit_xor, length, run) X(p##divide##s, divide, length, run) X(p##mod##s, mod, length, run)
#define QUILLON_FUSED_CMP_ROWS(X, p, s, length, run)                                                   \
  X(p##eq##s, eq, length, run) X(p##ne##s, ne, length, run) X(p##lt##s, lt, length, run)              \
  X(p##le##s, le, length, run) X(p##gt##s, gt, length, run) X(p##ge##s, ge, length, run)
#define QUILLON_FUSED_SHIFT_ROWS(X, p, s, length, run) \
  X(p##left_shift##s, left_shift, length, run) X(p##right_shift##s, right_shift, length, run)
#define QUILLON_FUSED_EACH(list, p, s, length, run) \
  QUILLON_FUSED_##list##_ROWS(QUILLON_FUSED_MEMBER, p, s, length, run)
#define QUILLON_FUSED_MEMBER(name, member, length, run) QUILLON_FUSED(name, length, run)

// The fused instruction numbers, from the first byte past base_ops.def up (bytes that are never
// instructions), in the order of fused_ops.def, which tells the run each stands for.
enum fused : std::uint8_t {
  fused_before_first = op_table::end - 1,
#define QUILLON_FUSED(name, length, run) fused_##name,
#include "quillon/fused_ops.def"
#undef QUILLON_FUSED
};
// One past the last fused instruction: an int, since with every byte taken it is 256, which no
// byte holds.
constexpr int fused_end = fused_before_first + 1
#define QUILLON_FUSED(name, length, run) +1
#include "quillon/fused_ops.def"
#undef QUILLON_FUSED
    ;
static_assert(fused_end <= 256);

// The name of a dispatch byte: an instruction's (op_name) or a fused instruction's as fused_ops.def
// names it; null for any other byte.
const char* dispatch_name(std::uint8_t b) noexcept;

// Puts fresh in slot's place (a result in its receiver's); fresh is left holding what slot held (or
// nothing), released with it. A string or object is exchanged rather than move-assigned over the
// old value.
[[gnu::always_inline]] inline void replace_slot(value& slot, value& fresh) {
  if (fresh.is_object() || fresh.is_qstring())
    slot.swap(fresh);
  else
    slot.replace_with(std::move(fresh));
}

// Pops the top, which the caller found to be a number or a bool: without the test of what a drop
// releases, which would read the value again.
[[gnu::always_inline]] inline void pop_plain(value_vector& stack) noexcept {
  (stack.data() + stack.size() - 1)->forget_plain();
  stack.pop_back();
}
// Pops the k values on top, which the caller found to hold nothing to release: numbers, bools, or
// values a run has released in place. Without the release tests, which would read each value again
// (and, through the general erase, leave the loop for a call).
[[gnu::always_inline]] inline void pop_plain(value_vector& stack, std::size_t k) noexcept {
  for (std::size_t i = 0; i < k; ++i) pop_plain(stack);
}

// The u16 operand at p, low byte first.
[[gnu::always_inline]] inline std::uint16_t little_endian_u16(const std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
}

// Whether b is an instruction's byte (a row of base_ops.def).
constexpr bool is_instruction(std::uint8_t b) noexcept { return shape_of(b) != operand_shape::not_an_instruction; }

// The one byte every non-instruction reads as in the dispatch bytes: the first byte that is none.
constexpr std::uint8_t illegal_byte = [] {
  std::uint8_t b = 0;
  while (is_instruction(b)) ++b;
  return b;
}();

// The member of a comparison group that the comparison instruction b picks (its place in
// QUILLON_FUSED_CMP), or -1 for any other byte.
constexpr int cmp_index(std::uint8_t b) noexcept {
  switch (static_cast<op>(b)) {
    case op::eq: return 0;
    case op::ne: return 1;
    case op::lt: return 2;
    case op::le: return 3;
    case op::gt: return 4;
    case op::ge: return 5;
    default: return -1;
  }
}

}  // namespace fenmoor::quillon
