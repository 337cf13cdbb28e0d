#include "quillon/dict.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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

using test::call;
using test::obj;
using test::str;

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

  // Self-containing dicts compare by shape, without endless recursion.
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

TEST_F(dict_test, ComparedWithItselfADictComparesItsValues) {
  const value nan(std::numeric_limits<double>::quiet_NaN());
  const value never = obj(test::make_probe({{"op_eq", value(false)}}));
  auto nested_nan = list_object::make();
  nested_nan->elements().push_back(nan);
  auto cyclic = make_dict({{str("n"), value(1)}});
  cyclic->set(str("self"), obj(cyclic));
  auto cyclic_nan = make_dict({{str("n"), nan}});
  cyclic_nan->set(str("self"), obj(cyclic_nan));
  const struct {
    const char* what;
    gc_ptr<dict_object> d;
    bool equal;
  } cases[] = {
      {"empty", make_dict({}), true},
      {"plain", make_dict({{str("a"), value(1)}, {value(2), value(2.5)}}), true},
      {"NaN", make_dict({{str("a"), nan}}), false},
      {"NaN among equal values", make_dict({{value(1), value(1)}, {value(2), nan}, {value(3), str("s")}}), false},
      {"value whose op_eq answers false", make_dict({{str("a"), never}}), false},
      {"list holding NaN", make_dict({{str("a"), obj(nested_nan)}}), false},
      {"itself", cyclic, true},
      {"itself and NaN", cyclic_nan, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obj(c.d) == obj(c.d), c.equal) << c.what;
    EXPECT_EQ(call(c.d, "op_eq", {obj(c.d)}), value(c.equal)) << c.what;
  }
  for (auto* c : {&cyclic, &cyclic_nan}) (*c)->set(str("self"), value(0));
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

  // Int keys that index the dense part follow the same rules.
  d->set(value(0), value(10));
  d->set(value(1), value(11));
  auto c = gc_new<meddling_key>();
  c->on_eq = [&] { d->set(value(1), value(0)); };
  caught = capture([&] { call(d, "op_get_item", {obj(c)}); });
  EXPECT_EQ(caught.message, "dict changed during lookup");
  c->on_eq = [&] { d->set(value(2), value(12)); };
  caught = capture([&] { call(d, "op_get_item", {obj(c)}); });
  EXPECT_EQ(caught.message, "dict changed during lookup");
  EXPECT_EQ(d->lookup(value(1)), value(11));
  EXPECT_EQ(d->size(), 4u);
  c->on_eq = nullptr;
  c->on_hash = [&] { d->lookup(value(0)); };
  caught = capture([&] { call(d, "op_set_item", {obj(c), value(3)}); });
  EXPECT_EQ(caught.message, "dict read while it is being changed");
  c->on_hash = nullptr;

  // A record's field read where its site found it last (find_at_hint) answers nothing while a
  // change runs, whether the change ends, fails or is refused, and the entry again once it is over.
  auto record = make_dict({{str("x"), value(1)}, {str("y"), value(2)}});
  std::uint8_t hint = 0;
  ASSERT_TRUE(record->find_quick(str("y"), hint));
  const qstring y = str("y").plain_qstring();
  const auto field = [&]() -> value {
    const value* found = record->find_at_hint(y, hint);
    return found ? *found : value(-1);
  };
  EXPECT_EQ(field(), value(2));
  std::vector<value> seen;
  auto m = gc_new<meddling_key>();
  m->on_hash = [&] { seen.push_back(field()); };
  call(record, "op_set_item", {obj(m), value(3)});  // a new key: the list kept, grown by one
  EXPECT_EQ(field(), value(2));
  auto n = gc_new<meddling_key>();
  n->on_hash = [&] {
    seen.push_back(field());
    FENMOOR_THROW(error("refused"));
  };
  EXPECT_EQ(capture([&] { call(record, "op_set_item", {obj(n), value(4)}); }).message, "refused");
  ASSERT_TRUE(record->find_quick(str("y"), hint));
  EXPECT_EQ(field(), value(2));
  m->on_hash = nullptr;
  record->set(str("y"), value(5));
  EXPECT_EQ(field(), value(5));
  EXPECT_EQ(seen, (std::vector<value>{value(-1), value(-1)}));
}

using test::load;
using test::save;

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

// Each key of the dict exactly once, told apart by kind as the dict does (1 and 1.0 print alike).
std::vector<std::string> key_names(const gc_ptr<dict_object>& d) {
  std::vector<std::string> names;
  object_ptr it = d->iter().to_non_null_object_ptr();
  for (value k = it->next(); !k.is_invalid(); k = it->next())
    names.push_back(std::to_string(static_cast<int>(k.kind())) + ":" + k.to_string());
  return names;
}

void expect_each_key_once(const gc_ptr<dict_object>& d) {
  std::vector<std::string> names = key_names(d);
  EXPECT_EQ(names.size(), d->size());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a key twice";
}

std::vector<value> entry_keys(const gc_ptr<dict_object>& d) {
  std::vector<value> keys;
  for (const auto& [k, v] : d->entries()) keys.push_back(k);
  return keys;
}

std::vector<value> int_keys(int from, int to) {
  std::vector<value> keys;
  for (int i = from; i < to; ++i) keys.push_back(value(i));
  return keys;
}

TEST_F(dict_test, IntKeysSetOutOfOrderAllBecomeIndexes) {
  // Keys that wait in the hash part move over once the keys below them arrive; the dense part
  // comes first in the table's order, so the order shows where the keys live.
  auto d = make_dict({});
  for (int k : {5, 3, 4, 0, 1, 2}) d->set(value(k), value(k * 10));
  EXPECT_EQ(d->size(), 6u);
  EXPECT_EQ(entry_keys(d), int_keys(0, 6));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(d->lookup(value(k)), value(k * 10)) << k;

  // Overwriting a dense key; a gap stays in the hash part until it closes.
  d->set(value(3), str("three"));
  d->set(value(8), value(80));
  d->set(value(6), value(60));
  EXPECT_EQ(d->size(), 8u);
  EXPECT_EQ(entry_keys(d).back(), value(8));
  d->set(value(7), value(70));
  EXPECT_EQ(entry_keys(d), int_keys(0, 9));
  EXPECT_EQ(d->lookup(value(3)), str("three"));
  EXPECT_EQ(d->lookup(value(8)), value(80));
  EXPECT_TRUE(d->lookup(value(9)).is_invalid());

  // A key far ahead set first (a dict literal {n: 0} before a counting loop) joins when reached.
  auto e = make_dict({{value(100), str("last")}});
  for (int k = 0; k < 100; ++k) e->set(value(k), value(k));
  EXPECT_EQ(e->size(), 101u);
  EXPECT_EQ(entry_keys(e), int_keys(0, 101));
  EXPECT_EQ(e->lookup(value(100)), str("last"));
  e->set(value(101), value(1));
  EXPECT_EQ(entry_keys(e), int_keys(0, 102));

  // Handing over a whole table (the dict builtin) sorts its int keys in as well.
  dict_object::table_type table;
  for (int k : {2, 0, 7, 1}) table.emplace(value(k), value(k));
  auto f = dict_object::make(std::move(table));
  EXPECT_EQ(f->size(), 4u);
  const std::vector<value> keys = entry_keys(f);
  EXPECT_EQ(std::vector<value>(keys.begin(), keys.begin() + 3), int_keys(0, 3));
  EXPECT_EQ(f->lookup(value(7)), value(7));
  for (const auto* x : {&d, &e, &f}) expect_each_key_once(*x);
}

TEST_F(dict_test, IntKeysStayApartFromOtherKinds) {
  auto d = make_dict({});
  for (int k = 0; k < 4; ++k) d->set(value(k), value(k));
  const struct {
    value key;
    const char* mapped;
  } others[] = {
      {value(-1), "minus one"},
      {value(std::numeric_limits<std::int32_t>::min()), "int min"},
      {value(1.0), "one as double"},
      {value(true), "true"},
      {value(false), "false"},
      {str("1"), "one as text"},
      {value(std::numeric_limits<std::int32_t>::max()), "int max"},
  };
  for (const auto& o : others) EXPECT_TRUE(d->lookup(o.key).is_invalid()) << o.mapped;
  for (const auto& o : others) d->set(o.key, str(o.mapped));
  EXPECT_EQ(d->size(), 4u + std::size(others));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(d->lookup(value(k)), value(k)) << k;
  for (const auto& o : others) EXPECT_EQ(d->lookup(o.key), str(o.mapped)) << o.mapped;
  EXPECT_TRUE(d->lookup(value(2.0)).is_invalid());
  // Neither a double nor a bool key continues the dense part.
  d->set(value(4.0), str("four as double"));
  EXPECT_TRUE(d->lookup(value(4)).is_invalid());
  d->set(value(4), str("four"));
  EXPECT_EQ(d->lookup(value(4)), str("four"));
  EXPECT_EQ(d->lookup(value(4.0)), str("four as double"));
  EXPECT_EQ(d->size(), 6u + std::size(others));
  expect_each_key_once(d);
}

TEST_F(dict_test, InvalidValueAtAnIndexCountsAsMissing) {
  for (int at : {0, 2, 4}) {
    SCOPED_TRACE(at);
    auto d = make_dict({});
    for (int k = 0; k < 5; ++k) d->set(value(k), value(k));
    d->set(value(at), value());
    EXPECT_EQ(d->size(), 5u);
    EXPECT_EQ(call(d, "contains", {value(at)}), value(false));
    EXPECT_EQ(capture([&] { call(d, "op_get_item", {value(at)}); }).message, "Key not found in mapping.");
    for (int k = 0; k < 5; ++k)
      if (k != at) {
        EXPECT_EQ(d->lookup(value(k)), value(k)) << k;
      }
    expect_each_key_once(d);
    // Still a working dict: appending, filling the hole, overwriting.
    d->set(value(5), value(5));
    d->set(value(6), value(6));
    EXPECT_EQ(d->size(), 7u);
    d->set(value(at), str("back"));
    EXPECT_EQ(d->lookup(value(at)), str("back"));
    for (int k = 0; k < 7; ++k) d->set(value(k), value(-k));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(d->lookup(value(k)), value(-k)) << k;
    EXPECT_EQ(d->size(), 7u);
    expect_each_key_once(d);
  }
  // The invalid value stored at the next index is a missing key the dense part does not take,
  // nor take past, until a real value replaces it.
  auto d = make_dict({{value(0), value(0)}, {value(2), value(2)}});
  d->set(value(1), value());
  EXPECT_EQ(d->size(), 3u);
  EXPECT_TRUE(d->lookup(value(1)).is_invalid());
  EXPECT_EQ(d->lookup(value(2)), value(2));
  d->set(value(1), value(1));
  EXPECT_EQ(entry_keys(d), int_keys(0, 3));
}

TEST_F(dict_test, EqualityAndMergeAcrossParts) {
  // The same entries, all dense in a and all in the hash part in b (sent there by an invalid
  // value, then filled again).
  auto a = make_dict({{value(0), str("a")}, {value(1), str("b")}, {value(2), str("c")}});
  auto b = make_dict({{value(0), str("a")}, {value(1), str("b")}, {value(2), str("c")}});
  b->set(value(1), value());
  b->set(value(1), str("b"));
  auto c = make_dict({{value(3), str("d")}, {value(1), str("x")}});
  EXPECT_EQ(call(a, "op_eq", {obj(b)}), value(true));
  EXPECT_EQ(call(b, "op_eq", {obj(a)}), value(true));
  b->set(value(2), str("C"));
  EXPECT_EQ(call(a, "op_eq", {obj(b)}), value(false));
  EXPECT_EQ(call(b, "op_eq", {obj(a)}), value(false));
  b->set(value(2), str("c"));

  auto expected = make_dict({{value(0), str("a")}, {value(1), str("b")}, {value(2), str("c")}, {value(3), str("d")}});
  for (const auto& [left, right, want] : {std::tuple{a, c, expected}, std::tuple{b, c, expected}}) {
    auto merged = call(left, "op_add", {obj(right)}).to_ptr<dict_object>();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->size(), 4u);
    EXPECT_EQ(call(merged, "op_eq", {obj(want)}), value(true));
    expect_each_key_once(merged);
  }
  // c first: its 1 wins, and a's 0 and 2 join c's keys into one run.
  auto merged = call(c, "op_add", {obj(a)}).to_ptr<dict_object>();
  ASSERT_TRUE(merged);
  EXPECT_EQ(call(merged, "op_eq", {obj(make_dict({{value(0), str("a")}, {value(1), str("x")}, {value(2), str("c")},
                                                  {value(3), str("d")}}))}),
            value(true));
  EXPECT_EQ(entry_keys(merged), int_keys(0, 4));
  EXPECT_EQ(a->size(), 3u);
  EXPECT_EQ(c->size(), 2u);
}

TEST_F(dict_test, SavedWithBothParts) {
  auto d = make_dict({});
  for (int k = 0; k < 20; ++k) d->set(value(k), value(k * k));
  for (const value& k : {value(-3), value(25), value(2.0), str("k"), value(true)}) d->set(k, k);
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto back = load(save(obj(d), mode)).to_ptr<dict_object>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), d->size());
    EXPECT_EQ(call(back, "op_eq", {obj(d)}), value(true));
    EXPECT_EQ(back->lookup(value(2.0)), value(2.0));
    EXPECT_EQ(back->lookup(value(2)), value(4));
    // The loaded dict goes on as the saved one would.
    for (int k = 20; k < 25; ++k) back->set(value(k), value(k * k));
    EXPECT_EQ(back->lookup(value(25)), value(25));
    const std::vector<value> keys = entry_keys(back);
    ASSERT_EQ(keys.size(), 30u);
    EXPECT_EQ(std::vector<value>(keys.begin(), keys.begin() + 26), int_keys(0, 26));
    expect_each_key_once(back);
  }

  // The first occurrence of an int key wins, in the dense part as in the hash part.
  const std::string text = save(obj(make_dict({{value(0), value(1)}})), serializer::text_mode);
  const std::string entry = "      [\n        2,\n        0,\n        2,\n        1,\n      ],\n";
  const std::string again = "      [\n        2,\n        0,\n        2,\n        9,\n      ],\n";
  ASSERT_NE(text.find(entry), std::string::npos) << text;
  std::string twice = text;
  twice.insert(twice.find(entry) + entry.size(), again);
  auto e = load(twice).to_ptr<dict_object>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->size(), 1u);
  EXPECT_EQ(e->lookup(value(0)), value(1));
}


// String keys used lately are found again without looking into the table (several at once, some
// sharing a place among the remembered ones); every change that adds or removes entries (growing
// the table, moving int keys between the parts, merging) must leave later lookups of any key
// right, through lookup, find_quick and the script methods. A long mixed run against a plain
// model, with keys made again from their texts each time; the sanitized build also sees any read
// of an entry the table has moved.
TEST_F(dict_test, RepeatedStringKeysStayRightWhileTheTableChanges) {
  auto d = make_dict({});
  std::map<std::string, std::optional<int>> model;  // nullopt: present, holding the invalid value
  const auto key_of = [](std::uint32_t n) {
    return n % 3 == 0 ? value(static_cast<std::int32_t>(n % 24)) : value(qstring(std::string("k").append(std::to_string(n % 61))));
  };
  const auto name_of = [](const value& k) { return k.is_int() ? std::string("#").append(std::to_string(k.plain_int())) : k.to_string(); };
  // The model's answer for a key: the invalid value when missing.
  const auto expected = [&](const value& k) {
    const auto it = model.find(name_of(k));
    return it == model.end() || !it->second ? value() : value(*it->second);
  };
  const auto expect_lookup = [&](const value& k) {
    const value want = expected(k);
    EXPECT_EQ(d->lookup(k), want) << name_of(k);
    if (const value* quick = d->find_quick(k)) {
      EXPECT_EQ(*quick, want) << name_of(k);
    }
    EXPECT_EQ(call(d, "contains", {k}), value(!want.is_invalid())) << name_of(k);
    if (!want.is_invalid()) {
      EXPECT_EQ(call(d, "op_get_item", {k}), want) << name_of(k);
    }
  };
  std::uint32_t state = 12345;
  const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  std::vector<value> lately = {str("k1")};  // the string keys used last, newest last
  for (int step = 0; step < 4000; ++step) {
    const value k = key_of(next());
    const std::uint32_t what = next() % 16;
    if (what < 9) {
      d->set(k, value(step));
      model[name_of(k)] = step;
    } else if (what == 9) {
      d->set(k, value());  // native code only: the entry counts as missing
      model[name_of(k)] = std::nullopt;
    } else if (what == 10) {
      // Merging copies the table, and the copy takes k only where this dict lacks it.
      const gc_ptr<dict_object> m = call(d, "op_add", {obj(make_dict({{k, value(-1)}}))}).to_ptr<dict_object>();
      ASSERT_TRUE(m);
      const bool had_k = model.count(name_of(k)) > 0;
      EXPECT_EQ(m->size(), model.size() + (had_k ? 0 : 1));
      EXPECT_EQ(m->lookup(k), had_k ? expected(k) : value(-1));
      for (const value& l : lately)
        if (name_of(l) != name_of(k)) {
          EXPECT_EQ(m->lookup(l), expected(l));
          EXPECT_EQ(m->find_quick(l) ? *m->find_quick(l) : expected(l), expected(l));
        }
    }
    // The key just used, twice (the second time through the remembered entry), and the string keys
    // used before it.
    expect_lookup(k);
    expect_lookup(k);
    for (const value& l : lately) expect_lookup(l);
    if (k.is_qstring()) {
      lately.push_back(k);
      if (lately.size() > 12) lately.erase(lately.begin());
    }
    ASSERT_EQ(d->size(), model.size());
    if (HasFailure()) break;
  }
  expect_each_key_once(d);

  // A string key found just before cannot be read while the table is being changed.
  auto m = gc_new<meddling_key>();
  const value last = lately.back();
  d->set(last, value(1));
  EXPECT_EQ(d->lookup(last), value(1));
  const value* quick_while_changing = &last;
  m->on_hash = [&] {
    quick_while_changing = d->find_quick(last);  // answers nothing rather than fail
    d->lookup(last);
  };
  EXPECT_EQ(capture([&] { call(d, "op_set_item", {obj(m), value(1)}); }).message, "dict read while it is being changed");
  EXPECT_EQ(quick_while_changing, nullptr);
}

// A site reads and writes the same few keys in many dicts in turn, keeping one hint per key (as an
// interpreter site does): each dict answers its own entry, as the plain lookup and a model do, across
// new keys, tables grown past the small size, int keys pulled into the dense part, entries holding
// the invalid value and merged copies; a write through the hint changes that dict alone, and is
// refused for a key the dict lacks.
TEST_F(dict_test, ASitesHintFindsEachDictsOwnEntry) {
  const auto key_of = [](std::uint32_t n) {
    return n % 5 == 0 ? value(static_cast<std::int32_t>(n % 4)) : value(qstring(std::string("f").append(std::to_string(n % 14))));
  };
  const auto name_of = [](const value& k) { return k.is_int() ? std::string("#").append(std::to_string(k.plain_int())) : k.to_string(); };
  std::vector<gc_ptr<dict_object>> dicts;
  std::vector<std::map<std::string, std::optional<int>>> models(7);  // nullopt: holding the invalid value
  for (int i = 0; i < 7; ++i) dicts.push_back(make_dict({}));
  const auto expected = [&](std::size_t i, const value& k) {
    const auto it = models[i].find(name_of(k));
    return it == models[i].end() || !it->second ? value() : value(*it->second);
  };
  const value sites[] = {str("f1"), str("f2"), str("f7"), str("f13"), value(3)};
  std::uint8_t hints[std::size(sites)] = {};
  std::uint32_t state = 777;
  const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int step = 0; step < 6000; ++step) {
    const std::size_t i = next() % dicts.size();
    const gc_ptr<dict_object>& d = dicts[i];
    const std::size_t s = next() % std::size(sites);
    const value k = next() % 3 == 0 ? sites[s] : key_of(next());
    const std::uint32_t what = next() % 12;
    if (what < 4) {
      d->set(k, value(step));
      models[i][name_of(k)] = step;
    } else if (what == 4) {
      d->set(k, value());
      models[i][name_of(k)] = std::nullopt;
    } else if (what == 5 && step % 7 == 0) {
      // A merged copy takes the dict's place; it takes k only where the dict lacks it.
      dicts[i] = call(d, "op_add", {obj(make_dict({{k, value(-1)}}))}).to_ptr<dict_object>();
      ASSERT_TRUE(dicts[i]);
      models[i].try_emplace(name_of(k), -1);
    } else if (what < 9) {
      // A write through the hint: done only where the dict holds the string key.
      const bool held = models[i].count(name_of(k)) > 0;
      if (dicts[i]->set_existing(k, value(step), hints[s])) {
        EXPECT_TRUE(k.is_qstring() && held) << name_of(k);
        models[i][name_of(k)] = step;
      }
    }
    // Every site's key in every dict, through the hints, and through the plain lookup.
    for (std::size_t j = 0; j < dicts.size(); ++j)
      for (std::size_t t = 0; t < std::size(sites); ++t) {
        const value want = expected(j, sites[t]);
        if (const value* found = dicts[j]->find_quick(sites[t], hints[t])) {
          EXPECT_EQ(*found, want) << j << " " << name_of(sites[t]);
        }
        EXPECT_EQ(dicts[j]->lookup(sites[t]), want) << j << " " << name_of(sites[t]);
      }
    EXPECT_EQ(dicts[i]->lookup(k), expected(i, k)) << name_of(k);
    ASSERT_EQ(dicts[i]->size(), models[i].size());
    if (HasFailure()) break;
  }
  for (const auto& d : dicts) expect_each_key_once(d);

  // The int keys of a large dense part moved into the hash part (an entry made missing by native
  // code) rebuild the table under the string keys found through a hint.
  auto d = make_dict({{str("s"), value(-1)}, {str("t"), value(-2)}});
  for (std::int32_t i = 0; i < 40; ++i) d->set(value(i), value(i));
  std::uint8_t hint = 0;
  ASSERT_TRUE(d->find_quick(str("t"), hint));
  d->set(value(3), value());
  for (const char* k : {"s", "t"}) {
    if (const value* found = d->find_quick(str(k), hint)) {
      EXPECT_EQ(*found, value(k[0] == 's' ? -1 : -2)) << k;
    }
    EXPECT_EQ(d->lookup(str(k)), value(k[0] == 's' ? -1 : -2)) << k;
  }
  EXPECT_EQ(d->lookup(value(39)), value(39));
}

}  // namespace
}  // namespace fenmoor::quillon
