// Container runs: the direct forms of the fused runs that read, write and append to lists and
// dicts (item access by literal, computed or local keys, augmented assignments to items, record
// fields compared), out of the interpreter's loop.
#include "quillon/container_runs.hpp"

#include <iterator>
#include <type_traits>
#include <typeinfo>

#include "quillon/call_sites.hpp"
#include "quillon/class.hpp"
#include "quillon/dict.hpp"
#include "quillon/fused_runs.hpp"
#include "quillon/light_frames.hpp"
#include "quillon/list.hpp"
#include "quillon/number_rules.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

// Runs that one function here takes alike end alike.
static_assert(past_run(fused_key_set) == past_run(fused_aug_set) &&
              past_run(fused_key_set_pop) == past_run(fused_aug_set_pop));
static_assert(past_run(fused_l_get) == past_run(fused_key_get) && past_run(fused_l_key_call) == past_run(fused_ls_get));

// "pop" (or "empty") called on the list the receiver holds: the answer takes the receiver's
// place, the popped element moved out before the list may go with the receiver. Out of line: the
// dispatch loop's registers stay as they are without it.
[[gnu::noinline]] void list_pop_or_empty(value& receiver, list_object& list, bool pop) {
  value answer = pop ? list.pop_last() : value(list.elements().empty());
  receiver = std::move(answer);
}

namespace {

// The direct forms of the container calls of the runs with a literal or computed key (l_key_call,
// key_set, aug_get, aug_set), out of the dispatch loop. The key runs no scripts: a string, a number
// or a bool, never an object or the invalid value.
//
// target.m(key) for m op_get_item, contains or get_default (null for a missing key) on a dict, and
// op_get_item or append on a list, answered as the call answers. Any other call answers the
// invalid value and does nothing. Fails as the call fails.
// (Types are told by the address of their type_info, as everywhere in the loop: type_info's own ==
// compares the names with strcmp whenever the types differ, a list tested against dict_object.)
[[gnu::always_inline]] inline value direct_item_call(object& target, int id, const value& key) {
  const std::type_info& type = typeid(target);
  if (&type == &typeid(dict_object)) {
    if (id != pn::op_get_item && id != pn::contains && id != pn::get_default) return value();
    value item = static_cast<const dict_object&>(target).lookup(key);
    if (id == pn::contains) return value(!item.is_invalid());
    if (!item.is_invalid()) return item;
    if (id == pn::get_default) return null_object();
    dict_object::fail_missing_key();
  }
  if (&type == &typeid(list_object)) {
    list_object& list = static_cast<list_object&>(target);
    if (id == pn::op_get_item) return list.get_item(key);
    if (id == pn::append) {
      list.append(key);
      return null_object();
    }
  }
  return value();
}

// target[key] = item on a dict, or on a list with an int key in range: whether it was done
// (nothing is done otherwise, and the general call decides).
[[gnu::always_inline]] inline bool direct_item_set(object& target, const value& key, const value& item) {
  const std::type_info& type = typeid(target);
  if (&type == &typeid(dict_object)) {
    static_cast<dict_object&>(target).set(key, item);
    return true;
  }
  if (&type == &typeid(list_object)) {
    if (value* const slot = static_cast<list_object&>(target).item_at(key)) {
      *slot = item;
      return true;
    }
  }
  return false;
}

// Whether a computed key runs no scripts.
[[gnu::always_inline]] inline bool plain_key(const value& key) noexcept { return !key.is_invalid() && !key.is_object(); }

// The key of the l_get or key_get run `next` at `end`: its literal, or its local (null when the
// frame has no such local).
[[gnu::always_inline]] inline const value* nested_key(std::uint8_t next, const value_vector& stack, std::size_t base,
                                                      const code& c, int end) noexcept {
  const std::size_t operand = little_endian_u16(c.instructions().data() + end + 1);
  if (next == fused_key_get) return &c.values()[operand];
  return base + operand < stack.size() ? &stack[base + operand] : nullptr;
}

nested_read nested_item_of_dict(const value* item, const value_vector& stack, std::size_t base, const code& c,
                                int end) noexcept;

}  // namespace

// The reads of c that follow a read of an element `item`, from `end` (the position of the
// instruction after it) on: while the run there is l_get or key_get and the element read so far is
// a list with an int index in range or a dict holding an int or string key, the element of that
// element, and `end` moved past the run. Tables of rows, machines of transitions, m[s][i][0]: the
// containers on the way are neither copied onto the stack nor dropped. Nothing can fail or run a
// script; a read that cannot be made so is left to its run, which reads it from the copy of the
// element pushed before it. Lists are read here, calling nothing (so that the frequent case, lists
// of lists, saves no registers); a dict on the way is nested_item_of_dict's, and the attributes
// of an instance reached, read by get_attr (cells[i].kind), attribute_chain's.
[[gnu::noinline]] nested_read nested_item(const value* item, const value_vector& stack, std::size_t base,
                                          const code& c, int end) noexcept {
  for (;;) {
    const std::uint8_t next = c.built_dispatch_ops()[end];
    if (next == static_cast<std::uint8_t>(op::get_attr)) return attribute_chain(item, c, end);
    object* const t = item->object_pointer_inline();
    if ((next != fused_key_get && next != fused_l_get) || !t) return {item, end};
    if (&typeid(*t) != &typeid(list_object))
      return &typeid(*t) == &typeid(dict_object) ? nested_item_of_dict(item, stack, base, c, end)
                                                 : nested_read{item, end};
    const value* const key = nested_key(next, stack, base, c, end);
    const value* const inner = key ? static_cast<const list_object&>(*t).item_at(*key) : nullptr;
    if (!inner) return {item, end};
    item = inner;
    end += 7;
  }
}

namespace {

// nested_item's read of a dict in `item`, by the key of the run at `end`, and the reads after it.
[[gnu::noinline]] nested_read nested_item_of_dict(const value* item, const value_vector& stack, std::size_t base,
                                                  const code& c, int end) noexcept {
  const value* const key = nested_key(c.built_dispatch_ops()[end], stack, base, c, end);
  const value* const inner =
      key ? static_cast<const dict_object&>(*item->object_pointer_inline()).find_quick(*key, c.item_hints()[end + 1])
          : nullptr;
  if (!inner) return {item, end};
  return nested_item(inner, stack, base, c, end + 7);
}

}  // namespace

// l_ll_call followed by get, where the call run reads an element: m[xs[i]], a key or index kept in
// a list and looked up in a table (a state kept by name, looked up in a machine of states; a tile
// kind looked up in a table of kinds), with m, xs and i locals and l_ll_call's operands at ip.
// Where xs is a list and i an index in range, and m a list or dict that answers xs[i] as
// nested_item's reads answer, the element is pushed (and read on from: see nested_item) without m
// and the key copied onto the stack and dropped. Answers the bytes it took from ip on; nothing can
// fail or run a script, and 0, having done nothing, for anything else.
[[gnu::noinline]] int keyed_read(value_vector& stack, std::size_t base, const code& c, int ip) noexcept {
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  // The get after the run, whose hint is at its operands.
  const int get_at = ip + past_run(fused_l_ll_call) + 1;
  const std::size_t n = stack.size();
  const std::size_t m = base + little_endian_u16(bytes),
                    xs = base + little_endian_u16(bytes + operand_at(fused_l_ll_call, 1)),
                    i = base + little_endian_u16(bytes + operand_at(fused_l_ll_call, 2));
  if (m >= n || xs >= n || i >= n || n >= stack.capacity() ||
      c.identifiers()[bytes[operand_at(fused_l_ll_call, 3)]].id() != pn::op_get_item)
    return 0;
  object* const keys = stack[xs].object_pointer_inline();
  object* const t = stack[m].object_pointer_inline();
  if (!keys || !t || &typeid(*keys) != &typeid(list_object)) return 0;
  const list_object& key_list = static_cast<const list_object&>(*keys);
  const value* const key = key_list.item_at(stack[i]);
  if (!key) return 0;
  const value* item = nullptr;
  if (&typeid(*t) == &typeid(list_object))
    item = static_cast<const list_object&>(*t).item_at(*key);
  else if (&typeid(*t) == &typeid(dict_object))
    item = static_cast<const dict_object&>(*t).find_quick_listed(
        std::span<const value>(key_list.elements().data(), key_list.size()), static_cast<std::size_t>(key - key_list.elements().data()),
        c.item_hints()[get_at]);
  if (!item) return 0;
  int end = get_at + past_run(fused_get);
  // No reallocation (room was checked): the element stays put.
  stack.emplace_back(*nested_item_at(item, stack, base, c, end), value::counted_inline{});
  return end - ip;
}

// ll_call (load_local d; load_local k; call op_get_item 1 0, operands from ip on) on a dict d that
// holds the int or string key k, the local d and k and the room on the stack checked by the
// caller: a state looked up by its name in a machine of states (rules[state]), where the key
// changes from read to read. The value is found as find_quick finds it from the site's hint (a
// small table's entries compared by name, nothing hashed), and pushed (and read on from: see
// nested_item) without the call. Answers the bytes it took from ip on; nothing can fail or run a
// script, and 0, having done nothing, for anything else (a missing key, a key of another kind, a
// dict being changed), which the call decides.
[[gnu::noinline]] int dict_read_by_local(value_vector& stack, std::size_t base, const code& c, int ip) noexcept {
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const object& target = *stack[base + little_endian_u16(bytes)].object_pointer_inline();
  const value& key = stack[base + little_endian_u16(bytes + operand_at(fused_ll_call, 1))];
  const value* const item = static_cast<const dict_object&>(target).find_quick(key, c.item_hints()[ip]);
  if (!item) return 0;
  int end = ip + past_run(fused_ll_call);
  // No reallocation (room was checked): the element stays put.
  stack.emplace_back(*nested_item_at(item, stack, base, c, end), value::counted_inline{});
  return end - ip;
}

int dict_query_by_local(value_vector& stack, std::size_t base, const code& c, int ip, int id) noexcept {
  if (id != pn::contains && id != pn::get_default) return 0;
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const object& target = *stack[base + little_endian_u16(bytes)].object_pointer_inline();
  const value& key = stack[base + little_endian_u16(bytes + operand_at(fused_ll_call, 1))];
  bool decided = false;
  const value* const item = static_cast<const dict_object&>(target).find_plain(key, decided);
  if (!decided) return 0;
  // No reallocation (room was checked): the item stays put.
  if (id == pn::contains)
    stack.emplace_back(item != nullptr);
  else if (item)
    stack.emplace_back(*item);
  else
    stack.push_back(null_object());
  return past_run(fused_ll_call);
}

namespace {

// The element that the fused read llk_get of c whose first instruction's operands start at bytes
// reads, on the stack of the running context (its frame's first local at base): load_local c;
// load_local i; literal k; add or subtract; call op_get_item 1 0, an element of a list by an index
// in range; null for anything else. The index is reckoned wide: a sum that wraps round in the int
// rules is out of range here and is left to the instructions.
[[gnu::always_inline]] inline const value* neighbour_element(const value_vector& stack, std::size_t base,
                                                           const std::uint8_t* bytes, const code& c) {
  const std::size_t n = stack.size();
  const std::size_t r = base + little_endian_u16(bytes),
                    i = base + little_endian_u16(bytes + operand_at(fused_llk_get, 1));
  if (r >= n || i >= n || !stack[i].is_plain_int()) return nullptr;
  object* const target = stack[r].object_pointer_inline();
  if (!target || &typeid(*target) != &typeid(list_object)) return nullptr;
  const std::int64_t k = c.values()[little_endian_u16(bytes + operand_at(fused_llk_get, 2))].plain_int();
  const std::int64_t index = bytes[step_at(fused_llk_get, 3)] == static_cast<std::uint8_t>(op::add)
                                 ? stack[i].plain_int() + k
                                 : stack[i].plain_int() - k;
  const auto& elements = static_cast<const list_object&>(*target).elements();
  if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) return nullptr;
  return &elements[static_cast<std::size_t>(index)];
}

}  // namespace

// The fused read llk_get (see neighbour_element): the element copied onto the stack, which runs
// nothing and cannot fail. A function of its own, taking few arguments and keeping few registers:
// the read of a neighbour, xs[i - 1], is a loop's inner step.
[[gnu::noinline]] bool neighbour_read(value_vector& stack, std::size_t base, const std::uint8_t* bytes,
                                      const code& c) {
  const value* const element = neighbour_element(stack, base, bytes, c);
  if (!element) return false;
  stack.push_back(*element);
  return true;
}

int neighbour_test(value_vector& stack, std::size_t base, const code& c, int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const value* const element = neighbour_element(stack, base, bytes + ip, c);
  if (!element) return 0;
  // The <cmp>_jf run at `end`, its comparison and its jump's target.
  const int end = ip + past_run(fused_llk_get);
  const std::uint8_t cmp = bytes[end + 1 + step_at(fused_eq_jf, 0)];
  const int t = static_cast<int>(little_endian_u16(bytes + end + 1 + operand_at(fused_eq_jf, 1)));
  if (stack.size() > base && t <= c.size() && t != ip) {
    int outcome = number_compare_by(cmp, stack.back(), *element);
    if (outcome < 0) outcome = strings_compare_by(cmp, stack.back(), *element);
    if (outcome >= 0) {
      stack.pop_back();
      return outcome ? end + 1 + past_run(fused_eq_jf) - ip : t - ip;
    }
  }
  stack.push_back(*element);
  return past_run(fused_llk_get);
}

// Runs the fused item read l_get or key_get of c whose first instruction's operands start at ip, on
// the stack of the running context (its frame's first local at base): answers the bytes it took
// from ip on (the reads that follow it too: see nested_item), or 0, having done nothing, when the
// read cannot be done directly (the instructions then run as written, and fail as they fail).
// Kept apart from container_run, whose code would otherwise grow for every run it does.
[[gnu::noinline]] int item_read_run(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t n = stack.size();
  // load_local k or literal k; call op_get_item 1 0 on [c]: an element of a list by an index in
  // range, or the value of a dict under an int or string key it holds, in the container's place
  // (copied first: the container may go with it). A missing key, or any other container or key, is
  // left to the instructions, which fail as the call fails.
  const std::size_t operand = little_endian_u16(bytes + ip);
  const bool literal_key = c.built_dispatch_ops()[ip - 1] == fused_key_get;
  if (!literal_key && base + operand >= n) return 0;
  const value& key = literal_key ? c.values()[operand] : stack[base + operand];
  object* const target = stack.back().object_pointer_inline();
  if (!target) return 0;
  const value* element = nullptr;
  if (&typeid(*target) == &typeid(list_object))
    element = static_cast<const list_object&>(*target).item_at(key);
  else if (&typeid(*target) == &typeid(dict_object) && (key.is_int() || key.is_qstring()))
    element = static_cast<const dict_object&>(*target).find_quick(key, c.item_hints()[ip]);
  else
    return 0;
  int end = ip + past_run(fused_l_get);
  if (element) {
    // The element copied first (the container may go with the one it replaces), and the copy and
    // the container's drop counted inline: rows of a grid, and lists held by instances.
    value copy(*nested_item_at(element, stack, base, c, end), value::counted_inline{});
    self.instruction_pointer = end;
    stack.back().swap(copy);
    copy.release_inline();
    return end - ip;
  }
  if (&typeid(*target) == &typeid(list_object)) return 0;
  // Where the context stands while the dict looks the key up: just past the call, stopped.
  self.instruction_pointer = end;
  self.running = false;
  value item = static_cast<const dict_object&>(*target).lookup(key);
  self.running = true;
  if (item.is_invalid()) return 0;
  stack.back().swap(item);
  return past_run(fused_l_get);
}

namespace {

// The stack's top values dropped, their counted references released inline.
[[gnu::always_inline]] inline void drop_inline(value_vector& stack, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    stack.back().release_inline();
    stack.pop_back();
  }
}

}  // namespace

// call op_get_item 1 0 on [d, k], whose operands start at ip: the value of dict d under an int or
// string key k it holds, in the dict's place (copied first: the dict may go with it), as the
// call's direct form answers; the bytes it took from ip on (the reads that follow it too: see
// nested_item), or 0 when it was not done (a missing key, or any other key, is left to the call,
// which fails as it fails). A string key is tried first where the site found its key last.
[[gnu::noinline]] int dict_item_read(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                     int ip) {
  const value& key = stack.back();
  if (!key.is_int() && !key.is_qstring()) return 0;
  const dict_object& d = static_cast<const dict_object&>(*stack[stack.size() - 2].object_pointer_inline());
  if (const value* const found = d.find_listed_quick(key, c.item_hints()[ip])) {
    // A dict of dicts read by a computed name (settings by kind): the copy and the drops inline.
    int end = ip + past_run(fused_get);
    value item(*nested_item_at(found, stack, base, c, end), value::counted_inline{});
    self.instruction_pointer = end;
    drop_inline(stack, 1);
    stack.back().swap(item);
    item.release_inline();
    return end - ip;
  }
  // Where the context stands while the dict looks the key up: just past the call, stopped.
  self.instruction_pointer = ip + past_run(fused_get);
  self.running = false;
  value item = d.lookup(key);
  self.running = true;
  if (item.is_invalid()) return 0;
  stack.pop_back();
  stack.back().swap(item);
  return past_run(fused_get);
}

namespace {

// Runs the fused container run `kind` (l_key_call ... aug_set_pop) of c whose first instruction's
// operands start at ip, on the stack of the running context (its frame's first local at base), by
// the call's direct form: answers the bytes it took from ip on, or 0, having done nothing, when the
// run cannot take that form (the instructions then run as written). While the call runs, the
// context stands past the call and is stopped, as around any call; an error leaves the stack as
// the instructions would have left it.
[[gnu::noinline]] int container_run(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t kind) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t n = stack.size();
  const auto literal = [&](int at) -> const value& { return c.values()[little_endian_u16(bytes + at)]; };
  // Where the context stands while the call runs: just past it.
  const auto enter = [&](int call_end) {
    self.instruction_pointer = ip + call_end;
    self.running = false;
  };
  switch (kind) {
    case fused_l_key_call:
    case fused_l_key_call_pop: {
      // load_local r; literal k; call m 1 0 [; pop]: an error leaves the receiver on top.
      const std::size_t r = base + little_endian_u16(bytes + ip);
      object* const target = r < n ? stack[r].object_pointer_inline() : nullptr;
      if (!target) return 0;
      // (The reads done without a call were tried by container_quick.)
      enter(past_run(fused_l_key_call));
      // The answer goes on the stack as it comes; one the call does not give (invalid) is taken
      // off again.
      try {
        stack.push_back(direct_item_call(*target, c.identifiers()[bytes[ip + operand_at(fused_l_key_call, 2)]].id(),
                                         literal(ip + operand_at(fused_l_key_call, 1))));
      } catch (...) {
        value receiver(stack[r]);
        stack.push_back(std::move(receiver));
        throw;
      }
      self.running = true;
      if (stack.back().is_invalid()) {
        stack.pop_back();
        return 0;
      }
      if (kind == fused_l_key_call_pop) {
        stack.pop_back();
        return past_run(fused_l_key_call_pop);
      }
      return past_run(fused_l_key_call);
    }
    case fused_aug_get: {
      // push; swap 2; swap 1; call op_get_item 1 0 on [c, c, key]: [c, key, c[key]]. An error
      // leaves [c, key, c].
      object* const target = n >= base + 2 && plain_key(stack.back()) ? stack[n - 2].object_pointer_inline() : nullptr;
      if (!target) return 0;
      // A dict's entry found without looking into its table (counts[w] += 1 again).
      if (&typeid(*target) == &typeid(dict_object)) {
        if (const value* const found = static_cast<const dict_object&>(*target).find_quick(stack.back())) {
          value item(*found);
          stack[n - 2].swap(stack[n - 1]);
          stack.back().swap(item);
          return past_run(fused_aug_get);
        }
      }
      enter(past_run(fused_aug_get));
      value item;
      try {
        item = direct_item_call(*target, pn::op_get_item, stack.back());
      } catch (...) {
        stack[n - 2].swap(stack[n - 1]);
        throw;
      }
      self.running = true;
      if (item.is_invalid()) return 0;
      stack[n - 2].swap(stack[n - 1]);
      stack.back().swap(item);
      return past_run(fused_aug_get);
    }
    default: {
      // literal k; call op_set_item 2 0 [; pop] on [c, item], or swap 1; call op_set_item 2 0
      // [; pop] on [c, key, item]: the item in the receiver's place. An error leaves the receiver
      // on top.
      const bool literal_key = kind == fused_key_set || kind == fused_key_set_pop;
      const std::size_t operands = literal_key ? 2 : 3;
      // The top values go last first, as pops take them.
      const auto drop = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) stack.pop_back();
      };
      object* const target = n >= base + operands && (literal_key || plain_key(stack[n - 2]))
                                 ? stack[n - operands].object_pointer_inline()
                                 : nullptr;
      if (!target) return 0;
      enter(past_run(fused_key_set));
      bool done;
      try {
        done = direct_item_set(*target, literal_key ? literal(ip) : stack[n - 2], stack.back());
      } catch (...) {
        drop(operands - 1);
        throw;
      }
      self.running = true;
      if (!done) return 0;
      if (kind == fused_key_set_pop || kind == fused_aug_set_pop) {
        drop(operands);
        return past_run(fused_key_set_pop);
      }
      value item(std::move(stack.back()));
      drop(operands - 1);
      if (item.is_object() || item.is_qstring())
        stack.back().swap(item);
      else
        stack.back().replace_with(std::move(item));
      return past_run(fused_key_set);
    }
  }
}

// container_run, its most frequent cases first and kept lean: a record's field read or written by
// a string key (d['k'], d.get_default('k', x), d['k'] = v, d['k'] += v, d[k] += v) in a dict that
// holds it, found where the site found it last (dict_object::find_quick with a hint). Anything
// else is container_run's, apart from ls_aug_get, which answers 0 having done nothing. One function
// per kind of run, each entered by a jump from container_quick: the frequent ones need few
// registers and take the counts of the records and keys they copy and drop inline.

// The dict held by stack[i], or null.
[[gnu::always_inline]] inline dict_object* dict_in(const value_vector& stack, std::size_t i) noexcept {
  object* const target = stack[i].object_pointer_inline();
  return target && &typeid(*target) == &typeid(dict_object) ? static_cast<dict_object*>(target) : nullptr;
}

// l_key_call: load_local r; literal k; call m 1 0: an element of a list read by an int literal in
// range (nodes and records kept in lists, n[0]), or a dict's entry found without looking into its
// table (d['k'], d.get_default('k', x)), copied onto the stack with nothing that can fail or run a
// script.
[[gnu::noinline]] int l_key_call_general(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                      int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  if (object* const target = r < stack.size() ? stack[r].object_pointer_inline() : nullptr) {
    const value& key = c.values()[little_endian_u16(bytes + ip + operand_at(fused_l_key_call, 1))];
    const int id = c.identifiers()[bytes[ip + operand_at(fused_l_key_call, 2)]].id();
    const value* item = nullptr;
    if (&typeid(*target) == &typeid(dict_object)) {
      if (id == pn::op_get_item || id == pn::get_default)
        item = static_cast<const dict_object&>(*target).find_quick(key, c.item_hints()[ip]);
    } else if (&typeid(*target) == &typeid(list_object) && id == pn::op_get_item) {
      item = static_cast<const list_object&>(*target).item_at(key);
    }
    if (item) {
      int end = ip + past_run(fused_l_key_call);
      stack.emplace_back(*nested_item_at(item, stack, base, c, end), value::counted_inline{});
      return end - ip;
    }
  }
  return container_run(self, stack, base, c, ip, fused_l_key_call);
}

// Pushes a copy of a string or an object (on a stack with room for it) and answers `length`: the
// counting half of a lean read, entered by a jump from it so that the read saves no registers
// (the context first, as the read takes it, so that the jump moves no arguments).
[[gnu::noipa]] int push_counted(execution_context&, value_vector& stack, const value& item, int length) {
  stack.emplace_back(item, value::counted_inline{});
  return length;
}

// The same for a lean read of nine bytes from ip on (l_key_call, ls_get) of an element that reads
// follow (see nested_item): what they read pushed, and the bytes taken from ip on answered.
[[gnu::noipa]] int push_nested(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                               const value& item) {
  const nested_read read = nested_item(&item, stack, base, c, ip + past_run(fused_l_key_call));
  stack.emplace_back(*read.item, value::counted_inline{});
  return read.end - ip;
}

// A lean read of nine bytes from ip on (l_key_call, ls_get) that found its element: a copy
// pushed (a string or an object by push_counted, or by push_nested where reads follow), and the
// bytes taken from ip on answered. Inline: the lean reads call out only by these jumps.
[[gnu::always_inline]] inline int push_found(execution_context& self, value_vector& stack, std::size_t base,
                                             const code& c, int ip, const value& item) {
  constexpr int length = past_run(fused_l_key_call);
  if (item.is_qstring() || item.is_object()) {
    if (followed_by_nested_read(item, c, ip + length)) return push_nested(self, stack, base, c, ip, item);
    return push_counted(self, stack, item, length);
  }
  stack.emplace_back(item);
  return length;
}

// l_key_call where it is most frequent: a record's field read by its name, where the site found it
// in the last record (the dict's entry at the site's hint, nothing else looked at), or an element
// of a list by an int index in range (nodes and pairs kept in lists, n[0]). Nothing here calls out
// but by a jump, so that the frequent case saves and restores no registers; anything else is
// l_key_call_general's.
[[gnu::noinline]] int l_key_call_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip), n = stack.size();
  if (r < n && n < stack.capacity()) [[likely]] {
    object* const t = stack[r].object_pointer_inline();
    const value& key = c.values()[little_endian_u16(bytes + ip + operand_at(fused_l_key_call, 1))];
    const value* item = nullptr;
    if (t && &typeid(*t) == &typeid(dict_object) && key.is_qstring()) {
      item = static_cast<const dict_object&>(*t).find_at_hint(key.plain_qstring(), c.item_hints()[ip]);
      const int id = c.identifiers()[bytes[ip + operand_at(fused_l_key_call, 2)]].id();
      if (id != pn::op_get_item && id != pn::get_default) item = nullptr;
    } else if (t && &typeid(*t) == &typeid(list_object)) {
      item = static_cast<const list_object&>(*t).item_at(key);
      if (c.identifiers()[bytes[ip + operand_at(fused_l_key_call, 2)]].id() != pn::op_get_item) item = nullptr;
    }
    if (item) [[likely]]
      return push_found(self, stack, base, c, ip, *item);
  }
  return l_key_call_general(self, stack, base, c, ip);
}

// ls_aug_get: load_local r; push; literal k; push; swap 2; swap 1; call op_get_item 1 0: [c, k,
// c[k]] pushed, or nothing done.
[[gnu::noinline]] int ls_aug_get_general(value_vector& stack, std::size_t base, const code& c, int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  // Room for the three values first: the copies are made from the stack itself.
  if (r >= stack.size() || stack.capacity() - stack.size() < 3) return 0;
  const dict_object* const d = dict_in(stack, r);
  const value& key = c.values()[little_endian_u16(bytes + ip + operand_at(fused_ls_aug_get, 2))];
  const value* const found = d ? d->find_quick(key, c.item_hints()[ip]) : nullptr;
  if (!found) return 0;
  stack.emplace_back(stack[r], value::counted_inline{});
  stack.emplace_back(key, value::counted_inline{});
  stack.emplace_back(*found, value::counted_inline{});
  return past_run(fused_ls_aug_get);
}

// ls_aug_get where the site found the key in the last record (a record's field counted up); the
// rest is ls_aug_get_general's.
[[gnu::noinline]] int ls_aug_get_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                      std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  const value& key = c.values()[little_endian_u16(bytes + ip + operand_at(fused_ls_aug_get, 2))];
  if (r < stack.size() && stack.capacity() - stack.size() >= 3 && key.is_qstring()) [[likely]] {
    if (const dict_object* const d = dict_in(stack, r)) [[likely]] {
      if (const value* const found = d->find_at_hint(key.plain_qstring(), c.item_hints()[ip])) [[likely]] {
        // Room for the three values was made sure of: the copies are made from the stack itself.
        stack.emplace_back(stack[r], value::counted_inline{});
        stack.emplace_back(key, value::counted_inline{});
        stack.emplace_back(*found, value::counted_inline{});
        return past_run(fused_ls_aug_get);
      }
    }
  }
  return ls_aug_get_general(stack, base, c, ip);
}

// aug_get: push; swap 2; swap 1; call op_get_item 1 0 on [c, c, key]: [c, key, c[key]], for a dict
// holding a string key or a list and an index in range.
[[gnu::noinline]] int aug_get_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip, std::uint8_t) {
  const std::size_t n = stack.size();
  if (n >= base + 2) {
    object* const t = stack[n - 2].object_pointer_inline();
    const value* found = nullptr;
    if (t && &typeid(*t) == &typeid(dict_object) && stack.back().is_qstring())
      found = static_cast<const dict_object&>(*t).find_quick(stack.back(), c.item_hints()[ip]);
    else if (t && &typeid(*t) == &typeid(list_object))  // counters kept in a list, xs[i] += v
      found = static_cast<const list_object&>(*t).item_at(stack.back());
    if (found) {
      value item(*found, value::counted_inline{});
      stack[n - 2].swap(stack[n - 1]);
      stack.back().swap(item);
      item.release_inline();
      return past_run(fused_aug_get);
    }
  }
  return container_run(self, stack, base, c, ip, fused_aug_get);
}

// key_set, key_set_pop, aug_set, aug_set_pop: literal k; call op_set_item 2 0 [; pop] on [c, item], or
// swap 1; call op_set_item 2 0 [; pop] on [c, key, item]: an existing entry set, the item left in
// the receiver's place (or nothing).
[[gnu::noinline]] int item_set_general(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                       int ip, std::uint8_t kind) {
  const std::size_t n = stack.size();
  const bool literal_key = kind == fused_key_set || kind == fused_key_set_pop;
  const std::size_t operands = literal_key ? 2 : 3;
  if (n >= base + operands) {
    if (dict_object* const d = dict_in(stack, n - operands)) {
      const value& key = literal_key ? c.values()[little_endian_u16(c.instructions().data() + ip)] : stack[n - 2];
      bool done;
      try {
        done = d->set_existing(key, stack.back(), c.item_hints()[ip]);
      } catch (...) {
        // As container_run leaves a failed set: past the call, the receiver on top.
        self.instruction_pointer = ip + past_run(fused_key_set);
        self.running = false;
        for (std::size_t i = 1; i < operands; ++i) stack.pop_back();
        throw;
      }
      if (done) {
        // Where the context stands while the operands are released, as after the call.
        self.instruction_pointer = ip + past_run(fused_key_set);
        if (kind == fused_key_set_pop || kind == fused_aug_set_pop) {
          drop_inline(stack, operands);
          return past_run(fused_key_set_pop);
        }
        value item(std::move(stack.back()));
        drop_inline(stack, operands - 1);
        stack.back().swap(item);
        item.release_inline();
        return past_run(fused_key_set);
      }
    }
  }
  return container_run(self, stack, base, c, ip, kind);
}

// The set runs where they are most frequent: a plain value (a number, a bool) stored over the
// plain value of a record's field where the site found it in the last record, or of a list's
// element by an index in range, the operands dropped (key_set_pop, aug_set_pop). Nothing here can
// fail; anything else is item_set_general's.
// One function for each (the table of container_quick names them apart), so that each drops a
// known number of operands.
template <std::size_t operands>
[[gnu::noinline]] int item_set_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                     int ip, std::uint8_t kind) {
  static_assert(operands == 2 || operands == 3);
  const std::size_t n = stack.size();
  if (kind == (operands == 2 ? fused_key_set_pop : fused_aug_set_pop) && n >= base + operands) [[likely]] {
    const value& item = stack[n - 1];
    const value& key =
        operands == 2 ? c.values()[little_endian_u16(c.instructions().data() + ip)] : stack[n - 2];
    object* const t = stack[n - operands].object_pointer_inline();
    if (t && (item.is_int() || item.is_double() || item.is_bool())) [[likely]] {
      value* slot = nullptr;
      if (&typeid(*t) == &typeid(dict_object) && key.is_qstring())
        slot = static_cast<dict_object&>(*t).find_at_hint_to_set(key.plain_qstring(), c.item_hints()[ip]);
      else if (&typeid(*t) == &typeid(list_object))  // an element of a list by an index in range
        slot = static_cast<list_object&>(*t).item_at(key);
      if (slot && (slot->is_int() || slot->is_double() || slot->is_bool())) [[likely]] {
        *slot = item;
        // Where the context stands while the operands are released, as after the call.
        self.instruction_pointer = ip + past_run(fused_key_set);
        // The item is plain: nothing to release, only its place given back.
        stack.pop_back();
        drop_inline(stack, operands - 1);
        return past_run(fused_key_set_pop);
      }
    }
  }
  return item_set_general(self, stack, base, c, ip, kind);
}

// The entry an ls_get run at ip reads where its site found the key in the last record (the dict's
// entry at the site's hint), or null: anything else is l_key_call_quick's.
[[gnu::always_inline]] inline const value* ls_get_entry(const value_vector& stack, std::size_t base, const code& c,
                                                     int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t r = base + little_endian_u16(bytes + ip);
  object* const t = r < stack.size() ? stack[r].object_pointer_inline() : nullptr;
  if (!t || &typeid(*t) != &typeid(dict_object)) [[unlikely]]
    return nullptr;
  const value& key = c.values()[little_endian_u16(bytes + ip + operand_at(fused_ls_get, 1))];
  return static_cast<const dict_object&>(*t).find_at_hint(key.plain_qstring(), c.item_hints()[ip]);
}

// ls_get: l_key_call with a string literal read by op_get_item or get_default, a record's field by
// its name (p['score']). Where the site found the key in the last record, the entry's value is
// copied onto the stack here, nothing else looked at; anything else is l_key_call_quick's.
[[gnu::always_inline]] inline int ls_get_quick(execution_context& self, value_vector& stack, std::size_t base,
                                                const code& c, int ip) {
  const value* item = stack.size() < stack.capacity() ? ls_get_entry(stack, base, c, ip) : nullptr;
  if (!item) [[unlikely]]
    return l_key_call_quick(self, stack, base, c, ip, fused_l_key_call);
  return push_found(self, stack, base, c, ip, *item);
}

// ls_get_quick out of line, for a run that starts with an ls_get and goes on as it.
[[gnu::noinline]] int ls_get_alone(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                    int ip) {
  return ls_get_quick(self, stack, base, c, ip);
}

// ls_get_pair_jf and ls_get_pair: two ls_get runs and a comparison, two records' fields compared (a
// comparator's a['score'] != b['score'] tested, or return a['score'] > b['score']). Where both sites
// find their keys at once and the values compare without failing (two numbers, two strings),
// nothing is pushed: ls_get_pair_jf goes on past the jump or to its target, ls_get_pair pushes the bool.
// Anything else goes on as the first ls_get (each run may have been taken back to its
// instructions since the dispatch bytes were made: see code::switch_to_growing).
[[gnu::noinline]] int ls_get_pair_quick(execution_context& self, value_vector& stack, std::size_t base,
                                        const code& c, int ip, std::uint8_t kind) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::uint8_t* const ops = c.built_dispatch_ops();
  const value* const first = ls_get_entry(stack, base, c, ip);
  const value* const second = first && ops[ip + step_at(fused_ls_get_pair, 3)] == fused_ls_get
                                  ? ls_get_entry(stack, base, c, ip + operand_at(fused_ls_get_pair, 3))
                                  : nullptr;
  if (second) [[likely]] {
    // The comparison, decoded once both entries are found: a <cmp>_jf run, or the comparison alone
    // with room for its result.
    const bool tested = kind == fused_ls_get_pair_jf;
    const unsigned comparison = tested ? static_cast<unsigned>(ops[ip + step_at(fused_ls_get_pair, 6)] - fused_eq_jf)
                                : stack.size() < stack.capacity()
                                    ? static_cast<unsigned>(cmp_index(bytes[ip + step_at(fused_ls_get_pair, 6)]))
                                    : ~0u;
    int outcome;
    switch (comparison) {
#define QUILLON_PAIR_COMPARE(name)                     \
  case fused_##name##_jf - fused_eq_jf:                \
    outcome = plain_compare<op::name>(*first, *second); \
    break;
      QUILLON_FUSED_CMP(QUILLON_PAIR_COMPARE)
#undef QUILLON_PAIR_COMPARE
      default: outcome = -1;
    }
    if (!tested && outcome >= 0) {
      stack.emplace_back(outcome > 0);
      return past_run(fused_ls_get_pair);
    }
    if (outcome > 0) return past_run(fused_ls_get_pair_jf);  // past the jump
    // The jump's target, where it lies inside the code or just at its end (as the dispatch reads it).
    const int t = static_cast<int>(little_endian_u16(bytes + ip + operand_at(fused_ls_get_pair_jf, 7)));
    if (outcome == 0 && t <= c.size() && t != ip) return t - ip;
  }
  return ls_get_alone(self, stack, base, c, ip);
}

// lal_get: load_local a; get_attr n; load_local k; call op_get_item 1 0, where local a holds a
// plain instance with a valid variable n. A list in n read by an int index in range in local k
// (this.bounds[mid]): the element pushed, copied straight from the list, without the list copied
// onto the stack and dropped (11 bytes). Any other value of n: pushed as la pushes it, and the
// read goes on as written (4 bytes). Nothing can fail or run a script; 0, having done nothing,
// for anything else (the instructions then run as written).
[[gnu::noinline]] int lal_get_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                   std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const std::size_t n = stack.size();
  const std::size_t x = base + little_endian_u16(bytes),
                    k = base + little_endian_u16(bytes + operand_at(fused_lal_get, 2));
  if (x >= n || k >= n || n >= stack.capacity()) return 0;
  object* const t = stack[x].object_pointer_inline();
  if (!t || &typeid(*t) != &typeid(class_instance)) return 0;
  class_instance& instance = static_cast<class_instance&>(*t);
  const instance_layout* const layout = instance.layout();
  if (!layout) return 0;
  code::site_cache& cache = c.site_caches()[bytes[operand_at(fused_lal_get, 1)]];
  int slot;
  if (const code::site_cache::way* const w = cache.find(layout->stamp())) [[likely]]
    slot = w->slot;
  else if ((slot = resolve_slot(cache, *layout, c.identifiers()[bytes[operand_at(fused_lal_get, 1)]])) < 0)
    return 0;
  const value& variable = instance.slots()[slot];
  if (object* const xs = variable.object_pointer_inline(); xs && &typeid(*xs) == &typeid(list_object)) {
    if (const value* const element = static_cast<const list_object&>(*xs).item_at(stack[k])) [[likely]] {
      int end = ip + past_run(fused_lal_get);
      // No reallocation: the element stays put.
      stack.emplace_back(*nested_item_at(element, stack, base, c, end), value::counted_inline{});
      return end - ip;
    }
  }
  if (variable.is_invalid()) return 0;
  stack.emplace_back(variable, value::counted_inline{});
  return step_at(fused_lal_get, 2);
}

// ll_aug_k: load_local c; push; load_local k; push; swap 2; swap 1; call op_get_item 1 0; literal v;
// <arith>; swap 1; call op_set_item 2 0; pop, the statement c[k] <op>= v with c and k locals and v a
// number literal or a local; l_key_aug_k the same with k a literal, and ll_key_get_k_key_set_pop
// the statement c[k] = c[k] <op> v with k a literal or a local (the build made sure that both loads
// and both keys are the same). Where c is a list and k an int index in range, or c a dict holding the string or int key k, and
// the item and v are numbers that the value rules combine without failing, the item is replaced by
// the result, and nothing is left on the stack (the whole run taken). Nothing here can fail or run
// a script; 0, having done nothing, for anything else (the instructions then run as written).
template <std::uint8_t kind>
[[gnu::noinline]] int aug_k_quick(execution_context&, value_vector& stack, std::size_t base, const code& c, int ip,
                                  std::uint8_t) {
  static_assert(kind == fused_ll_aug_k || kind == fused_l_key_aug_k || kind == fused_ll_key_get_k_key_set_pop);
  // The places of the key's operand, of v's and of the arithmetic instruction in the run.
  constexpr bool statement = kind == fused_ll_key_get_k_key_set_pop;
  constexpr int key_at = operand_at(kind, 2), v_at = operand_at(kind, statement ? 4 : 7),
                arith_at = step_at(kind, statement ? 5 : 8);
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const std::size_t n = stack.size();
  const std::size_t r = base + little_endian_u16(bytes);
  if (r >= n) return 0;
  object* const t = stack[r].object_pointer_inline();
  if (!t) return 0;
  const value* key_place;
  if (kind == fused_ll_aug_k || bytes[key_at - 1] == static_cast<std::uint8_t>(op::load_local)) {
    const std::size_t k = base + little_endian_u16(bytes + key_at);
    if (k >= n) return 0;
    key_place = &stack[k];
  } else {
    key_place = &c.values()[little_endian_u16(bytes + key_at)];
  }
  const value& key = *key_place;
  // v: a number literal, or a local (whatever it holds: only a number combines).
  const std::size_t v_operand = little_endian_u16(bytes + v_at);
  const value* v_place;
  if (bytes[v_at - 1] == static_cast<std::uint8_t>(op::literal)) {
    v_place = &c.values()[v_operand];
  } else {
    if (base + v_operand >= n) return 0;
    v_place = &stack[base + v_operand];
  }
  const value& v = *v_place;
  // The item's new value, computed in its place: the rules write a number over the number there
  // only when they answer, and an operator whose rule does not answer leaves everything as it was.
  const auto combine = [&](value& x) __attribute__((always_inline)) {
    switch (static_cast<op>(bytes[arith_at])) {
      case op::add: return number_arith_in_place<op::add>(x, v);
      case op::subtract: return number_arith_in_place<op::subtract>(x, v);
      case op::multiply: return number_arith_in_place<op::multiply>(x, v);
      case op::divide: return number_arith_in_place<op::divide>(x, v);
      case op::mod: return number_arith_in_place<op::mod>(x, v);
      case op::bit_or: return number_arith_in_place<op::bit_or>(x, v);
      case op::bit_and: return number_arith_in_place<op::bit_and>(x, v);
      case op::bit_xor: return number_arith_in_place<op::bit_xor>(x, v);
      default: return false;
    }
  };
  if (&typeid(*t) == &typeid(list_object)) {
    value* const item = static_cast<list_object&>(*t).item_at(key);
    if (!item || !(item->is_plain_int() || item->is_plain_double()) || !combine(*item)) return 0;
    return past_run(kind);
  }
  if (&typeid(*t) == &typeid(dict_object) && (key.is_qstring() || key.is_int())) {
    // The entry overwritten where it stands (not while anything reads or changes the table), in a
    // small table or a large one, or in the run of int keys counting up.
    value* const found = static_cast<dict_object&>(*t).find_quick_to_set(key, c.item_hints()[ip]);
    if (!found || !(found->is_plain_int() || found->is_plain_double()) || !combine(*found)) return 0;
    return past_run(kind);
  }
  return 0;
}

// The end of a link of a && or || chain run out of line at ip whose result `truth` ends the chain,
// the number it was compared from on top (which holds nothing to release): the result in that
// number's place, and how far the position moves to t or past it (see chain_result_end). A jump at
// t that takes the result at once drops it unwritten.
[[gnu::always_inline]] inline int link_end(value_vector& stack, const code& c, int ip, int t, bool truth) {
  const std::uint8_t* const ops = c.built_dispatch_ops();
  if (static_cast<unsigned>(t) < static_cast<unsigned>(c.size()) && (ops[t] == fused_jf || ops[t] == fused_jt)) {
    const int next = truth == (ops[t] == fused_jt) ? static_cast<int>(little_endian_u16(c.instructions().data() + t + 1))
                                                   : t + 3;
    if (next != ip) [[likely]] {
      stack.pop_back();
      return next - ip;
    }
  } else if (t != ip) [[likely]] {
    stack.back().set_plain_bool(truth);
    return t - ip;
  } else {
    // A jump straight back to here (made up bytes: the build takes only forward links) would read
    // as nothing done: the result goes to t, above the one in place, instead.
    stack.back().set_plain_bool(truth);
    stack.emplace_back(truth);
    return 0;
  }
  // A jump at t leading straight back here: the result goes to t.
  stack.back().set_plain_bool(truth);
  return t - ip;
}

// k_<cmp>, k_<cmp>_and, k_<cmp>_or (Group 0, 1, 2): a computed number on top compared with a number
// literal by the value rules. k_<cmp> leaves the bool in the number's place (3 bytes on); a link
// drops the number and goes on past its pop when its result does not end the chain, and otherwise
// leaves the result in the number's place for chain_result_end. Answers how far the position moves;
// 0, having done nothing, for anything else (the instructions then run as written).
template <op O, int Group>
[[gnu::noinline]] int literal_comparison_run(execution_context&, value_vector& stack, std::size_t base, const code& c,
                                             int ip, std::uint8_t) {
  const std::uint8_t* const bytes = c.instructions().data();
  if (stack.size() <= base) return 0;
  value& x = stack.back();
  const int outcome = literal_compare<O>(x, c.values()[little_endian_u16(bytes + ip)]);
  if (outcome < 0) return 0;
  const bool r = outcome != 0;
  if constexpr (Group == 0) {
    x.set_plain_bool(r);  // a number: nothing to release
    return past_run(fused_k_eq);
  } else {
    if (r != (Group == 2)) [[likely]] {
      stack.pop_back();
      return past_run(fused_k_eq_and);  // past the pop
    }
    const int t = static_cast<int>(little_endian_u16(bytes + ip + operand_at(fused_k_eq_and, 3)));
    return link_end(stack, c, ip, t, r);
  }
}

// computed_link's way for anything but the usual link.
[[gnu::noinline]] int computed_link_general(value_vector& stack, std::size_t base, const code& c, int ip) {
  const std::uint8_t* const bytes = c.instructions().data();
  const std::size_t n = stack.size();
  const int outcome = n >= base + 2 ? number_compare_by(bytes[ip - 1], stack[n - 2], stack[n - 1]) : -1;
  if (outcome < 0) return 0;
  const bool ends_on = c.built_dispatch_ops()[ip - 1] == fused_cmp_or;
  stack.pop_back();
  if ((outcome != 0) != ends_on) {
    stack.pop_back();
    return past_run(fused_cmp_and);
  }
  const int t = static_cast<int>(little_endian_u16(bytes + ip + operand_at(fused_cmp_and, 2)));
  return link_end(stack, c, ip, t, ends_on);
}
}  // namespace

// cmp_and and cmp_or: <cmp>; push; jump_if_false or jump_if_true t; pop on two computed numbers,
// the comparison's byte at ip - 1 (a link of a && or || chain: x < t[0] || x > t[1]). A result
// that does not end the chain drops both numbers and goes on past the pop; one that ends it takes
// their place for chain_result_end, as literal_comparison_run's links. Answers how far the
// position moves; 0, having done nothing, for anything but two numbers. The usual links, two ints
// (a comparator's keys, this.f < o.f || ...) whose result goes on in the chain or ends it where a
// jump takes it or a return, are made here, where nothing is called and so no register saved;
// anything else is computed_link_general's.
[[gnu::noinline]] int computed_link(value_vector& stack, std::size_t base, const code& c, int ip) {
  static_assert(past_run(fused_cmp_and) == past_run(fused_cmp_or) &&
                operand_at(fused_cmp_and, 2) == operand_at(fused_cmp_or, 2));
  const std::size_t n = stack.size();
  if (n >= base + 2 && stack[n - 2].is_plain_int() && stack[n - 1].is_plain_int()) [[likely]] {
    const std::int32_t x = stack[n - 2].plain_int(), y = stack[n - 1].plain_int();
    bool r;
    switch (static_cast<op>(c.instructions()[ip - 1])) {
      case op::eq: r = x == y; break;
      case op::ne: r = x != y; break;
      case op::lt: r = x < y; break;
      case op::le: r = x <= y; break;
      case op::gt: r = x > y; break;
      case op::ge: r = x >= y; break;
      default: return 0;
    }
    const std::uint8_t* const ops = c.built_dispatch_ops();
    const bool ends_on = ops[ip - 1] == fused_cmp_or;
    if (r != ends_on) {
      stack.pop_back();
      stack.pop_back();
      return past_run(fused_cmp_and);
    }
    // The end of the chain: its result taken by a jump at t at once, or left at t (a return).
    const int t = static_cast<int>(little_endian_u16(c.instructions().data() + ip + operand_at(fused_cmp_and, 2)));
    if (static_cast<unsigned>(t) < static_cast<unsigned>(c.size()) && (ops[t] == fused_jf || ops[t] == fused_jt)) {
      const int next =
          r == (ops[t] == fused_jt) ? static_cast<int>(little_endian_u16(c.instructions().data() + t + 1)) : t + 3;
      if (next != ip) [[likely]] {
        stack.pop_back();
        stack.pop_back();
        return next - ip;
      }
    } else if (t != ip) [[likely]] {
      stack.pop_back();
      stack.back().set_plain_bool(r);
      return t - ip;
    }
  }
  return computed_link_general(stack, base, c, ip);
}

int local_element_test(value_vector& stack, std::size_t base, const code& c, int ip) noexcept {
  static_assert(past_run(fused_cmp_and) == past_run(fused_cmp_or) && past_run(fused_eq_jf) == past_run(fused_ge_jf));
  const std::uint8_t* const bytes = c.instructions().data();
  const std::uint8_t* const ops = c.built_dispatch_ops();
  const std::size_t a = base + little_endian_u16(bytes + ip),
                    r = base + little_endian_u16(bytes + ip + operand_at(fused_l_lk_get, 1)), n = stack.size();
  if (a >= n || r >= n || n >= stack.capacity() || !stack[a].is_plain_int()) return 0;
  const object* const t = stack[r].object_pointer_inline();
  const value& k = c.values()[little_endian_u16(bytes + ip + operand_at(fused_l_lk_get, 2))];
  if (!t || &typeid(*t) != &typeid(list_object) || !k.is_plain_int()) return 0;
  const auto& elements = static_cast<const list_object&>(*t).elements();
  const auto i = static_cast<std::uint32_t>(k.plain_int());
  if (i >= elements.size() || !elements[i].is_plain_int()) return 0;
  // The comparison's own instruction, the first of its run.
  const int at = ip + past_run(fused_l_lk_get);
  const int compared = number_compare_by(bytes[at], stack[a], elements[i]);
  if (compared < 0) return 0;
  const bool outcome = compared != 0;
  int next;
  bool push = false;
  if (ops[at] != fused_cmp_and && ops[at] != fused_cmp_or) {
    next = outcome ? at + 1 + past_run(fused_eq_jf)
                   : static_cast<int>(little_endian_u16(bytes + at + 1 + operand_at(fused_eq_jf, 1)));
  } else if (const bool ends_on = ops[at] == fused_cmp_or; outcome != ends_on) {
    next = at + 1 + past_run(fused_cmp_and);  // on in the chain, past the link's pop
  } else {
    // The end of the chain: its result taken by a jump at t at once, or pushed and taken to t.
    const int end = static_cast<int>(little_endian_u16(bytes + at + 1 + operand_at(fused_cmp_and, 2)));
    if (static_cast<unsigned>(end) < static_cast<unsigned>(c.size()) && (ops[end] == fused_jf || ops[end] == fused_jt)) {
      next = outcome == (ops[end] == fused_jt) ? static_cast<int>(little_endian_u16(bytes + end + 1)) : end + 3;
    } else {
      next = end;
      push = true;
    }
  }
  // A position that reads as nothing done (made-up bytes jumping straight back) is left to the run.
  if (next == ip) return 0;
  if (push) stack.emplace_back(outcome);
  return next - ip;
}

// A dict read or written with an object key, whose methods run scripts that may drop every other
// reference to the dict or change the stack the key stands on: the dict is held and the key
// copied meanwhile. Out of line, so that the interpreter's loop holds one inline lookup and set
// (the other keys' way) at each site.
[[gnu::noinline]] value lookup_by_object_key(dict_object& dict, const value& k) {
  const object_ptr held(&dict);
  const value key(k);
  return dict.lookup(key);
}
[[gnu::noinline]] void set_by_object_key(dict_object& dict, const value& key, const value& item) {
  const object_ptr held(&dict);
  dict.set(key, item);
}

[[gnu::noinline]] int container_quick(execution_context& self, value_vector& stack, std::size_t base, const code& c,
                                      int ip, std::uint8_t kind) {
  // A table of functions taking the same arguments: one jump to the run's own.
  using run_function = int (*)(execution_context&, value_vector&, std::size_t, const code&, int, std::uint8_t);
  // (llk_get and l_get are item_read_run's: nothing is done for them here.)
  constexpr run_function none = [](execution_context&, value_vector&, std::size_t, const code&, int, std::uint8_t) {
    return 0;
  };
  // (lal_get, ll_aug_k, the literal comparisons, ls_get_pair_jf and ls_get_pair, numbered after the others,
  // are the table's last entries.)
  static constexpr run_function runs[] = {
      l_key_call_quick,     container_run,     item_set_general,  item_set_quick<2>, aug_get_quick,
      item_set_general,  item_set_quick<3>, none,              none,              ls_aug_get_quick,
      none,           none,           none,           none,           none,
      none,           none,           none,           none,           none,
      none,           none,           none,           none,           none,
      none,           none,           none,           lal_get_quick,   aug_k_quick<fused_ll_aug_k>,
      // k_<cmp>, k_<cmp>_and, k_<cmp>_or (6 each)
#define QUILLON_LITERAL_COMPARISONS(group)                                                                   \
  literal_comparison_run<op::eq, group>, literal_comparison_run<op::ne, group>, literal_comparison_run<op::lt, group>, \
      literal_comparison_run<op::le, group>, literal_comparison_run<op::gt, group>, literal_comparison_run<op::ge, group>,
      QUILLON_LITERAL_COMPARISONS(0) QUILLON_LITERAL_COMPARISONS(1) QUILLON_LITERAL_COMPARISONS(2)
#undef QUILLON_LITERAL_COMPARISONS
      ls_get_pair_quick, ls_get_pair_quick,
      // key_get ... cmp_or, which are not taken here, then set_pop, the statements stepping a
      // field by a literal, and the element set by a computed index.
      none,           none,           none,           none,           none,
      none,           none,           none,           set_item_statement, aug_k_quick<fused_l_key_aug_k>,
      aug_k_quick<fused_ll_key_get_k_key_set_pop>, index_set_statement,
  };
  static_assert(fused_l_key_call_pop == fused_l_key_call + 1 && fused_key_set == fused_l_key_call + 2 &&
                fused_key_set_pop == fused_l_key_call + 3 && fused_aug_get == fused_l_key_call + 4 &&
                fused_aug_set == fused_l_key_call + 5 && fused_aug_set_pop == fused_l_key_call + 6 &&
                fused_llk_get == fused_l_key_call + 7 && fused_l_get == fused_l_key_call + 8 &&
                fused_ls_aug_get == fused_l_key_call + 9 && fused_lal_get == fused_l_key_call + 28 &&
                fused_ll_aug_k == fused_l_key_call + 29 && fused_k_eq == fused_l_key_call + 30 &&
                fused_k_ge_or == fused_l_key_call + 47 && fused_ls_get_pair_jf == fused_l_key_call + 48 &&
                fused_ls_get_pair == fused_l_key_call + 49 && fused_set_pop == fused_l_key_call + 58 &&
                fused_l_key_aug_k == fused_l_key_call + 59 && fused_ll_key_get_k_key_set_pop == fused_l_key_call + 60 &&
                fused_lk_set_pop == fused_l_key_call + 61 && std::size(runs) == 62);
  if (kind == fused_ls_get) [[likely]]
    return ls_get_quick(self, stack, base, c, ip);
  const unsigned index = static_cast<unsigned>(kind - fused_l_key_call);
  if (index >= std::size(runs)) [[unlikely]]
    return 0;
  return runs[index](self, stack, base, c, ip, kind);
}


namespace {

// The answer of a dict's method in the receiver's place: through the checked set where a key's
// methods ran scripts, which may have changed the stack.
void put_dict_answer(execution_context& self, value_vector& stack, value& answer, bool runs_scripts) {
  if (runs_scripts) {
    self.set(answer);
  } else {
    replace_slot(stack.back(), answer);
  }
}

}  // namespace

bool call_container_method(execution_context& self, value_vector& stack, object* target, int id,
                           std::size_t positional) {
  const std::size_t n = stack.size();
  const std::type_info* const type = &typeid(*target);
  if (type == &typeid(list_object)) {
    if (positional == 1 && id == pn::op_get_item) {
      const value& index = stack.back();
      const list_object& list = static_cast<const list_object&>(*target);
      if (index.is_plain_int() && static_cast<std::uint32_t>(index.plain_int()) < list.size()) {
        // Copied first: the list may go with the receiver it replaces. The receiver
        // is exchanged for the element and released last.
        value item(list.elements()[static_cast<std::uint32_t>(index.plain_int())]);
        stack.pop_back();
        stack.back().swap(item);
        return true;
      }
    }
    if (positional == 1 && (id == pn::op_get_item || id == pn::append)) {
      const object_ptr receiver(target);
      value argument(std::move(stack.back()));
      stack.pop_back();
      list_object& list = static_cast<list_object&>(*target);
      // Cleared as around any call: an error leaves the context stopped inside the call.
      self.running = false;
      if (id == pn::append) {
        list.append(std::move(argument));
        stack.back() = null_object();
      } else {
        value item = list.get_item(argument);
        stack.back() = std::move(item);
      }
      self.running = true;
      return true;
    }
    if (positional == 0 && (id == pn::pop || id == pn::empty)) {
      // Neither runs a script or fails, so light frames stay light (a list made fresh
      // and emptied with pop, a stack worked with pop).
      list_pop_or_empty(stack.back(), static_cast<list_object&>(*target), id == pn::pop);
      return true;
    }
    if (positional == 2 && id == pn::op_set_item) {
      if (value* const slot = static_cast<list_object&>(*target).item_at(stack.back())) {
        // An int index in range: the element is replaced in place while the receiver
        // below still holds the list, and the item then takes the receiver's place.
        self.running = false;
        *slot = stack[n - 2];
        self.running = true;
        stack.pop_back();
        value item(std::move(stack.back()));
        stack.pop_back();
        replace_slot(stack.back(), item);
        return true;
      }
      const object_ptr receiver(target);
      // The call pops its arguments in reverse: the last one pushed is the index.
      const value index(std::move(stack.back()));
      stack.pop_back();
      value item(std::move(stack.back()));
      stack.pop_back();
      self.running = false;
      static_cast<list_object&>(*target).set_item(index, item);
      self.running = true;
      stack.back() = std::move(item);
      return true;
    }
    return false;
  }
  if (type == &typeid(dict_object)) {
    if ((positional == 1 || positional == 2) && id == pn::get_default) {
      dict_object& dict = static_cast<dict_object&>(*target);
      // A string or int key (a flag or counter looked up by a computed name) is answered from the
      // table at once: nothing runs or fails.
      bool decided = false;
      if (const value* const item = dict.find_plain(stack.back(), decided); decided) {
        value answer = item ? *item : positional == 2 ? stack[n - 2] : null_object();
        stack.pop_back();
        if (positional == 2) stack.pop_back();
        replace_slot(stack.back(), answer);
        return true;
      }
      // The key is the last one pushed; the fallback (null when not given) below it.
      const value key(std::move(stack.back()));
      stack.pop_back();
      value fallback = null_object();
      if (positional == 2) {
        fallback = std::move(stack.back());
        stack.pop_back();
      }
      // As for the lookups below: an object key's methods run scripts.
      const bool runs_scripts = key.is_object();
      const object_ptr receiver(runs_scripts ? target : nullptr);
      self.running = false;
      value answer = dict.lookup(key);
      self.running = true;
      if (answer.is_invalid()) answer = std::move(fallback);
      put_dict_answer(self, stack, answer, runs_scripts);
      return true;
    }
    const bool lookup_call = positional == 1 && (id == pn::op_get_item || id == pn::contains);
    if (lookup_call || (positional == 2 && id == pn::op_set_item)) {
      dict_object& dict = static_cast<dict_object&>(*target);
      // The call pops its arguments in reverse: the last one pushed is the key.
      const value key(std::move(stack.back()));
      stack.pop_back();
      // An object key's methods run scripts, which may drop every other reference to
      // the dict or change this stack: the dict is held meanwhile, and the answer is
      // written through the checked set.
      const bool runs_scripts = key.is_object();
      const object_ptr receiver(runs_scripts ? target : nullptr);
      value answer;
      self.running = false;
      if (!lookup_call) {
        answer = std::move(stack.back());
        stack.pop_back();
        dict.set(key, answer);
      } else if (id == pn::contains) {
        answer = value(!dict.lookup(key).is_invalid());
      } else {
        answer = dict.lookup(key);
        if (answer.is_invalid()) dict_object::fail_missing_key();
      }
      self.running = true;
      put_dict_answer(self, stack, answer, runs_scripts);
      return true;
    }
  }
  return false;
}

namespace {

// set_item_statement's dict entry, by a key that runs no scripts (the top three: the dict, the
// item, the key).
[[gnu::noinline]] int set_entry_statement(execution_context& self, value_vector& stack, dict_object& dict, int ip) {
  if (stack.back().is_invalid() || stack.back().is_object()) return 0;
  // Taken off as the call takes its arguments: the key, then the item.
  const value key(std::move(stack.back()));
  stack.pop_back();
  value item(std::move(stack.back()));
  stack.pop_back();
  self.instruction_pointer = ip + past_run(fused_call_n);
  self.running = false;
  dict.set(key, item);
  self.running = true;
  stack.pop_back();
  return past_run(fused_set_pop);
}

}  // namespace

int set_item_statement(execution_context& self, value_vector& stack, std::size_t base, const code&, int ip,
                       std::uint8_t) {
  const std::size_t n = stack.size();
  if (n < base + 3 || stack[n - 2].is_invalid()) return 0;
  object* const target = stack[n - 3].object_pointer_inline();
  if (!target) return 0;
  if (&typeid(*target) == &typeid(dict_object))
    return set_entry_statement(self, stack, static_cast<dict_object&>(*target), ip);
  if (&typeid(*target) != &typeid(list_object)) return 0;
  value* const slot = static_cast<list_object&>(*target).item_at(stack.back());
  if (!slot) return 0;
  put_element(self, *slot, stack[n - 2], stack[n - 3], ip + past_run(fused_call_n));
  // The key left above them is an int.
  pop_plain(stack, 3);
  return past_run(fused_set_pop);
}

int index_set_statement(execution_context& self, value_vector& stack, std::size_t base, const code& c, int ip,
                        std::uint8_t) {
  constexpr std::uint8_t run = fused_lk_set_pop;
  const std::uint8_t* const bytes = c.instructions().data() + ip;
  const std::size_t n = stack.size(), j = base + little_endian_u16(bytes);
  if (n < base + 2 || j >= n || stack[n - 1].is_invalid()) return 0;
  object* const target = stack[n - 2].object_pointer_inline();
  if (!target || &typeid(*target) != &typeid(list_object)) return 0;
  const value& local = stack[j];
  const value& literal = c.values()[little_endian_u16(bytes + operand_at(run, 1))];
  if (!local.is_plain_int() || !literal.is_plain_int()) return 0;
  // Computed wide, the index is in the list exactly when the int rules' wrapped one is.
  const std::int64_t index = bytes[step_at(run, 2)] == static_cast<std::uint8_t>(op::add)
                                 ? std::int64_t{local.plain_int()} + literal.plain_int()
                                 : std::int64_t{local.plain_int()} - literal.plain_int();
  auto& elements = static_cast<list_object&>(*target).elements();
  if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) return 0;
  put_element(self, elements[static_cast<std::size_t>(index)], stack[n - 1], stack[n - 2], ip + step_at(run, 4));
  pop_plain(stack, 2);
  return past_run(run);
}

namespace {

// Runs work (which may answer the call's result) while the context stands in a call, as the runs'
// own call would: an error raised in it leaves a copy of the receiver in local r on top, where
// the run would have pushed it, and goes on.
template <class Work>
auto keeping_receiver_on_error(execution_context& self, value_vector& stack, std::size_t r, Work&& work)
    -> decltype(work()) {
  try {
    self.running = false;
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      self.running = true;
    } else {
      value item = work();
      self.running = true;
      return item;
    }
  } catch (...) {
    value receiver(stack[r]);
    stack.push_back(std::move(receiver));
    throw;
  }
}

}  // namespace

value call_with_local_argument(execution_context& self, value_vector& stack, std::size_t r, int id, std::size_t a) {
  object& target = *stack[r].object_pointer_inline();
  // The argument is read where it stands: nothing below changes the stack unless an object key
  // runs scripts, and such a key is copied first.
  const value& argument = stack[a];
  return keeping_receiver_on_error(self, stack, r, [&]() -> value {
    if (&typeid(target) == &typeid(list_object)) {
      if (id != pn::append) return static_cast<list_object&>(target).get_item(argument);
      static_cast<list_object&>(target).append(argument);
      return null_object();
    }
    dict_object& dict = static_cast<dict_object&>(target);
    value item = argument.is_object() ? lookup_by_object_key(dict, argument) : dict.lookup(argument);
    if (id == pn::contains) return value(!item.is_invalid());
    if (item.is_invalid() && id == pn::get_default) return null_object();
    if (item.is_invalid()) dict_object::fail_missing_key();
    return item;
  });
}

value set_item_from_locals(execution_context& self, value_vector& stack, std::size_t r, std::size_t k, std::size_t v) {
  object& target = *stack[r].object_pointer_inline();
  const value key(stack[k]);
  const value item(stack[v]);
  keeping_receiver_on_error(self, stack, r, [&] {
    if (&typeid(target) == &typeid(list_object))
      static_cast<list_object&>(target).elements()[static_cast<std::uint32_t>(key.plain_int())] = item;
    else if (key.is_object())
      set_by_object_key(static_cast<dict_object&>(target), key, item);
    else
      static_cast<dict_object&>(target).set(key, item);
  });
  return item;
}

}  // namespace fenmoor::quillon
