#include "quillon/saved_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/serialization/serializable_class.hpp"
#include "quillon/code.hpp"
#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;

class saved_value_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

using test::load;
using test::obj;
using test::save;

// A persistable object that is no script object.
class record : public serializable {
public:
  record() = default;
  explicit record(deserializer& in) : serializable(in) {}
};
const serializable_class_for<record> record_class("test::record");

TEST_F(saved_value_test, EveryKindSurvives) {
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(load(save(value(), mode)).is_invalid());
    EXPECT_EQ(load(save(value(true), mode)), value(true));
    EXPECT_EQ(load(save(value(-5), mode)), value(-5));
    EXPECT_EQ(load(save(value(std::numeric_limits<std::int32_t>::min()), mode)),
              value(std::numeric_limits<std::int32_t>::min()));
    const qstring tricky(std::string("it's\na \"line\"\\ \xc3\xa9", 17));
    EXPECT_EQ(load(save(value(tricky), mode)), value(tricky));
    EXPECT_TRUE(load(save(null_object(), mode)).is_null_object());
    const value nan = load(save(value(std::nan("")), mode));
    EXPECT_TRUE(nan.is_double() && std::isnan(nan.to_double()));
    const value negative_zero = load(save(value(-0.0), mode));
    EXPECT_TRUE(negative_zero.is_double() && std::signbit(negative_zero.to_double()));
    EXPECT_EQ(load(save(value(std::numeric_limits<double>::max()), mode)),
              value(std::numeric_limits<double>::max()));
  }
}

TEST_F(saved_value_test, TagAndPayloadLayout) {
  EXPECT_EQ(save(value(), serializer::text_mode), "[\n  'test',\n  142,\n  0,\n],\n");
  EXPECT_EQ(save(value(-5), serializer::text_mode), "[\n  'test',\n  142,\n  2,\n  -5,\n],\n");
  EXPECT_EQ(save(null_object(), serializer::text_mode), "[\n  'test',\n  142,\n  4,\n  null,\n],\n");
  // In the binary format the tag is one small byte, and the invalid value is the tag alone.
  const std::string empty = save(value(false), serializer::binary_mode);
  const std::string invalid = save(value(), serializer::binary_mode);
  EXPECT_EQ(invalid.size() + 1, empty.size());
  const std::size_t tag_at = invalid.size() - 2;  // before the closing of the outer array
  EXPECT_EQ(invalid[tag_at], '\x00');
  EXPECT_EQ(empty[tag_at], '\x01');
}

TEST_F(saved_value_test, IllegalTagsAreRefused) {
  for (const char* tag : {"6", "-1", "99999999999"}) {
    const std::string data = std::string("[\n  'test',\n  142,\n  ") + tag + ",\n  1,\n],\n";
    deserializer in(data, qstring("test"), "test");
    value v(7);
    auto caught = capture([&] { in.read(v); });
    EXPECT_EQ(caught.message, "Illegal type code for quillon::value.") << tag;
    EXPECT_EQ(v, value(7)) << "the destination keeps its value";
  }
  // An object read into a value must be a script object.
  std::string data;
  {
    serializer s(data, "test", serializer::text_mode);
    s.encoder().write_int(4);
    s.write_object(gc_new<record>());
    s.finish();
  }
  auto caught = capture([&] { load(data); });
  EXPECT_NE(caught.message.find("was expected"), std::string::npos) << caught.message;
}

TEST_F(saved_value_test, SharedObjectsStayShared) {
  auto shared = list_object::make();
  auto l = list_object::make({obj(shared), obj(shared)});
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto back = load(save(obj(l), mode)).to_ptr<list_object>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->elements()[0].object_pointer(), back->elements()[1].object_pointer());
  }
}

TEST_F(saved_value_test, DeepNestingIsRefusedWithoutCrashing) {
  // Lists nested far deeper than any saved game holds: the reader refuses before its recursion
  // can exhaust the stack, and a nesting it accepts loads, prints and compares within bounds.
  for (int depth : {100, 5000}) {
    auto outer = list_object::make();
    auto inner = outer;
    for (int i = 0; i < depth; ++i) {
      auto next = list_object::make();
      inner->elements().push_back(obj(next));
      inner = next;
    }
    for (int mode : {serializer::binary_mode, serializer::text_mode}) {
      std::string data;
      try {
        data = save(obj(outer), mode);
      } catch (const std::exception&) {
        continue;  // writing may refuse as well
      }
      try {
        value back = load(data);
        EXPECT_FALSE(back.to_string().empty());
        try {
          EXPECT_TRUE(back == obj(outer));
        } catch (const error&) {
          // too deep to compare: an orderly failure
        }
      } catch (const std::exception&) {
        EXPECT_GT(depth, 100);
      }
    }
  }
}

// A graph with every kind of value the language saves.
value sample_graph() {
  auto l = list_object::make({value(1), value(-2.5), value(qstring("a'b\n")), value(true), value(),
                              null_object()});
  l->elements().push_back(obj(l));
  auto d = dict_object::make();
  d->set(value(qstring("list")), obj(l));
  d->set(value(3), obj(d));
  d->set(obj(l), value(1.0));
  l->elements().push_back(obj(d));
  code::byte_array bytes{23, 0, 0, 21, 0, 1, 1, 1, 31};
  auto c = code::make(bytes, {obj(l), value(qstring("lit"))}, {qstring("f"), qstring("k")});
  l->elements().push_back(obj(c));
  value it = l->iter();
  it.to_non_null_object_ptr()->next();
  l->elements().push_back(it);
  return obj(d);
}

void breaks_cycles(const value& v) {
  // Dicts are kept out of the collector's sight: cycles through them are freed by hand.
  auto d = v.to_ptr<dict_object>();
  if (!d) return;
  try {
    for (auto& [k, x] : d->entries()) {
      for (const value* part : {&k, &x}) {
        if (auto l = part->to_ptr<list_object>()) l->elements().clear();
      }
      d->set(k, value(0));
    }
  } catch (const std::exception&) {
  }
}

// Reads a damaged stream and uses whatever comes out: nothing may crash or trip a sanitizer; any
// failure must be an exception.
void read_damaged(const std::string& data) {
  value v;
  try {
    deserializer in(data, qstring("test"), "damaged");
    in.read(v);
    in.finish();
  } catch (const std::exception&) {
    return;
  }
  try {
    (void)v.to_string();
    (void)(v == v);
    if (object_ptr o = v.to_object_ptr()) {
      value it = o->iter();
      if (object_ptr i = it.to_object_ptr()) {
        for (int n = 0; n < 100 && !i->next().is_invalid(); ++n) {
        }
      }
    }
    std::string again;
    serializer s(again, "test", serializer::binary_mode);
    s.write(v);
    s.finish();
  } catch (const std::exception&) {
  }
  breaks_cycles(v);
}

TEST_F(saved_value_test, DamagedStreamsFailCleanly) {
  const value graph = sample_graph();
  std::mt19937 random(20240611);
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    const std::string original = save(graph, mode);
    // The undamaged stream loads, and keeps its shape.
    {
      value back = load(original);
      auto d = back.to_ptr<dict_object>();
      ASSERT_TRUE(d);
      EXPECT_EQ(d->lookup(value(3)).object_pointer(), d.get());
      breaks_cycles(back);
    }
    // Every truncation.
    for (std::size_t n = 0; n < original.size(); ++n) read_damaged(original.substr(0, n));
    // Random damage: replaced, inserted and removed bytes, a few at a time.
    const std::string alphabet = mode == serializer::text_mode ? std::string("[](),:&*'\"0123456789-.\n ez")
                                                               : std::string();
    for (int round = 0; round < 3000; ++round) {
      std::string data = original;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits && !data.empty(); ++e) {
        const std::size_t at = random() % data.size();
        const char byte = alphabet.empty() ? static_cast<char>(random() % 256)
                                           : alphabet[random() % alphabet.size()];
        switch (random() % 4) {
          case 0: data[at] = byte; break;
          case 1: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
          case 2: data.erase(at, 1 + random() % 4); break;
          default: data[at] = static_cast<char>(data[at] ^ (1 << (random() % 8))); break;
        }
      }
      read_damaged(data);
    }
  }
  breaks_cycles(graph);
  garbage_collector::get()->collect_full();
}

}  // namespace
}  // namespace fenmoor::quillon
