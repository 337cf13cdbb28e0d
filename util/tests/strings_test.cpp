/*
 * Tests the quoting, escaping, prefix and integer-reading helpers against literal results, and the
 * sharing and growth of dyn_cow_array. Most array tests store tracked objects, whose static
 * counters tell how many are alive and can make a chosen copy throw. Sharing is checked through
 * use_count, and inner scopes let the arrays die before the live count is compared with 0. The
 * counters outlive a single test, so a test that sets the copy limit must put it back.
 */
#include "util/strings.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <utf8.h>

#include "util/bin_istream.hpp"
#include "util/dyn_cow_array.hpp"
#include "util/error.hpp"

namespace fenmoor {
namespace {

TEST(quote_string, escapes) {
  struct row {
    std::string text;
    char quote;
    bool byte_mode;
    std::string expected;
  };
  const row rows[] = {
      {"a'b", '\'', false, R"('a\'b')"},
      {"a'b", '\'', true, R"('a\'b')"},
      {"say \"hi\"", '\'', false, R"('say "hi"')"},
      {"say \"hi\"", '"', true, R"("say \"hi\"")"},
      {"back\\slash", '\'', false, R"('back\\slash')"},
      {"two\nlines", '\'', true, R"('two\nlines')"},
      {"\x01", '\'', true, R"('\X01')"},
      {"\x01", '\'', false, R"('\x01')"},
      {"\t\x7f", '\'', true, R"('\X09\X7f')"},
      {"caf\xc3\xa9", '\'', false, R"('caf\xe9')"},
      {"caf\xc3\xa9", '\'', true, R"('caf\Xc3\Xa9')"},
      {"\xe2\x82\xac", '\'', false, R"('\u20ac')"},
      {"\xf0\x9f\x98\x80", '\'', false, R"('\U0001f600')"},
      {std::string("a\0b", 3), '\'', false, R"('a\x00b')"},
      {"", '"', false, R"("")"},
  };
  for (const row& r : rows) EXPECT_EQ(quote_string(qstring(r.text), r.quote, r.byte_mode).text(), r.expected) << r.text;
}

TEST(quote_string, invalid_utf8_throws_except_in_byte_mode) {
  const qstring bad(std::string("ok\xff"));
  EXPECT_THROW(quote_string(bad, '\'', false), utf8::exception);
  // A lead byte with its continuation byte cut off must throw too, not just a byte like ff that
  // UTF-8 never uses.
  EXPECT_THROW(quote_string(qstring(std::string("\xc3")), '\'', false), utf8::exception);
  EXPECT_EQ(quote_string(bad, '\'', true).text(), R"('ok\Xff')");
}

TEST(percent_escape, escapes_control_special_and_high_bytes) {
  EXPECT_EQ(percent_escape("a|b%c"), "a%7cb%25c");
  EXPECT_EQ(percent_escape("\t"), "%09");
  EXPECT_EQ(percent_escape("\xc3\xa9"), "%c3%a9");
  EXPECT_EQ(percent_escape("a b&c\x7f~"), "a b%26c%7f~");
  // The explicit length is needed: built from the bare literal, the view would end at the leading
  // zero byte.
  EXPECT_EQ(percent_escape(std::string_view("\0\x1f ", 3)), "%00%1f ");
  EXPECT_EQ(percent_escape(""), "");
}

TEST(starts_with, prefixes) {
  EXPECT_TRUE(starts_with("hello", "he"));
  EXPECT_TRUE(starts_with("hello", ""));
  EXPECT_TRUE(starts_with("", ""));
  EXPECT_TRUE(starts_with("hello", "hello"));
  EXPECT_FALSE(starts_with("he", "hello"));
  EXPECT_FALSE(starts_with("hello", "el"));
}

TEST(read_u32, either_byte_order) {
  // Two copies of the same four bytes and one byte over. The flag selects big-endian: de 12 04 95
  // reads as 0x950412DE without it and as 0xDE120495 with it.
  bin_istream in(std::string("\xde\x12\x04\x95\xde\x12\x04\x95\x01", 9), "mo");
  EXPECT_EQ(read_u32(in, false), 0x950412DEu);
  EXPECT_EQ(read_u32(in, true), 0xDE120495u);
  EXPECT_THROW(read_u32(in, true), parse_error);
  // The failed read must not consume the ninth byte, so the position stays after the two whole
  // words.
  EXPECT_EQ(in.position(), 8u);
}

// Counts live objects so that copies, moves and destruction can be checked.
struct tracked {
  static inline int live = 0;
  // Number of copies that still succeed before one throws; -1 turns the limit off.
  static inline int copies_left_before_throw = -1;
  std::string value;

  explicit tracked(std::string v) : value(std::move(v)) { ++live; }
  tracked(const tracked& o) : value(o.value) {
    // Throws before live is raised, because no destructor runs for an object whose constructor
    // threw, and the count would stay one too high.
    if (copies_left_before_throw == 0) throw std::runtime_error("copy failed");
    if (copies_left_before_throw > 0) --copies_left_before_throw;
    ++live;
  }
  // A moved-from object still counts as live until its own destructor runs, so moves keep the
  // count balanced.
  tracked(tracked&& o) noexcept : value(std::move(o.value)) { ++live; }
  ~tracked() { --live; }
};

std::vector<std::string> values(const dyn_cow_array<tracked>& a) {
  std::vector<std::string> out;
  for (const tracked& t : a) out.push_back(t.value);
  return out;
}

TEST(dyn_cow_array, grows_by_powers_of_two_and_destroys_everything) {
  {
    dyn_cow_array<tracked> a;
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    for (int i = 0; i < 8; ++i) a.push_back(tracked(std::to_string(i)));
    EXPECT_EQ(a.capacity(), 8u);
    a.push_back(tracked("8"));
    EXPECT_EQ(a.capacity(), 16u);
    EXPECT_EQ(a.size(), 9u);
    EXPECT_EQ(a.at(8).value, "8");
    EXPECT_EQ(a.at(0).value, "0");
    // The temporaries and the elements of the outgrown block must be gone by now, leaving just the
    // nine stored ones.
    EXPECT_EQ(tracked::live, 9);
    for (int i = 9; i < 17; ++i) a.push_back(tracked(std::to_string(i)));
    EXPECT_EQ(a.capacity(), 32u);
  }
  EXPECT_EQ(tracked::live, 0);
}

TEST(dyn_cow_array, appending_to_a_copy_leaves_the_original_alone) {
  {
    dyn_cow_array<tracked> a;
    a.push_back(tracked("x"));
    a.push_back(tracked("y"));
    dyn_cow_array<tracked> b = a;
    EXPECT_EQ(a.use_count(), 2u);
    b.push_back(tracked("z"));
    EXPECT_EQ(values(a), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(values(b), (std::vector<std::string>{"x", "y", "z"}));
    // The append gave b a block of its own and released its share of the old one.
    EXPECT_EQ(a.use_count(), 1u);
    EXPECT_EQ(b.use_count(), 1u);
    EXPECT_EQ(b.capacity(), 8u);
    // A copy that is assigned away and back shares again.
    dyn_cow_array<tracked> c;
    c = b;
    // Self-assignment must neither free the shared block nor count it twice.
    c = c;
    EXPECT_EQ(b.use_count(), 2u);
    dyn_cow_array<tracked> d = std::move(c);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(values(d), values(b));
    // Two elements in a's block and three in the one that b and d share; the moved-from c adds
    // none.
    EXPECT_EQ(tracked::live, 5);
  }
  EXPECT_EQ(tracked::live, 0);
}

TEST(dyn_cow_array, at_checks_bounds) {
  dyn_cow_array<tracked> a;
  // Caught by hand because the message is checked as well, while EXPECT_THROW looks at the type
  // alone.
  try {
    a.at(0);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "dyn_cow_array::at");
  }
  a.push_back(tracked("only"));
  EXPECT_THROW(a.at(1), std::out_of_range);
}

TEST(dyn_cow_array, appending_an_own_element_while_growing) {
  dyn_cow_array<tracked> a;
  for (int i = 0; i < 8; ++i)
    a.push_back(tracked(std::string(20, static_cast<char>('a' + i))));  // beyond small-string size
  a.push_back(a.at(0));  // the block is full: the element must be copied before the move
  EXPECT_EQ(a.at(8).value, std::string(20, 'a'));
  EXPECT_EQ(a.at(0).value, std::string(20, 'a'));
}

TEST(dyn_cow_array, a_failed_copy_keeps_the_old_contents) {
  {
    dyn_cow_array<tracked> a;
    a.push_back(tracked("1"));
    a.push_back(tracked("2"));
    dyn_cow_array<tracked> shared = a;
    tracked::copies_left_before_throw = 2;  // the new element and the first old one copy fine
    EXPECT_THROW(a.push_back(tracked("3")), std::runtime_error);
    // The throw left the counter at 0, which would make every later copy fail, in other tests too.
    tracked::copies_left_before_throw = -1;
    EXPECT_EQ(values(a), (std::vector<std::string>{"1", "2"}));
    // The array must still share its old block, and the copies made before the throw must be
    // destroyed, which leaves two live objects.
    EXPECT_EQ(a.use_count(), 2u);
    EXPECT_EQ(tracked::live, 2);
  }
  EXPECT_EQ(tracked::live, 0);
}

TEST(dyn_cow_array, copies_may_be_dropped_on_other_threads) {
  dyn_cow_array<int> a;
  for (int i = 0; i < 5; ++i) a.push_back(i);
  std::vector<std::thread> threads;
  // Each thread owns a captured copy and makes and drops 1000 more, so the use count changes
  // concurrently; a lost update would show as a final count other than 1.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([copy = a] {
      for (int i = 0; i < 1000; ++i) {
        dyn_cow_array<int> c = copy;
        (void)c.size();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(a.use_count(), 1u);
  EXPECT_EQ(a.at(4), 4);
}

}  // namespace
}  // namespace fenmoor
