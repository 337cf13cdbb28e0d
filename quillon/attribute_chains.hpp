#pragma once
// Attribute chains (see attribute_chains.cpp): the reads a.b.c through variables of plain
// instances, made in place, the updates a.n += v made in place, and the slot lookup they share
// with the interpreter's attribute reads.

#include <cstddef>
#include <typeinfo>

#include "quillon/call_sites.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// The variable of the plain instance that c's identifier `id` names, as the instance's
// get_attribute and set_attribute find it, or null ("class" is no variable there). The slot found
// is kept in the identifier's site cache under the layout's stamp.
[[gnu::always_inline]] inline value* instance_slot(const code& c, class_instance& instance, std::size_t id) {
  const instance_layout* const layout = instance.layout();
  if (!layout) return nullptr;
  code::site_cache& cache = c.site_caches()[id];
  if (const code::site_cache::way* const w = cache.find(layout->stamp())) [[likely]]
    return instance.slots() + w->slot;
  const int k = resolve_slot(cache, *layout, c.identifiers()[id]);
  return k < 0 ? nullptr : instance.slots() + k;
}

// The valid variable named by c's identifier `id` of the plain instance that v holds, or null for
// anything else.
[[gnu::always_inline]] inline const value* plain_variable_of(const code& c, const value& v, std::size_t id) {
  object* const t = v.object_pointer_inline();
  if (!t || &typeid(*t) != &typeid(class_instance)) return nullptr;
  const value* const variable = instance_slot(c, static_cast<class_instance&>(*t), id);
  return variable && !variable->is_invalid() ? variable : nullptr;
}

// The reads of c by get_attr that follow a read of `item` from `end` (the position of the
// instruction after it) on, made in place: what they read, and the position past them (answered
// in registers, so that the callers' positions stay in theirs).
struct chain_read {
  const value* item;
  int end;
};
[[gnu::noinline]] chain_read attribute_chain(const value* item, const code& c, int end) noexcept;

// attribute_chain where a read ends at `end`, with only the test for a get_attr that follows
// inline: a value that is no object (a number, a string) is read no further. (The position is the
// interpreter's, which it keeps as a machine word.)
template <class Position>
[[gnu::always_inline]] inline const value* attribute_chain_at(const value* item, const code& c, Position& end) noexcept {
  if (!item->is_object() || c.built_dispatch_ops()[end] != static_cast<std::uint8_t>(op::get_attr)) return item;
  const chain_read read = attribute_chain(item, c, static_cast<int>(end));
  end = read.end;
  return read.item;
}

// The statement a.n <arith>= v as the compiler writes it, an l_dup_a run at ip (ip past its byte)
// followed by a k_<arith> or l_<arith> run and a set_attr_pop run naming the same variable: with a
// a local holding a plain instance whose variable n holds a number, and v a number literal or a
// local holding a number, n is computed in place by the value rules (this.hp -= d, this.ticks +=
// 1), nothing pushed or copied. The bytes taken from ip on (past the set_attr_pop run), or 0 with
// nothing done.
[[gnu::noinline]] int variable_update(const value_vector& stack, std::size_t base, const code& c, int ip) noexcept;

}  // namespace fenmoor::quillon
