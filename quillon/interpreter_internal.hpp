#pragma once
// What the interpreter's files share: the fused instructions of the dispatch bytes and the
// helpers that read instruction bytes.

#include <bit>
#include <cstdint>
#include <cstring>

#include "quillon/code.hpp"

namespace fenmoor::quillon {

constexpr std::uint8_t end_of_stream_byte = static_cast<std::uint8_t>(op::end_of_stream);

// Throws error(message): the failures of instructions and stack operations.
[[noreturn]] void fail(const char* message);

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

// The arithmetic and comparison instructions that fused runs contain, by the order of their
// groups below.
#define QUILLON_FUSED_ARITH(X) X(add) X(subtract) X(multiply) X(bit_or) X(bit_and) X(bit_xor) X(divide) X(mod)
#define QUILLON_FUSED_CMP(X) X(eq) X(ne) X(lt) X(le) X(gt) X(ge)
// The shifts, which only the runs with a literal count take (x << 7, flags >> 8).
#define QUILLON_FUSED_SHIFT(X) X(left_shift) X(right_shift)

// The fused instruction numbers, from 48 up (bytes that are never instructions). One group per
// kind of run, one member per arithmetic or comparison instruction in it:
//   ll_<cmp>_jf    load_local a; load_local b; <cmp>; jump_if_false t        (10 bytes)
//   lk_<cmp>_jf    load_local a; literal k; <cmp>; jump_if_false t           (10 bytes)
//   lk_<arith>_sp  load_local a; literal k; <arith>; store_local b; pop      (12 bytes)
//   lk_<arith>     load_local a; literal k; <arith>                          (7 bytes)
//   k_<arith>      literal k; <arith>                                        (4 bytes)
//   <arith>_sp     <arith>; store_local b; pop                               (5 bytes)
//   ll             load_local a; load_local b                                (6 bytes)
//   sp             store_local b; pop                                        (4 bytes)
//   lsp            load_local a; store_local b; pop                          (7 bytes)
//   ll_call[_pop]  load_local r; load_local a; call m 1 0 [; pop]           (10 or 11 bytes)
//                  m "append", "op_get_item", "contains" or "get_default"
//   lkl_call       load_local r; literal f; load_local k; call get_default 2 0  (13 bytes)
//                  (a dict and a key that runs no scripts; a load_local before it that would
//                  start an ll run stays a single load, so that this run is entered)
//   lll_call[_pop] load_local r; load_local v; load_local k; call op_set_item 2 0 [; pop]
//                                                                            (13 or 14 bytes)
//                  (lists: an int index in range)
// The call runs are the item access and appends of lists and dicts held in locals.
//   call_fn        call op_call p 0 (p plain positional arguments): a call of a script function
//                  enters a light frame at once
//   jump_<run>     jump t, back to an ll_<cmp>_jf or lk_<cmp>_jf run at t (the head of a loop):
//                  the jump and the run's test in one step
//   jump_ret       jump t to a ret: the ret itself
//   l_call_run     load_local s, then an ll_call run: the load and the run in one step
//   g_lk_<arith>_call  load_global g; load_local a; literal k; <arith>; call op_call 1 0
//                  (14 bytes): a global script function called with one computed argument
//   lg             load_local a; get_attr n                                  (5 bytes)
//   lpg            load_local a; push; get_attr n                            (6 bytes)
//                  a variable of a plain instance held in a local, read without copying the
//                  instance (lpg: the instance stays below, as for an augmented assignment); or the
//                  size of a list
//   ll_<arith>     load_local a; load_local b; <arith>                       (7 bytes)
//   ll_<cmp>, lk_<cmp>  load_local a; load_local b or literal k; <cmp>       (7 bytes)
//                  numbers compared by the value rules, the bool pushed (a test not followed by
//                  jump_if_false: && and || chains, a condition kept in a variable)
//   l_<arith>      load_local b; <arith>                                     (4 bytes)
//                  ints, or (for + - * /) numbers of which one is a double
//   <cmp>_jf       <cmp>; jump_if_false t                                    (4 bytes)
//                  numbers compared by the value rules, or two strings whose order the entries
//                  or the first bytes decide (the test of a run of two locals lands here too)
//   pjp            push; jump_if_false t; pop                                (5 bytes)
//                  the test of a && chain: a false top stays as the result and jumps
//   sap            set_attr n; pop                                           (3 bytes)
//                  an existing variable of a plain instance written, both operands dropped
//   l_set[_pop]    load_local k; call op_set_item 2 0 [; pop]              (7 or 8 bytes)
//                  c[k] = v with the container and the value computed below and the key in a
//                  local: a list with an index in range, or a dict with a key that runs no scripts
//   lret           load_local a; ret                                         (4 bytes)
//                  a light frame returning one of its locals: the local goes straight into the
//                  result's place
//   k_<cmp>_jf     literal k; <cmp>; jump_if_false t                         (7 bytes)
//                  a computed number tested against a literal (k an int or a double)
//   call_p         call m p 0 (p plain positional arguments) that starts no run above, with its
//                  identifier inside the table: the call without reading and testing its operands
//   l, lit, j, jf, jt  a load_local, literal, jump, jump_if_false or jump_if_true that starts no
//                  run above, whose operand the build found wholly inside the code (and, for the
//                  literal, an index inside the literal table naming a valid value; for the jumps,
//                  a target no further than the end): the instruction without its operand's range
//                  tests (jf and jt: a bool or int on top)
//   add_join       add, whose result is the left operand of a later add reached without a jump
//                  (a + b + c ...): a string joined with a string or an int is kept as a partial
//                  (util/qstring_hot.hpp), which the chain's last add interns; numbers as add
//   join_sp        add; store_local x; pop in a statement x = x + ... that may grow a line in x (see
//                  code::grows_local_at): a string joined with a string or an int is left in x as
//                  a partial, grown in place where x held the left operand; else as add_sp
//   l_raw          load_local x of such a local whose copy an add next takes as its left operand:
//                  a string is copied as it is, a partial too; else as l. Put in by the first
//                  join into x, which also unfuses every other run that reads x (see code.hpp)
//   ls_<eq|ne>_jf  load_local a; literal s; eq or ne; jump_if_false t          (10 bytes)
//   ls_<eq|ne>     load_local a; literal s; eq or ne                           (7 bytes)
//   ls_<eq|ne>_and load_local a; literal s; eq or ne; push; jump_if_false t; pop  (12 bytes)
//   ls_<eq|ne>_or  load_local a; literal s; eq or ne; push; jump_if_true t; pop   (12 bytes)
//                  the same test as a link of a && or || chain (t no further than the end): a
//                  result that ends the chain is pushed and taken to t, or, when a jump_if_false
//                  there takes it at once, straight to where that goes
//   get            call op_get_item 1 0 that starts no run above: c[i] with c and i computed,
//                  a list and an int index in range read as the call's direct form reads it
//                  (the index of a loop's neighbour, a[i - 1], or of a grid, g[y * w + x]), or
//                  a dict holding an int or string key (settings looked up by a computed name)
//   ks_<eq|ne>_jf  literal s; eq or ne; jump_if_false t                       (7 bytes)
//   ks_<eq|ne>     literal s; eq or ne                                         (4 bytes)
//                  s a string literal and the local (or the computed value) a string: states and
//                  kinds tested against names, decided by the interned entries without copying
//                  the literal (or the local)
//   lk_call[_pop]  load_local r; literal k; call m 1 0 [; pop]                (10 or 11 bytes)
//   k_set[_pop]    literal k; call op_set_item 2 0 [; pop]                   (7 or 8 bytes)
//                  the container runs above with a key that is a literal (k a string or an int):
//                  records and counters kept in dicts under fixed names, d['n'] = d['n'] + 1
//   aug_get        push; swap 2; swap 1; call op_get_item 1 0                (11 bytes)
//   aug_set[_pop]  swap 1; call op_set_item 2 0 [; pop]                      (7 or 8 bytes)
//                  the read and the write of an augmented assignment to an item, c[i] += v,
//                  with the container and the key computed below (a key that runs no scripts)
//   llk_get        load_local c; load_local i; literal k; add or subtract; call op_get_item 1 0
//                                                                            (14 bytes)
//                  a neighbour's element, xs[i + 1] or row[x - 1]: a list, an int i and an int
//                  literal k whose sum is an index in range
//   l_get          load_local k; call op_get_item 1 0                         (7 bytes)
//                  c[k] with the container computed below and the key in a local, the inner read
//                  of a grid, g[y][x]: a list with an int index in range, or a dict holding an int
//                  or string key
//   l_aug_get      load_local c; push; literal k; push; swap 2; swap 1; call op_get_item 1 0  (18 bytes)
//                  the read of c[k] += v with c in a local and k a string literal, a record's field
//                  counted up: [c, k, c[k]] pushed from a dict holding k
//   lks_get        load_local r; literal s; call op_get_item or get_default 1 0  (10 bytes)
//                  lk_call with a string literal, a record's field read by its name: a value found
//                  where the site found the key in the last record is pushed by the container runs'
//                  first test, without their table jump; anything else as lk_call
//   lks_pair_jf    lks_get; lks_get; <cmp>; jump_if_false t                  (24 bytes)
//                  two records' fields compared, a comparator's a['score'] != b['score']: where
//                  both sites find their keys at once and the values are two numbers or two
//                  strings, the test is made on the entries, nothing pushed; anything else as lks_get
//   lks_pair       lks_get; lks_get; <cmp>                                   (21 bytes)
//                  the same comparison kept (a comparator's return a['score'] > b['score']): the
//                  bool pushed in place of the two values
//   true_jf        literal k; jump_if_false t, k true by the truth test (a bool or a non-zero
//                  int): the test of while (true), which never jumps          (6 bytes)
//   jump_true      jump t, back to a true_jf run at t (the head of such a loop, or a continue):
//                  straight past the test
//   pops           pop; pop                                                  (2 bytes)
//                  the locals of a block dropped at its end
//   k_<shift>, lk_<shift>  literal k; left_shift or right_shift, and load_local a before it
//                  (4 and 7 bytes): an int shifted by an int literal (packed flags and bit fields)
//   mul_<add|subtract>     multiply; add or subtract                         (2 bytes)
//   ll_mul_<add|subtract>  load_local a; load_local b; multiply; add or subtract  (8 bytes)
//                  t + a * b and t - a * b with t computed below: sums of products, each step
//                  by the value rules (an int product of ints, else a double)
//   cmp_return     the first position of the code a comparison's operator method returns to
//                  (only there: see comparison_return_code)
//   pjt            push; jump_if_true t; pop                                 (5 bytes)
//                  the test of a || chain: a true top stays as the result and jumps (pjp and pjt:
//                  when a jump_if_false or jump_if_true at t takes a bool or int result at once,
//                  straight to where that goes, the result dropped)
//   pop_j, sp_j    pop; jump t and store_local b; pop; jump t, t the position right after the
//                  jump (5 and 7 bytes): the end of a branch of an if without an else part, whose
//                  jump over the empty else part goes nowhere
//   lg_get         load_local a; get_attr n; load_local k; call op_get_item 1 0    (12 bytes)
//                  an element of a list held in a variable of a plain instance, read by an int
//                  index in range (this.bounds[mid]): the list is neither copied onto the stack nor
//                  dropped from it
//   ll_aug_k       load_local c; push; load_local k; push; swap 2; swap 1; call op_get_item 1 0;
//                  literal v; <arith>; swap 1; call op_set_item 2 0; pop   (30 bytes)
//                  the statement c[k] += v (any arithmetic operator) with c and k locals and v a
//                  number literal: a number in a list by an int index in range, or in a dict under
//                  a string key it holds, computed in place (counts[tile] += 1, seen[name] += 1)
//   k_<cmp>        literal k; <cmp>                                          (4 bytes)
//                  a computed number compared with a literal, the bool kept (return x % 3 == 0)
//   k_<cmp>_and, k_<cmp>_or    literal k; <cmp>; push; jump_if_false or jump_if_true t; pop  (9 bytes)
//                  a computed number compared with a literal as a link of a && or || chain (t past
//                  the link, no further than the end): this.x >= 0 && this.x < 640; a result that ends
//                  the chain is left on top and taken to t, or, when a jump_if_false or
//                  jump_if_true there takes it at once, straight to where that goes (as pjp and pjt)
// k is a literal that holds an int or a double (an int in g_lk_<arith>_call). The runs with a literal,
// like the others, compute ints by the int rules and, for + - * /, numbers of which one is a double
// by the double rules.
enum fused : std::uint8_t {
  fused_before_first = 47,
#define QUILLON_ENUM_LL(name) fused_ll_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LL)
#define QUILLON_ENUM_LK(name) fused_lk_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LK)
#define QUILLON_ENUM_LKSP(name) fused_lk_##name##_sp,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LKSP)
#define QUILLON_ENUM_LKA(name) fused_lk_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LKA)
#define QUILLON_ENUM_KA(name) fused_k_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_KA)
#define QUILLON_ENUM_ASP(name) fused_##name##_sp,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_ASP)
  fused_ll,
  fused_sp,
  fused_ll_call,
  fused_ll_call_pop,
  fused_lll_call,
  fused_lll_call_pop,
  fused_call_fn,
#define QUILLON_ENUM_JLL(name) fused_jump_ll_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_JLL)
#define QUILLON_ENUM_JLK(name) fused_jump_lk_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_JLK)
  fused_jump_ret,
  fused_l_call_run,
#define QUILLON_ENUM_GCALL(name) fused_g_lk_##name##_call,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_GCALL)
  fused_lg,
  fused_lpg,
#define QUILLON_ENUM_LLA(name) fused_ll_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LLA)
#define QUILLON_ENUM_LA(name) fused_l_##name,
  QUILLON_FUSED_ARITH(QUILLON_ENUM_LA)
#define QUILLON_ENUM_CJF(name) fused_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_CJF)
  fused_pjp,
  fused_l_set,
  fused_l_set_pop,
  fused_sap,
  fused_l,
  fused_lit,
  fused_j,
  fused_jf,
  fused_jt,
  fused_call_p,
#define QUILLON_ENUM_LLC(name) fused_ll_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LLC)
#define QUILLON_ENUM_LKC(name) fused_lk_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_LKC)
  fused_lsp,
  fused_lkl_call,
  fused_lret,
#define QUILLON_ENUM_KJF(name) fused_k_##name##_jf,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KJF)
  fused_add_join,
  fused_ls_eq_jf,
  fused_ls_ne_jf,
  fused_ls_eq,
  fused_ls_ne,
  fused_ks_eq_jf,
  fused_ks_ne_jf,
  fused_ks_eq,
  fused_ks_ne,
  fused_ls_eq_and,
  fused_ls_ne_and,
  fused_ls_eq_or,
  fused_ls_ne_or,
  fused_get,
  fused_lk_call,
  fused_lk_call_pop,
  fused_k_set,
  fused_k_set_pop,
  fused_aug_get,
  fused_aug_set,
  fused_aug_set_pop,
  fused_llk_get,
  fused_l_get,
  fused_l_aug_get,
  fused_true_jf,
  fused_jump_true,
  fused_join_sp,
  fused_l_raw,
  fused_lks_get,
  fused_pops,
  fused_mul_add,
  fused_mul_subtract,
  fused_ll_mul_add,
  fused_ll_mul_subtract,
#define QUILLON_ENUM_KS(name) fused_k_##name,
  QUILLON_FUSED_SHIFT(QUILLON_ENUM_KS)
#define QUILLON_ENUM_LKS(name) fused_lk_##name,
  QUILLON_FUSED_SHIFT(QUILLON_ENUM_LKS)
  fused_cmp_return,
  fused_pjt,
  fused_pop_j,
  fused_sp_j,
  fused_lg_get,
  fused_ll_aug_k,
#define QUILLON_ENUM_KC(name) fused_k_##name,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC)
#define QUILLON_ENUM_KC_AND(name) fused_k_##name##_and,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC_AND)
#define QUILLON_ENUM_KC_OR(name) fused_k_##name##_or,
  QUILLON_FUSED_CMP(QUILLON_ENUM_KC_OR)
  fused_lks_pair_jf,
  fused_lks_pair,
  fused_end,
};
#undef QUILLON_ENUM_LL
#undef QUILLON_ENUM_LK
#undef QUILLON_ENUM_LKSP
#undef QUILLON_ENUM_LKA
#undef QUILLON_ENUM_KA
#undef QUILLON_ENUM_ASP
#undef QUILLON_ENUM_JLL
#undef QUILLON_ENUM_GCALL
#undef QUILLON_ENUM_JLK
#undef QUILLON_ENUM_LLA
#undef QUILLON_ENUM_LA
#undef QUILLON_ENUM_CJF
#undef QUILLON_ENUM_LLC
#undef QUILLON_ENUM_LKC
#undef QUILLON_ENUM_KJF
#undef QUILLON_ENUM_KS
#undef QUILLON_ENUM_LKS
#undef QUILLON_ENUM_KC
#undef QUILLON_ENUM_KC_AND
#undef QUILLON_ENUM_KC_OR
static_assert(fused_ll_eq_jf == 48);
static_assert(fused_end <= 256);
static_assert(fused_add_join == 176);  // its place in the dispatch table
static_assert(fused_ls_ne_or == 188);
static_assert(fused_get == 189);
static_assert(fused_aug_set_pop == 196);
static_assert(fused_l_get == 198);
static_assert(fused_l_aug_get == 199);
static_assert(fused_jump_true == 201);
static_assert(fused_l_raw == 203);
static_assert(fused_lks_get == 204);
static_assert(fused_ll_mul_subtract == 209);
static_assert(fused_lk_right_shift == 213);
static_assert(fused_cmp_return == 214);
static_assert(fused_sp_j == 217);
static_assert(fused_lg_get == 218);
static_assert(fused_ll_aug_k == 219);
static_assert(fused_k_ge_or == 237);
static_assert(fused_lks_pair_jf == 238);
static_assert(fused_lks_pair == 239);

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

// The one byte every non-instruction reads as in the dispatch bytes.
constexpr std::uint8_t illegal_byte = 35;

inline bool is_instruction(std::uint8_t b) noexcept { return b <= 34 || (b >= 41 && b <= 47); }

inline int cmp_index(std::uint8_t b) noexcept {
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
