#pragma once
// The iterator of a for loop over a list (or a dict's keys), kept by one run of the interpreter
// for its next such loop once the loop that walked with it has dropped it.
//
// Making an iterator registers it with the collector, and dropping it finalizes and frees it: in a
// loop that is entered again and again (a search through each state's rules) that is most of what
// a short loop costs. An iterator that the pop at a loop's end drops while nothing else holds it is
// as good as gone: instead of dying it lets go of its list and waits here, still registered, and
// the next `iter` over a list starts it afresh. An iterator in use is always an ordinary object on
// the stack, so everything that can see a frame (a context made of it, a save, an error report,
// the collector) finds what it would find without the keeping; one that leaves its loop any other
// way (return, an error, a frame kept as a context) dies as it always did, letting go of its list
// with its death.

#include <typeinfo>
#include <utility>

#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/value.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

class kept_loop_iterator {
public:
  // As `iter` on the top, a list or a dict, with the kept iterator: it replaces the top, at
  // position 0 of the list (for a dict, of the list its "keys" answers, as the dict's own iter
  // takes it). False, with nothing changed, when nothing is kept or the top is anything else.
  [[gnu::always_inline]] bool restart_over(value& top) {
    object* const o = top.object_pointer_inline();
    if (kept_.is_invalid() || !o) return false;
    if (&typeid(*o) == &typeid(list_object)) {
      iterator().restart(gc_ptr<list_object>(static_cast<list_object*>(o)));
    } else if (&typeid(*o) == &typeid(dict_object)) {
      if (!restart_over_keys(*o)) return false;
    } else {
      return false;
    }
    // The iterator in the top's place, the iterable out: only the iterator holds it now.
    value iterable;
    iterable.swap(top);
    top.swap(kept_);
    return true;
  }

  // Pops the top of a stack that has one. A list iterator that nothing but the stack holds (no
  // other count, no weak holder) is kept, its list let go, when nothing is kept yet.
  [[gnu::always_inline]] void pop(value_vector& stack) {
    object* const o = stack.back().object_pointer_inline();
    if (!kept_.is_invalid() || !o || &typeid(*o) != &typeid(list_iterator) || o->ref_count != 1 || o->weak_block ||
        o->is_untracked()) {
      stack.pop_back();
      return;
    }
    kept_.swap(stack.back());
    stack.pop_back();
    // Last: letting go of the list may free it, and its elements' finalizers find the stack whole.
    iterator().let_go();
  }

private:
  list_iterator& iterator() const noexcept { return *static_cast<list_iterator*>(kept_.object_pointer_inline()); }
  [[gnu::noinline]] bool restart_over_keys(object& dict) {
    value keys = dict.get_attribute(qstring::predefined(pn::keys));
    object* const k = keys.object_pointer_inline();
    if (!k || &typeid(*k) != &typeid(list_object)) return false;
    iterator().restart(gc_ptr<list_object>(static_cast<list_object*>(k)));
    return true;
  }

  // The kept iterator (holding no list), or the invalid value.
  value kept_;
};

}  // namespace fenmoor::quillon
