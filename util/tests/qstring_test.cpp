#include "util/qstring.hpp"
#include "util/qstring_hot.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <atomic>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/predefined_names.hpp"

namespace fenmoor {
namespace {

TEST(qstring, every_form_of_the_empty_text_is_the_id0_entry) {
  const char* null_text = nullptr;
  const qstring forms[] = {qstring(), qstring(""), qstring(null_text), qstring::predefined(0),
                           qstring(std::string()), qstring::intern("")};
  for (const qstring& q : forms) {
    EXPECT_EQ(q, forms[0]);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.id(), 0);
    EXPECT_EQ(q.text(), "");
  }
}

TEST(qstring, pinned_predefined_ids) {
  const std::pair<std::int32_t, const char*> pinned[] = {
      {1, "it"},        {2, "module"},         {3, "opus"},      {4, "variant"},
      {5, "alias"},     {6, "jump"},           {7, "play"},      {8, "wait"},
      {9, "repeat"},    {10, "section"},       {11, "event"},    {12, "globals"},
      {13, "events"},   {14, "key"},           {15, "translate_flag"}, {16, "domain"},
      {17, "arguments"}, {18, "name"},         {539, "op_subtract"}, {542, "op_add"},
      {677, "default"}, {729, "en"},           {763, "ar"},      {1559, "zone_info"},
      {1560, "on_enter"}, {1561, "enter_zone"}, {pn::default_, "default"}, {pn::op_eq, "op_eq"},
  };
  for (const auto& [id, text] : pinned) {
    EXPECT_EQ(qstring(text).id(), id) << text;
    EXPECT_EQ(qstring::predefined(id), qstring(text)) << text;
  }
  // The language codes with plural rules of their own lie between "en" and "ar"; "it" is 1.
  for (const char* code : {"bg", "id", "nl", "es", "pt", "sv", "de", "nb", "nn", "da", "fo", "el",
                           "fi", "et", "he", "eo", "tr", "hu", "fr", "ga", "lv", "ro", "mo", "lt",
                           "ru", "uk", "be", "sr", "hr", "cs", "sk", "pl", "sl"}) {
    const std::int32_t id = qstring(code).id();
    EXPECT_TRUE(id > pn::en && id < pn::ar) << code << " has id " << id;
  }
  EXPECT_GT(qstring("gl").id(), 0);
  EXPECT_LE(qstring("gl").id(), predefined_name_count);
}

// The generated table compiled into the program must be the committed list, line k = id k.
TEST(qstring, predefined_table_matches_the_name_list) {
  std::ifstream in(VELLORAN_SOURCE_DIR "/util/predefined_names.txt");
  ASSERT_TRUE(in) << "cannot read util/predefined_names.txt";
  std::string line;
  std::int32_t id = 0;
  while (std::getline(in, line)) {
    ++id;
    ASSERT_LE(id, predefined_name_count);
    EXPECT_EQ(qstring::predefined(id).text(), line);
    EXPECT_EQ(qstring(line).id(), id) << line;
    EXPECT_LE(line.size(), 28u);
  }
  EXPECT_EQ(id, predefined_name_count);
}

TEST(qstring, predefined_rejects_ids_outside_the_table) {
  EXPECT_THROW(qstring::predefined(-1), std::out_of_range);
  EXPECT_THROW(qstring::predefined(predefined_name_count + 1), std::out_of_range);
  EXPECT_EQ(qstring::predefined(predefined_name_count).text(), "enter_zone");
}

// A text of its own for each run of a test in the process (--gtest_repeat): names looked up often
// stay pinned for good.
std::string fresh_text(const char* stem) {
  static int runs = 0;
  return std::string("qstring_test ") + stem + " " + std::to_string(runs++);
}

TEST(qstring, interning_shares_entries_and_reclaims_them_after_the_last_release) {
  const std::string fresh = fresh_text("fresh text");
  std::int32_t first_id;
  {
    qstring a(fresh);
    EXPECT_GT(a.id(), predefined_name_count);
    EXPECT_EQ(a.use_count(), 1);
    qstring b(std::string{fresh});
    qstring c = qstring::intern(fresh);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a.use_count(), 3);
    first_id = a.id();
  }
  // Unused, the entry stays until the pool needs its room: the same text takes it back.
  {
    const qstring again(fresh);
    EXPECT_EQ(again.use_count(), 1);
    EXPECT_EQ(again.id(), first_id);
  }
  // Many other texts made and dropped fill the table, and the pool reclaims its unused entries:
  // the text then gets a new entry, and later ids.
  // Half of them hashed first: a reclaimed entry reused for another text must not keep the hash of
  // the text it held before.
  std::int32_t last_other = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string text = "qstring_test other text " + std::to_string(i);
    const qstring other(text);
    if (i % 2 == 0 || i > 99000) {
      EXPECT_EQ(other.hash(), boost::hash<std::string>()(text)) << text;
    }
    last_other = other.id();
  }
  EXPECT_GT(last_other, first_id);
  const qstring again(fresh);
  EXPECT_EQ(again.use_count(), 1);
  EXPECT_GT(again.id(), last_other);
  EXPECT_EQ(again.hash(), boost::hash<std::string>()(fresh));

  // Predefined entries stay, pinned: their handles are not counted.
  const qstring op_add = qstring::predefined(pn::op_add);
  EXPECT_EQ(op_add.use_count(), qstring::pinned_use_count);
  { qstring extra("op_add"); EXPECT_EQ(extra, op_add); EXPECT_EQ(extra.use_count(), qstring::pinned_use_count); }
  EXPECT_EQ(qstring().use_count(), qstring::pinned_use_count);
}

// Long texts dropped are reclaimed once a few hundred KiB of long texts were entered after them,
// long before the table fills up with their entries, while long texts still held keep their
// entries through any number of those reclaims, and so do the short names held meanwhile.
TEST(qstring, dropped_long_texts_are_reclaimed_before_the_table_fills) {
  std::vector<qstring> held;
  for (int i = 0; i < 9000; ++i) held.emplace_back(fresh_text("held"));
  const std::string long_text = fresh_text("long") + std::string(400, 'l');
  const std::int32_t first_id = qstring(long_text).id();
  EXPECT_EQ(qstring(long_text).id(), first_id);  // unused, taken back
  const std::string kept_text = fresh_text("long kept") + std::string(400, 'k');
  const qstring kept(kept_text);
  // Dropped while the churn goes on: looked at once more, then left to the table's reclaiming.
  std::optional<qstring> dropped_later(fresh_text("long dropped later") + std::string(400, 'd'));
  const std::string dropped_later_text = dropped_later->text();
  // 1 MiB of other long texts made and dropped, far fewer entries than the table's room.
  std::string other = fresh_text("long other") + std::string(500, 'o');
  for (int i = 0; i < 2000; ++i) {
    other.replace(other.size() - 8, 8, std::to_string(10000000 + i));
    ASSERT_EQ(qstring(other).text(), other);
    if (i == 1000) dropped_later.reset();
  }
  const qstring again(long_text);
  EXPECT_NE(again.id(), first_id);
  EXPECT_EQ(again.text(), long_text);
  EXPECT_EQ(qstring(kept_text), kept);
  EXPECT_EQ(kept.text(), kept_text);
  EXPECT_EQ(kept.use_count(), 1);
  const qstring dropped_again(dropped_later_text);
  EXPECT_EQ(dropped_again.text(), dropped_later_text);
  EXPECT_EQ(qstring(dropped_later_text), dropped_again);
  for (const qstring& name : held) EXPECT_EQ(qstring(name.text()), name);
}

// A name looked up often enough is pinned: its handles stop counting, and once the last one is
// gone the entry is not reclaimed (it keeps its id through the churn that reclaims the others).
// Handles counted before the pinning may be dropped after it.
TEST(qstring, names_looked_up_often_are_pinned_and_kept) {
  const std::string text = fresh_text("popular name");
  const std::string rare = fresh_text("rarely looked up");
  std::vector<qstring> early;
  early.emplace_back(text);
  const std::int32_t id = early[0].id();
  for (std::uint32_t i = 1; i < qstring::pin_after_lookups; ++i) early.emplace_back(text);
  EXPECT_EQ(early[0].use_count(), static_cast<std::int32_t>(qstring::pin_after_lookups));
  // The next lookup pins it.
  const qstring pinned(text);
  EXPECT_EQ(pinned.use_count(), qstring::pinned_use_count);
  early.clear();
  {
    qstring copy = pinned;
    qstring moved = std::move(copy);
    moved = qstring("qstring_test another name");
  }
  EXPECT_EQ(pinned.use_count(), qstring::pinned_use_count);
  const std::int32_t unpinned_id = qstring(rare).id();
  for (int i = 0; i < 100000; ++i) (void)qstring("qstring_test pin churn " + std::to_string(i));
  EXPECT_EQ(qstring(text).id(), id);
  EXPECT_NE(qstring(rare).id(), unpinned_id);
}

// Counted copies are uses of a name, as lookups are: a name copied that way often enough is
// pinned; plain copies never pin. The copies made before the pinning may be dropped after it.
TEST(qstring, names_copied_often_through_counted_copy_are_pinned) {
  const qstring plain(fresh_text("copied plainly"));
  {
    std::vector<qstring> copies(2 * qstring::pin_after_lookups, plain);
    EXPECT_EQ(plain.use_count(), static_cast<std::int32_t>(2 * qstring::pin_after_lookups + 1));
  }
  EXPECT_EQ(plain.use_count(), 1);

  const qstring counted(fresh_text("copied by counting"));
  std::vector<qstring> early;
  for (std::uint32_t i = 1; i < qstring::pin_after_lookups; ++i) early.push_back(counted_copy(counted));
  EXPECT_EQ(counted.use_count(), static_cast<std::int32_t>(qstring::pin_after_lookups));
  EXPECT_EQ(early.back(), counted);
  const qstring last = counted_copy(counted);
  EXPECT_EQ(counted.use_count(), qstring::pinned_use_count);
  early.clear();
  EXPECT_EQ(last.use_count(), qstring::pinned_use_count);
  EXPECT_EQ(last.text(), counted.text());
}

// Joined names are the same names as the text interned whole, short or long.
TEST(qstring, joined_names_are_interned_like_the_whole_text) {
  EXPECT_EQ(intern_joined("qstring_test ", "joined"), qstring("qstring_test joined"));
  EXPECT_EQ(intern_joined("", ""), qstring());
  const std::string long_a(200, 'a'), long_b(100, 'b');
  EXPECT_EQ(intern_joined(long_a, long_b).text(), long_a + long_b);
  EXPECT_EQ(intern_joined(long_a, long_b), qstring(long_a + long_b));
  EXPECT_EQ(qstring("qstring_test x") + qstring(long_b), qstring("qstring_test x" + long_b));
}

// Joins repeated until every name in them is pinned, and then remembered, still answer the
// whole text, on this thread and on another; pairs that share an operand stay apart.
TEST(qstring, repeated_joins_answer_the_whole_text) {
  const std::string stem = fresh_text("join");
  const qstring a(stem), b(stem + "b"), c(stem + "c");
  std::vector<qstring> counted;  // uses that pin the operands
  for (std::uint32_t i = 0; i < qstring::pin_after_lookups; ++i) {
    counted.push_back(counted_copy(a));
    counted.push_back(counted_copy(b));
    counted.push_back(counted_copy(c));
  }
  ASSERT_EQ(a.use_count(), qstring::pinned_use_count);
  const auto check = [&] {
    for (std::uint32_t round = 0; round < 3 * qstring::pin_after_lookups; ++round) {
      ASSERT_EQ((a + b).text(), stem + stem + "b");
      ASSERT_EQ((a + c).text(), stem + stem + "c");
      ASSERT_EQ((b + a).text(), stem + "b" + stem);
      ASSERT_EQ(joined_with_decimal(a, 7).text(), stem + "7");
      ASSERT_EQ(joined_with_decimal(a, -2147483647 - 1).text(), stem + "-2147483648");
      ASSERT_EQ(joined_with_decimal(b, 7).text(), stem + "b7");
      ASSERT_EQ(joined_with_decimal(qstring(), 12), qstring("12"));
    }
    EXPECT_EQ(a + b, qstring(stem + stem + "b"));
    EXPECT_EQ(joined_with_decimal(a, 7), qstring(stem + "7"));
    EXPECT_EQ((a + b).use_count(), qstring::pinned_use_count);
  };
  check();
  std::thread other(check);
  other.join();
  // Unpinned operands join as well, and stay counted.
  const qstring fresh(fresh_text("join fresh"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ((fresh + a).text(), fresh.text() + stem);
  EXPECT_EQ(fresh.use_count(), 1);
}

TEST(qstring, copies_moves_and_assignment_keep_counts_right) {
  qstring a("qstring_test copy");
  qstring b = a;
  EXPECT_EQ(a.use_count(), 2);
  b = b;  // self-assignment must not drop the entry
  EXPECT_EQ(b.use_count(), 2);
  EXPECT_EQ(b.text(), "qstring_test copy");
  qstring c = std::move(b);
  EXPECT_EQ(a.use_count(), 2);
  // A moved-from handle reads as empty and may be assigned and destroyed.
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.id(), 0);
  EXPECT_EQ(b.text(), "");
  EXPECT_EQ(b.use_count(), 0);
  b = c;
  EXPECT_EQ(a.use_count(), 3);
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c, qstring());
  EXPECT_EQ(a.use_count(), 2);
  c = std::move(c);
  EXPECT_TRUE(c.empty());
}

TEST(qstring, texts_with_embedded_nul_are_distinct) {
  const std::string with_nul("ab\0c", 4);
  const qstring a(with_nul), prefix("ab");
  EXPECT_NE(a, prefix);
  EXPECT_EQ(a.text(), with_nul);
  EXPECT_EQ(a.text().size(), 4u);
  EXPECT_EQ(qstring(std::string("\0", 1)).text().size(), 1u);
  EXPECT_FALSE(qstring(std::string("\0", 1)).empty());
}

TEST(qstring, hash_is_boosts_string_hash) {
  for (const char* text : {"", "op_add", "qstring_test hash", "\xc3\xa9t\xc3\xa9"}) {
    const qstring q(text);
    const std::size_t expected = boost::hash<std::string>()(std::string(text));
    EXPECT_EQ(q.hash(), expected) << text;
    EXPECT_EQ(std::hash<qstring>()(q), expected);
    EXPECT_EQ(boost::hash<qstring>()(q), expected);
  }
  std::unordered_set<qstring> set{qstring("a"), qstring("b"), qstring("a")};
  EXPECT_EQ(set.size(), 2u);
}

// The pool looks texts up by a hash of its own that reads short texts in overlapping pieces and
// compares them without a library call: texts of every length up to a few steps of that hash,
// each differing from its base in one byte (embedded and trailing NULs included), must all be
// distinct entries that interning finds again.
TEST(qstring, texts_differing_in_one_byte_are_distinct_and_found_again) {
  std::vector<std::string> texts;
  // Up to a few steps of the short-text hash, then around the long-text steps (64 bytes each).
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {50, 51, 52, 53, 60, 114, 115, 116, 117, 180, 181, 243, 244, 250, 300}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string base;
    for (std::size_t i = 0; i < n; ++i) base.push_back(static_cast<char>('a' + (i * 7) % 26));
    texts.push_back("qstring_test/" + base);
    for (std::size_t i = 0; i < n; ++i) {
      for (char replacement : {'\0', '\xff'}) {
        std::string variant = base;
        variant[i] = replacement;
        texts.push_back("qstring_test/" + variant);
      }
    }
    texts.push_back("qstring_test/" + base + std::string(1, '\0'));
  }
  std::vector<qstring> held;
  std::unordered_set<std::string> distinct;
  for (const std::string& text : texts) {
    held.emplace_back(text);
    distinct.insert(text);
  }
  std::unordered_set<qstring> entries(held.begin(), held.end());
  EXPECT_EQ(entries.size(), distinct.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const qstring again(texts[k]);
    EXPECT_EQ(again, held[k]) << k;
    EXPECT_EQ(again.text(), texts[k]);
    EXPECT_EQ(again.hash(), boost::hash<std::string>()(texts[k]));
  }
}

// Lines grown a piece at a time, past the length joined on the stack: each join gives the text's one
// entry, whatever buffer the entry took over, while other lines are dropped and their entries reused.
TEST(qstring, long_joins_give_each_text_its_one_entry) {
  std::vector<std::pair<qstring, std::string>> kept;
  for (int round = 0; round < 30; ++round) {
    qstring line("qstring_test long line ");
    std::string expected = line.text();
    for (int k = 0; k < 150; ++k) {
      std::string piece(1, 'w');
      piece.append(std::to_string((k * 7 + round) % 10)).append(1, ' ');
      line = line + qstring(piece);
      expected += piece;
      ASSERT_EQ(line.text(), expected) << round << " " << k;
      if (k % 50 == 49) {
        line = joined_with_decimal(line, -k);
        expected += std::to_string(-k);
      }
    }
    EXPECT_GT(expected.size(), 300u);
    EXPECT_EQ(line, qstring(expected));
    EXPECT_EQ(line.hash(), boost::hash<std::string>()(expected));
    if (round % 4 == 0) kept.emplace_back(line, expected);
  }
  for (const auto& [line, text] : kept) {
    EXPECT_EQ(line.text(), text);
    EXPECT_EQ(line, intern_joined(std::string_view(text).substr(0, 100), std::string_view(text).substr(100)));
  }
}

TEST(qstring, concatenation_and_join) {
  const qstring front("front_arm"), carry("carry"), empty;
  const qstring joined = join_with_underscore(front, carry);
  EXPECT_EQ(joined.text(), "front_arm_carry");
  EXPECT_EQ(joined.id(), pn::front_arm_carry);
  EXPECT_EQ(join_with_underscore(front, empty), front);
  EXPECT_EQ(join_with_underscore(empty, carry), carry);
  EXPECT_EQ(join_with_underscore(empty, empty), empty);
  // "elevator_" joined with an id gives two underscores.
  EXPECT_EQ(join_with_underscore(qstring("elevator_"), qstring("3")).text(), "elevator__3");

  const std::int32_t before = qstring("qstring_test probe 1").id();
  EXPECT_EQ(front + empty, front);
  EXPECT_EQ(empty + carry, carry);
  // Nothing was interned by the two above.
  EXPECT_EQ(qstring("qstring_test probe 2").id(), before + 1);
  EXPECT_EQ((qstring("ringtones/") + qstring("bell")).text(), "ringtones/bell");
}

TEST(qstring, order_is_by_unsigned_bytes_then_length) {
  // Texts of 16 bytes and less are compared byte by byte, longer ones by memcmp: both at the edge.
  const char* ascending[] = {"",
                             "aaaaaaaaaaaaaaaa",
                             "aaaaaaaaaaaaaaaab",
                             "aaaaaaaaaaaaaaab",
                             "aaaaaaaaaaaaaaa\x80",
                             "ab",
                             "abc",
                             "b",
                             "bbbbbbbbbbbbbbbbbbbb\x7f",
                             "bbbbbbbbbbbbbbbbbbbb\x80",
                             "bbbbbbbbbbbbbbbbbbbb\x80\x01",
                             "z",
                             "\x7f",
                             "\x80",
                             "\xc3\xa9",
                             "\xff"};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      const qstring a(ascending[i]), b(ascending[j]);
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a > b, i > j) << i << " " << j;
      EXPECT_EQ(a <= b, i <= j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
    }
  }
}

// The first byte decides where it differs; a text starting with byte 0 still sorts after the empty
// text (whose terminator is also 0) and before a text starting with any other byte.
TEST(qstring, order_of_texts_starting_with_byte_0) {
  const qstring empty(""), nul(std::string(1, '\0')), nul_a(std::string("\0a", 2)), a("a");
  EXPECT_LT(empty, nul);
  EXPECT_LT(nul, nul_a);
  EXPECT_LT(nul_a, a);
  EXPECT_GT(a, empty);
  EXPECT_GT(nul_a, empty);
  EXPECT_EQ(nul <=> qstring(std::string(1, '\0')), std::strong_ordering::equal);
  // A moved-from handle reads as the empty text.
  qstring moved("qstring_test moved for order");
  const qstring taker(std::move(moved));
  EXPECT_EQ(moved <=> empty, std::strong_ordering::equal);  // NOLINT(bugprone-use-after-move)
  EXPECT_LT(moved, nul);                                    // NOLINT(bugprone-use-after-move)
  EXPECT_GT(taker, moved);                                  // NOLINT(bugprone-use-after-move)
}

TEST(qstring, stream_output_writes_the_text) {
  std::ostringstream out;
  out << qstring("op_add") << '|' << qstring();
  EXPECT_EQ(out.str(), "op_add|");
}

// Threads intern, copy and drop the same short-lived texts at once. Every handle made for one
// text must be the same entry, and no entry may be freed under a live handle (the sanitizer build
// reports that).
TEST(qstring, concurrent_interning_and_release) {
  constexpr int threads = 4, rounds = 20000, texts = 16;
  std::vector<std::vector<qstring>> kept(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &kept] {
      for (int i = 0; i < rounds; ++i) {
        const std::string text = "qstring_test thread " + std::to_string((i * 7 + t) % texts);
        qstring a(text);
        qstring b = a;
        if (b.text() != text) std::abort();
        if (i % 1000 == 0) kept[t].push_back(b);
      }
      for (int k = 0; k < texts; ++k) kept[t].push_back(qstring("qstring_test thread " + std::to_string(k)));
    });
  }
  for (auto& w : workers) w.join();
  for (int t = 1; t < threads; ++t) {
    const std::size_t n = kept[t].size();
    for (int k = 0; k < texts; ++k) EXPECT_EQ(kept[t][n - texts + k], kept[0][kept[0].size() - texts + k]);
  }
}

// Lookups that take no lock while other threads make, drop and re-make entries so that the table
// doubles several times, is rebuilt in place and its unused entries are reclaimed (and reused)
// while readers take back the unused entries of texts nobody holds: every lookup of a held name
// must give its one entry, every handle its own text, and every made text must be found again
// afterwards.
TEST(qstring, lookups_stay_right_while_the_table_grows_and_entries_churn) {
  // Short texts, and long ones, which the pool also reclaims by its list of long texts entered.
  for (const std::string& tail : {std::string(), std::string(300, '.')}) {
    constexpr int makers = 2, readers = 2, made_per_maker = 6000, shared = 64;
    std::vector<qstring> names;
    for (int k = 0; k < shared; ++k) names.emplace_back("qstring_test shared " + std::to_string(k) + tail);
    std::atomic<int> makers_left{makers};
    std::atomic<bool> wrong{false};
    std::vector<std::vector<qstring>> kept(makers);
    std::vector<std::thread> workers;
    for (int m = 0; m < makers; ++m) {
      workers.emplace_back([m, &tail, &kept, &makers_left, &wrong] {
        for (int i = 0; i < made_per_maker; ++i) {
          const std::string text = "qstring_test made " + std::to_string(m) + "/" + std::to_string(i) + tail;
          qstring q(text);
          if (q.text() != text) wrong = true;
          // Every other text is dropped at once (a removal); the rest stay.
          if (i % 2 == 0) kept[m].push_back(std::move(q));
        }
        --makers_left;
      });
    }
    for (int r = 0; r < readers; ++r) {
      workers.emplace_back([r, &tail, &names, &makers_left, &wrong] {
        for (int round = 0; makers_left > 0 || round < 4; ++round) {
          for (int k = 0; k < shared; ++k) {
            const int index = (k * 11 + r) % shared;
            const qstring q("qstring_test shared " + std::to_string(index) + tail);
            if (!(q == names[static_cast<std::size_t>(index)])) wrong = true;
            const std::string transient = "qstring_test transient " + std::to_string((index + round) % 32) + tail;
            const qstring t(transient);
            if (t.text() != transient || t.use_count() < 1) wrong = true;
          }
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_FALSE(wrong);
    for (int m = 0; m < makers; ++m) {
      ASSERT_EQ(kept[m].size(), static_cast<std::size_t>(made_per_maker / 2));
      for (int i = 0; i < made_per_maker; i += 2) {
        const qstring again("qstring_test made " + std::to_string(m) + "/" + std::to_string(i) + tail);
        EXPECT_EQ(again, kept[m][static_cast<std::size_t>(i / 2)]);
      }
    }
    // Each shared name is one handle, unless the readers' lookups pinned it meanwhile.
    for (const qstring& name : names) {
      if (name.use_count() != qstring::pinned_use_count) {
        EXPECT_EQ(name.use_count(), 1) << name;
      }
    }
  }
}

// Chains of joins: each step's text kept in a partial, the last step giving the name of the whole
// text. A partial copied (held twice) is never changed under the other holder; operator+ and
// joined_with_decimal give names for partial operands too.
TEST(qstring, chains_of_joins_give_the_name_of_the_whole_text) {
  const std::string stem = fresh_text("chain");
  const std::string long_piece(300, 'l');
  const struct {
    std::vector<std::string> pieces;  // "#n" stands for the int n
  } chains[] = {
      {{stem, "a", "b", "c"}},
      {{stem, "#0", "#-2147483648", "#2147483647", "x"}},
      {{stem, long_piece, "#7", " ", long_piece}},
      {{"", "", stem, ""}},
      {{"", "#5", ""}},
      {{stem, "", "", ""}},
  };
  for (const auto& chain : chains) {
    std::string expected;
    const auto text_of = [](const std::string& piece) {
      return piece.rfind('#', 0) == 0 ? std::to_string(std::stoi(piece.substr(1))) : piece;
    };
    for (const std::string& piece : chain.pieces) expected += text_of(piece);
    for (int round = 0; round < 3; ++round) {
      qstring a(chain.pieces[0]);
      std::vector<qstring> steps;  // each intermediate held on the side: later steps must copy
      for (std::size_t k = 1; k < chain.pieces.size(); ++k) {
        const std::string& piece = chain.pieces[k];
        const bool last = k + 1 == chain.pieces.size();
        if (piece.rfind('#', 0) == 0) {
          const std::int32_t i = std::stoi(piece.substr(1));
          last ? finish_partial(a, i) : append_to_partial(a, i);
        } else {
          last ? finish_partial(a, qstring(piece)) : append_to_partial(a, qstring(piece));
        }
        if (round == 1) steps.push_back(a);
      }
      EXPECT_FALSE(a.is_partial());
      EXPECT_EQ(a, qstring(expected)) << expected;
      EXPECT_EQ(a.hash(), boost::hash<std::string>()(expected));
      // The steps kept on the side still read their own texts.
      std::string prefix = chain.pieces[0];
      for (std::size_t k = 0; k < steps.size(); ++k) {
        prefix += text_of(chain.pieces[k + 1]);
        EXPECT_EQ(steps[k].text(), prefix);
      }
    }
  }
  // A partial as an operand of the joins that answer names.
  qstring p(stem);
  append_to_partial(p, qstring("-partial"));
  ASSERT_TRUE(p.is_partial());
  EXPECT_NE(p, qstring(stem + "-partial"));  // a partial is no name
  EXPECT_EQ(p + qstring("!"), qstring(stem + "-partial!"));
  EXPECT_EQ(qstring("!") + p, qstring("!" + stem + "-partial"));
  EXPECT_EQ(p + qstring(), qstring(stem + "-partial"));
  EXPECT_EQ(qstring() + p, qstring(stem + "-partial"));
  EXPECT_EQ(joined_with_decimal(p, 12), qstring(stem + "-partial12"));
  EXPECT_EQ(p.text(), stem + "-partial");
  // Growing one holder's partial leaves the other's text alone.
  qstring q = p;
  append_to_partial(q, 3);
  EXPECT_EQ(p.text(), stem + "-partial");
  EXPECT_EQ(q.text(), stem + "-partial3");
  finish_partial(p, qstring("?"));
  EXPECT_EQ(p, qstring(stem + "-partial?"));
  EXPECT_EQ(q.text(), stem + "-partial3");
}

// The first steps of chains of recurring names (a key built again and again as a + ' ' + b): met
// once, a step gives a partial; met again, the name of its text, pinned after enough uses, and the
// chain still gives the whole text. On a thread of its own, whose memo of joins starts empty.
TEST(qstring, first_steps_of_chains_of_recurring_names_become_names) {
  std::thread([] {
    const std::string stem = fresh_text("step");
    const qstring a(stem), sep(stem + " "), b(stem + "b"), once(fresh_text("once"));
    std::vector<qstring> counted;  // uses that pin the operands
    for (std::uint32_t i = 0; i < qstring::pin_after_lookups; ++i)
      for (const qstring* q : {&a, &sep, &b, &once}) counted.push_back(counted_copy(*q));
    const struct {
      bool by_int;
      std::string text;  // of the first step
    } firsts[] = {{false, stem + stem + " "}, {true, stem + "42"}};
    for (const auto& first : firsts) {
      const auto step = [&](const qstring& head) {
        qstring x = head;
        first.by_int ? append_to_partial(x, 42) : append_to_partial(x, sep);
        return x;
      };
      const qstring met_once = step(a);
      EXPECT_TRUE(met_once.is_partial());
      EXPECT_EQ(met_once.text(), first.text);
      qstring x;
      for (std::uint32_t round = 0; round < 2 * qstring::pin_after_lookups; ++round) {
        x = step(a);
        ASSERT_FALSE(x.is_partial()) << round;
        ASSERT_EQ(x, qstring(first.text));
        qstring chain = x;
        append_to_partial(chain, 7);
        finish_partial(chain, b);
        ASSERT_EQ(chain, qstring(first.text + "7" + b.text()));
      }
      EXPECT_EQ(x.use_count(), qstring::pinned_use_count);
      // Another pair is a pair of its own: met once, a partial.
      EXPECT_TRUE(step(once).is_partial());
    }
  }).join();
}

// Partials are made per thread and taken again once dropped; chains on many threads at once each
// get their own text.
TEST(qstring, chains_on_many_threads_keep_their_texts_apart) {
  const std::string stem = fresh_text("threads");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        qstring a(stem);
        std::string expected = stem;
        for (int k = 0; k < 20; ++k) {
          append_to_partial(a, t);
          append_to_partial(a, qstring(" "));
          expected += std::to_string(t) + " ";
        }
        finish_partial(a, round);
        expected += std::to_string(round);
        if (a != qstring(expected)) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
}  // namespace
}  // namespace fenmoor
