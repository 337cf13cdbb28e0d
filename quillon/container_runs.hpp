#pragma once
// Container runs (see container_runs.cpp): the direct forms of the list and dict runs that the
// interpreter's loop calls.

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "quillon/attribute_chains.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/interpreter_internal.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

class dict_object;
class list_object;

// A list element's statement done, the context standing at past_call while the old element goes,
// as in the call: the item is exchanged into the slot and the old element, left in the item's
// place, released there inline (an instance moved about in a list, xs[j + 1] = xs[j], costs no
// call); then the receiver, which held the list meanwhile, inline too. Both places hold nothing
// afterwards.
[[gnu::always_inline]] inline void put_element(execution_context& self, value& slot, value& item, value& receiver,
                                               int past_call) {
  self.instruction_pointer = past_call;
  self.running = false;
  slot.take_from_dropped(item);
  self.running = true;
  receiver.release_inline();
}

// "pop" (or "empty") called on the list the receiver holds: the answer takes the receiver's place.
[[gnu::noinline]] void list_pop_or_empty(value& receiver, list_object& list, bool pop);
// The reads of c by a literal or local key (key_get, l_get) that follow a read of an element `item`
// from `end` on, made in place while the element answers them directly, and the attribute reads
// of an instance reached (xs[i].kind): what they read, and the position past them (answered in
// registers, so that the callers' positions stay in theirs).
using nested_read = chain_read;
[[gnu::noinline]] nested_read nested_item(const value* item, const value_vector& stack, std::size_t base,
                                          const code& c, int end) noexcept;
// Whether a read of `item` that ends at `end` is followed by reads that nested_item may make: an
// element that is no object (a number, a string) is read no further.
[[gnu::always_inline]] inline bool followed_by_nested_read(const value& item, const code& c, std::ptrdiff_t end) noexcept {
  if (!item.is_object()) [[likely]]
    return false;
  const std::uint8_t next = c.built_dispatch_ops()[end];
  return next == fused_key_get || next == fused_l_get || next == static_cast<std::uint8_t>(op::get_attr);
}
// nested_item where a read ends at `end`, with only the tests for a read that follows inline (the
// position an int, or the interpreter's machine word).
template <class Position>
[[gnu::always_inline]] inline const value* nested_item_at(const value* item, const value_vector& stack,
                                                          std::size_t base, const code& c, Position& end) noexcept {
  if (followed_by_nested_read(*item, c, end)) [[unlikely]] {
    const nested_read read = nested_item(item, stack, base, c, static_cast<int>(end));
    end = read.end;
    return read.item;
  }
  return item;
}
// l_ll_call followed by get, m[xs[i]], read in place: the bytes it took from ip on, or 0.
[[gnu::noinline]] int keyed_read(value_vector& stack, std::size_t base, const code& c, int ip) noexcept;
// ll_call reading a dict by op_get_item, d[k] with d and k locals, found without a call: the bytes
// it took from ip on, or 0.
[[gnu::noinline]] int dict_read_by_local(value_vector& stack, std::size_t base, const code& c, int ip) noexcept;
// The same run calling contains or get_default (m, one argument) on a dict d that holds, or lacks,
// the string or int key k: the bool, or the value found (null when missing), pushed without the
// call. 0, having done nothing, for any other call, key or dict (one being changed).
[[gnu::noinline]] int dict_query_by_local(value_vector& stack, std::size_t base, const code& c, int ip, int id) noexcept;
// The fused read llk_get; whether it was done.
[[gnu::noinline]] bool neighbour_read(value_vector& stack, std::size_t base, const std::uint8_t* bytes,
                                      const code& c);
// The same read followed by a <cmp>_jf run, the element and the value below it compared in place
// where they are two numbers or two strings (x < xs[j - 1], an insertion's step): the value below
// goes, nothing is pushed, and the jump is taken; else the element is pushed as neighbour_read
// pushes it. The bytes taken from ip on, or 0 (nothing done).
[[gnu::noinline]] int neighbour_test(value_vector& stack, std::size_t base, const code& c, int ip);
// The fused reads l_get and key_get: the bytes they took from ip on, or 0.
[[gnu::noinline]] int item_read_run(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip);
// call op_get_item 1 0 on [d, k] for a dict d: the bytes it took from ip on, or 0.
[[gnu::noinline]] int dict_item_read(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                     int ip);
// A dict read or written with an object key, the dict held and the key copied meanwhile.
[[gnu::noinline]] value lookup_by_object_key(dict_object& dict, const value& k);
[[gnu::noinline]] void set_by_object_key(dict_object& dict, const value& key, const value& item);
// The container runs with a literal or computed key and the comparisons with a number literal
// (`kind` their fused instruction): the bytes taken from ip on, or 0 with nothing done.
[[gnu::noinline]] int container_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                      int ip, std::uint8_t kind);

// cmp_and or cmp_or of c, whose comparison byte is at ip - 1: how far the position moves, or 0
// with nothing done.
[[gnu::noinline]] int computed_link(value_vector& stack, std::size_t base, const code& c, int ip);
// l_lk_get at ip followed by a comparison of the two values it would push, tested by a jump
// (<cmp>_jf) or as a link of a && or || chain (cmp_and, cmp_or): a local int compared with the
// int element of a list by a constant index (x < t[0] || x > t[1], a reading and a rule's bounds),
// nothing pushed but a result that ends a chain where no jump takes it. How far the position moves,
// or 0 with nothing done (anything else, which the run's own way takes).
[[gnu::noinline]] int local_element_test(value_vector& stack, std::size_t base, const code& c, int ip) noexcept;
// Whether the instruction at `at` is a comparison that local_element_test takes after l_lk_get.
[[gnu::always_inline]] inline bool tests_local_element(const std::uint8_t* ops, std::ptrdiff_t at) noexcept {
  return ops[at] == fused_cmp_and || ops[at] == fused_cmp_or || (ops[at] >= fused_eq_jf && ops[at] <= fused_ge_jf);
}

// Where a link of a && (||) chain whose result `truth` on top ends the chain goes on: t, with the
// result on top; or, when the instruction at t is a jump_if_false or jump_if_true that takes a bool
// or int at once, where that goes, the result dropped.
[[gnu::always_inline]] inline int chain_result_end(value_vector& stack, const std::uint8_t* bytes,
                                                   const std::uint8_t* ops, int size, int t, bool truth) {
  if (static_cast<unsigned>(t) < static_cast<unsigned>(size) && (ops[t] == fused_jf || ops[t] == fused_jt) &&
      (stack.back().is_bool() || stack.back().is_int())) {
    stack.pop_back();
    return truth == (ops[t] == fused_jt) ? static_cast<int>(little_endian_u16(bytes + t + 1)) : t + 3;
  }
  return t;
}

// The direct forms of the calls of a list's or dict's own methods (item access, append, pop, empty,
// contains, get_default) with plain positional arguments, the receiver `target` of that type below
// them: done as the general call would do them, the answer in the receiver's place; false, nothing
// changed, for any other call, which takes the general path. The context's instruction pointer
// stands past the call. (Here and below no more than six arguments, a value answered counting as
// one: a seventh, passed on the stack, makes the interpreter's loop keep a frame pointer, one register fewer for all of it.)
[[gnu::noinline]] bool call_container_method(execution_context& self, value_vector& stack, object* target, int id,
                                             std::size_t positional);

// The statement c[k] = v with c, v and k the top three (the set_pop run at ip, just past its
// fused byte, as call op_set_item 2 0; pop): a list element by an int index in range, or a dict
// entry by a key that runs no scripts, set as call_container_method sets it, the three dropped;
// the run's length, or 0, nothing changed, for anything else. While the old element goes the
// context stands past the call; an error leaves what the call's direct form leaves.
// (It takes the arguments of the other container runs, which container_quick hands on as they came.)
[[gnu::noinline]] int set_item_statement(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                         int ip, std::uint8_t kind);
// The statement c[j + k] = v or c[j - k] = v with c and v the top two, j a local and k a literal
// (the lk_set_pop run at ip): a list element by an int index in range, set as set_item_statement
// sets it, the two dropped; the run's length, or 0, nothing changed, for anything else.
[[gnu::noinline]] int index_set_statement(execution_context& self, value_vector& stack, std::size_t base,
                                          const code& c, int ip, std::uint8_t kind);

// The general ways of the runs ll_call (the method `id`, append, op_get_item, contains or
// get_default, of the list or dict in the local r, with the argument in the local a) and
// lll_set (target[local k] = local v, a list with an index in range or a dict): the answer, or the
// item set. The context is marked as stopped inside the call meanwhile; an error leaves what the
// run would, the receiver pushed.
[[gnu::noinline]] value call_with_local_argument(execution_context& self, value_vector& stack, std::size_t r, int id,
                                                 std::size_t a);
[[gnu::noinline]] value set_item_from_locals(execution_context& self, value_vector& stack, std::size_t r, std::size_t k,
                                             std::size_t v);

}  // namespace fenmoor::quillon
