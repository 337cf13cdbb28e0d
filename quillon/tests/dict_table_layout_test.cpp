// The places the dict's read-ahead fetches are the ones the table's lookups read.
#include "quillon/dict_table_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace fenmoor::quillon::dict_table_layout {
namespace {

using entry = table_type::value_type;

// Each key's entry lies in the group where its lookup starts, unless that group was full when the
// key came (then the table put it further on).
void expect_keys_in_their_first_groups(const table_type& t, const std::vector<std::int32_t>& keys) {
  std::set<const entry*> occupied;
  for (const entry& e : t) occupied.insert(&e);
  std::size_t moved_on = 0;
  for (const std::int32_t k : keys) {
    const auto it = t.find(k);
    ASSERT_NE(it, t.end());
    const std::span<const entry> group = first_group(t, k);
    ASSERT_EQ(group.size(), 15u);
    if (&*it >= group.data() && &*it < group.data() + group.size()) continue;
    std::size_t taken = 0;
    for (const entry& e : group) taken += occupied.count(&e);
    EXPECT_GE(taken, 14u) << "key " << k << " is neither in its first group nor did that group fill up";
    ++moved_on;
  }
  EXPECT_LT(moved_on, keys.size() / 10 + 1);
}

TEST(dict_table_layout, EachKeyLiesInTheGroupItsLookupStartsAt) {
  const auto counting = [](std::int32_t from, std::int32_t n, std::int32_t step) {
    std::vector<std::int32_t> keys;
    for (std::int32_t i = 0; i < n; ++i) keys.push_back(from + i * step);
    return keys;
  };
  std::uint32_t state = 77;
  std::vector<std::int32_t> scattered;
  for (int i = 0; i < 20000; ++i) scattered.push_back(static_cast<std::int32_t>(state = state * 1664525u + 1013904223u));
  for (const std::vector<std::int32_t>& keys :
       {counting(0, 1, 1), counting(0, 100, 1), counting(0, 40000, 1), counting(-5000, 30000, 7),
        counting(INT32_MAX - 39999 * 3, 40000, 3), scattered}) {
    table_type t;
    for (const std::int32_t k : keys) t.try_emplace(value(k), value(0));
    expect_keys_in_their_first_groups(t, keys);
    for (const std::int32_t k : keys) {
      prefetch_group(t, k);
      prefetch_entries(t, k);
    }
    prefetch_entries(t, keys.front() - 1);  // a key the table lacks
  }
}

TEST(dict_table_layout, AnEmptyTableHasNoGroupToFetch) {
  table_type t;
  EXPECT_TRUE(first_group(t, 5).empty());
  prefetch_group(t, 5);
  prefetch_entries(t, 5);
}

}  // namespace
}  // namespace fenmoor::quillon::dict_table_layout
