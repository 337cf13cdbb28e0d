#pragma once
// Holding collections off while a graph of new objects is built.
//
// While at least one deferral is alive, registrations are counted as usual but request no
// collection; the first registration after the last deferral has ended makes the one request
// that is due by then. Readers of object graphs hold one while they make an object: everything
// they made stays reachable from their tables until they are done, so a collection in between
// could free none of it, and walking a graph that keeps growing would cost time in proportion to
// its size for every few hundred objects read.

namespace fenmoor {

class collection_deferral {
public:
  collection_deferral() noexcept;
  ~collection_deferral();
  collection_deferral(const collection_deferral&) = delete;
  collection_deferral& operator=(const collection_deferral&) = delete;

  // True while a deferral is alive.
  static bool active() noexcept;
};

}  // namespace fenmoor
