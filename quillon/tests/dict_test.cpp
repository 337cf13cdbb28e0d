#include "quillon/dict.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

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

  // Int keys, which run no scripts, follow the same rules.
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

// A dict saved in any order of its entries (as earlier versions, which kept the int keys 0..n-1
// apart and first, wrote them) loads with every entry, in the table's order.
TEST_F(dict_test, SavedInAnotherOrderLoadsWhole) {
  std::string text = "[\n  'test',\n  142,\n  4,\n  &0 \"fenmoor::quillon::dict_object\"(\n    [\n";
  const std::pair<std::string, std::string> entries[] = {{"2,\n        0", "3"}, {"2,\n        1", "4"}, {"2,\n        2", "5"},
                                                         {"3,\n        'x'", "6"}, {"2,\n        7", "8"}};
  for (const auto& [k, v] : entries) text += "      [\n        " + k + ",\n        2,\n        " + v + ",\n      ],\n";
  text += "    ],\n  ),\n],\n";
  auto d = load(text).to_ptr<dict_object>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->describe(), "{2: 5, 0: 3, 1: 4, 'x': 6, 7: 8, }");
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

// The keys in the dict's order, as a script prints them.
std::string keys_text(const gc_ptr<dict_object>& d) { return d->get_attribute(qstring("keys")).to_string(); }

// Each key's text form followed by ", ", as the keys list prints them.
std::string keys_text(const std::vector<value>& keys) {
  std::string out = "[";
  for (const value& k : keys) out += k.to_string() + ", ";
  return out + "]";
}

TEST_F(dict_test, OrderIsTheTablesOwn) {
  // Keys set in turn, and the order the table gives them: neither the order of setting nor sorted.
  // Ints counting up spread over the table; the 26th entry grows it.
  const std::vector<value> up_to_25 = int_keys(0, 25);
  std::vector<value> up_to_26 = int_keys(0, 26);
  std::vector<value> down_from_25(up_to_26.rbegin(), up_to_26.rend());
  const struct {
    std::vector<value> keys;
    const char* order;
  } cases[] = {
      {{value(2), value(0), value(1), str("x"), value(5)}, "[2, 5, 0, 1, 'x', ]"},
      {{value(5), value(3), value(4), value(0), value(1), value(2)}, "[5, 3, 4, 2, 0, 1, ]"},
      {{str("a"), str("b"), str("c"), str("d"), str("e")}, "['a', 'b', 'c', 'd', 'e', ]"},
      {{value(1), value(1.0), value(true), str("one"), value(-1), null_object(), value(2.5), value(false)},
       "[-1, null, false, 1, 1, true, 'one', 2.5, ]"},
      {up_to_25, "[2, 3, 4, 5, 9, 11, 12, 13, 14, 15, 16, 18, 22, 0, 1, 6, 7, 8, 10, 17, 19, 20, 21, 23, 24, ]"},
      {up_to_26, "[2, 3, 4, 5, 9, 11, 12, 13, 14, 15, 16, 18, 22, 0, 1, 6, 7, 8, 10, 17, 19, 20, 21, 23, 24, 25, ]"},
      {down_from_25,
       "[22, 18, 16, 15, 14, 13, 12, 11, 9, 5, 4, 3, 2, 25, 24, 23, 21, 20, 19, 17, 10, 8, 7, 6, 1, 0, ]"},
  };
  for (const auto& c : cases) {
    auto d = make_dict({});
    for (const value& k : c.keys) d->set(k, value(0));
    EXPECT_EQ(keys_text(d), c.order);
    // Setting the keys again, to other values, moves none of them.
    for (const value& k : c.keys) d->set(k, value(1));
    EXPECT_EQ(keys_text(d), c.order);
    // The text form, a loop and the saved form take the same order, and so does the dict loaded back.
    std::string described = "{";
    for (const auto& [k, v] : d->entries()) described += k.to_string() + ": 1, ";
    described += '}';
    EXPECT_EQ(described, d->describe());
    std::vector<value> looped;
    object_ptr it = d->iter().to_non_null_object_ptr();
    for (value k = it->next(); !k.is_invalid(); k = it->next()) looped.push_back(k);
    EXPECT_EQ(keys_text(looped), c.order);
    for (int mode : {serializer::binary_mode, serializer::text_mode}) {
      auto back = load(save(obj(d), mode)).to_ptr<dict_object>();
      ASSERT_TRUE(back);
      EXPECT_EQ(keys_text(back), c.order) << mode;
    }
  }
}

// The table a dict's order comes from, rebuilt from its definition: Boost's flat map keyed by the
// value hash of each kind, boost's hash_combine of a payload number and the kind's tag, written out
// here, which the map mixes once more (the hash is not declared avalanching).
struct model_hash {
  static std::uint64_t mix(std::uint64_t x) {
    constexpr std::uint64_t m = 0x0E9846AF9B1A615Dull;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 28;
    return x;
  }
  std::size_t operator()(const value& v) const {
    std::uint64_t payload = 0;
    switch (v.kind()) {
      case value_kind::boolean: payload = v.to_bool() ? 1 : 0; break;
      case value_kind::integer: payload = static_cast<std::uint64_t>(static_cast<std::int64_t>(v.to_int())); break;
      case value_kind::string: payload = boost::hash<std::string>()(v.to_qstring().text()); break;
      case value_kind::real: payload = std::bit_cast<std::uint64_t>(v.to_double() + 0.0); break;
      default: break;  // null
    }
    return mix(payload + 0x9E3779B9u + static_cast<std::uint64_t>(v.tag()));
  }
};
struct model_equal {
  bool operator()(const value& a, const value& b) const { return a.kind() == b.kind() && a == b; }
};
using model_table = boost::unordered_flat_map<value, int, model_hash, model_equal>;

std::vector<value> model_keys(const model_table& m) {
  std::vector<value> keys;
  for (const auto& entry : m) keys.push_back(entry.first);
  return keys;
}

TEST_F(dict_test, OrderFollowsTheTableThroughEveryChange) {
  EXPECT_EQ(model_hash::mix(0x9E3779B9u), 0xA55DB391E20904C2ull);  // the invalid value's hash
  // A long mixed run of keys of every plain kind, set, set again, made missing by native code (the
  // entry keeps its place), merged with other dicts, handed over by the dict builtin and saved and
  // loaded, against the model driven the same way.
  std::uint32_t state = 4242;
  const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  const auto key_of = [](std::uint32_t n) {
    switch (n % 7) {
      case 0:
      case 1:
      case 2: return value(static_cast<std::int32_t>(n / 7 % 600) - 100);
      case 3:
      case 4: return value(qstring(std::string("k").append(std::to_string(n / 7 % 300))));
      case 5: return value(static_cast<double>(n / 7 % 80) / 4.0 - 2.0);
      default: return n / 7 % 3 == 0 ? null_object() : value(n / 7 % 3 == 1);
    }
  };
  auto d = make_dict({});
  model_table model;
  for (int step = 0; step < 3000; ++step) {
    const std::uint32_t what = next() % 100;
    if (what < 85) {
      const value k = key_of(next());
      d->set(k, value(step));
      model.insert_or_assign(k, step);
    } else if (what < 90) {
      const value k = key_of(next());
      d->set(k, value());
      model.insert_or_assign(k, -1);
    } else if (what < 95) {
      // d + e: a copy of d, then e's entries that d lacks, in e's order.
      auto e = make_dict({});
      model_table e_model;
      for (std::uint32_t i = 0, n = next() % 40; i < n; ++i) {
        const value k = key_of(next());
        e->set(k, value(-2));
        e_model.insert_or_assign(k, -2);
      }
      d = call(d, "op_add", {obj(e)}).to_ptr<dict_object>();
      ASSERT_TRUE(d);
      model_table merged = model;
      for (const auto& [k, v] : e_model) merged.try_emplace(k, v);
      model = std::move(merged);
    } else if (what < 98) {
      // The dict builtin's way: a table filled in argument order, handed over.
      dict_object::table_type table;
      model_table handed;
      for (const value& k : entry_keys(d)) {
        table.insert_or_assign(k, d->lookup(k));
        handed.insert_or_assign(k, 0);
      }
      d = dict_object::make(std::move(table));
      model = std::move(handed);
    } else {
      // Loading inserts the saved entries in their order into a new table.
      d = load(save(obj(d), step % 2 ? serializer::binary_mode : serializer::text_mode)).to_ptr<dict_object>();
      ASSERT_TRUE(d);
      model_table loaded;
      for (const value& k : model_keys(model)) loaded.try_emplace(k, 0);
      model = std::move(loaded);
    }
    if (step % 16 == 0 || what >= 90) {
      ASSERT_EQ(key_names(d), [&] {
        std::vector<std::string> names;
        for (const value& k : model_keys(model)) names.push_back(std::to_string(static_cast<int>(k.kind())) + ":" + k.to_string());
        return names;
      }()) << "step " << step;
    }
  }
  EXPECT_GT(d->size(), 500u);
  expect_each_key_once(d);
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
  d->set(value(4.0), str("four as double"));
  EXPECT_TRUE(d->lookup(value(4)).is_invalid());
  d->set(value(4), str("four"));
  EXPECT_EQ(d->lookup(value(4)), str("four"));
  EXPECT_EQ(d->lookup(value(4.0)), str("four as double"));
  EXPECT_EQ(d->size(), 6u + std::size(others));
  expect_each_key_once(d);
}

TEST_F(dict_test, InvalidValueCountsAsMissingAndKeepsItsPlace) {
  for (int at : {0, 2, 4}) {
    SCOPED_TRACE(at);
    auto d = make_dict({});
    for (int k = 0; k < 5; ++k) d->set(value(k), value(k));
    const std::string order = keys_text(d);
    d->set(value(at), value());
    EXPECT_EQ(d->size(), 5u);
    EXPECT_EQ(keys_text(d), order);
    EXPECT_EQ(call(d, "contains", {value(at)}), value(false));
    EXPECT_EQ(capture([&] { call(d, "op_get_item", {value(at)}); }).message, "Key not found in mapping.");
    EXPECT_EQ(d->find_quick(value(at)), nullptr);
    for (int k = 0; k < 5; ++k)
      if (k != at) {
        EXPECT_EQ(d->lookup(value(k)), value(k)) << k;
      }
    // Still a working dict: adding keys, filling the hole, overwriting.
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
}

TEST_F(dict_test, EqualityAndMergeWithIntKeys) {
  // The same entries set in other orders, one of them made missing and filled again on the way.
  auto a = make_dict({{value(0), str("a")}, {value(1), str("b")}, {value(2), str("c")}});
  auto b = make_dict({{value(2), str("c")}, {value(1), str("b")}, {value(0), str("a")}});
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
  // c first: its 1 wins.
  auto merged = call(c, "op_add", {obj(a)}).to_ptr<dict_object>();
  ASSERT_TRUE(merged);
  EXPECT_EQ(call(merged, "op_eq", {obj(make_dict({{value(0), str("a")}, {value(1), str("x")}, {value(2), str("c")},
                                                  {value(3), str("d")}}))}),
            value(true));
  EXPECT_EQ(a->size(), 3u);
  EXPECT_EQ(c->size(), 2u);
}

TEST_F(dict_test, SavedIntKeysAmongOthers) {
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
    EXPECT_EQ(back->lookup(value(24)), value(576));
    EXPECT_EQ(back->size(), 30u);
    expect_each_key_once(back);
  }

  // The first occurrence of an int key wins.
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
// sharing a place among the remembered ones); every change that adds entries (growing the table,
// merging) must leave later lookups of any key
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
// new keys, tables grown past the small size, int keys among the string keys, entries holding the
// invalid value and merged copies; a write through the hint changes that dict alone, and is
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

  // Int keys added after a string key was found through a hint grow the table and move its entries.
  auto d = make_dict({{str("s"), value(-1)}, {str("t"), value(-2)}});
  std::uint8_t hint = 0;
  ASSERT_TRUE(d->find_quick(str("t"), hint));
  for (std::int32_t i = 0; i < 40; ++i) d->set(value(i), value(i));
  d->set(value(3), value());
  for (const char* k : {"s", "t"}) {
    if (const value* found = d->find_quick(str(k), hint)) {
      EXPECT_EQ(*found, value(k[0] == 's' ? -1 : -2)) << k;
    }
    EXPECT_EQ(d->lookup(str(k)), value(k[0] == 's' ? -1 : -2)) << k;
  }
  EXPECT_EQ(d->lookup(value(39)), value(39));
}

TEST_F(dict_test, ANewIntKeyTakesAnEntryOfTheSameTableAsItsValue) {
  // Each value set is the dict's own entry, passed by reference while the insertion grows the
  // table and moves every entry.
  auto seven = list_object::make();
  seven->append(value(7));
  auto d = make_dict({{value(0), obj(seven)}});
  for (std::int32_t i = 1; i < 200; ++i) {
    const value* last = d->find_quick(value(i - 1));
    ASSERT_TRUE(last);
    d->set(value(i), *last);
    d->set(value(i - 1), *d->find_quick(value(i)));  // an existing key, set from another entry
  }
  ASSERT_EQ(d->size(), 200u);
  for (std::int32_t i = 0; i < 200; ++i) EXPECT_EQ(d->lookup(value(i)).to_string(), "[7, ]") << i;
}

TEST_F(dict_test, AKeyCountingUpTakesTheRunsOwnValueWhileTheRunGrows) {
  // Each value set is the entry of the key before it, held in the run of int keys, passed by
  // reference while the new key grows the run and moves its values.
  auto seven = list_object::make();
  seven->append(value(7));
  auto d = make_dict({});
  d->set(value(0), obj(seven));
  for (std::int32_t i = 1; i < 300; ++i) {
    const value* last = d->find_quick(value(i - 1));
    ASSERT_TRUE(last);
    d->set(value(i), *last);
  }
  ASSERT_EQ(d->size(), 300u);
  for (std::int32_t i = 0; i < 300; ++i) EXPECT_EQ(d->lookup(value(i)).to_string(), "[7, ]") << i;
}

TEST_F(dict_test, EveryEntryOfATableLiesInOneCacheLine) {
  // The table's block starts on a line whatever its size, as it grows and when it is copied, so
  // that no entry (32 bytes) straddles two lines.
  static_assert(sizeof(dict_object::table_type::value_type) == 32);
  const auto expect_entries_on_lines = [](const dict_object::table_type& t, std::int32_t n) {
    for (const auto& e : t)
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(&e) % 32, 0u) << "an entry of a table of " << n << " keys";
  };
  dict_object::table_type t;
  for (std::int32_t n = 1; n <= 3000; ++n) {
    t.insert_or_assign(n % 3 ? value(n) : value(qstring(std::to_string(n))), value(n));
    if (n == 1 || n == 14 || n == 29 || n == 500 || n == 3000) {
      expect_entries_on_lines(t, n);
      const dict_object::table_type copy(t);
      expect_entries_on_lines(copy, n);
    }
  }
}

TEST_F(dict_test, TablesMadeAndDroppedInTurnOnSeveralThreadsKeepTheirOwnEntries) {
  // Freed blocks of small tables are handed to the next table of their size: tables of several
  // sizes (more sizes than a thread keeps) made, kept a while and dropped out of turn, some made on
  // one thread and dropped on another, must each keep their own entries, on lines.
  using table = dict_object::table_type;
  // Ints and strings for keys.
  const auto key = [](std::int32_t k) { return k % 2 ? value(k) : value(qstring(std::to_string(k).append(" k"))); };
  const auto fill = [&](table& t, std::int32_t keys, std::int32_t tag) {
    for (std::int32_t k = 0; k < keys; ++k) t.insert_or_assign(key(k), value(tag * 1000 + k));
  };
  const auto intact = [&](const table& t, std::int32_t keys, std::int32_t tag) {
    if (t.size() != static_cast<std::size_t>(keys)) return false;
    for (std::int32_t k = 0; k < keys; ++k) {
      const auto it = t.find(key(k));
      if (it == t.end() || !(it->second == value(tag * 1000 + k))) return false;
      if (reinterpret_cast<std::uintptr_t>(&*it) % 32 != 0) return false;
    }
    return true;
  };
  constexpr std::int32_t sizes[] = {1, 5, 20, 30, 60, 100, 3};
  struct made {
    std::unique_ptr<table> t;
    std::int32_t keys;
    std::int32_t tag;
  };
  const auto work = [&](std::int32_t seed, std::vector<made>& handed_on) {
    std::vector<made> live;
    bool all_intact = true;
    for (std::int32_t round = 0; round < 400; ++round) {
      const std::int32_t keys = sizes[(round * 5 + seed) % std::size(sizes)];
      auto t = std::make_unique<table>();
      fill(*t, keys, round);
      live.push_back({std::move(t), keys, round});
      // Drop one now and then, from the middle, after checking every one still held.
      if (round % 3 == 2) {
        for (const made& m : live) all_intact = all_intact && intact(*m.t, m.keys, m.tag);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>((round + seed) % live.size()));
      }
      if (round % 50 == 49 && !live.empty()) {
        handed_on.push_back(std::move(live.back()));
        live.pop_back();
      }
    }
    for (const made& m : live) all_intact = all_intact && intact(*m.t, m.keys, m.tag);
    return all_intact;
  };
  std::vector<made> from_main;
  EXPECT_TRUE(work(0, from_main));
  bool threads_intact[3] = {};
  std::vector<made> from_threads[3];
  std::vector<std::thread> threads;
  for (std::int32_t i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      // The main thread's tables are dropped here, on another thread.
      if (i == 0) from_main.clear();
      threads_intact[i] = work(i + 1, from_threads[i]);
    });
  for (std::thread& t : threads) t.join();
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(threads_intact[i]) << "thread " << i;
    for (const made& m : from_threads[i]) EXPECT_TRUE(intact(*m.t, m.keys, m.tag)) << "handed on from thread " << i;
  }
  // Tables made on the threads, which have ended, dropped here.
  for (auto& handed : from_threads) handed.clear();
  std::vector<made> again;
  EXPECT_TRUE(work(7, again));
}

TEST_F(dict_test, LargeIntKeyedDictsReadInARunAnswerEveryKey) {
  // Dicts large enough for the reads to fetch ahead, read and written in runs of keys (a step
  // repeated: up, down, every third key, at the ends of the int range, read then written), with
  // keys missing in the run and keys read out of turn, against a model.
  struct pattern {
    const char* name;
    std::int32_t first;
    std::int32_t step;
  };
  const std::int32_t n = 40000;
  for (const pattern& p : {pattern{"up", 0, 1}, pattern{"down", n - 1, -1}, pattern{"every third", -60000, 3},
                           pattern{"up to the largest int", INT32_MAX - (n - 1) * 5, 5},
                           pattern{"down to the smallest int", INT32_MIN + (n - 1) * 5, -5}}) {
    SCOPED_TRACE(p.name);
    auto d = make_dict({});
    std::map<std::int64_t, std::int32_t> model;
    for (std::int32_t i = 0; i < n; ++i) {
      if (i % 97 == 0) continue;  // missing in the run
      const std::int32_t k = static_cast<std::int32_t>(p.first + std::int64_t{i} * p.step);
      d->set(value(k), value(i));
      model[k] = i;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t k = static_cast<std::int32_t>(p.first + std::int64_t{i} * p.step);
      const auto it = model.find(k);
      const value* const quick = d->find_quick(value(k));
      ASSERT_EQ(quick != nullptr, it != model.end()) << k;
      if (quick) {
        ASSERT_EQ(*quick, value(it->second)) << k;
        d->set(value(k), value(it->second + 1));  // d[k] = d[k] + 1
        ++it->second;
      }
      ASSERT_EQ(d->lookup(value(k)), it == model.end() ? value() : value(it->second)) << k;
      if (i % 1000 == 0) {
        ASSERT_TRUE(d->lookup(value(p.first - p.step)).is_invalid());  // out of turn
      }
    }
    EXPECT_EQ(d->size(), model.size());
  }
}

TEST_F(dict_test, LargeIntKeyedDictsReadThroughAListOfKeysAnswerEveryKey) {
  // m[xs[i]] on a dict large enough for the reads to fetch ahead by the list's later keys: keys in
  // no order, missing keys, keys of other kinds and the int range's ends in the list, walked
  // forward, backward, every third place and by a step that keeps changing, to the list's ends,
  // against the plain lookup.
  const std::int32_t n = 40000;
  auto d = make_dict({});
  for (std::int32_t i = 0; i < n; ++i) d->set(value(i * 7), value(i));
  d->set(value(INT32_MAX), value(-1));
  std::vector<value> keys;
  std::uint32_t x = 12345;
  for (std::int32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const std::int32_t k = static_cast<std::int32_t>((x >> 8) % (8 * n));  // about one in seven is held
    keys.push_back(i % 501 == 0   ? value(qstring("name"))
                   : i % 503 == 0 ? value(2.0 * i)
                   : i % 997 == 0 ? value(i % 2 ? INT32_MAX : INT32_MIN)
                                  : value(i % 3 ? (k / 7) * 7 : k));
  }
  const std::span<const value> list(keys);
  struct walk {
    const char* name;
    std::int64_t first, step;
  };
  for (const walk& w : {walk{"forward", 0, 1}, walk{"backward", n - 1, -1}, walk{"every third", 2, 3},
                        walk{"changing step", 0, 0}}) {
    SCOPED_TRACE(w.name);
    std::uint8_t hint = 0;
    std::int64_t at = w.first;
    for (std::int64_t step = w.step ? w.step : 1; at >= 0 && at < n; at += w.step ? w.step : step++ % 5) {
      const value& k = keys[static_cast<std::size_t>(at)];
      const value expected = d->lookup(k);
      const value* const found = d->find_quick_listed(list, static_cast<std::size_t>(at), hint);
      if (k.is_int()) {
        ASSERT_EQ(found != nullptr, !expected.is_invalid()) << k.to_string();
      }
      if (found) {
        ASSERT_EQ(*found, expected) << k.to_string();
      }
    }
  }
}

TEST_F(dict_test, IntKeysReadWhileTheTableGrowsAnswerAsAModelDoes) {
  // Int-keyed dicts read between their insertions, so that reads by key meet tables that have just
  // grown (every entry moved), keys added in order and out of it, keys past the ones held, negative
  // keys, keys of other kinds that equal ints, a value made missing and a table of mostly names
  // (read, and so remembered, between the int keys added); each against a model, and each leaving
  // the table as the same dict never read between its changes (its order, and every value).
  struct shape {
    const char* name;
    std::function<value(std::int32_t)> key;
  };
  const std::int32_t n = 3000;
  for (const shape& s : {shape{"in order", [](std::int32_t i) { return value(i); }},
                         shape{"down", [](std::int32_t i) { return value(n - 1 - i); }},
                         shape{"every other, then the rest", [](std::int32_t i) { return value(i < n / 2 ? 2 * i : 2 * (i - n / 2) + 1); }},
                         shape{"with holes and negatives", [](std::int32_t i) { return value(i % 5 == 0 ? -i : 3 * i / 2); }},
                         shape{"mostly names", [](std::int32_t i) { return i % 3 ? str(std::to_string(i).c_str()) : value(i); }}}) {
    SCOPED_TRACE(s.name);
    auto d = make_dict({});
    auto unread = make_dict({});
    std::map<std::int32_t, std::int32_t> model;
    value first_name;
    std::int32_t first_name_value = 0;
    const auto check = [&](std::int32_t k) {
      const auto it = model.find(k);
      const value* const found = d->find_quick(value(k));
      ASSERT_EQ(found != nullptr, it != model.end()) << k;
      if (found) {
        ASSERT_EQ(*found, value(it->second)) << k;
      }
      ASSERT_EQ(d->lookup(value(k)), it == model.end() ? value() : value(it->second)) << k;
    };
    for (std::int32_t i = 0; i < n; ++i) {
      const value k = s.key(i);
      d->set(k, value(i));
      unread->set(k, value(i));
      if (k.is_int()) model[k.plain_int()] = i;
      if (i % 7 == 0) {
        d->set(value(2.0 * i), value(-1));  // equal to an int, but another key
        unread->set(value(2.0 * i), value(-1));
      }
      if (i % 13 == 0 && k.is_int()) {
        d->set(k, value(i + 1));  // an existing key overwritten
        unread->set(k, value(i + 1));
        model[k.plain_int()] = i + 1;
      }
      for (std::int32_t probe : {i, i - 1, i + 1, 2 * i, -i, n + i}) ASSERT_NO_FATAL_FAILURE(check(probe));
      // String entries found now are remembered; the int keys added next may grow the table.
      if (!k.is_int()) {
        ASSERT_EQ(d->lookup(k), value(i));
        if (!first_name.is_invalid()) {
          ASSERT_EQ(d->lookup(first_name), value(first_name_value));
          d->set(first_name, value(-i));  // through its remembered entry
          unread->set(first_name, value(-i));
          first_name_value = -i;
        } else {
          first_name = k;
          first_name_value = i;
        }
      }
    }
    // A value made missing keeps its place and reads as missing; setting it again brings it back.
    d->set(value(6), value());
    unread->set(value(6), value());
    EXPECT_EQ(d->find_quick(value(6)), nullptr);
    EXPECT_EQ(call(d, "contains", {value(6)}), value(false));
    d->set(value(6), value(66));
    unread->set(value(6), value(66));
    model[6] = 66;
    for (std::int32_t k = -n; k < 3 * n; ++k) ASSERT_NO_FATAL_FAILURE(check(k));
    EXPECT_EQ(d->describe(), unread->describe());
    // A merged copy has entries of its own, read the same.
    auto merged = call(d, "op_add", {obj(make_dict({}))}).to_ptr<dict_object>();
    ASSERT_TRUE(merged);
    for (std::int32_t k = -5; k < 2 * n; k += 3) EXPECT_EQ(merged->lookup(value(k)), d->lookup(value(k))) << k;
  }
}

TEST_F(dict_test, IntKeysCountingUpKeepTheTablesOrderAndValues) {
  // Int keys added one by one counting up are kept apart from the table until something reads its
  // order or adds another key; each shape below against the model table filled with every key at
  // once: the order, every value, the size, after the steps and after whatever ends the count.
  struct step {
    enum kind { count_up, set_one, name, keys, miss, object_key } what;
    std::int32_t from = 0, count = 0;
  };
  const struct {
    const char* name;
    std::vector<step> steps;
  } shapes[] = {
      {"after a key past them, as a literal leaves it", {{step::set_one, 3000}, {step::count_up, 0, 3000}}},
      {"from a thousand, the order read now and then",
       {{step::count_up, 1000, 700},
        {step::keys},
        {step::count_up, 1700, 900},
        {step::keys},
        {step::count_up, 2600, 30}}},
      {"a name between two counts", {{step::count_up, 0, 400}, {step::name}, {step::count_up, 400, 400}}},
      {"rows with gaps",
       {{step::count_up, 0, 40}, {step::count_up, 256, 40}, {step::count_up, 512, 40}, {step::count_up, 768, 40}}},
      {"through keys a small table holds", {{step::set_one, 50}, {step::set_one, 90}, {step::count_up, 0, 200}}},
      {"through a key a large table holds",
       {{step::count_up, -500, 100}, {step::name}, {step::set_one, 300}, {step::count_up, 250, 100}}},
      {"up to the largest int",
       {{step::count_up, INT32_MAX - 60, 61}, {step::set_one, INT32_MIN}, {step::count_up, INT32_MIN + 1, 30}}},
      {"made missing and set again",
       {{step::count_up, 0, 100}, {step::miss, 70}, {step::count_up, 100, 100}, {step::set_one, 70}}},
      {"an object key read between", {{step::count_up, 0, 100}, {step::object_key}, {step::count_up, 100, 100}}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    auto d = make_dict({});
    model_table model;
    std::map<std::int32_t, int> ints;  // the int keys and their values, as a dict answers them
    int counter = 0;
    const auto set = [&](const value& k, int v) {
      d->set(k, value(v));
      model.insert_or_assign(k, v);
      if (k.is_int()) ints[k.plain_int()] = v;
    };
    const auto expect_as_the_model = [&] {
      ASSERT_EQ(d->size(), model.size());
      for (const auto& [k, v] : ints) {
        const value* const found = d->find_quick(value(k));
        ASSERT_TRUE(v < 0 ? !found : found && *found == value(v)) << k;
        ASSERT_EQ(d->lookup(value(k)), v < 0 ? value() : value(v)) << k;
      }
      for (const std::int32_t k : {-1, 1 << 20, INT32_MIN + 40})
        if (!ints.count(k)) {
          ASSERT_EQ(d->find_quick(value(k)), nullptr) << k;
        }
      ASSERT_EQ(key_names(d), [&] {
        std::vector<std::string> names;
        for (const value& k : model_keys(model))
          names.push_back(std::to_string(static_cast<int>(k.kind())) + ":" + k.to_string());
        return names;
      }());
    };
    for (const step& s : shape.steps) {
      switch (s.what) {
        case step::count_up:
          for (std::int64_t k = s.from; k < std::int64_t{s.from} + s.count; ++k) {
            set(value(static_cast<std::int32_t>(k)), ++counter);
            if (k % 3 == 0) set(value(static_cast<std::int32_t>(k)), ++counter);  // set again in place
          }
          break;
        case step::set_one:
          set(value(s.from), ++counter);
          break;
        case step::name:
          ++counter;
          set(str(("name" + std::to_string(counter)).c_str()), counter);
          break;
        case step::keys:
          ASSERT_NO_FATAL_FAILURE(expect_as_the_model());
          break;
        case step::miss:
          d->set(value(s.from), value());
          model.insert_or_assign(value(s.from), -1);
          ints[s.from] = -1;
          break;
        case step::object_key:
          EXPECT_TRUE(d->lookup(obj(make_dict({}))).is_invalid());
          break;
      }
    }
    // The dict alone, and its saved form loaded back against the model loaded the same way.
    ASSERT_NO_FATAL_FAILURE(expect_as_the_model());
    auto back = load(save(obj(d), serializer::binary_mode)).to_ptr<dict_object>();
    ASSERT_TRUE(back);
    model_table loaded;
    for (const value& k : model_keys(model)) loaded.try_emplace(k, 0);
    EXPECT_EQ(entry_keys(back), model_keys(loaded));
    if (std::none_of(ints.begin(), ints.end(), [](const auto& e) { return e.second < 0; })) {
      EXPECT_EQ(call(d, "op_eq", {obj(back)}), value(true));
    }
  }
}

TEST_F(dict_test, ValuesOfIntKeysCountingUpReplaceEachOtherWhateverTheirKinds) {
  // Numbers and bools over numbers and bools are written in place; strings and objects, on either
  // side, take the counted way: each pair of kinds at a key of the run and at the key that goes on
  // from it, read back, the objects' counts as before once they are replaced, and the same values
  // after the run is handed to the table.
  const gc_ptr<list_object> held = list_object::make();
  const value kinds[] = {value(7), value(2.5), value(true), str("seven"), obj(held)};
  const std::uint64_t held_alone = held->ref_count;
  for (const value& before : kinds)
    for (const value& after : kinds) {
      SCOPED_TRACE(before.to_string() + " then " + after.to_string());
      auto d = make_dict({});
      for (std::int32_t k = 0; k < 40; ++k) d->set(value(k), value(k));
      d->set(value(20), before);
      d->set(value(20), after);
      d->set(value(40), before);  // the key that goes on from the run
      d->set(value(41), value(41));
      d->set(value(40), after);
      EXPECT_EQ(d->lookup(value(20)), after);
      EXPECT_EQ(d->lookup(value(40)), after);
      EXPECT_EQ(held->ref_count, held_alone + (after.is_object() ? 2 : 0));
      EXPECT_EQ(d->size(), 42u);
      EXPECT_EQ(d->get_attribute(qstring::predefined(pn::keys)).to_ptr<list_object>()->size(), 42u);  // handed over
      EXPECT_EQ(d->lookup(value(20)), after);
      EXPECT_EQ(d->lookup(value(40)), after);
      EXPECT_EQ(d->lookup(value(39)), value(39));
    }
  EXPECT_EQ(held->ref_count, held_alone);
}

TEST_F(dict_test, ARunOfIntKeysGrowsAndIsDroppedWithTheReferencesItHolds) {
  // The run's list moves its values each time it grows and drops them with the dict: numbers only
  // (moved as bytes), and numbers among strings, a list held elsewhere and lists made for the
  // key, each read back after many doublings and the held list's count as before once the dict is
  // gone.
  const gc_ptr<list_object> held = list_object::make();
  const std::uint64_t held_alone = held->ref_count;
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed" : "numbers");
    std::vector<value> expected;
    {
      auto d = make_dict({});
      for (std::int32_t k = 0; k < 3000; ++k) {
        const int kind = mixed ? k % 4 : 3;
        expected.push_back(kind == 0   ? obj(held)
                           : kind == 1 ? str(std::to_string(k).c_str())
                           : kind == 2 ? obj(list_object::make({value(k)}))
                                       : value(k * 2));
        d->set(value(k), expected.back());
      }
      EXPECT_EQ(held->ref_count, held_alone + (mixed ? 2 * 750 : 0));
      for (std::int32_t k = 0; k < 3000; ++k) ASSERT_EQ(d->lookup(value(k)), expected[k]) << k;
    }
    EXPECT_EQ(held->ref_count, held_alone + (mixed ? 750 : 0));
  }
}

}  // namespace
}  // namespace fenmoor::quillon
