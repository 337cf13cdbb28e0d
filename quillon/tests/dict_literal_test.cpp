// Tests of the tables of dicts built at once from their pairs: the same table as inserting the
// pairs in turn, whether the layout was remembered or not.
#include "quillon/dict_literal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quillon/list.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon::dict_literal {
namespace {

using table_type = dict_object::table_type;
using test::str;

class dict_literal_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

// A call's arguments as they lie on the stack: the first pair's key on top.
std::vector<value> stacked(const std::vector<std::pair<value, value>>& pairs) {
  std::vector<value> stack;
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    stack.push_back(it->second);
    stack.push_back(it->first);
  }
  return stack;
}

table_type built(const std::vector<std::pair<value, value>>& pairs) {
  std::vector<value> stack = stacked(pairs);
  bool object_key = true;
  table_type t = table_of_pairs(stack.empty() ? nullptr : &stack.back(), pairs.size(), object_key);
  EXPECT_FALSE(object_key);
  return t;
}

table_type inserted(const std::vector<std::pair<value, value>>& pairs) {
  table_type t;
  for (const auto& [k, v] : pairs) t.insert_or_assign(k, v);
  return t;
}

// The entries in table order as text, and every key found again by a lookup.
std::string listing(const table_type& t) {
  std::string out;
  for (const auto& [k, v] : t) {
    out += k.to_string() + ": " + v.to_string() + ", ";
    const auto found = t.find(k);
    if (found == t.end() || !(found->second == v)) out += "(lost) ";
  }
  return out + "size " + std::to_string(t.size());
}

std::vector<std::pair<value, value>> named(std::initializer_list<const char*> keys, std::int32_t first_value) {
  std::vector<std::pair<value, value>> pairs;
  for (const char* k : keys) pairs.emplace_back(str(k), value(first_value++));
  return pairs;
}

std::vector<std::pair<value, value>> counted(std::int32_t keys, std::int32_t first_value) {
  std::vector<std::pair<value, value>> pairs;
  for (std::int32_t k = 0; k < keys; ++k)
    pairs.emplace_back(k % 3 ? value(qstring("key " + std::to_string(k))) : value(k * 7), value(first_value + k));
  return pairs;
}

TEST_F(dict_literal_test, BuildsTheTableThatInsertingEachPairMakes) {
  const std::vector<std::pair<const char*, std::vector<std::pair<value, value>>>> cases = {
      {"no pairs", {}},
      {"string keys", named({"stage", "progress", "need", "reward", "flags"}, 1)},
      {"the same keys in another order", named({"flags", "need", "stage", "reward", "progress"}, 1)},
      {"the same first and last keys around others", named({"stage", "met", "warned", "flags"}, 1)},
      {"one more key", named({"stage", "met", "paid", "warned", "flags"}, 1)},
      {"a later equal key replaces the value", named({"a", "b", "a", "c", "b"}, 1)},
      {"ints and strings", counted(9, 100)},
      {"as many keys as the smallest table holds", counted(29, 200)},
      {"more keys than it holds", counted(30, 300)},
      {"keys of other kinds", {{value(1.5), value(1)}, {value(true), value(2)}, {str("x"), value(3)}, {value(1), value(4)}}},
      // A bool is stored with the same bits as the int 1: it must not take the int's layout.
      {"an int key", {{value(1), value(5)}, {str("x"), value(6)}}},
      {"a bool key of the same bits", {{value(true), value(7)}, {str("x"), value(8)}}},
      {"values that count references", {{str("l"), value(object_ptr(list_object::make()))}, {str("s"), str("text")}}},
  };
  // Each twice more, with new values: the layouts remembered from the first round must give the
  // same tables, the pairs of one case meeting the layouts of the others.
  for (std::int32_t round = 0; round < 3; ++round) {
    for (auto [name, pairs] : cases) {
      for (auto& [k, v] : pairs)
        if (v.is_int()) v = value(v.plain_int() + round * 1000);
      EXPECT_EQ(listing(built(pairs)), listing(inserted(pairs))) << name << ", round " << round;
    }
  }
}

TEST_F(dict_literal_test, TheArgumentsAreTakenAndAnObjectKeyLeavesThemAsTheyWere) {
  const value held = value(object_ptr(list_object::make()));
  for (std::int32_t round = 0; round < 2; ++round) {
    std::vector<value> stack = stacked({{str("a"), held}, {str("b"), str("text")}});
    bool object_key = true;
    const table_type t = table_of_pairs(&stack.back(), 2, object_key);
    EXPECT_FALSE(object_key);
    EXPECT_EQ(t.size(), 2u);
    // The list is held by the table alone besides `held`, whatever the stack's slots now hold.
    stack.clear();
    EXPECT_EQ(held.object_pointer()->ref_count, 2u);
  }
  std::vector<value> stack = stacked({{str("a"), value(1)}, {held, value(2)}});
  const std::vector<value> before = stack;
  bool object_key = false;
  EXPECT_TRUE(table_of_pairs(&stack.back(), 2, object_key).empty());
  EXPECT_TRUE(object_key);
  EXPECT_EQ(stack, before);
}

}  // namespace
}  // namespace fenmoor::quillon::dict_literal
