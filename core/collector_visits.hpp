#pragma once
// The cycle collector's reference visitors, for classes that visit their references in a loop.
//
// A collection calls visit_references on every object of its ring once or twice, with a plain
// function as the visitor: one call per reference, a good part of what a collection costs on
// instances and lists. A class whose references lie in a loop (an instance's variables, a list's
// items, a frame's values) hands the loop to visit_each, written once with the visitor as a
// parameter; when the visitor is one of the collector's, the loop runs with its body inline, and
// with any other visitor it calls that one as before. What a visit does is the same either way.

#include <cstdint>
#include <vector>

#include "core/managed_object.hpp"

namespace fenmoor::collector_visits {

// A ring member's working value during a collection is its count of references from outside the
// ring times two, plus one (refers_into_ring) once the subtracting pass has seen it refer to
// another ring member. Every working value is below TRACKED; objects outside the ring are TRACKED
// or UNTRACKED.
inline constexpr std::uint64_t refers_into_ring = 1;

// Set by the subtracting visitor when the object being visited refers to a ring member.
extern constinit bool saw_ring_member;
// The reachability pass's pending references (see reachable_visitor).
extern constinit std::vector<managed_object*>* reach_stack;

// Counts a reference that an object receives from inside the ring being collected.
struct subtract_reference {
  [[gnu::always_inline]] void operator()(base_ptr& p) const noexcept {
    managed_object* const o = p.get();
    if (o && o->gc_refs < managed_object::TRACKED) {
      saw_ring_member = true;
      // Never below 0: a class that reports a reference more often than it holds it must not turn
      // a working count into a state value.
      if (o->gc_refs >= 2) o->gc_refs -= 2;
    }
  }
};

// Hands a live object's reference to the reachability pass unread: reading the referent's header
// here would wait for it, one miss after another down a chain of objects; the pass fetches it and
// reads it a few steps later.
struct push_reference {
  [[gnu::always_inline]] void operator()(base_ptr& p) const {
    if (managed_object* const o = p.get()) reach_stack->push_back(o);
  }
};

// The same two as plain visitors; a collection passes these to visit_references.
void subtract_visitor(base_ptr& p);
void reachable_visitor(base_ptr& p);

}  // namespace fenmoor::collector_visits

namespace fenmoor {

// Runs each(visit) once, where visit is callable on a base_ptr&: the collector's visitor inline
// when `visitor` is one of them, `visitor` itself otherwise. `each` visits every reference the
// object holds with it (a generic lambda).
template <class Each>
[[gnu::always_inline]] inline void visit_each(reference_visitor visitor, Each&& each) {
  if (visitor == &collector_visits::subtract_visitor) {
    each(collector_visits::subtract_reference{});
  } else if (visitor == &collector_visits::reachable_visitor) {
    each(collector_visits::push_reference{});
  } else {
    each(visitor);
  }
}

}  // namespace fenmoor
