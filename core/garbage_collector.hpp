#pragma once
// The cycle collector.
//
// Reference counting frees acyclic garbage at once; the collector finds groups of registered
// objects that only keep each other alive. It is generational: a registered object enters ring 0
// and moves one ring older each time it survives a collection of its ring (ring 3 is the oldest).
// A collection of generation g first merges the younger rings into ring g, then uses trial
// deletion: each object's count minus the references it receives from inside the ring leaves the
// references from outside; everything reachable from an object with outside references survives,
// the rest is finalized, which drops its references so that reference counting deletes it.
// A collection of the young rings never reads an older object: a reference from one is part of the
// young object's count that no young object accounts for, so it counts as a reference from outside,
// and stores into older objects need no write barrier. What it costs is the objects of its rings
// and their links; the dead acyclic ones have left the rings already.
//
// Collections run only from track: one per 512 registrations, of generation 0, except that every
// 16th such request collects generation 1 instead, every 16th of those generation 2, and every
// 16th of those everything. While a collection_deferral lives (garbage_collector_deferral.hpp),
// registrations are counted but the request waits for the first registration after it.
//
// The collector is the "garbage collector" start-up service (priority 1): it exists between
// auto_init::initialize_all and auto_init::uninitialize_all. At shutdown it releases the
// registered static pointers, collects until nothing more is freed, and logs every object still
// alive as an error; those objects are left alive.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/auto_init.hpp"
#include "core/managed_object.hpp"
#include "core/ring_waypoints.hpp"

namespace fenmoor {

class garbage_collector {
public:
  static constexpr int generation_count = 4;
  static constexpr std::int32_t registrations_per_collection = 512;

  garbage_collector() = default;
  garbage_collector(const garbage_collector&) = delete;
  garbage_collector& operator=(const garbage_collector&) = delete;
  // Objects still in the rings are not freed.
  ~garbage_collector() = default;

  // The running collector, or null before initialize_all and after uninitialize_all.
  static garbage_collector* get() noexcept { return running_; }
  // True while a collection runs (finalizers run inside it).
  static bool is_collecting() noexcept;

  // Registers a newly built object: it becomes tracked, joins ring 0, stops recording pointers and
  // gives up its construction reference (so an object nobody points to is freed here). May run a
  // collection. Throws fenmoor::error when no collector is running, for a null object, or for an
  // object that is already registered.
  static void track(managed_object* object);
  static void track(const base_ptr& p) { track(p.get()); }
  // The two halves of track, for gc_new, whose own pointer takes over the construction reference
  // in between (so the object never records that pointer). enter: the checks and the link into
  // ring 0 (the object is tracked from here and keeps its construction reference); then
  // count_registration: the count that may run a collection. Both run for every new object and are
  // inline; the rare paths are not.
  static void enter(managed_object* object) {
    garbage_collector* const gc = running_;
    if (!gc || !object || object->gc_refs != managed_object::UNTRACKED || object->gc_next != object)
      [[unlikely]] refuse_registration(object);
    object->gc_refs = managed_object::TRACKED;
    managed_object* const head = &gc->generations[0];
    object->gc_prev = head;
    object->gc_next = head->gc_next;
    head->gc_next->gc_prev = object;
    head->gc_next = object;
    // Usually one pointer recorded itself while the object was built (or none, for gc_new).
    if (!object->tracked_pointers.empty()) [[unlikely]] object->tracked_pointers.clear();
  }
  static void count_registration() {
    garbage_collector* const gc = running_;
    if (!gc) return;
    // While deferred, the count stops at the threshold (registration_due keeps it there).
    if (deferrals_ > 0 || ++gc->counters[0] >= registrations_per_collection) [[unlikely]]
      gc->registration_due();
  }

  // Collects generation 0..3 together with every younger one; true when something was found
  // unreachable and finalized. Returns false at once while another collection runs.
  // fenmoor::error for a generation outside 0..3.
  bool collect(int generation);
  bool collect_full() { return collect(generation_count - 1); }

  // Long-lived pointers in static storage that shutdown should release before its last
  // collections. Both do nothing to the set when no collector runs; unregistering also releases
  // the pointer.
  static void register_static_pointer(base_ptr* p);
  static void unregister_static_pointer(base_ptr* p);

  // Shutdown: releases the static pointers, collects fully until nothing more is freed (at most 16
  // times) and logs every object still in a ring.
  void shutdown_report();

  // Number of objects in ring g, and the ring an object is in (-1: none). For diagnostics; both
  // walk the rings.
  std::size_t ring_size(int generation) const;
  int generation_of(const managed_object* object) const;

  // Heads of the rings of generations 0..3: plain untracked objects linked into their ring.
  managed_object generations[generation_count];
  // 0: registrations since the last collection; 1: requests since the last collection of
  // generation >= 1; 2: requests that reached generation >= 1 since the last collection of
  // generation >= 2; 3: requests that reached generation >= 2 since the last full collection.
  std::int32_t counters[generation_count] = {};
  detail::pointer_set static_pointers;
  // Places in rings 1..3 kept from the collections that filled them (ring 0 has none).
  detail::ring_waypoints waypoints[generation_count];

private:
  friend class auto_init_ptr<garbage_collector>;
  friend class collection_deferral;

  [[noreturn, gnu::noinline, gnu::cold]] static void refuse_registration(const managed_object* object);
  // Counter 0 has reached the threshold, or a deferral is alive: counts, or requests the
  // collection that is due.
  [[gnu::noinline]] void registration_due();

  // The running collector. Kept apart from the service node (constant-initialised) so that
  // pointers released during static destruction never read a destroyed node.
  static constinit inline garbage_collector* running_ = nullptr;
  // Live collection_deferral objects.
  static constinit inline int deferrals_ = 0;
};

template <>
void auto_init_ptr<garbage_collector>::initialize();
template <>
void auto_init_ptr<garbage_collector>::uninitialize();

// The "garbage collector" start-up service, priority 1.
extern auto_init_ptr<garbage_collector> garbage_collector_service;

// Builds a T, points a gc_ptr at it and registers it with the collector. A collection that the
// registration runs may throw (a failing finalizer): the new object is then released with the
// pointer, as anything else the caller held.
template <class T, class... Args>
gc_ptr<T> gc_new(Args&&... args) {
  T* raw = new T(std::forward<Args>(args)...);
  try {
    garbage_collector::enter(raw);
  } catch (...) {
    raw->release();  // the construction reference: the object dies here
    throw;
  }
  // Tracked now: the pointer counts without recording itself, and takes over the construction
  // reference (never the last one, so dropping it needs no check).
  gc_ptr<T> p(raw);
  --static_cast<managed_object*>(raw)->ref_count;
  garbage_collector::count_registration();
  return p;
}

// A gc_ptr in static storage that the collector releases at shutdown, so that what it holds is
// collected before the report of uncollected objects. It registers itself whenever it is
// constructed or assigned while a collector runs, and unregisters (and releases) on destruction.
template <class T>
class static_gc_ptr : public gc_ptr<T> {
public:
  static_gc_ptr() { garbage_collector::register_static_pointer(this); }
  static_gc_ptr(const static_gc_ptr&) = delete;
  static_gc_ptr& operator=(const static_gc_ptr&) = delete;
  ~static_gc_ptr() { garbage_collector::unregister_static_pointer(this); }

  static_gc_ptr& operator=(const gc_ptr<T>& p) {
    garbage_collector::register_static_pointer(this);
    gc_ptr<T>::operator=(p);
    return *this;
  }
  static_gc_ptr& operator=(T* p) {
    garbage_collector::register_static_pointer(this);
    gc_ptr<T>::operator=(p);
    return *this;
  }
  static_gc_ptr& operator=(std::nullptr_t) {
    this->reset();
    return *this;
  }
};

}  // namespace fenmoor
