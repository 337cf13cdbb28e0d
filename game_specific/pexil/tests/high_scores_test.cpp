// The high-score table: its file layout, reading, writing and inserting scores.

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "game_specific/pexil/tests/pexil_fixture.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

// Pins down the 1021-byte high-score file and the rules around it by saving, loading, parsing and
// inserting known tables. The tests start from sample_table() and compare whole tables through
// high_score_bytes(), so one string comparison covers all the stored bytes. file() and
// write_file() depend on score_folder, which the fixture points at a temporary folder, so a test
// that clears it must be finished with them first. Saving happens on another thread, hence the
// flush before read_file() opens the file.
class pexil_high_scores : public pexil_test {
protected:
  std::filesystem::path file() const { return score_folder / "Pexil" / "config"; }
  std::string read_file() const {
    fs::flush_all_archives();  // writes are carried out by the folder's writer thread
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_file(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
};

// Builds the value from the top byte down, so the result does not depend on the machine's byte
// order: hex bytes 11 00 00 00 give 17. The unsigned char cast stops bytes of 128 and above from
// sign-extending over the higher bits.
std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

// The 17 counts a literal's terminator, so only 16-character literals compile, and copying 16
// bytes leaves the field with no terminator.
void set_name(high_score_entry& e, const char (&bytes)[17]) { std::memcpy(e.name.data(), bytes, 16); }

high_score_table sample_table() {
  high_score_table t{};
  for (int i = 0; i < high_score_rows; ++i) {
    auto& e = t.entries[static_cast<std::size_t>(i)];
    std::snprintf(e.name.data(), 16, "Player %02d", i);
    e.name[12] = static_cast<char>('a' + i);  // a byte after the terminator, carried through
    e.score = 1000 - 10 * i;
  }
  // No two of these numbers are equal, so a swapped record or member shows up, and the negative
  // third member checks that the sign survives.
  for (int k = 0; k < 50; ++k) t.reserved[static_cast<std::size_t>(k)] = {3 * k + 1, 3 * k + 2, -(3 * k + 3)};
  t.highest_level = 17;
  for (int k = 0; k < 16; ++k) t.reserved_bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(200 + k);
  return t;
}

TEST_F(pexil_high_scores, FileHasTheLayoutsOffsetsAndReadsBack) {
  const high_score_table t = sample_table();
  save_high_scores(t);
  const std::string b = read_file();
  // One leading byte, 20 rows of 20, 50 records of 12, a 4-byte level and 16 bytes: 1 + 400 + 600
  // + 4 + 16 = 1021. The checks below index into this string, so a wrong size has to stop the
  // test.
  ASSERT_EQ(b.size(), 1021u);
  EXPECT_EQ(b[0], 3);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(b.compare(1 + 20 * i, 16, t.entries[i].name.data(), 16), 0) << i;
    EXPECT_EQ(le32(b, 1 + 20 * i + 16), t.entries[i].score) << i;
  }
  // Reserved records: third, second, first.
  for (std::size_t k = 0; k < 50; ++k) {
    // Record 0 is {1, 2, -3} in memory and -3, 2, 1 in the file.
    EXPECT_EQ(le32(b, 401 + 12 * k), t.reserved[k][2]);
    EXPECT_EQ(le32(b, 401 + 12 * k + 4), t.reserved[k][1]);
    EXPECT_EQ(le32(b, 401 + 12 * k + 8), t.reserved[k][0]);
  }
  EXPECT_EQ(le32(b, 1001), 17);
  EXPECT_EQ(static_cast<unsigned char>(b[1005]), 200);
  EXPECT_EQ(static_cast<unsigned char>(b[1020]), 215);
  // The writer replaced the file whole, leaving no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".new"));

  high_score_table back{};
  load_high_scores(back);
  EXPECT_EQ(high_score_bytes(back), b);
}

TEST_F(pexil_high_scores, ReadingTerminatesNamesAndClampsTheLevel) {
  high_score_table t = sample_table();
  set_name(t.entries[3], "ABCDEFGHIJKLMNOP");
  t.highest_level = 77;
  std::string b = high_score_bytes(t);
  // Row 3 starts at 1 + 3 * 20 = 61. The bytes keep all 16 letters; it is parsing that ends the
  // name, so 15 come back.
  EXPECT_EQ(b.compare(1 + 60, 16, "ABCDEFGHIJKLMNOP"), 0);
  high_score_table back = parse_high_scores(b, "test");
  EXPECT_EQ(std::string(back.entries[3].name.data()), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(back.highest_level, 49);
  t.highest_level = -3;
  EXPECT_EQ(parse_high_scores(high_score_bytes(t), "test").highest_level, 0);
  EXPECT_THROW(parse_high_scores(b.substr(0, 1020), "test"), parse_error);
}

TEST_F(pexil_high_scores, MissingShortOrUnreachableFilesLeaveTheTable) {
  high_score_table t = sample_table();
  load_high_scores(t);  // no file yet
  EXPECT_EQ(high_score_bytes(t), high_score_bytes(sample_table()));

  write_file(std::string(500, '\x01'));  // short: logged, counts as missing
  load_high_scores(t);
  EXPECT_EQ(high_score_bytes(t), high_score_bytes(sample_table()));

  // Game over after a short file: nothing thrown, and the file is written whole.
  const auto g = make_game();
  g->score = 5;
  EXPECT_NO_THROW(g->game_over());
  EXPECT_EQ(g->window, screen_high_scores);
  // Had the short file's bytes been taken as rows, each score would be 0x01010101 and 5 would rank
  // below them all.
  EXPECT_EQ(g->current_highscore_pos, 0);
  EXPECT_EQ(read_file().size(), 1021u);

  // Without a configuration folder nothing is read or written.
  score_folder.clear();
  high_score_table fresh{};
  load_high_scores(fresh);
  save_high_scores(sample_table());
  EXPECT_EQ(fresh.highest_level, 0);
}

TEST_F(pexil_high_scores, ScoresGoAboveTheirEqualsUnderTheGamesName) {
  struct row {
    std::int32_t score;
    int expected_row;
  };
  // sample scores: 1000, 990, ..., 810
  const row rows[] = {{2000, 0}, {1000, 0}, {995, 1}, {990, 1}, {810, 19}, {809, 20}};
  for (const row& r : rows) {
    high_score_table t = sample_table();
    const high_score_table before = t;
    const int at = insert_high_score(t, r.score);
    EXPECT_EQ(at, r.expected_row) << r.score;
    // Row 20 is one past the table: 809 is below the last score, 810, so nothing may change.
    if (at == 20) {
      EXPECT_EQ(high_score_bytes(t), high_score_bytes(before));
      continue;
    }
    const auto& e = t.entries[static_cast<std::size_t>(at)];
    EXPECT_EQ(e.score, r.score);
    // "Ravo Duvo" and its terminator over the start; the name's other bytes stay.
    EXPECT_EQ(std::memcmp(e.name.data(), "Ravo Duvo\0", 10), 0);
    // Insertion overwrites ten bytes of the name already in that row: for 995 at row 1, byte 12 is
    // still 'b'.
    EXPECT_EQ(e.name[12], before.entries[static_cast<std::size_t>(at)].name[12]);
    // The rows below moved down by one.
    for (int k = at + 1; k < 20; ++k) {
      // At k = 19 this expects the old row 18, so the old last row has dropped out.
      EXPECT_EQ(t.entries[static_cast<std::size_t>(k)].score, before.entries[static_cast<std::size_t>(k - 1)].score);
      EXPECT_STREQ(t.entries[static_cast<std::size_t>(k)].name.data(),
                   before.entries[static_cast<std::size_t>(k - 1)].name.data());
    }
  }
  // A fresh table takes a score of 0 at the top.
  high_score_table zero{};
  EXPECT_EQ(insert_high_score(zero, 0), 0);
}

TEST_F(pexil_high_scores, DamagedFilesNeverFaultTheReader) {
  const std::string good = high_score_bytes(sample_table());
  std::mt19937 rng(109);
  for (int trial = 0; trial < 500; ++trial) {
    std::string b = good;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The new size runs from 0 to the current one, so the data never grows. Once it is empty,
      // the other branch must be skipped, as it would take a remainder by zero.
      if (rng() % 3 == 0)
        b.resize(rng() % (b.size() + 1));
      else if (!b.empty())
        b[rng() % b.size()] = static_cast<char>(rng());
    }
    try {
      const high_score_table t = parse_high_scores(b, "mutated");
      EXPECT_GE(t.highest_level, 0);
      EXPECT_LE(t.highest_level, 49);
      for (const auto& e : t.entries) EXPECT_EQ(e.name[15], '\0');
    } catch (const parse_error&) {
      // Length is the only accepted reason to reject: 1021 bytes must parse whatever the edits
      // did, even to the leading byte.
      EXPECT_LT(b.size(), 1021u);
    }
    write_file(b);
    high_score_table loaded{};
    EXPECT_NO_THROW(load_high_scores(loaded));
  }
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
