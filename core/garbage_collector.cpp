// The cycle collector: registration, the collection passes and the shutdown report.
#include "core/garbage_collector.hpp"
#include "core/collector_visits.hpp"
#include "core/garbage_collector_deferral.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor {

auto_init_ptr<garbage_collector> garbage_collector_service(1, "garbage collector");

namespace {

constexpr std::uint64_t TRACKED = managed_object::TRACKED;
constexpr std::uint64_t UNTRACKED = managed_object::UNTRACKED;

constinit bool collecting = false;

using collector_visits::reach_stack;
using collector_visits::refers_into_ring;
using collector_visits::saw_ring_member;

// The ring's objects in ring order, listed by the first pass of a collection so that the later
// passes read an array they can fetch ahead in, instead of following the ring's links from one
// object to the next (a cache miss each, the collection's main cost on large rings). Kept like
// reach_stack.
constinit std::vector<managed_object*>* ring_members = nullptr;

// How many objects ahead the passes over ring_members fetch.
constexpr std::size_t fetch_ahead = 8;

// The back half of a ring while list_ring lists it. Kept like reach_stack.
constinit std::vector<managed_object*>* ring_back_half = nullptr;

const char* type_name_of(const managed_object& o) {
  const char* name = typeid(o).name();
  return *name == '*' ? name + 1 : name;
}

// A ring member's working value (collector_visits.hpp). An object that refers to no ring member
// has nothing to mark, so the marking pass need not visit it (a whole class of instances holding
// only numbers, strings and old objects is skipped that way).
constexpr std::uint64_t max_working_count = TRACKED / 2 - 1;

constexpr std::uint64_t working_count(std::uint64_t refs) noexcept {
  return (refs < max_working_count ? refs : max_working_count) * 2;
}
constexpr bool has_outside_references(std::uint64_t working) noexcept { return working >= 2; }

[[gnu::cold, gnu::noinline]] void report_unmarked(const managed_object* o) {
  log(log_level::crt,
      "Object in garbage collector not marked reachable:\n  %s of type %s, ref_count %s, gc_refs %s.\n",
      static_cast<const void*>(o), type_name_of(*o), o->ref_count, o->gc_refs);
}

// Gives a ring member its working count, its reference count; returns 1 when it counts as
// marked already. Inline: the listing runs it for every object of the ring.
[[gnu::always_inline]] inline std::size_t init_member(managed_object* o) {
  if (o->gc_refs != TRACKED) [[unlikely]]
    report_unmarked(o);
  // A count of 0 means a release further up the stack is finalizing the object; it is garbage
  // already and is left to that release, so it stays out of this collection's bookkeeping.
  if (o->ref_count == 0) {
    o->gc_refs = TRACKED;
    return 1;
  }
  o->gc_refs = working_count(o->ref_count);
  return 0;
}

// One stretch of a ring: from `at` up to, not including, `end`, with the objects listed so far.
struct ring_stretch {
  managed_object* at;
  managed_object* end;
  std::vector<managed_object*> listed;
};
// Kept like reach_stack, with the listed vectors' storage.
constinit std::vector<ring_stretch>* ring_stretches = nullptr;
constinit std::vector<managed_object*>* living_waypoints = nullptr;

// list_ring for a ring with waypoints (`stops`, in ring order, none of them the head): the
// stretches between them are walked side by side, one object of each in turn, so that their
// cache misses overlap. False, with every object it saw given back its TRACKED state, when a
// stretch reaches a ring head (any of first_head..last_head) before its end (the waypoints out of
// order: never expected, but then the plain listing is made instead).
bool list_stretches(managed_object* ring, const std::vector<managed_object*>& stops, std::vector<managed_object*>& out,
                    std::size_t& marked, const managed_object* first_head, const managed_object* last_head) {
  if (!ring_stretches) ring_stretches = new std::vector<ring_stretch>();
  std::vector<ring_stretch>& stretches = *ring_stretches;
  std::size_t count = 0;
  managed_object* start = ring->gc_next;
  const auto open = [&](managed_object* end) {
    if (start == end) return;
    if (count == stretches.size()) stretches.push_back({});
    stretches[count].at = start;
    stretches[count].end = end;
    stretches[count].listed.clear();
    ++count;
    start = end;
  };
  for (managed_object* stop : stops) open(stop);
  open(ring);
  std::size_t walking = count;
  bool lost = false;
  while (walking > 0) {
    for (std::size_t k = 0; k < count; ++k) {
      ring_stretch& s = stretches[k];
      if (s.at == s.end) continue;
      managed_object* const o = s.at;
      s.at = o->gc_next;
      marked += init_member(o);
      s.listed.push_back(o);
      if (s.at == s.end) {
        --walking;
      } else if (const auto at = reinterpret_cast<std::uintptr_t>(s.at);
                 at >= reinterpret_cast<std::uintptr_t>(first_head) && at <= reinterpret_cast<std::uintptr_t>(last_head)) {
        lost = true;
        s.end = ring;
        --walking;
      }
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (lost) {
      for (managed_object* o : stretches[k].listed) o->gc_refs = TRACKED;
    } else {
      out.insert(out.end(), stretches[k].listed.begin(), stretches[k].listed.end());
    }
  }
  if (lost) {
    out.clear();
    marked = 0;
  }
  return !lost;
}

// Lists the ring's objects front to back into `out` and gives each its working count while its
// header is at hand (a separate pass would read every header once more, from farther out in the
// cache on large rings); returns how many count as marked already. Following the links is a
// chain of dependent loads, one object's header each, which miss the cache on rings of older
// objects (most of all on dead cycles that waited there): the ring is walked from both ends at
// once, meeting in the middle, so that two such misses are in flight at a time.
std::size_t list_ring(managed_object* ring, std::vector<managed_object*>& out,
                      const std::vector<managed_object*>& stops, const managed_object* first_head,
                      const managed_object* last_head) {
  out.clear();
  managed_object* front = ring->gc_next;
  if (front == ring) return 0;
  if (!stops.empty()) {
    std::size_t marked = 0;
    if (list_stretches(ring, stops, out, marked, first_head, last_head)) return marked;
  }
  if (!ring_back_half) ring_back_half = new std::vector<managed_object*>();
  std::vector<managed_object*>& back_half = *ring_back_half;
  back_half.clear();
  managed_object* back = ring->gc_prev;
  std::size_t marked = 0;
  for (;;) {
    managed_object* const next_front = front->gc_next;
    marked += init_member(front);
    out.push_back(front);
    if (front == back) break;
    managed_object* const next_back = back->gc_prev;
    marked += init_member(back);
    back_half.push_back(back);
    front = next_front;
    if (front == back) break;
    back = next_back;
  }
  out.insert(out.end(), back_half.rbegin(), back_half.rend());
  return marked;
}

// Chooses the waypoints of the collected ring's survivors: a marked, living object about every
// `waypoint_stride` objects (and so a few per collection of generation 0 too).
constexpr std::size_t waypoint_stride = 256;

void choose_waypoints(const std::vector<managed_object*>& members, detail::ring_waypoints& into) {
  const std::size_t stride = std::max(waypoint_stride, members.size() / 16);
  for (std::size_t i = stride / 2; i < members.size(); i += stride) {
    managed_object* const o = members[i];
    if (o->gc_refs == TRACKED && o->ref_count > 0) into.add(o);
  }
}

// Moves every object of ring `from`, in order, to the end of ring `to`; `from` is left empty.
void splice_onto_end(managed_object* to, managed_object* from) noexcept {
  if (from->gc_next == from) return;
  managed_object* first = from->gc_next;
  managed_object* last = from->gc_prev;
  managed_object* tail = to->gc_prev;
  tail->gc_next = first;
  first->gc_prev = tail;
  last->gc_next = to;
  to->gc_prev = last;
  from->gc_next = from->gc_prev = from;
}

// How far into an object its references are fetched: the header's line holds few of them, an
// instance's variables and a list's item pointer usually lie on the next lines.
constexpr std::size_t member_fetch_lines = 2;

// The reachability pass's work, taken from reach_stack through a short queue: each object is
// fetched when it enters the queue and read when it leaves it, so that the misses of the objects
// in the queue are in flight together. An object still in its working state is marked, counted,
// and followed when it refers to ring members; anything else (marked already, or outside the ring)
// is passed over. Returns how many objects it marked.
std::size_t reach_pending() {
  constexpr std::size_t queue_size = 8;
  std::vector<managed_object*>& stack = *reach_stack;
  managed_object* queue[queue_size];
  std::size_t head = 0, queued = 0, marked = 0;
  for (;;) {
    while (queued < queue_size && !stack.empty()) {
      managed_object* const o = stack.back();
      stack.pop_back();
      const char* const at = reinterpret_cast<const char*>(o);
      __builtin_prefetch(at, 1);
      for (std::size_t line = 1; line <= member_fetch_lines; ++line) __builtin_prefetch(at + 64 * line);
      queue[(head + queued++) % queue_size] = o;
    }
    if (queued == 0) return marked;
    managed_object* const o = queue[head];
    head = (head + 1) % queue_size;
    --queued;
    if (o->gc_refs >= TRACKED) continue;
    const bool follow = (o->gc_refs & refers_into_ring) != 0;
    o->gc_refs = TRACKED;
    ++marked;
    if (follow) o->visit_references(collector_visits::reachable_visitor);
  }
}

// A counted hold on a ring member while the walk works on it. An object whose count is already 0
// is being finalized by a release further up the stack (a finalizer registered objects and so
// started this collection); that release deletes it, so it is not held here.
class ring_hold {
public:
  ring_hold() = default;
  ring_hold(const ring_hold&) = delete;
  ring_hold& operator=(const ring_hold&) = delete;
  // Reached with a hold only when an exception leaves a walk; a second failure is reported here
  // rather than ending the program.
  ~ring_hold() {
    try {
      drop();
    } catch (...) {
      log_current_exception();
    }
  }

  void take(managed_object* o) noexcept {
    if (o->ref_count == 0) return;
    ++o->ref_count;
    held_ = o;
  }
  void swap(ring_hold& other) noexcept { std::swap(held_, other.held_); }
  void drop() {
    if (managed_object* o = std::exchange(held_, nullptr)) o->release();
  }

private:
  managed_object* held_ = nullptr;
};

// Calls f on each object of the ring, front to back, holding the current object so that f may
// release references (and so delete other objects, which unlink themselves) safely. The next
// object is held before the current one is let go.
template <class F>
void walk_ring(managed_object* head, F&& f) {
  ring_hold cursor;
  managed_object* current = head->gc_next;
  if (current == head) return;
  cursor.take(current);
  while (current != head) {
    f(current);
    managed_object* next = current->gc_next;
    ring_hold ahead;
    if (next != head) ahead.take(next);
    cursor.swap(ahead);
    ahead.drop();  // may finalize and delete `current` again, unlinking it
    current = next;
  }
}

}  // namespace

namespace collector_visits {

constinit bool saw_ring_member = false;
// Pending objects of the reachability pass. An explicit stack rather than recursion, so that a
// chain of any length is traversed in constant native stack depth. Kept between collections so
// that steady-state collections allocate nothing. Made by the first collection and never
// destroyed, so that a collection during static destruction still finds it; a plain pointer, so
// that the visitor, called for every reference, reads it without a guard.
constinit std::vector<managed_object*>* reach_stack = nullptr;

void subtract_visitor(base_ptr& p) { subtract_reference{}(p); }
void reachable_visitor(base_ptr& p) { push_reference{}(p); }

}  // namespace collector_visits

template <>
void auto_init_ptr<garbage_collector>::initialize() {
  if (object) return;
  object = new garbage_collector();
  garbage_collector::running_ = object;
}

template <>
void auto_init_ptr<garbage_collector>::uninitialize() {
  garbage_collector* gc = object;
  if (!gc) {
    object = nullptr;
    return;
  }
  gc->shutdown_report();
  object = nullptr;
  garbage_collector::running_ = nullptr;
  delete gc;
}

collection_deferral::collection_deferral() noexcept { ++garbage_collector::deferrals_; }

collection_deferral::~collection_deferral() { --garbage_collector::deferrals_; }

bool collection_deferral::active() noexcept { return garbage_collector::deferrals_ > 0; }

bool garbage_collector::is_collecting() noexcept { return collecting; }

void garbage_collector::track(managed_object* object) {
  enter(object);
  // Released last, so that an object nobody points to is freed from inside its ring (its
  // destructor unlinks it) instead of being linked after it died.
  object->release();
  count_registration();
}

void garbage_collector::refuse_registration(const managed_object* object) {
  if (!running_) FENMOOR_THROW(error("garbage_collector::track: the garbage collector is not running"));
  if (!object) FENMOOR_THROW(error("garbage_collector::track: null object"));
  FENMOOR_THROW(error("garbage_collector::track: object " + object->describe() + " is already registered"));
}

void garbage_collector::registration_due() {
  if (deferrals_ > 0) {
    // Counted up to the threshold only: the request waits for the first registration after.
    if (counters[0] < registrations_per_collection) ++counters[0];
    return;
  }
  if (++counters[1] <= 15) {
    collect(0);
  } else if (++counters[2] <= 15) {
    collect(1);
  } else if (++counters[3] <= 15) {
    collect(2);
  } else {
    collect_full();
  }
}

bool garbage_collector::collect(int generation) {
  if (generation < 0 || generation >= generation_count)
    FENMOOR_THROW(error("garbage_collector::collect: no generation " + std::to_string(generation)));
  if (collecting) return false;

  // Whatever leaves the collection, including an exception from a finalizer or a visitor, the
  // flag is cleared and the ring's objects return to the tracked state; otherwise collection
  // would stay disabled for the rest of the run.
  managed_object* ring = &generations[generation];
  bool holds_taken = false;
  struct guard {
    managed_object* ring;
    bool& holds_taken;
    bool done = false;
    ~guard() {
      if (!done) restore();
      collecting = false;
    }
    void restore() noexcept {
      std::vector<managed_object*> held;
      for (managed_object* o = ring->gc_next; o != ring; o = o->gc_next) {
        if (o->gc_refs >= TRACKED) continue;
        if (holds_taken && o->gc_refs == 0) {
          try {
            held.push_back(o);
          } catch (...) {
            // Out of memory while recovering: the object keeps its extra count and leaks.
          }
        }
        o->gc_refs = TRACKED;
      }
      for (managed_object* o : held) {
        try {
          o->release();
        } catch (...) {
          log_current_exception();
        }
      }
    }
  };
  collecting = true;
  guard cleanup{ring, holds_taken};

  for (int younger = 0; younger < generation; ++younger) {
    splice_onto_end(ring, &generations[younger]);
    waypoints[generation].take_spliced(waypoints[younger]);
  }
  for (int i = 0; i <= generation; ++i) counters[i] = 0;

  // Every object of the ring is marked TRACKED once more by the passes below: as dying already,
  // as one with outside references, or as reached from one. What none of them marks is garbage.
  if (!reach_stack) reach_stack = new std::vector<managed_object*>();
  if (!ring_members) ring_members = new std::vector<managed_object*>();
  std::vector<managed_object*>& members = *ring_members;
  if (!living_waypoints) living_waypoints = new std::vector<managed_object*>();
  waypoints[generation].living(*living_waypoints);
  std::size_t marked = list_ring(ring, members, *living_waypoints, &generations[0], &generations[generation_count - 1]);
  const std::size_t n = members.size();
  // The header and the lines after it, where an object's references usually lie (an instance's
  // variables, a list's item pointer).
  auto fetch_object = [](const managed_object* object) {
    const char* const o = reinterpret_cast<const char*>(object);
    __builtin_prefetch(o, 1);
    for (std::size_t line = 1; line <= member_fetch_lines; ++line) __builtin_prefetch(o + 64 * line);
  };
  auto fetch_back = [&](std::size_t i) {
    if (i >= fetch_ahead) fetch_object(members[i - fetch_ahead]);
  };
  // Built by hand: a collection runs every few hundred new objects, and the general formatter
  // costs more than the rest of a small collection.
  write_log(log_level::nfo, "Collecting garbage, generation " + std::to_string(generation) + ", " +
                                std::to_string(n) + " objects.");

  // Nothing below releases anything until the finalizing walk, so the list stays valid.

  // Subtract the references that come from inside the ring. Back to front, so that the next pass,
  // front to back, starts among the objects this one saw last (still in the cache on rings a
  // little larger than it); the counts do not depend on the order.
  for (std::size_t i = n; i-- > 0;) {
    fetch_back(i);
    managed_object* const o = members[i];
    saw_ring_member = false;
    o->visit_references(collector_visits::subtract_visitor);
    // An object dying already (marked TRACKED by list_ring) keeps its state value.
    if (saw_ring_member && o->gc_refs < TRACKED) o->gc_refs |= refers_into_ring;
  }

  // Everything reachable from an object with outside references is alive.
  std::vector<managed_object*>& stack = *reach_stack;
  stack.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // The header only: most objects are found marked or without outside references there.
    if (i + fetch_ahead < n) __builtin_prefetch(members[i + fetch_ahead], 1);
    managed_object* const o = members[i];
    if (o->gc_refs >= TRACKED || !has_outside_references(o->gc_refs)) continue;
    const bool follow = (o->gc_refs & refers_into_ring) != 0;
    o->gc_refs = TRACKED;
    ++marked;
    if (!follow) continue;
    ring_hold hold;  // visiting releases nothing, but the object is held while it is worked on
    hold.take(o);
    o->visit_references(collector_visits::reachable_visitor);
    marked += reach_pending();
  }

  // The survivors' waypoints replace the ring's, and go where its survivors go (below, once they
  // are there).
  waypoints[generation].clear();
  detail::ring_waypoints survivor_waypoints;
  choose_waypoints(members, survivor_waypoints);

  // Finalize the unreachable. Every one of them is held first, so finalizing one cannot bring
  // another unfinalized one to count 0: deletion never cascades through a dead structure (which
  // would recurse as deep as the longest dead chain). Once finalized, an object has dropped its
  // references and dies when the last reference to it goes, usually as the cursor moves on.
  std::size_t unreachable = 0;
  if (marked != n) {
    for (managed_object* o : members) {
      if (o->gc_refs < TRACKED) {
        o->gc_refs = 0;  // unreachable: from here on 0 is its mark, as finalizing reads it
        ++o->ref_count;
        ++unreachable;
      }
    }
  }
  holds_taken = true;
  bool collected = false;
  // Usually everything is alive: then there is nothing to finalize and no walk to make.
  if (unreachable > 0) {
    walk_ring(ring, [&](managed_object* o) {
      if (o->gc_refs != 0) return;
      o->gc_refs = TRACKED;
      o->release();  // the hold; the cursor keeps the object alive while it is finalized
      o->finalize();
      collected = true;
    });
  }

  // Survivors move one generation up; the oldest stay.
  const int survivors_ring = generation + 1 < generation_count ? generation + 1 : generation;
  if (survivors_ring != generation) splice_onto_end(&generations[survivors_ring], ring);
  waypoints[survivors_ring].take_spliced(survivor_waypoints);
  cleanup.done = true;
  return collected;
}

void garbage_collector::register_static_pointer(base_ptr* p) {
  if (running_) running_->static_pointers.insert(p);
}

void garbage_collector::unregister_static_pointer(base_ptr* p) {
  if (running_) running_->static_pointers.erase(p);
  p->reset();
}

void garbage_collector::shutdown_report() {
  while (base_ptr* p = static_pointers.any()) {
    static_pointers.erase(p);
    p->reset();
  }
  for (int attempt = 0; attempt < 16; ++attempt)
    if (!collect_full()) break;
  for (managed_object& head : generations) {
    for (managed_object* o = head.gc_next; o != &head; o = o->gc_next)
      log_error("Uncollected object: %s (ref_count = %s)", o->describe(), o->ref_count);
  }
}

std::size_t garbage_collector::ring_size(int generation) const {
  if (generation < 0 || generation >= generation_count) return 0;
  const managed_object* head = &generations[generation];
  std::size_t n = 0;
  for (const managed_object* o = head->gc_next; o != head; o = o->gc_next) ++n;
  return n;
}

int garbage_collector::generation_of(const managed_object* object) const {
  for (int g = 0; g < generation_count; ++g) {
    const managed_object* head = &generations[g];
    for (const managed_object* o = head->gc_next; o != head; o = o->gc_next)
      if (o == object) return g;
  }
  return -1;
}

}  // namespace fenmoor
