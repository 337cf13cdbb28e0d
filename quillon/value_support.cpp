/*
 * Keeps one stack of containers and one of container pairs per thread, pushed by a guard's
 * constructor and popped from the end by its destructor, so guards must die in reverse order of
 * creation, as scoped locals do.
 */
#include "quillon/value_support.hpp"

#include <algorithm>
#include <vector>

namespace fenmoor::quillon {

namespace {

// Containers being described, and container pairs being compared, on this thread (innermost last).
thread_local std::vector<const void*> describing;
thread_local std::vector<std::pair<const void*, const void*>> comparing;

}  // namespace

describe_guard::describe_guard(const void* container) : active_(false) {
  if (static_cast<int>(describing.size()) >= max_depth) return;
  if (std::find(describing.begin(), describing.end(), container) != describing.end()) return;
  describing.push_back(container);
  active_ = true;
}

describe_guard::~describe_guard() {
  if (active_) describing.pop_back();
}

compare_guard::compare_guard(const void* a, const void* b) : repeated_(false) {
  const std::pair<const void*, const void*> key(a, b);
  if (std::find(comparing.begin(), comparing.end(), key) != comparing.end()) {
    repeated_ = true;
    return;
  }
  // Throwing before the push matters: the destructor does not run for a guard whose constructor
  // threw.
  if (static_cast<int>(comparing.size()) >= max_depth)
    FENMOOR_THROW(error("comparison nested too deeply"));
  comparing.push_back(key);
}

compare_guard::~compare_guard() {
  if (!repeated_) comparing.pop_back();
}

}  // namespace fenmoor::quillon
