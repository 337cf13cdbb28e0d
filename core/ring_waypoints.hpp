#pragma once
// Places in one of the collector's rings remembered between collections: a few of its objects,
// held weakly, in ring order. Listing a large ring follows one link per object, a cache miss each
// on a ring of older objects; with waypoints the stretches between them are walked side by side,
// their misses in flight together. A ring's objects keep their order (objects leave a ring only
// by dying, whole rings are spliced onto the end of others), so waypoints that still live are in
// ring order; a waypoint that died (or was finalized) is skipped and its stretches join.

#include <cstddef>
#include <vector>

#include "core/managed_object.hpp"

namespace fenmoor::detail {

class ring_waypoints {
public:
  ring_waypoints() = default;
  ring_waypoints(const ring_waypoints&) = delete;
  ring_waypoints& operator=(const ring_waypoints&) = delete;
  ~ring_waypoints() { clear(); }

  // Forgets every waypoint.
  void clear() noexcept;
  // Adds an object of the ring after every waypoint there is. Waypoints are hints: when memory
  // runs short, the object is not added.
  void add(managed_object* object) noexcept;
  // Takes over the waypoints of a ring spliced onto the end of this one; `spliced` is left empty.
  void take_spliced(ring_waypoints& spliced) noexcept;
  // The objects of the waypoints that still live, in ring order, replacing `out`'s contents.
  void living(std::vector<managed_object*>& out) const;
  std::size_t size() const noexcept { return blocks_.size(); }

private:
  std::vector<weak_block*> blocks_;
};

}  // namespace fenmoor::detail
