// Weakly held places in a collector ring, kept between collections.
#include "core/ring_waypoints.hpp"

#include <new>

namespace fenmoor::detail {

void ring_waypoints::clear() noexcept {
  for (weak_block* b : blocks_) release_weak_block(b);
  blocks_.clear();
}

void ring_waypoints::add(managed_object* object) noexcept {
  try {
    // Room is made first, so push_back cannot throw once make_weak has counted a holder that
    // nothing would release.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(object->make_weak());
  } catch (const std::bad_alloc&) {
  }
}

void ring_waypoints::take_spliced(ring_waypoints& spliced) noexcept {
  try {
    blocks_.insert(blocks_.end(), spliced.blocks_.begin(), spliced.blocks_.end());
    // The holder counts moved along with the pointers, so they are not released here.
    spliced.blocks_.clear();
  } catch (const std::bad_alloc&) {
    // A failed insert copied nothing, so these holders are still the spliced ring's to release.
    spliced.clear();
  }
}

void ring_waypoints::living(std::vector<managed_object*>& out) const {
  out.clear();
  for (const weak_block* b : blocks_)
    if (b->object) out.push_back(b->object);
}

}  // namespace fenmoor::detail
