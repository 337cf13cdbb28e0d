/*
 * Pins how an argument list stores and finds its values: positional ones by index, keyword ones in
 * an order sorted by the bytes of their names. The tests fill lists through push_back and named,
 * read them back through get with and without a fallback, and compare the messages of failures
 * caught by capture. Growth beyond the inline storage, independence of copies and the merging done
 * by append have tests of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillon/argument_list.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;

// Returns the names in stored order without sorting them, so that comparing the result also checks
// the order the list keeps.
std::vector<std::string> names_of(const argument_list& args) {
  std::vector<std::string> names;
  for (const auto& entry : args.named_arguments()) names.push_back(entry.first.text());
  return names;
}

TEST(argument_list, positional_access) {
  const argument_list empty;
  EXPECT_EQ(capture([&] { empty.get(0); }).message, "not enough arguments");
  EXPECT_EQ(capture([&] { empty.first(); }).message, "not enough arguments");

  argument_list three;
  for (int i = 0; i < 3; ++i) three.push_back(value(i * 10));
  EXPECT_EQ(three.get(2).to_int(), 20);
  EXPECT_EQ(three.first().to_int(), 0);
  // A negative index is refused like one past the end; it does not count from the back.
  EXPECT_EQ(capture([&] { three.get(-1); }).message, "not enough arguments");
  EXPECT_EQ(capture([&] { three.get(3); }).message, "not enough arguments");

  const argument_list one(value(5));
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(one.get(0, value(9)).to_int(), 5);
  EXPECT_EQ(one.get(1, value(7)).to_int(), 7);
  // An invalid fallback counts as none at all, so this raises just as get(1) would.
  EXPECT_EQ(capture([&] { one.get(1, value()); }).message, "not enough arguments");
  EXPECT_EQ(one.get(-1, value(8)).to_int(), 8);
}

TEST(argument_list, keywords_stay_sorted_by_text) {
  argument_list args;
  args.named(qstring("b")) = value(1);
  args.named(qstring("a")) = value(2);
  args.named(qstring("ab")) = value(3);
  args.named(qstring("")) = value(4);
  args.named(qstring("\xc3\xa9")) = value(5);  // bytes above 0x7f sort after ASCII
  // The names went in as b, a, ab, so this order is the list's own work. The empty name comes
  // first and a prefix precedes the longer name.
  EXPECT_EQ(names_of(args), (std::vector<std::string>{"", "a", "ab", "b", "\xc3\xa9"}));
  EXPECT_EQ(args.get(qstring("ab")).to_int(), 3);
  EXPECT_EQ(args.get(qstring("")).to_int(), 4);

  // Setting a name again replaces its value in place.
  args.named(qstring("a")) = value(20);
  EXPECT_EQ(args.named_size(), 5u);
  EXPECT_EQ(args.get(qstring("a")).to_int(), 20);

  // A newly named entry starts invalid.
  EXPECT_TRUE(args.named(qstring("c")).is_invalid());

  argument_list xy;
  xy.named(qstring("xy")) = value(1);
  // In sorted order "x" belongs just before "xy" and "z" lies past the end, so these lookups cover
  // a near miss and a miss with no entry left to compare.
  EXPECT_EQ(capture([&] { xy.get(qstring("x")); }).message, "keyword argument not found");
  EXPECT_EQ(xy.get(qstring("x"), value(6)).to_int(), 6);
  EXPECT_EQ(xy.get(qstring("xy"), value(6)).to_int(), 1);
  EXPECT_EQ(capture([&] { xy.get(qstring("z"), value()); }).message, "keyword argument not found");
}

TEST(argument_list, spills_to_the_heap_past_sixteen_values) {
  argument_list args;
  for (int i = 0; i < 16; ++i) args.push_back(value(i));
  EXPECT_EQ(args.positional().capacity(), argument_list::inline_capacity);
  args.push_back(value(16));
  EXPECT_GT(args.positional().capacity(), argument_list::inline_capacity);
  ASSERT_EQ(args.size(), 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(args.get(i).to_int(), i);

  // Keyword entries spill the same way and stay sorted; strings keep their references.
  argument_list named;
  // Counting down makes each new name sort before those already there, so every insertion goes to
  // the front. The added 100 keeps three digits in each number, which makes text order equal
  // number order.
  for (int i = 16; i >= 0; --i) named.named(qstring(std::string("k").append(std::to_string(100 + i)))) =
      value(qstring(std::string("v").append(std::to_string(i))));
  ASSERT_EQ(named.named_size(), 17u);
  const auto names = names_of(named);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i)], std::string("k").append(std::to_string(100 + i)));
  EXPECT_EQ(named.get(qstring("k116")).to_qstring().text(), "v16");

  // Copies are independent.
  argument_list copy = args;
  copy.positional()[0] = value(99);
  EXPECT_EQ(args.get(0).to_int(), 0);
}

TEST(argument_list, append_keeps_order_and_overrides_keywords) {
  argument_list receiver(value(1));
  receiver.named(qstring("k")) = value(10);
  receiver.named(qstring("only_here")) = value(11);
  argument_list call;
  call.push_back(value(2));
  call.push_back(value(3));
  call.named(qstring("k")) = value(20);
  call.named(qstring("a")) = value(21);
  receiver.append(call);
  ASSERT_EQ(receiver.size(), 3u);
  EXPECT_EQ(receiver.get(1).to_int(), 2);
  EXPECT_EQ(receiver.get(2).to_int(), 3);
  EXPECT_EQ(names_of(receiver), (std::vector<std::string>{"a", "k", "only_here"}));
  EXPECT_EQ(receiver.get(qstring("k")).to_int(), 20);

  // Source and target are the same object, so the values must survive the list growing while it is
  // read. Three positional values become six, and the keywords merely replace themselves.
  receiver.append(receiver);  // a list appended to itself doubles
  EXPECT_EQ(receiver.size(), 6u);
  EXPECT_EQ(receiver.get(5).to_int(), 3);
  EXPECT_EQ(receiver.named_size(), 3u);

  const invocation call_later(value(7), receiver);
  EXPECT_EQ(call_later.target.to_int(), 7);
  EXPECT_EQ(call_later.arguments.size(), 6u);
}

}  // namespace
}  // namespace fenmoor::quillon
