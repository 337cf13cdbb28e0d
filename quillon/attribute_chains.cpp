// Attribute chains: h.kit.weapon.rune.power read through the variables of plain instances without
// copying each instance on the way onto the stack and dropping it again.
#include "quillon/attribute_chains.hpp"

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

}  // namespace fenmoor::quillon
