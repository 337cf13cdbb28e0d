// Attribute chains: h.kit.weapon.rune.power read through the variables of plain instances without
// copying each instance on the way onto the stack and dropping it again, and a.n += v computed in
// the variable itself.
#include "quillon/attribute_chains.hpp"

#include "quillon/fused_runs.hpp"
#include "quillon/number_rules.hpp"

namespace fenmoor::quillon {

// From `end` on, while the instruction there is get_attr (not the first of a fused run) with its
// identifier inside the code and the table, and the value read so far is a plain instance holding
// a valid variable of that name, the variable; `end` moved past each such read. This is exactly
// what the get_attr instructions would leave on top, one after the other: reading a variable runs
// no script and fails nothing, and the instances on the way stay held by the first, which its
// caller holds. Anything else (a list's size, a class's member, a missing variable) is left to the
// instruction at the end, which reads it from the copy of what was read so far.
chain_read attribute_chain(const value* item, const code& c, int end) noexcept {
  const std::uint8_t* const ops = c.built_dispatch_ops();
  const std::uint8_t* const bytes = c.instructions().data();
  const int size = c.size();
  while (ops[end] == static_cast<std::uint8_t>(op::get_attr) && end + 1 < size) {
    const std::size_t id = bytes[end + 1];
    if (id >= c.identifiers().size()) break;
    const value* const variable = plain_variable_of(c, *item, id);
    if (!variable) break;
    item = variable;
    end += 2;
  }
  return {item, end};
}

namespace {

// number_arith_in_place by the arithmetic instruction b.
bool arith_in_place_by(std::uint8_t b, value& x, const value& y) noexcept {
  switch (static_cast<op>(b)) {
#define QUILLON_ARITH_CASE(name) \
  case op::name: return number_arith_in_place<op::name>(x, y);
    QUILLON_FUSED_ARITH(QUILLON_ARITH_CASE)
#undef QUILLON_ARITH_CASE
    default: return false;
  }
}

}  // namespace

int variable_update(const value_vector& stack, std::size_t base, const code& c, int ip) noexcept {
  static_assert(run_of(fused_k_add).length == run_of(fused_l_add).length);
  const std::uint8_t* const ops = c.built_dispatch_ops();
  const std::uint8_t* const bytes = c.instructions().data();
  // The positions of the arithmetic run and of the store after it, both whole inside the code as
  // the build found them.
  const int arith = ip + past_run(fused_l_dup_a);
  const int store = arith + run_of(fused_k_add).length;
  const std::uint8_t id = bytes[ip + operand_at(fused_l_dup_a, 2)];
  if (ops[store] != fused_set_attr_pop || bytes[store + 1 + operand_at(fused_set_attr_pop, 0)] != id) return 0;
  const std::size_t n = stack.size(), x = base + little_endian_u16(bytes + ip);
  if (x >= n) return 0;
  object* const t = stack[x].object_pointer_inline();
  if (!t || &typeid(*t) != &typeid(class_instance)) return 0;
  value* const variable = instance_slot(c, static_cast<class_instance&>(*t), id);
  const bool literal = ops[arith] >= fused_k_add && ops[arith] <= fused_k_mod;
  const std::size_t operand = little_endian_u16(bytes + arith + 1 + operand_at(fused_k_add, 0));
  if (!variable || (!literal && base + operand >= n)) return 0;
  const value& v = literal ? c.values()[operand] : stack[base + operand];
  if (!arith_in_place_by(bytes[arith + 1 + step_at(fused_k_add, 1)], *variable, v)) return 0;
  return store + run_of(fused_set_attr_pop).length - ip;
}

}  // namespace fenmoor::quillon
