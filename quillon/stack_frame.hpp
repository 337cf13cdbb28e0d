#pragma once
// The frames of direct evaluation: evaluating syntax-tree nodes without compiling them.
//
// Frames are chained: each holds the values of a run of local slots, starting at first_slot, and
// the frame it was opened in. All frames of one evaluation share the global variable table.
// Nothing in the game evaluates trees directly (it runs compiled code); these types serve the
// node operation ast_node::execute and whoever drives it.

#include <cstdint>

#include <boost/container/vector.hpp>

#include "core/managed_object.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon {

// The global variables of an environment, by the index the environment gave each global.
class global_table : public managed_object {
public:
  global_table() = default;
  explicit global_table(boost::container::vector<value> initial) : variables(std::move(initial)) {}

  void visit_references(reference_visitor visitor) override {
    for (value& v : variables) v.visit_references(visitor);
  }

  boost::container::vector<value> variables;
};

class stack_frame : public managed_object {
public:
  stack_frame() = default;
  stack_frame(gc_ptr<global_table> globals, gc_ptr<stack_frame> enclosing, std::int32_t first_slot)
      : globals(std::move(globals)), enclosing(std::move(enclosing)), first_slot(first_slot) {}

  void visit_references(reference_visitor visitor) override {
    visitor(globals);
    for (value& v : values) v.visit_references(visitor);
    visitor(enclosing);
  }

  gc_ptr<global_table> globals;
  // Local slots first_slot, first_slot + 1, ...
  boost::container::vector<value> values;
  gc_ptr<stack_frame> enclosing;
  std::int32_t first_slot = 0;
};

}  // namespace fenmoor::quillon
