#include "quillon/dict.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/list.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/tests/test_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;

class dict_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

value call(const object_ptr& o, const char* name, std::vector<value> args = {}) {
  argument_list a;
  for (auto& v : args) a.push_back(v);
  return o->call_method(nullptr, qstring(name), a);
}

value obj(const object_ptr& o) { return value(o); }
value str(const char* s) { return value(qstring(s)); }

gc_ptr<dict_object> make_dict(std::vector<std::pair<value, value>> entries) {
  auto d = dict_object::make();
  for (auto& [k, v] : entries) d->set(k, v);
  return d;
}

TEST_F(dict_test, TextForm) {
  EXPECT_EQ(dict_object::make()->describe(), "{}");
  EXPECT_EQ(make_dict({{str("a"), value(1)}})->describe(), "{'a': 1, }");
  auto d = make_dict({});
  d->set(str("me"), obj(d));
  EXPECT_EQ(d->describe(), "{'me': {...}, }");
  auto l = list_object::make();
  l->elements().push_back(obj(d));
  d->set(str("me"), obj(l));
  EXPECT_EQ(d->describe(), "{'me': [{...}, ], }");
  d->set(str("me"), value(0));
}

TEST_F(dict_test, ItemsAndLookups) {
  auto d = dict_object::make();
  EXPECT_EQ(call(d, "empty"), value(true));
  EXPECT_EQ(call(d, "op_set_item", {str("k"), value(5)}), value(5));
  EXPECT_EQ(call(d, "op_get_item", {str("k")}), value(5));
  call(d, "op_set_item", {str("k"), value(6)});
  EXPECT_EQ(call(d, "op_get_item", {str("k")}), value(6));
  EXPECT_EQ(d->get_attribute(qstring("size")), value(1));
  EXPECT_EQ(call(d, "contains", {str("k")}), value(true));
  EXPECT_EQ(call(d, "contains", {str("other")}), value(false));
  EXPECT_EQ(call(d, "empty"), value(false));

  auto missing = capture([&] { call(d, "op_get_item", {str("other")}); });
  EXPECT_EQ(missing.message, "Key not found in mapping.");
  EXPECT_FALSE(missing.script_error);
  EXPECT_EQ(d->size(), 1u);

  EXPECT_TRUE(call(d, "get_default", {str("other")}).is_null_object());
  EXPECT_EQ(call(d, "get_default", {str("other"), value(3)}), value(3));
  EXPECT_EQ(call(d, "get_default", {str("k"), value(3)}), value(6));

  // 1 and 1.0 are equal values with different hashes: two keys.
  call(d, "op_set_item", {value(1), str("int")});
  call(d, "op_set_item", {value(1.0), str("double")});
  EXPECT_EQ(d->size(), 3u);
  EXPECT_EQ(call(d, "op_get_item", {value(1)}), str("int"));
  EXPECT_EQ(call(d, "op_get_item", {value(1.0)}), str("double"));

  // An entry holding the invalid value counts as missing.
  d->set(str("gone"), value());
  EXPECT_EQ(capture([&] { call(d, "op_get_item", {str("gone")}); }).message, "Key not found in mapping.");
  EXPECT_EQ(call(d, "contains", {str("gone")}), value(false));
  EXPECT_EQ(call(d, "get_default", {str("gone"), value(4)}), value(4));

  struct failure_case {
    const char* what;
    std::function<void()> f;
    const char* message;
  };
  const failure_case cases[] = {
      {"get without key", [&] { call(d, "op_get_item"); }, "not enough arguments"},
      {"set without value", [&] { call(d, "op_set_item", {str("x")}); }, "not enough arguments"},
      {"unknown method", [&] { call(d, "remove", {str("k")}); }, "method not implemented: remove"},
      {"unknown attribute", [&] { d->get_attribute(qstring("values")); }, "attribute not found: values"},
  };
  for (const auto& fc : cases) EXPECT_EQ(capture(fc.f).message, fc.message) << fc.what;
}

TEST_F(dict_test, Merge) {
  auto d = make_dict({{str("a"), value(1)}, {str("b"), value(2)}});
  auto e = make_dict({{str("b"), value(20)}, {str("c"), value(30)}});
  auto merged = call(d, "op_add", {obj(e)}).to_ptr<dict_object>();
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), 3u);
  EXPECT_EQ(merged->lookup(str("b")), value(2));
  EXPECT_EQ(merged->lookup(str("c")), value(30));
  EXPECT_EQ(d->size(), 2u);
  EXPECT_EQ(e->lookup(str("b")), value(20));
  auto caught = capture([&] { call(d, "op_add", {value(1)}); });
  EXPECT_EQ(caught.message, "type error");
  EXPECT_FALSE(caught.script_error);
  EXPECT_EQ(call(d, "op_add", {obj(d)}).to_ptr<dict_object>()->size(), 2u);
}

TEST_F(dict_test, Equality) {
  auto d = make_dict({{str("a"), value(1)}, {value(2), value(2.0)}});
  auto e = make_dict({{value(2), value(2)}, {str("a"), value(1.0)}});
  EXPECT_EQ(call(d, "op_eq", {obj(e)}), value(true));
  EXPECT_EQ(call(d, "op_eq", {obj(make_dict({{str("a"), value(1)}}))}), value(false));
  auto f = make_dict({{str("a"), value(1)}, {value(3), value(2)}});
  EXPECT_EQ(call(f, "op_eq", {obj(make_dict({{str("a"), value(1)}, {value(4), value(2)}}))}), value(false));
  // A missing key reads as the invalid value, which no double equals: comparing fails then.
  EXPECT_EQ(capture([&] { call(d, "op_eq", {obj(f)}); }).message, "type error: not a floating point number");
  EXPECT_EQ(call(d, "op_eq", {value(1)}), value(false));
  EXPECT_EQ(call(d, "op_eq", {obj(list_object::make())}), value(false));

  // Self-containing dicts compare by identity first and then by shape, without endless recursion.
  auto x = make_dict({});
  x->set(str("self"), obj(x));
  auto y = make_dict({});
  y->set(str("self"), obj(y));
  auto z = make_dict({});
  z->set(str("other"), obj(z));
  EXPECT_TRUE(obj(x) == obj(x));
  EXPECT_TRUE(obj(x) == obj(y));
  EXPECT_FALSE(obj(x) == obj(z));
  for (auto* c : {&x, &y, &z}) (*c)->set(str("self"), value(0));
}

TEST_F(dict_test, KeysAndIteration) {
  auto d = make_dict({{str("a"), value(1)}, {str("b"), value(2)}});
  auto keys = d->get_attribute(qstring("keys")).to_ptr<list_object>();
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_TRUE(call(keys, "contains", {str("a")}).to_bool());
  EXPECT_TRUE(call(keys, "contains", {str("b")}).to_bool());

  // A loop visits the keys present when it starts.
  object_ptr it = d->iter().to_non_null_object_ptr();
  EXPECT_TRUE(dynamic_cast<list_iterator*>(it.get()));
  d->set(str("c"), value(3));
  int visited = 0;
  while (!it->next().is_invalid()) ++visited;
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(d->size(), 3u);
}

// A key with a fixed hash whose "op_eq" runs an action first: a script that touches the dict in
// the middle of a lookup.
class meddling_key : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    if (name.id() == pn::op_hash) {
      if (on_hash) on_hash();
      return value(1);
    }
    if (name.id() == pn::op_eq) {
      if (on_eq) on_eq();
      return value(args.first().object_pointer() == this);
    }
    return object::call_method(context, name, args);
  }
  std::function<void()> on_hash, on_eq;
};

TEST_F(dict_test, ScriptsCannotChangeATableInUse) {
  auto d = dict_object::make();
  auto a = gc_new<meddling_key>();
  auto b = gc_new<meddling_key>();
  d->set(obj(a), value(1));

  // b's comparison with a (same hash) tries to insert into the dict being searched.
  b->on_eq = [&] {
    for (int i = 0; i < 100; ++i) d->set(value(i), value(i));
  };
  auto caught = capture([&] { call(d, "op_get_item", {obj(b)}); });
  EXPECT_EQ(caught.message, "dict changed during lookup");
  EXPECT_EQ(d->size(), 1u);
  caught = capture([&] { call(d, "op_set_item", {obj(b), value(2)}); });
  EXPECT_EQ(caught.message, "dict changed during lookup");
  EXPECT_EQ(d->size(), 1u);

  // Reading the dict from inside a comparison of a lookup is fine ...
  b->on_eq = [&] { d->lookup(value(5)); };
  EXPECT_EQ(call(d, "contains", {obj(b)}), value(false));
  // ... but not while the table is being changed.
  caught = capture([&] { call(d, "op_set_item", {obj(b), value(2)}); });
  EXPECT_EQ(caught.message, "dict read while it is being changed");
  b->on_eq = nullptr;
  b->on_hash = [&] { d->describe(); };
  caught = capture([&] { call(d, "op_set_item", {obj(b), value(2)}); });
  EXPECT_EQ(caught.message, "dict read while it is being changed");
  b->on_hash = nullptr;
  call(d, "op_set_item", {obj(b), value(2)});
  EXPECT_EQ(d->size(), 2u);
  EXPECT_EQ(call(d, "op_get_item", {obj(b)}), value(2));
}

std::string save(const value& v, int mode) {
  std::string out;
  serializer s(out, "test", mode);
  s.write(v);
  s.finish();
  return out;
}

value load(const std::string& data) {
  deserializer in(data, qstring("test"), "test");
  value v;
  in.read(v);
  in.finish();
  return v;
}

TEST_F(dict_test, SavedForm) {
  const std::string text = save(obj(make_dict({{str("a"), value(1)}})), serializer::text_mode);
  EXPECT_EQ(text,
            "[\n"
            "  'test',\n"
            "  142,\n"
            "  4,\n"
            "  &0 \"fenmoor::quillon::dict_object\"(\n"
            "    [\n"
            "      [\n"
            "        3,\n"
            "        'a',\n"
            "        2,\n"
            "        1,\n"
            "      ],\n"
            "    ],\n"
            "  ),\n"
            "],\n");

  // The same key twice: the first value wins.
  std::string twice = text;
  const std::string entry = "      [\n        3,\n        'a',\n        2,\n        1,\n      ],\n";
  const std::string again = "      [\n        3,\n        'a',\n        2,\n        9,\n      ],\n";
  twice.insert(twice.find(entry) + entry.size(), again);
  auto d = load(twice).to_ptr<dict_object>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 1u);
  EXPECT_EQ(d->lookup(str("a")), value(1));
}

TEST_F(dict_test, CycleSurvivesSaving) {
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto d = make_dict({{str("n"), value(1)}});
    auto l = list_object::make();
    l->elements().push_back(obj(d));
    d->set(str("self"), obj(d));
    d->set(str("list"), obj(l));
    d->set(obj(l), str("list as key"));

    auto back = load(save(obj(d), mode)).to_ptr<dict_object>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 4u);
    EXPECT_EQ(back->lookup(str("self")).object_pointer(), back.get());
    auto back_list = back->lookup(str("list")).to_ptr<list_object>();
    ASSERT_TRUE(back_list);
    EXPECT_EQ(back_list->elements()[0].object_pointer(), back.get());
    EXPECT_EQ(back->lookup(obj(back_list)), str("list as key"));
    EXPECT_EQ(back->lookup(str("n")), value(1));

    for (auto* x : {&d, &back}) {
      (*x)->set(str("self"), value(0));
      (*x)->set(str("list"), value(0));
    }
    l->elements().clear();
    back_list->elements().clear();
  }
}

}  // namespace
}  // namespace fenmoor::quillon
