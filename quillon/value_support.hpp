#pragma once
// Bounds on the recursion of text forms and comparisons through containers that contain
// themselves, shared by the objects that hold script values.

#include "quillon/error.hpp"

namespace fenmoor::quillon {

// Marks a container as being turned into text on this thread. A container that is already marked
// further up the stack (it contains itself), or text nested deeper than max_depth, is not
// entered: active() is then false and the caller prints a placeholder instead.
class describe_guard {
public:
  static constexpr int max_depth = 200;

  explicit describe_guard(const void* container);
  ~describe_guard();
  describe_guard(const describe_guard&) = delete;
  describe_guard& operator=(const describe_guard&) = delete;

  bool active() const noexcept { return active_; }

private:
  bool active_;
};

// Marks a comparison of two containers as running on this thread. When the same pair is already
// being compared further up the stack, repeated() is true: the caller answers "equal" for that
// branch, since any difference shows up in the outer comparison (two structures that contain
// themselves in the same shape compare equal instead of recursing without end). Comparisons nested
// deeper than max_depth fail with quillon::error "comparison nested too deeply".
class compare_guard {
public:
  static constexpr int max_depth = 200;

  compare_guard(const void* a, const void* b);
  ~compare_guard();
  compare_guard(const compare_guard&) = delete;
  compare_guard& operator=(const compare_guard&) = delete;

  bool repeated() const noexcept { return repeated_; }

private:
  bool repeated_;
};

}  // namespace fenmoor::quillon
