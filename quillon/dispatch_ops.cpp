// The fusion pass: code::build_dispatch_ops builds the bytes the interpreter dispatches on, picking
// the fused instruction of every frequent run of instructions; code::grows_local_at and
// code::switch_to_growing change them for locals a line is grown in.
#include <cstddef>
#include <cstdint>

#include "quillon/code.hpp"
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

// Whether the value that the add at pos leaves on top is next used as the left operand of another
// add, in straight code (no jump, store or spread call between): a + b + c, whatever b and c are
// made of. Only instructions whose stack use is known by their bytes are followed.
// The same for the value an instruction ending just before pos leaves on top.
bool value_feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept {
  int above = 0;  // values pushed above the value and not used yet
  for (int steps = 0; steps < 64 && pos < n; ++steps) {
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
    } else if (b == static_cast<std::uint8_t>(op::call) && pos + 3 < n && ((bytes[pos + 2] | bytes[pos + 3]) & 0x80) == 0) {
      used = 1 + bytes[pos + 2] + bytes[pos + 3];  // the receiver, positional and keyword arguments
    } else {
      return false;
    }
    if (used > above) return b == static_cast<std::uint8_t>(op::add) && above == 1;
    above += left - used;
    pos += instruction_length(bytes, n, pos);
  }
  return false;
}
bool feeds_an_add(const std::uint8_t* bytes, int n, int pos) noexcept { return value_feeds_an_add(bytes, n, pos + 1); }

// Whether the bytes at pos are load_local slot.
bool loads_local(const std::uint8_t* bytes, int n, int pos, std::uint16_t slot) noexcept {
  return pos + 3 <= n && bytes[pos] == static_cast<std::uint8_t>(op::load_local) && little_endian_u16(bytes + pos + 1) == slot;
}

}  // namespace

const char* dispatch_name(std::uint8_t b) noexcept {
  static constexpr const char* fused_names[] = {
#define QUILLON_FUSED(name) #name,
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
  // A literal holding a string.
  auto string_literal = [&](int pos) {
    if (pos + 1 >= n) return false;
    const std::size_t index = bytes[pos] | (bytes[pos + 1] << 8);
    return index < values_.size() && values_[index].is_qstring();
  };

  // A link of a && or || chain at p: push; jump_if_false (1) or jump_if_true (2) t; pop, t past
  // the pop and within the code; else 0.
  auto chain_link = [&](int p) {
    if (p + 5 > n || !at(p, op::push) || !at(p + 4, op::pop)) return 0;
    if (const int t = little_endian_u16(bytes + p + 2); t <= p + 4 || t > n) return 0;
    return at(p + 1, op::jump_if_false) ? 1 : at(p + 1, op::jump_if_true) ? 2 : 0;
  };

  // Every byte is looked at, operands too: a jump may land anywhere.
  keeps_first_local_ = true;
  for (int pos = 0; pos < n; ++pos)
    if (at(pos, op::swap) || (at(pos, op::store_local) && pos + 2 < n && bytes[pos + 1] == 0 && bytes[pos + 2] == 0))
      keeps_first_local_ = false;

  for (int pos = 0; pos < n;) {
    const int length = instruction_length(bytes, n, pos);
    std::uint8_t fused_op = 0;
    // A call with one or two plain positional arguments of a method the call runs know.
    auto item_call = [&](int call, int arguments) {
      if (!at(call, op::call) || call + 4 > n || bytes[call + 2] != arguments || bytes[call + 3] != 0) return false;
      const std::size_t name = bytes[call + 1];
      if (name >= identifiers_.size()) return false;
      const int id = identifiers_[name].id();
      return arguments == 1 ? id == pn::append || id == pn::op_get_item || id == pn::contains || id == pn::get_default
                            : id == pn::op_set_item;
    };
    // load_local r; literal f; load_local k; call get_default 2 0 at p, with a valid literal.
    auto default_run = [&](int p) {
      if (!at(p, op::load_local) || p + 13 > n || !at(p + 3, op::literal) || !at(p + 6, op::load_local) ||
          !at(p + 9, op::call) || bytes[p + 11] != 2 || bytes[p + 12] != 0 || bytes[p + 10] >= identifiers_.size() ||
          identifiers_[bytes[p + 10]].id() != pn::get_default)
        return false;
      const std::size_t literal = little_endian_u16(bytes + p + 4);
      return literal < values_.size() && !values_[literal].is_invalid();
    };
    // A literal that holds a string or an int: a key that runs no scripts.
    auto key_literal = [&](int pos) { return string_literal(pos) || int_literal(pos); };
    // The container call run that starts at p, or 0.
    auto call_run = [&](int p) -> std::uint8_t {
      if (at(p, op::load_local) && p + 6 <= n && at(p + 3, op::literal) && key_literal(p + 4) && item_call(p + 6, 1)) {
        if (at(p + 10, op::pop)) return fused_l_key_call_pop;
        const int id = identifiers_[bytes[p + 7]].id();
        if (int_literal(p + 4) && id == pn::op_get_item) return fused_lk_get;
        return string_literal(p + 4) && (id == pn::op_get_item || id == pn::get_default) ? fused_ls_get
                                                                                        : fused_l_key_call;
      }
      if (!at(p, op::load_local) || p + 6 > n || !at(p + 3, op::load_local)) return 0;
      if (item_call(p + 6, 1)) return at(p + 10, op::pop) ? fused_ll_call_pop : fused_ll_call;
      if (p + 14 <= n && at(p + 6, op::literal) && int_literal(p + 7) &&
          (at(p + 9, op::add) || at(p + 9, op::subtract)) && item_call(p + 10, 1) &&
          identifiers_[bytes[p + 11]].id() == pn::op_get_item)
        return fused_llk_get;
      if (p + 9 <= n && at(p + 6, op::load_local) && item_call(p + 9, 2))
        return at(p + 13, op::pop) ? fused_lll_set_pop : fused_lll_set;
      return 0;
    };
    // swap u16 k at p.
    auto swap_of = [&](int p, int k) { return at(p, op::swap) && p + 3 <= n && little_endian_u16(bytes + p + 1) == k; };
    // call m p 0 at p naming op_get_item (p 1) or op_set_item (p 2).
    auto item_call_of = [&](int p, int arguments) {
      return item_call(p, arguments) && (arguments == 2 || identifiers_[bytes[p + 1]].id() == pn::op_get_item);
    };
    if (const std::uint8_t call_op = call_run(pos)) {
      fused_op = call_op;
      if (call_op == fused_ls_get && call_run(pos + 10) == fused_ls_get && pos + 21 <= n &&
          cmp_index(bytes[pos + 20]) >= 0)
        fused_op = pos + 24 <= n && at(pos + 21, op::jump_if_false) ? fused_ls_get_pair_jf : fused_ls_get_pair;
    } else if (at(pos, op::literal) && key_literal(pos + 1) && item_call_of(pos + 3, 2)) {
      fused_op = at(pos + 7, op::pop) ? fused_key_set_pop : fused_key_set;
    } else if (at(pos, op::literal) && key_literal(pos + 1) && item_call_of(pos + 3, 1)) {
      fused_op = fused_key_get;
    } else if (at(pos, op::push) && swap_of(pos + 1, 2) && swap_of(pos + 4, 1) && item_call_of(pos + 7, 1)) {
      fused_op = fused_aug_get;
    } else if (swap_of(pos, 1) && item_call_of(pos + 3, 2)) {
      fused_op = at(pos + 7, op::pop) ? fused_aug_set_pop : fused_aug_set;
    } else if (default_run(pos)) {
      fused_op = fused_l_lit_l_call;
    } else if (at(pos, op::load_global) && pos + 14 <= n && at(pos + 3, op::load_local) &&
               at(pos + 6, op::literal) && int_literal(pos + 7) && arith_index(bytes[pos + 9]) >= 0 &&
               at(pos + 10, op::call) && bytes[pos + 11] < identifiers_.size() &&
               identifiers_[bytes[pos + 11]].id() == pn::op_call && bytes[pos + 12] == 1 && bytes[pos + 13] == 0) {
      fused_op = static_cast<std::uint8_t>(fused_glk_add_call_fn + arith_index(bytes[pos + 9]));
    } else if (at(pos, op::jump) && pos + 3 <= n && at(little_endian_u16(bytes + pos + 1), op::ret)) {
      fused_op = fused_j_ret;
    } else if (at(pos, op::jump) && pos + 3 <= n && little_endian_u16(bytes + pos + 1) < pos) {
      const std::uint8_t head = dispatch_ops_[little_endian_u16(bytes + pos + 1)];
      if (head == fused_true_jf)
        fused_op = fused_j_true_jf;
      else if (head >= fused_ll_eq_jf && head <= fused_ll_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_j_ll_eq_jf + (head - fused_ll_eq_jf));
      else if (head >= fused_lk_eq_jf && head <= fused_lk_ge_jf)
        fused_op = static_cast<std::uint8_t>(fused_j_lk_eq_jf + (head - fused_lk_eq_jf));
    } else if (at(pos, op::call) && pos + 4 <= n && bytes[pos + 1] < identifiers_.size() &&
               identifiers_[bytes[pos + 1]].id() == pn::op_call && (bytes[pos + 2] & 0x80) == 0 &&
               bytes[pos + 3] == 0) {
      fused_op = fused_call_fn;
    } else if (at(pos, op::load_local) && pos + 30 <= n && at(pos + 3, op::push) && at(pos + 4, op::load_local) &&
               at(pos + 7, op::push) && swap_of(pos + 8, 2) && swap_of(pos + 11, 1) && item_call_of(pos + 14, 1) &&
               at(pos + 18, op::literal) && number_literal(pos + 19) && arith_index(bytes[pos + 21]) >= 0 &&
               swap_of(pos + 22, 1) && item_call_of(pos + 25, 2) && at(pos + 29, op::pop)) {
      fused_op = fused_ll_aug_k;
  } else if (at(pos, op::load_local) && at(pos + 3, op::push) && at(pos + 4, op::literal) &&
               string_literal(pos + 5) && at(pos + 7, op::push) && swap_of(pos + 8, 2) && swap_of(pos + 11, 1) &&
               item_call_of(pos + 14, 1)) {
      fused_op = fused_ls_aug_get;
    } else if (at(pos, op::load_local) && pos + 3 <= n) {
      const int second = pos + 3;
      if (const std::uint8_t next_run = call_run(second)) {
        // The load goes straight on into the call run that starts with the next load.
        if (next_run == fused_ll_call || next_run == fused_ll_call_pop) fused_op = fused_l_ll_call;
        if (next_run == fused_lk_get) fused_op = fused_l_lk_get;
      } else if (default_run(second)) {
        fused_op = fused_l;
      } else if (at(second, op::ret)) {
        fused_op = fused_l_ret;
      } else if (at(second, op::store_local) && second + 3 < n && at(second + 3, op::pop)) {
        fused_op = fused_l_st_pop;
      } else if (at(second, op::get_attr) && second + 9 <= n && bytes[second + 1] < identifiers_.size() &&
                 at(second + 2, op::load_local) && item_call_of(second + 5, 1)) {
        fused_op = fused_lal_get;
    } else if (at(second, op::get_attr) && second + 2 <= n && bytes[second + 1] < identifiers_.size()) {
        fused_op = fused_la;
      } else if (at(second, op::push) && at(second + 1, op::get_attr) && second + 3 <= n &&
                 bytes[second + 2] < identifiers_.size()) {
        fused_op = fused_l_dup_a;
      } else if (item_call(second, 2)) {
        fused_op = at(second + 4, op::pop) ? fused_l_set_pop : fused_l_set;
      } else if (item_call_of(second, 1)) {
        fused_op = fused_l_get;
      } else if (const int a = arith_index(byte_at(second)); a >= 0 && second + 1 <= n) {
        fused_op = static_cast<std::uint8_t>(fused_l_add + a);
      } else if (cmp_index(byte_at(second)) >= 0 && chain_link(second + 1)) {
        fused_op = fused_l_cmp_link;
      } else if (cmp_index(byte_at(second)) >= 0 && at(second + 1, op::jump_if_false) && second + 4 <= n) {
        fused_op = fused_l_cmp_jf;
      } else if (at(second, op::load_local) && second + 3 <= n) {
        const int c = cmp_index(byte_at(second + 3));
        const int a = arith_index(byte_at(second + 3));
        if (c >= 0 && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_eq_jf + c);
        else if (at(second + 3, op::multiply) && at(second + 4, op::add))
          fused_op = fused_ll_multiply_add;
        else if (at(second + 3, op::multiply) && at(second + 4, op::subtract))
          fused_op = fused_ll_multiply_subtract;
        else if (a >= 0 && second + 4 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_add + a);
        else if (c >= 0 && second + 4 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ll_eq + c);
        else if (!at(second + 3, op::get_attr) && !(at(second + 3, op::push) && at(second + 4, op::get_attr)))
          fused_op = fused_ll;
        // A second load whose attribute is read next (i < xs.size, the head of a loop over a
        // list) is left to its own la or l_dup_a run, which reads the attribute without copying the
        // container onto the stack: this load stays a single one.
      } else if (at(second, op::literal) && number_literal(second + 1)) {
        const int c = cmp_index(byte_at(second + 3));
        const int a = arith_index(byte_at(second + 3));
        if (c >= 0 && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_lk_eq_jf + c);
        else if (a >= 0 && at(second + 4, op::store_local) && second + 7 <= n && at(second + 7, op::pop))
          fused_op = static_cast<std::uint8_t>(fused_lk_add_st_pop + a);
        else if (a >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_add + a);
        else if (c >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_eq + c);
        else if (const int s = shift_index(byte_at(second + 3)); s >= 0)
          fused_op = static_cast<std::uint8_t>(fused_lk_left_shift + s);
      } else if (at(second, op::literal) && string_literal(second + 1)) {
        const int c = cmp_index(byte_at(second + 3));
        // The link of a chain: push; jump_if_false or jump_if_true t; pop, t within the code.
        const bool link = second + 9 <= n && at(second + 4, op::push) && at(second + 8, op::pop) &&
                          little_endian_u16(bytes + second + 6) <= static_cast<std::size_t>(n);
        if ((c == 0 || c == 1) && link && at(second + 5, op::jump_if_false))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_and + c);
        else if ((c == 0 || c == 1) && link && at(second + 5, op::jump_if_true))
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_or + c);
        else if ((c == 0 || c == 1) && at(second + 4, op::jump_if_false) && second + 7 <= n)
          fused_op = static_cast<std::uint8_t>(fused_ls_eq_jf + c);
        else if (c == 0 || c == 1)
          fused_op = static_cast<std::uint8_t>(fused_ls_eq + c);
      }
    } else if (at(pos, op::literal) && pos + 6 <= n && at(pos + 3, op::jump_if_false) && true_literal(pos + 1)) {
      fused_op = fused_true_jf;
    } else if (at(pos, op::literal) && number_literal(pos + 1)) {
      const int a = arith_index(byte_at(pos + 3));
      const int c = cmp_index(byte_at(pos + 3));
      if (a >= 0)
        fused_op = static_cast<std::uint8_t>(fused_k_add + a);
      else if (c >= 0 && at(pos + 4, op::jump_if_false) && pos + 7 <= n)
        fused_op = static_cast<std::uint8_t>(fused_k_eq_jf + c);
      else if (const int link = c >= 0 ? chain_link(pos + 4) : 0)
        fused_op = static_cast<std::uint8_t>((link == 1 ? fused_k_eq_and : fused_k_eq_or) + c);
      else if (c >= 0 && pos + 4 <= n)
        fused_op = static_cast<std::uint8_t>(fused_k_eq + c);
      else if (const int s = shift_index(byte_at(pos + 3)); s >= 0)
        fused_op = static_cast<std::uint8_t>(fused_k_left_shift + s);
    } else if (at(pos, op::literal) && string_literal(pos + 1)) {
      const int c = cmp_index(byte_at(pos + 3));
      if ((c == 0 || c == 1) && at(pos + 4, op::jump_if_false) && pos + 7 <= n)
        fused_op = static_cast<std::uint8_t>(fused_s_eq_jf + c);
      else if (c == 0 || c == 1)
        fused_op = static_cast<std::uint8_t>(fused_s_eq + c);
    } else if (at(pos, op::store_local) && pos + 7 <= n && at(pos + 3, op::pop) && at(pos + 4, op::jump) &&
               little_endian_u16(bytes + pos + 5) == pos + 7) {
      fused_op = fused_st_pop_j;
    } else if (at(pos, op::store_local) && pos + 3 <= n && at(pos + 3, op::pop)) {
      fused_op = fused_st_pop;
    } else if (const int c = cmp_index(bytes[pos]); c >= 0 && at(pos + 1, op::jump_if_false) && pos + 4 <= n) {
      fused_op = static_cast<std::uint8_t>(fused_eq_jf + c);
    } else if (cmp_index(bytes[pos]) >= 0 && chain_link(pos + 1)) {
      fused_op = fused_cmp_link;
    } else if (at(pos, op::push) && at(pos + 1, op::jump_if_false) && pos + 5 <= n && at(pos + 4, op::pop)) {
      fused_op = fused_dup_jf_pop;
    } else if (at(pos, op::push) && at(pos + 1, op::jump_if_true) && pos + 5 <= n && at(pos + 4, op::pop)) {
      fused_op = fused_dup_jt_pop;
    } else if (at(pos, op::set_attr) && pos + 3 <= n && at(pos + 2, op::pop) && bytes[pos + 1] < identifiers_.size()) {
      fused_op = fused_set_attr_pop;
    } else if (const int a = arith_index(bytes[pos]);
               a >= 0 && at(pos + 1, op::store_local) && pos + 4 <= n && at(pos + 4, op::pop)) {
      fused_op = static_cast<std::uint8_t>(fused_add_st_pop + a);
    } else if (at(pos, op::add) && feeds_an_add(bytes, n, pos)) {
      fused_op = fused_add_join;
    } else if (at(pos, op::multiply) && at(pos + 1, op::add)) {
      fused_op = fused_multiply_add;
    } else if (at(pos, op::multiply) && at(pos + 1, op::subtract)) {
      fused_op = fused_multiply_subtract;
    } else if (at(pos, op::pop) && at(pos + 1, op::pop)) {
      fused_op = fused_pop_pop;
    } else if (at(pos, op::pop) && at(pos + 1, op::jump) && pos + 4 <= n && little_endian_u16(bytes + pos + 2) <= n) {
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
  for (int pos = 0; pos + 5 <= n; ++pos) {
    if (dispatch_ops_[pos] != fused_add_st_pop || bytes[pos] != static_cast<std::uint8_t>(op::add)) continue;
    if (pos >= 3 && at(pos - 3, op::literal) && number_literal(pos - 2)) continue;
    if (pos >= 1 && bytes[pos - 1] >= static_cast<std::uint8_t>(op::subtract) &&
        bytes[pos - 1] <= static_cast<std::uint8_t>(op::right_shift))
      continue;
    const std::uint16_t slot = little_endian_u16(bytes + pos + 2);
    bool known = false;
    for (const growing_local& g : growing_locals_) known = known || g.slot == slot;
    bool fed = known;
    for (int p = 0; !fed && p < n; ++p) fed = loads_local(bytes, n, p, slot) && value_feeds_an_add(bytes, n, p + 3);
    if (!fed) continue;
    if (!known) growing_locals_.push_back({slot, false});
    dispatch_ops_[pos] = fused_join_st_pop;
  }
  if (n > 0 && is_comparison_return(this)) dispatch_ops_[0] = fused_cmp_return;
  dispatch_built_ = true;
  return dispatch_ops_.data();
}

bool code::grows_local_at(int tail) const {
  if (tail < 0 || tail + 5 > size()) return false;
  const std::uint16_t slot = little_endian_u16(instructions_.data() + tail + 2);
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
