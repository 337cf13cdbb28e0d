// The fusion pass: code::build_dispatch_ops builds the bytes the interpreter dispatches on, picking
// the fused instruction of every frequent run of instructions; code::grows_local_at and
// code::switch_to_growing change them for locals a line is grown in.
#include <cstddef>
#include <cstdint>

#include "quillon/code.hpp"
#include "quillon/fused_runs.hpp"
#include "quillon/interpreter_internal.hpp"
#include "quillon/light_frames.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

// The length of the instruction at pos, operands included (they may run past the end).
int instruction_length(const std::uint8_t* bytes, int size, int pos) noexcept {
  const operand_shape shape = shape_of(bytes[pos]);
  const int fixed = 1 + operand_length(shape);
  if (shape != operand_shape::call) return fixed;
  // then one identifier per keyword
  return fixed + (pos + 3 < size ? (bytes[pos + 3] & 0x7F) : 0);
}

// The members of an arithmetic and a shift group that the instruction b picks (its place in
// QUILLON_FUSED_ARITH and QUILLON_FUSED_SHIFT), or -1.
int arith_index(std::uint8_t b) noexcept {
  switch (static_cast<op>(b)) {
    case op::add: return 0;
    case op::subtract: return 1;
    case op::multiply: return 2;
    case op::bit_or: return 3;
    case op::bit_and: return 4;
    case op::bit_xor: return 5;
    case op::divide: return 6;
    case op::mod: return 7;
    default: return -1;
  }
}

int shift_index(std::uint8_t b) noexcept {
  if (b == static_cast<std::uint8_t>(op::left_shift)) return 0;
  if (b == static_cast<std::uint8_t>(op::right_shift)) return 1;
  return -1;
}

// Whether the value that an instruction ending just before pos leaves on top, with `above` values
// pushed over it since, is next used as the left operand of an add on every way the code may go
// from pos: a + b + c, whatever b and c are made of, conditional ones too (a + (c ? x : y) + z,
// a + (p && q)). A test's jump is followed both ways, forward jumps only, and nothing that stores,
// returns or spreads a call's arguments: only instructions whose stack use is known by their
// bytes. steps bounds the instructions looked at over all ways together.
bool feeds_an_add_from(const std::uint8_t* bytes, int n, int pos, int above, int& steps) noexcept {
  for (; pos < n; pos += instruction_length(bytes, n, pos)) {
    if (--steps < 0) return false;
    const std::uint8_t b = bytes[pos];
    int used = 0, left = 1;  // values taken from the top, and left in their place
    if (b <= static_cast<std::uint8_t>(op::ge)) {
      used = 2;
    } else if (b <= static_cast<std::uint8_t>(op::decr) || b == static_cast<std::uint8_t>(op::get_attr)) {
      used = 1;
    } else if (b == static_cast<std::uint8_t>(op::literal) || b == static_cast<std::uint8_t>(op::load_local) ||
               b == static_cast<std::uint8_t>(op::load_global)) {
      used = 0;
    } else if (b == static_cast<std::uint8_t>(op::push)) {
      used = 1;  // read and left, with its copy above
      left = 2;
    } else if (b == static_cast<std::uint8_t>(op::pop)) {
      used = 1;
      left = 0;
    } else if (b == static_cast<std::uint8_t>(op::call) && pos + 3 < n && ((bytes[pos + 2] | bytes[pos + 3]) & 0x80) == 0) {
      used = 1 + bytes[pos + 2] + bytes[pos + 3];  // the receiver, positional and keyword arguments
    } else if (b == static_cast<std::uint8_t>(op::jump) || b == static_cast<std::uint8_t>(op::jump_if_true) ||
               b == static_cast<std::uint8_t>(op::jump_if_false)) {
      if (pos + 3 > n) return false;
      const int target = little_endian_u16(bytes + pos + 1);
      if (target <= pos) return false;
      if (b == static_cast<std::uint8_t>(op::jump)) {
        pos = target - 3;  // on at the target (this instruction's length is added above)
        continue;
      }
      // A test pops what it tests, which must lie above the value.
      if (above == 0 || !feeds_an_add_from(bytes, n, target, above - 1, steps)) return false;
      used = 1;
      left = 0;
    } else {
      return false;
    }
    if (used > above) return b == static_cast<std::uint8_t>(op::add) && above == 1;
    above += left - used;
  }
  return false;
}
bool value_feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept {
  int steps = 64;
  return feeds_an_add_from(bytes, n, pos, 0, steps);
}
// The same for the value the add at pos leaves.
bool feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept { return value_feeds_an_add(bytes, n, pos + 1); }

// Whether the bytes at pos are load_local slot.
bool loads_local(const std::uint8_t* bytes, int n, int pos, std::uint16_t slot) noexcept {
  return pos + 3 <= n && bytes[pos] == static_cast<std::uint8_t>(op::load_local) && little_endian_u16(bytes + pos + 1) == slot;
}

}  // namespace

const char* dispatch_name(std::uint8_t b) noexcept {
  static constexpr const char* fused_names[] = {
#define QUILLON_FUSED(name, length, run) #name,
#include "quillon/fused_ops.def"
#undef QUILLON_FUSED
  };
  if (b > fused_before_first && b < fused_end) return fused_names[b - fused_before_first - 1];
  return op_name(b);
}

const std::uint8_t* code::build_dispatch_ops() const {
  const int n = size();
  const std::uint8_t* bytes = instructions_.data();
  // One more entry, past the end: a fused run that ends with the code goes on to it and finishes.
  dispatch_ops_.resize(static_cast<std::size_t>(n) + 1);
  site_caches_.resize(identifiers_.size());
  item_hints_.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) dispatch_ops_[i] = is_instruction(bytes[i]) ? bytes[i] : illegal_byte;
  dispatch_ops_[n] = end_of_stream_byte;

  auto at = [&](int pos, op o) { return pos < n && bytes[pos] == static_cast<std::uint8_t>(o); };
  // An int literal whose u16 index is at pos (wholly inside the code).
  auto int_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_int();
  };
  // A literal holding an int or a double: the runs with a literal compute in the value rules of
  // both.
  auto number_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && (values_[index].is_int() || values_[index].is_double());
  };
  auto byte_at = [&](int pos) { return pos < n ? bytes[pos] : std::uint8_t{end_of_stream_byte}; };
  // A literal that the truth test finds true without a call: a true bool or an int other than 0.
  auto true_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    if (index >= values_.size()) return false;
    const value& v = values_[index];
    return (v.is_bool() || v.is_int()) && v.to_bool();
  };
  // A literal holding null, which the runs comparing a value with a literal test == and != with.
  auto null_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_null_object();
  };
  // A literal holding a string.
  auto string_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_qstring();
  };

  // A load_local at p, or a literal at p holding a number (the operand of a local_or_literal step,
  // which its run computes with).
  auto number_or_local = [&](int p) { return at(p, op::load_local) || (at(p, op::literal) && number_literal(p + 1)); };
  // Two literals whose u16 indexes are at p and q (p's inside the table) holding the same string or
  // the same int: one key written twice.
  auto same_literal = [&](int p, int q) {
    if (q + 1 >= n) return false;
    const value& a = values_[bytes[p] | (bytes[p + 1] << 8)];
    const std::size_t other = bytes[q] | (bytes[q + 1] << 8);
    if (other >= values_.size()) return false;
    const value& b = values_[other];
    return (a.is_qstring() && b.is_qstring() && a.plain_qstring() == b.plain_qstring()) ||
           (a.is_int() && b.is_int() && a.plain_int() == b.plain_int());
  };

  // Whether the instructions of f's run stand from p on (its last ones may run past the end), and
  // whether all of the run does, inside the code.
  auto shape_at = [&](int f, int p) {
    const fused_run& r = run_of(static_cast<std::uint8_t>(f));
    for (int k = 0; k < r.count; ++k)
      if (p + r.offset(k) >= n || !r.steps[k].matches(bytes[p + r.offset(k)])) return false;
    return true;
  };
  auto run_at = [&](int f, int p) { return p + run_of(static_cast<std::uint8_t>(f)).length <= n && shape_at(f, p); };
  // The place of step k of f's run that starts at p, and of that step's operand.
  auto step = [](int f, int p, int k) { return p + run_of(static_cast<std::uint8_t>(f)).offset(k); };
  auto operand = [&](int f, int p, int k) { return step(f, p, k) + 1; };
  auto u16_operand = [&](int f, int p, int k) { return little_endian_u16(bytes + operand(f, p, k)); };
  auto past = [](int f, int p) { return p + run_of(static_cast<std::uint8_t>(f)).length; };

  // A link of a && or || chain at p: push; jump_if_false (1) or jump_if_true (2) t; pop, t past
  // the pop and within the code; else 0.
  auto chain_link = [&](int p) {
    const int link = run_at(fused_dup_jf_pop, p)   ? fused_dup_jf_pop
                     : run_at(fused_dup_jt_pop, p) ? fused_dup_jt_pop
                                                   : 0;
    if (!link) return 0;
    if (const int t = u16_operand(link, p, 1); t < past(link, p) || t > n) return 0;
    return link == fused_dup_jf_pop ? 1 : 2;
  };

  // Every byte is looked at, operands too: a jump may land anywhere.
  keeps_first_local_ = true;
  for (int pos = 0; pos < n; ++pos)
    if (at(pos, op::swap) || (at(pos, op::store_local) && pos + 2 < n && bytes[pos + 1] == 0 && bytes[pos + 2] == 0))
      keeps_first_local_ = false;

  for (int pos = 0; pos < n;) {
    const int length = instruction_length(bytes, n, pos);
    std::uint8_t fused_op = 0;
    // The identifier of the call at p with plain positional arguments and no keywords, or -1.
    auto plain_call = [&](int p) {
      if (!at(p, op::call) || p + 4 > n || (bytes[p + 2] & 0x80) != 0 || bytes[p + 3] != 0) return -1;
      return bytes[p + 1] < identifiers_.size() ? identifiers_[bytes[p + 1]].id() : -1;
    };
    // A call with one or two plain positional arguments of a method the call runs know.
    auto item_call = [&](int call, int arguments) {
      const int id = plain_call(call);
      if (id < 0 || bytes[call + 2] != arguments) return false;
      return arguments == 1 ? id == pn::append || id == pn::op_get_item || id == pn::contains || id == pn::get_default
                            : id == pn::op_set_item;
    };
    // load_local r; literal f; load_local k; call get_default 2 0 at p, with a valid literal.
    auto default_run = [&](int p) {
      constexpr int f = fused_l_lit_l_call;
      if (!run_at(f, p) || plain_call(step(f, p, 3)) != pn::get_default || bytes[step(f, p, 3) + 2] != 2) return false;
      const std::size_t literal = u16_operand(f, p, 1);
      return literal < values_.size() && !values_[literal].is_invalid();
    };
    // A literal that holds a string or an int: a key that runs no scripts.
    auto key_literal = [&](int pos) { return string_literal(pos) || int_literal(pos); };
    // Two loads of one local at p and q, or two literals there holding the same string or int: one
    // key written twice.
    auto same_key = [&](int p, int q) {
      if (at(p, op::load_local) && at(q, op::load_local) && q + 2 < n)
        return little_endian_u16(bytes + p + 1) == little_endian_u16(bytes + q + 1);
      return at(p, op::literal) && at(q, op::literal) && key_literal(p + 1) && same_literal(p + 1, q + 1);
    };
    // The container call run that starts at p, or 0.
    auto call_run = [&](int p) -> std::uint8_t {
      if (run_at(fused_l_key_call, p) && key_literal(operand(fused_l_key_call, p, 1)) &&
          item_call(step(fused_l_key_call, p, 2), 1)) {
        if (run_at(fused_l_key_call_pop, p)) return fused_l_key_call_pop;
        const int id = identifiers_[bytes[operand(fused_l_key_call, p, 2)]].id();
        if (int_literal(operand(fused_l_key_call, p, 1)) && id == pn::op_get_item) return fused_lk_get;
        return string_literal(operand(fused_l_key_call, p, 1)) && (id == pn::op_get_item || id == pn::get_default)
                   ? fused_ls_get
                   : fused_l_key_call;
      }
      if (!run_at(fused_ll, p)) return 0;
      if (run_at(fused_ll_call, p) && item_call(step(fused_ll_call, p, 2), 1))
        return run_at(fused_ll_call_pop, p) ? fused_ll_call_pop : fused_ll_call;
      if (run_at(fused_llk_get, p) && int_literal(operand(fused_llk_get, p, 2)) &&
          plain_call(step(fused_llk_get, p, 4)) == pn::op_get_item && bytes[step(fused_llk_get, p, 4) + 2] == 1)
        return fused_llk_get;
      if (run_at(fused_lll_set, p) && item_call(step(fused_lll_set, p, 3), 2))
        return run_at(fused_lll_set_pop, p) ? fused_lll_set_pop : fused_lll_set;
      return 0;
    };
    // swap u16 k at p.
    auto swap_of = [&](int p, int k) { return at(p, op::swap) && p + 3 <= n && little_endian_u16(bytes + p + 1) == k; };
    // call m p 0 at p naming op_get_item (p 1) or op_set_item (p 2).
    auto item_call_of = [&](int p, int arguments) {
      return item_call(p, arguments) && (arguments == 2 || identifiers_[bytes[p + 1]].id() == pn::op_get_item);
    };
    // load_local m; an ll_call run reading xs[i]; get at p: the read m[xs[i]] that l_ll_call
    // makes in place.
    auto keyed_read_at = [&](int p) {
      const int inner = past(fused_l, p);
      const int get = past(fused_ll_call, inner);
      return run_at(fused_l, p) && call_run(inner) == fused_ll_call &&
             plain_call(step(fused_ll_call, inner, 2)) == pn::op_get_item && plain_call(get) == pn::op_get_item &&
             get + 4 <= n && bytes[get + 2] == 1;
    };
    // An identifier operand inside the table.
    auto identifier = [&](int p) { return bytes[p] < identifiers_.size(); };
    if (const std::uint8_t call_op = call_run(pos)) {
      fused_op = call_op;
      if (call_op == fused_ls_get && call_run(past(fused_ls_get, pos)) == fused_ls_get &&
          run_at(fused_ls_get_pair, pos))
        fused_op = run_at(fused_ls_get_pair_jf, pos) ? fused_ls_get_pair_jf : fused_ls_get_pair;
    } else if (run_at(fused_key_set, pos) && key_literal(operand(fused_key_set, pos, 0)) &&
               item_call_of(step(fused_key_set, pos, 1), 2)) {
      fused_op = run_at(fused_key_set_pop, pos) ? fused_key_set_pop : fused_key_set;
    } else if (run_at(fused_key_get, pos) && key_literal(operand(fused_key_get, pos, 0)) &&
               item_call_of(step(fused_key_get, pos, 1), 1)) {
      fused_op = fused_key_get;
    } else if (run_at(fused_aug_get, pos) && swap_of(step(fused_aug_get, pos, 1), 2) &&
               swap_of(step(fused_aug_get, pos, 2), 1) && item_call_of(step(fused_aug_get, pos, 3), 1)) {
      fused_op = fused_aug_get;
    } else if (run_at(fused_aug_set, pos) && swap_of(pos, 1) && item_call_of(step(fused_aug_set, pos, 1), 2)) {
      fused_op = run_at(fused_aug_set_pop, pos) ? fused_aug_set_pop : fused_aug_set;
    } else if (default_run(pos)) {
      fused_op = fused_l_lit_l_call;
    } else if (const int g = arith_index(byte_at(step(fused_glk_add_call_fn, pos, 3)));
               g >= 0 && run_at(fused_glk_add_call_fn + g, pos) &&
               int_literal(operand(fused_glk_add_call_fn, pos, 2)) &&
               plain_call(step(fused_glk_add_call_fn, pos, 4)) == pn::op_call &&
               bytes[step(fused_glk_add_call_fn, pos, 4) + 2] == 1) {
      fused_op = static_cast<std::uint8_t>(fused_glk_add_call_fn + g);
    } else if (run_at(fused_j_ret, pos) && at(u16_operand(fused_j_ret, pos, 0), op::ret)) {
      fused_op = fused_j_ret;
    } else if (run_at(fused_j, pos) && u16_operand(fused_j, pos, 0) < pos) {
      const std::uint8_t head = dispatch_ops_[u16_operand(fused_j, pos, 0)];
      if (head == fused_true_jf)
        fused_op = fused_j_true_jf;
      else if (head >= fused_ll_eq_jf && head <= fused_ll_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_j_ll_eq_jf + (head - fused_ll_eq_jf));
      else if (head >= fused_lk_eq_jf && head <= fused_lk_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_j_lk_eq_jf + (head - fused_lk_eq_jf));
    } else if (plain_call(pos) == pn::op_call) {
      fused_op = fused_call_fn;
    } else if (constexpr int aug_k = fused_ll_aug_k;
               run_at(aug_k, pos) && swap_of(step(aug_k, pos, 4), 2) && swap_of(step(aug_k, pos, 5), 1) &&
               item_call_of(step(aug_k, pos, 6), 1) && number_or_local(step(aug_k, pos, 7)) &&
               swap_of(step(aug_k, pos, 9), 1) && item_call_of(step(aug_k, pos, 10), 2)) {
      fused_op = fused_ll_aug_k;
    } else if (constexpr int aug_k = fused_l_key_aug_k;
               run_at(aug_k, pos) && key_literal(operand(aug_k, pos, 2)) && swap_of(step(aug_k, pos, 4), 2) &&
               swap_of(step(aug_k, pos, 5), 1) && item_call_of(step(aug_k, pos, 6), 1) &&
               number_or_local(step(aug_k, pos, 7)) && swap_of(step(aug_k, pos, 9), 1) &&
               item_call_of(step(aug_k, pos, 10), 2)) {
      fused_op = fused_l_key_aug_k;
    } else if (constexpr int update = fused_ll_key_get_k_key_set_pop;
               run_at(update, pos) && u16_operand(update, pos, 0) == u16_operand(update, pos, 1) &&
               same_key(step(update, pos, 2), step(update, pos, 6)) &&
               item_call_of(step(update, pos, 3), 1) && number_or_local(step(update, pos, 4)) &&
               item_call_of(step(update, pos, 7), 2)) {
      fused_op = fused_ll_key_get_k_key_set_pop;
    } else if (constexpr int aug_s = fused_ls_aug_get;
               run_at(aug_s, pos) && string_literal(operand(aug_s, pos, 2)) && swap_of(step(aug_s, pos, 4), 2) &&
               swap_of(step(aug_s, pos, 5), 1) && item_call_of(step(aug_s, pos, 6), 1)) {
      fused_op = fused_ls_aug_get;
    } else if (run_at(fused_l, pos)) {
      const int second = past(fused_l, pos);
      // The instruction after a run of two loads, and after a load and a literal.
      const int third = past(fused_ll, pos);
      if (const std::uint8_t next_run = call_run(second)) {
        // The load goes straight on into the call run that starts with the next load.
        if (next_run == fused_ll_call || next_run == fused_ll_call_pop) fused_op = fused_l_ll_call;
        if (next_run == fused_lk_get) fused_op = fused_l_lk_get;
      } else if (default_run(second)) {
        fused_op = fused_l;
      } else if (run_at(fused_l_ret, pos)) {
        fused_op = fused_l_ret;
      } else if (run_at(fused_l_st_pop, pos)) {
        fused_op = fused_l_st_pop;
      } else if (run_at(fused_lal_get, pos) && identifier(operand(fused_lal_get, pos, 1)) &&
                 item_call_of(step(fused_lal_get, pos, 3), 1)) {
        fused_op = fused_lal_get;
      } else if (run_at(fused_la, pos) && identifier(operand(fused_la, pos, 1))) {
        fused_op = fused_la;
      } else if (run_at(fused_l_dup_a, pos) && identifier(operand(fused_l_dup_a, pos, 2))) {
        fused_op = fused_l_dup_a;
      } else if (run_at(fused_l_set, pos) && item_call(step(fused_l_set, pos, 1), 2)) {
        fused_op = run_at(fused_l_set_pop, pos) ? fused_l_set_pop : fused_l_set;
      } else if (run_at(fused_l_get, pos) && item_call_of(step(fused_l_get, pos, 1), 1)) {
        fused_op = fused_l_get;
      } else if (const int a = arith_index(byte_at(second)); a >= 0 && run_at(fused_l_add + a, pos)) {
        fused_op = static_cast<std::uint8_t>(fused_l_add + a);
      } else if (run_at(fused_l_cmp_and, pos) && chain_link(step(fused_l_cmp_and, pos, 2))) {
        fused_op = fused_l_cmp_and;
      } else if (run_at(fused_l_cmp_or, pos) && chain_link(step(fused_l_cmp_or, pos, 2))) {
        fused_op = fused_l_cmp_or;
      } else if (run_at(fused_l_cmp_jf, pos)) {
        fused_op = fused_l_cmp_jf;
      } else if (run_at(fused_ll, pos)) {
        const int c = cmp_index(byte_at(third));
        const int a = arith_index(byte_at(third));
        if (c >= 0 && run_at(fused_ll_eq_jf + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_ll_eq_jf + c);
        else if (const int link = c >= 0 ? chain_link(step(fused_lk_cmp_and, pos, 3)) : 0)
          fused_op = link == 1 ? fused_lk_cmp_and : fused_lk_cmp_or;
        else if (run_at(fused_ll_multiply_add, pos))
          fused_op = fused_ll_multiply_add;
        else if (run_at(fused_ll_multiply_subtract, pos))
          fused_op = fused_ll_multiply_subtract;
        else if (a >= 0 && run_at(fused_ll_add + a, pos))
          fused_op = static_cast<std::uint8_t>(fused_ll_add + a);
        else if (c >= 0 && run_at(fused_ll_eq + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_ll_eq + c);
        else if (!shape_at(fused_la, second) && !shape_at(fused_l_dup_a, second) && !keyed_read_at(second))
          fused_op = fused_ll;
        // A second load whose attribute is read next (i < xs.size, the head of a loop over a
        // list) is left to its own la or l_dup_a run, which reads the attribute without copying the
        // container onto the stack, and one that starts a read by a key kept in a list (s +
        // m[xs[i]]) to its own l_ll_call run, which reads the element without pushing m or the
        // key: this load stays a single one.
      } else if (at(second, op::literal) && number_literal(second + 1)) {
        const int c = cmp_index(byte_at(third));
        const int a = arith_index(byte_at(third));
        if (c >= 0 && run_at(fused_lk_eq_jf + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_eq_jf + c);
        else if (const int link = c >= 0 ? chain_link(step(fused_lk_cmp_and, pos, 3)) : 0)
          fused_op = link == 1 ? fused_lk_cmp_and : fused_lk_cmp_or;
        else if (a >= 0 && run_at(fused_lk_add_st_pop + a, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_add_st_pop + a);
        else if (run_at(fused_lk_set_pop, pos) && int_literal(second + 1) &&
                 item_call_of(step(fused_lk_set_pop, pos, 3), 2))
          fused_op = fused_lk_set_pop;
        else if (a >= 0 && run_at(fused_lk_add + a, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_add + a);
        else if (c >= 0 && run_at(fused_lk_eq + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_eq + c);
        else if (const int s = shift_index(byte_at(third)); s >= 0 && run_at(fused_lk_left_shift + s, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_left_shift + s);
      } else if (at(second, op::literal) && null_literal(second + 1)) {
        // node == null, slot != null: the local tested, its jump taken, or the bool pushed.
        const int c = cmp_index(byte_at(third));
        if ((c == 0 || c == 1) && run_at(fused_lk_eq_jf + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_eq_jf + c);
        else if ((c == 0 || c == 1) && run_at(fused_lk_eq + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_lk_eq + c);
      } else if (at(second, op::literal) && string_literal(second + 1)) {
        const int c = cmp_index(byte_at(third));
        // The link of a chain ends at t within the code.
        auto link = [&](int f) { return run_at(f, pos) && u16_operand(f, pos, 4) <= n; };
        if ((c == 0 || c == 1) && link(fused_ls_eq_and + c))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_and + c);
        else if ((c == 0 || c == 1) && link(fused_ls_eq_or + c))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_or + c);
        else if ((c == 0 || c == 1) && run_at(fused_ls_eq_jf + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_jf + c);
        else if ((c == 0 || c == 1) && run_at(fused_ls_eq + c, pos))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq + c);
      }
    } else if (run_at(fused_true_jf, pos) && true_literal(operand(fused_true_jf, pos, 0))) {
      fused_op = fused_true_jf;
    } else if (at(pos, op::literal) && number_literal(pos + 1)) {
      const int second = past(fused_lit, pos);
      const int a = arith_index(byte_at(second));
      const int c = cmp_index(byte_at(second));
      if (a >= 0 && run_at(fused_k_add + a, pos))
        fused_op = static_cast<std::uint8_t>(fused_k_add + a);
      else if (c >= 0 && run_at(fused_k_eq_jf + c, pos))
        fused_op = static_cast<std::uint8_t>(fused_k_eq_jf + c);
      else if (const int link = c >= 0 ? chain_link(step(fused_k_eq_and, pos, 2)) : 0)
        fused_op = static_cast<std::uint8_t>((link == 1 ? fused_k_eq_and : fused_k_eq_or) + c);
      else if (c >= 0 && run_at(fused_k_eq + c, pos))
        fused_op = static_cast<std::uint8_t>(fused_k_eq + c);
      else if (const int s = shift_index(byte_at(second)); s >= 0 && run_at(fused_k_left_shift + s, pos))
        fused_op = static_cast<std::uint8_t>(fused_k_left_shift + s);
    } else if (at(pos, op::literal) && null_literal(pos + 1)) {
      // this.next == null: a computed value tested, and dropped.
      const int c = cmp_index(byte_at(past(fused_lit, pos)));
      if ((c == 0 || c == 1) && run_at(fused_k_eq_jf + c, pos)) fused_op = static_cast<std::uint8_t>(fused_k_eq_jf + c);
    } else if (at(pos, op::literal) && string_literal(pos + 1)) {
      const int c = cmp_index(byte_at(past(fused_lit, pos)));
      if ((c == 0 || c == 1) && run_at(fused_s_eq_jf + c, pos))
        fused_op = static_cast<std::uint8_t>(fused_s_eq_jf + c);
      else if ((c == 0 || c == 1) && run_at(fused_s_eq + c, pos))
        fused_op = static_cast<std::uint8_t>(fused_s_eq + c);
    } else if (run_at(fused_st_pop_j, pos) && u16_operand(fused_st_pop_j, pos, 2) == past(fused_st_pop_j, pos)) {
      fused_op = fused_st_pop_j;
    } else if (run_at(fused_st_pop, pos)) {
      fused_op = fused_st_pop;
    } else if (const int c = cmp_index(bytes[pos]); c >= 0 && run_at(fused_eq_jf + c, pos)) {
      fused_op = static_cast<std::uint8_t>(fused_eq_jf + c);
    } else if (run_at(fused_cmp_and, pos) && chain_link(step(fused_cmp_and, pos, 1))) {
      fused_op = fused_cmp_and;
    } else if (run_at(fused_cmp_or, pos) && chain_link(step(fused_cmp_or, pos, 1))) {
      fused_op = fused_cmp_or;
    } else if (run_at(fused_dup_jf_pop, pos)) {
      fused_op = fused_dup_jf_pop;
    } else if (run_at(fused_dup_jt_pop, pos)) {
      fused_op = fused_dup_jt_pop;
    } else if (run_at(fused_dup_a, pos) && identifier(operand(fused_dup_a, pos, 1))) {
      fused_op = fused_dup_a;
    } else if (run_at(fused_set_attr_pop, pos) && identifier(operand(fused_set_attr_pop, pos, 0))) {
      fused_op = fused_set_attr_pop;
    } else if (const int a = arith_index(bytes[pos]); a >= 0 && run_at(fused_add_st_pop + a, pos)) {
      fused_op = static_cast<std::uint8_t>(fused_add_st_pop + a);
    } else if (at(pos, op::add) && feeds_an_add(bytes, n, pos)) {
      fused_op = fused_add_join;
    } else if (run_at(fused_multiply_add, pos)) {
      fused_op = fused_multiply_add;
    } else if (run_at(fused_multiply_subtract, pos)) {
      fused_op = fused_multiply_subtract;
    } else if (run_at(fused_pop_pop, pos)) {
      fused_op = fused_pop_pop;
    } else if (run_at(fused_pop_j, pos) && u16_operand(fused_pop_j, pos, 1) <= n) {
      fused_op = fused_pop_j;
    }
    if (!fused_op && pos + 3 <= n) {
      // The single instructions with a u16 operand that the build can check once.
      const std::size_t operand = little_endian_u16(bytes + pos + 1);
      switch (static_cast<op>(bytes[pos])) {
        case op::load_local: fused_op = fused_l; break;
        case op::literal:
          if (operand < values_.size() && !values_[operand].is_invalid()) fused_op = fused_lit;
          break;
        case op::jump:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_j;
          break;
        case op::jump_if_false:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_jf;
          break;
        case op::jump_if_true:
          if (operand <= static_cast<std::size_t>(n)) fused_op = fused_jt;
          break;
        case op::call:
          if (pos + 4 <= n && bytes[pos + 1] < identifiers_.size() && (bytes[pos + 2] & 0x80) == 0 &&
              bytes[pos + 3] == 0)
            fused_op = bytes[pos + 2] == 1 && identifiers_[bytes[pos + 1]].id() == pn::op_get_item ? fused_get
                       : item_call(pos, 2) && run_at(fused_set_pop, pos)                          ? fused_set_pop
                                                                                                  : fused_call_n;
          break;
        default: break;
      }
    }
    if (fused_op) dispatch_ops_[pos] = fused_op;
    pos += length;
  }

  // The statements x = x + ... that may grow a line in x (see grows_local_at): add; store_local x;
  // pop, where some load of x feeds an add, and the added value is not plainly a number: a number
  // literal (a counter) or the result of other arithmetic (a sum of products). A sum that these
  // leave out only keeps add_st_pop's way.
  growing_locals_.clear();
  constexpr fused_run join = run_of(fused_join_st_pop);
  for (int pos = 0; pos + join.length <= n; ++pos) {
    if (dispatch_ops_[pos] != fused_add_st_pop || bytes[pos] != static_cast<std::uint8_t>(op::add)) continue;
    if (pos >= 3 && at(pos - 3, op::literal) && number_literal(pos - 2)) continue;
    if (pos >= 1 && bytes[pos - 1] >= static_cast<std::uint8_t>(op::subtract) &&
        bytes[pos - 1] <= static_cast<std::uint8_t>(op::right_shift))
      continue;
    const std::uint16_t slot = little_endian_u16(bytes + pos + join.offset(1) + 1);
    bool known = false;
    for (const growing_local& g : growing_locals_) known = known || g.slot == slot;
    bool fed = known;
    for (int p = 0; !fed && p < n; ++p) fed = loads_local(bytes, n, p, slot) && value_feeds_an_add(bytes, n, p + 3);
    if (!fed) continue;
    if (!known) growing_locals_.push_back({slot, false});
    dispatch_ops_[pos] = fused_join_st_pop;
  }
  // The pop that drops a for loop's iterator: where a next goes once its iterator ends, the loop's
  // end when it has no else part (its breaks land there too). Any run that began at that pop gives
  // way; the instructions after it keep their own.
  for (int pos = 0; pos + 3 <= n; pos += instruction_length(bytes, n, pos))
    if (const int t = little_endian_u16(bytes + pos + 1); at(pos, op::next) && at(t, op::pop))
      dispatch_ops_[t] = fused_pop_iter;
  if (n > 0 && is_comparison_return(this)) dispatch_ops_[0] = fused_cmp_return;
  dispatch_built_ = true;
  return dispatch_ops_.data();
}

bool code::grows_local_at(int tail) const {
  constexpr fused_run join = run_of(fused_join_st_pop);
  if (tail < 0 || tail + join.length > size()) return false;
  const std::uint16_t slot = little_endian_u16(instructions_.data() + tail + join.offset(1) + 1);
  for (growing_local& g : growing_locals_) {
    if (g.slot != slot) continue;
    if (!g.switched) {
      switch_to_growing(slot);
      g.switched = true;
    }
    return true;
  }
  return false;
}

void code::switch_to_growing(std::uint16_t slot) const {
  const int n = size();
  const std::uint8_t* bytes = instructions_.data();
  std::uint8_t* const ops = dispatch_ops_.data();
  auto plain = [&](int pos) { ops[pos] = is_instruction(bytes[pos]) ? bytes[pos] : illegal_byte; };
  // Every byte, operands too (a jump may land anywhere). First the fused runs that may read the
  // local in place after their first instruction (their loads at +3, +6 or +9) run unfused ...
  for (int pos = 0; pos < n; ++pos) {
    if (!loads_local(bytes, n, pos, slot)) continue;
    for (int back = 3; back <= 9 && back <= pos; back += 3) {
      const int s = pos - back;
      const bool load = bytes[s] == static_cast<std::uint8_t>(op::load_local) || bytes[s] == static_cast<std::uint8_t>(op::load_global);
      if (load && ops[s] != bytes[s]) plain(s);
    }
  }
  // ... then the loads themselves: one that feeds an add copies the partial as it is, any other
  // one loads by the checked load, whose copy interns the line.
  for (int pos = 0; pos < n; ++pos)
    if (loads_local(bytes, n, pos, slot))
      ops[pos] = value_feeds_an_add(bytes, n, pos + 3) ? fused_l_raw : fused_l;
  // A jump into a comparison run takes the run's way without its dispatch byte: with the run
  // gone, it is a plain jump.
  for (int pos = 0; pos + 3 <= n; ++pos) {
    const std::uint8_t o = ops[pos];
    if (o < fused_j_ll_eq_jf || o > fused_j_lk_ge_jf) continue;
    const std::size_t target = little_endian_u16(bytes + pos + 1);
    const std::uint8_t head = static_cast<std::uint8_t>(o <= fused_j_ll_ge_jf ? fused_ll_eq_jf + (o - fused_j_ll_eq_jf)
                                                                                 : fused_lk_eq_jf + (o - fused_j_lk_eq_jf));
    if (target >= static_cast<std::size_t>(n) || ops[target] != head) plain(pos);
  }
}

}  // namespace fenmoor::quillon
