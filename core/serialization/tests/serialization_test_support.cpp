/*
 * Sample classes for the serialization tests: linked nodes, a named lever, a node with an optional
 * label and a class whose writing throws. Each reading constructor takes its fields in the order
 * serialize writes them, and the registrations at the end tie the classes to their stream names.
 */
#include "core/serialization/tests/serialization_test_support.hpp"

#include <stdexcept>

namespace fenmoor::serialization_test {

const names& n() {
  static const names instance;
  return instance;
}

// One log for the whole program, so entries stay until a caller clears them.
std::vector<int>& after_load_log() {
  static std::vector<int> log;
  return log;
}

node::node(deserializer& in) : serializable(in) {
  in.field(n().value, value);
  in.field(n().next, next);
  in.field(n().other, other);
}

void node::serialize(serializer& out) const {
  out.field(n().value, value);
  out.field(n().next, next);
  out.field(n().other, other);
}

void node::after_load(deserializer&) {
  ++after_load_calls;
  after_load_log().push_back(value);
}

lever::lever(deserializer& in) : serializable(in) { in.field(n().name, name); }

void lever::serialize(serializer& out) const { out.field(n().name, name); }

labelled::labelled(deserializer& in) : node(in) { in.optional_field(n().label, label); }

void labelled::serialize(serializer& out) const {
  node::serialize(out);
  // Leaving the field out relies on a new object's label already being "default".
  if (label != qstring("default")) out.field(n().label, label);
}

void labelled::after_load(deserializer& in) { node::after_load(in); }

// Throws with one field already written, so the failure comes in mid-object.
void failing::serialize(serializer& out) const {
  out.field(n().value, 1);
  throw std::runtime_error("cannot write this");
}

namespace {
const serializable_class_for<node> node_class("test::node");
const serializable_class_for<lever> lever_class("brindle::props::lever");
const serializable_class_for<labelled> labelled_class("test::labelled");
const serializable_class_for<failing> failing_class("test::failing");
}  // namespace

}  // namespace fenmoor::serialization_test
