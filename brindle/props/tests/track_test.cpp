#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brindle/props/track.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

TEST(track_tags, a_tag_turns_waits_changes_speed_or_stops_the_platform) {
  struct row {
    const char* text;
    track_state before;
    track_state after;
  };
  const row rows[] = {
      // n ranks 0 (turning back) against e's 4 when heading south: e wins.
      {"rn_e", {8, 4, 0}, {4, 4, 0}},
      // e first (straight on, 8, wait 64); n ranks only 4.
      {"re2_n", {4, 4, 0}, {4, 4, 64}},
      {"rs+", {4, 4, 0}, {8, 8, 0}},
      {"rs--", {4, 4, 0}, {8, 1, 0}},
      {"rs--", {4, 1, 0}, {8, 1, 0}},
      {"rnl", {8, 4, 0}, {0, 4, -2}},
      {"rwt", {8, 4, 0}, {12, 4, -3}},
      {"r", {5, 3, 7}, {5, 3, 7}},
      // Heading north: e (12) beats w (4); the losing w skips to the end (no ":"), hiding the n.
      {"re_w_n", {0, 4, 0}, {4, 4, 0}},
      // A ":" after a losing option lets the next one compete: n (8) loses to e (12) and skips
      // past the ":", where se (14) wins.
      {"re_n:se", {0, 4, 0}, {6, 4, 0}},
      // An option that starts with no direction letter means east and its letter is a modifier.
      {"r2", {0, 4, 0}, {4, 4, 64}},
      {"r+_nw", {8, 4, 0}, {14, 4, 0}},
      // Ties keep the earlier option; the later one's modifiers are not read.
      {"rne3_ne5", {2, 4, 0}, {2, 4, 96}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    track_state s = r.before;
    apply_track_tag(r.text, s);
    EXPECT_EQ(s.dir, r.after.dir);
    EXPECT_EQ(s.speed, r.after.speed);
    EXPECT_EQ(s.wait_ticks, r.after.wait_ticks);
  }
}

TEST(track_tags, direction_names_take_the_longest_match_and_fall_back_to_east) {
  struct row {
    const char* text;
    int index;
    std::size_t length;
  };
  for (const row& r : {row{"sw", 10, 2}, row{"nw", 14, 2}, row{"x", 4, 0}, row{"", 4, 0}, row{"sne", 8, 1},
                       row{"nnw", 15, 3}, row{"wsw+", 11, 3}, row{"e", 4, 1}}) {
    SCOPED_TRACE(r.text);
    const direction_match m = match_direction(r.text);
    EXPECT_EQ(m.index, r.index);
    EXPECT_EQ(m.length, r.length);
  }
  EXPECT_EQ(track_step(17), (vector<int, 2>{1, -2}));
  EXPECT_EQ(track_step(-4), (vector<int, 2>{-2, 0}));
}

TEST(track_tags, mutated_tags_never_crash_or_read_past_the_text) {
  std::mt19937 gen(44);
  const std::string alphabet = "rnesw_:+-0123456789ltx\xff";
  for (int i = 0; i < 20000; ++i) {
    // A copy of exactly the generated length on the heap: reading past it is an ASan report.
    const std::size_t n = 1 + gen() % 12;
    std::string text(n, 'r');
    for (std::size_t k = 1; k < n; ++k) text[k] = alphabet[gen() % alphabet.size()];
    const auto heap = std::make_unique<char[]>(n);
    std::copy(text.begin(), text.end(), heap.get());
    track_state s{static_cast<std::int32_t>(gen() % 16), static_cast<std::int32_t>(gen() % 64), 0};
    apply_track_tag(std::string_view(heap.get(), n), s);
    EXPECT_GE(s.dir, 0);
    EXPECT_LT(s.dir, 16);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::props
