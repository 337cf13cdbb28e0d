#pragma once
// Pieces the content classes' entity filters share. A filter is called for every candidate an area
// query meets, so these compare interned names by identity and never allocate.

#include <functional>

#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow::brindle {

// The predicate type of prop::for_each_in_relative_box.
using relative_box_filter = std::function<bool(const gc_ptr<entity>&)>;

// The interned name "friendly".
const qstring& friendly_alignment();
// The interned name "hostile".
const qstring& hostile_alignment();

// Whether the candidate's alignment is "friendly".
bool is_friendly(const gc_ptr<entity>& candidate);

}  // namespace fenmoor::tallow::brindle
