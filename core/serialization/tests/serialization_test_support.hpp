#pragma once
// Persistable test classes and helpers shared by the serialization tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "util/error.hpp"

namespace fenmoor::serialization_test {

// Field names, interned once.
struct names {
  qstring value{"value"}, next{"next"}, other{"other"}, name{"name"}, label{"label"};
  qstring x{"x"}, obj{"obj"}, again{"again"}, extra{"extra"}, items{"items"};
};
const names& n();

// A node of a graph: an int and two references, written as the fields value, next and other.
class node : public serializable {
public:
  node() = default;
  explicit node(deserializer& in);
  void serialize(serializer& out) const override;
  void visit_references(reference_visitor visit) override {
    visit(next);
    visit(other);
  }
  void after_load(deserializer& in) override;

  int value = 0;
  gc_ptr<node> next;
  gc_ptr<serializable> other;
  int after_load_calls = 0;
};

// The lever of the text example: one field, name, holding a plain string.
class lever : public serializable {
public:
  lever() = default;
  explicit lever(deserializer& in);
  void serialize(serializer& out) const override;
  qstring name;
};

// A node whose optional field "label" is written only when it is not empty; it also counts the
// after_load calls of the whole stream in order.
class labelled : public node {
public:
  labelled() = default;
  explicit labelled(deserializer& in);
  void serialize(serializer& out) const override;
  void after_load(deserializer& in) override;
  qstring label{"default"};
};

// Writing it throws.
class failing : public serializable {
public:
  failing() = default;
  explicit failing(deserializer& in) : serializable(in) {}
  void serialize(serializer& out) const override;
};

// Never registered.
class unregistered : public serializable {};

// Numbers of the objects whose after_load ran, in order.
std::vector<int>& after_load_log();

// Makes sure the collector and the serializer registry run.
class serialization_fixture : public ::testing::Test {
protected:
  void SetUp() override {
    if (!garbage_collector::get() || !serialization_registry()) auto_init::initialize_all();
    ASSERT_NE(garbage_collector::get(), nullptr);
    ASSERT_NE(serialization_registry(), nullptr);
    after_load_log().clear();
  }
};

inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// The signature, F3, the id (a new plain string of up to 14 bytes) and the version 142.
inline std::string zopx_header(const std::string& id) {
  std::string out = bytes({'z', 'o', 'p', 'x', 0x00, 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0x71, 0x3D, 0xF3});
  out.push_back(static_cast<char>(0xA0 + id.size()));
  out += id;
  out += bytes({0x81, 0x8E});
  return out;
}

inline std::string hex(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string description_of(const boost::exception& e) {
  const std::string* d = boost::get_error_info<error_description_info>(e);
  return d ? *d : std::string("<no description>");
}

// Runs f, which must throw a parse_error; answers its description.
template <class F>
std::string parse_failure(F&& f) {
  try {
    f();
  } catch (const parse_error& e) {
    return description_of(e);
  }
  ADD_FAILURE() << "no parse_error";
  return {};
}

}  // namespace fenmoor::serialization_test
