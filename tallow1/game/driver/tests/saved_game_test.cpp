/*
 * Checks the files behind the save slots: their exact bytes, which damaged ones are refused, and
 * what reading, replacing and removing them does. The fixture makes a temporary folder the home of
 * the slots, so files written by saved_game and files put there by hand meet in one place.
 * saved_game::write only queues its file, so a test flushes the archives before it looks at the
 * disk itself. read_summary fills a record from the file's head, and read later goes back to the
 * file for the body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <boost/exception/get_error_info.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/image/webp.hpp"

namespace fenmoor::tallow::test {
namespace {

// Lowest byte first, whatever the machine's own order: 13 becomes 0D 00 00 00.
std::string slot_file_u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
// A length of four bytes, then the bytes themselves: "one" takes 7 bytes, an empty string 4.
std::string slot_file_part(const std::string& s) { return slot_file_u32(static_cast<std::uint32_t>(s.size())) + s; }

// The reverse of slot_file_u32, starting at the highest byte. The cast to unsigned char matters: a
// negative char such as 0x80 would otherwise set all the bits above it. The caller makes sure that
// four bytes are there.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Prefers the description attached to the exception, the text the tests compare, and falls back to
// what() when none is attached.
std::string description_of(const std::exception& e) {
  const std::string* d = boost::get_error_info<error_description_info>(e);
  return d ? *d : e.what();
}

// A picture of w x h pixels whose every pixel is `inside` within the box and `outside` elsewhere.
glasswing::bitmap two_tone(int w, int h, const box<int, 2>& inner, std::uint32_t inside, std::uint32_t outside) {
  glasswing::pixel_array p(box<int, 2>{{0, 0}, {w, h}}, outside);
  // The box's max is exclusive: {160, 0} to {1120, 720} colours columns 160 to 1119.
  for (int y = inner.min.y; y < inner.max.y; ++y)
    for (int x = inner.min.x; x < inner.max.x; ++x) p(x, y) = inside;
  return glasswing::bitmap::from_pixels(p);
}

// A temporary shared folder handed to the driver as the home of the save slots.
class saved_game_file : public game_fixture {
protected:
  void SetUp() override {
    game_fixture::SetUp();
    folder_path() = fs::native_path(folder.path());
    game::set_game_shell({&shared_slots, ""});
  }
  void TearDown() override {
    // Queued writes still aim at the temporary folder, so they are finished before the shell is
    // reset and the folder goes away.
    fs::flush_all_archives();
    game::set_game_shell({});
    game_fixture::TearDown();
  }
  // The shell is given a plain function, which cannot reach the fixture's folder. SetUp therefore
  // leaves the path of the current test's folder in this static.
  static fs::path& folder_path() {
    static fs::path p;
    return p;
  }
  static const fs::path& shared_slots() { return folder_path(); }

  // Flushes first, so that a write still in the queue is seen. A file that does not exist reads as
  // an empty string.
  std::string file_of(int slot) {
    fs::flush_all_archives();
    saved_game s;
    s.slot = slot;
    std::ifstream in(folder / s.file_name(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::testing::temp_folder folder;
};

TEST_F(saved_game_file, the_bytes_stand_at_their_offsets_and_read_back) {
  saved_game record;
  record.slot = 0;
  record.thumbnail = game::make_thumbnail(glasswing::bitmap());  // what a save without picture stores
  record.summary_lines = {"2026-01-02 13:45:10", "Chapter", "Meadow", ""};
  record.write("BODY");
  EXPECT_EQ(record.status, saved_game::invalid);  // write leaves the record alone
  EXPECT_EQ(record.body_offset, 0);

  const std::string f = file_of(0);
  // The picture starts at 4 + 13 + 1 + 4 = 22, so 30 bytes cover its length and the "RIFF" checked
  // below.
  ASSERT_GE(f.size(), 30u);
  EXPECT_EQ(u32_at(f, 0), 13u);
  EXPECT_EQ(f.substr(4, 13), "wendlark_demo");
  // Flag 1 says that summary lines follow the picture.
  EXPECT_EQ(f[17], '\1');
  const std::uint32_t picture_length = u32_at(f, 18);
  EXPECT_EQ(f.substr(22, 4), "RIFF");
  const multi_array<unsigned int, 2> picture = decode_webp(f.substr(22, picture_length));
  EXPECT_EQ(picture.width(), 64);
  EXPECT_EQ(picture.height(), 48);
  // The top byte of a pixel counts transparency, not opacity: 0xFF is invisible and 0x00 is solid.
  for (unsigned int p : std::vector<unsigned int>(picture.data(), picture.data() + picture.size()))
    ASSERT_EQ(p, 0xFF000000u);  // fully transparent
  // Walks over the four lines, each with its length in front: 23, 11, 10 and 4 bytes. That leaves
  // at on the body's length.
  std::size_t at = 22 + picture_length;
  for (const std::string& line : record.summary_lines) {
    EXPECT_EQ(f.substr(at, 4 + line.size()), slot_file_part(line));
    at += 4 + line.size();
  }
  EXPECT_EQ(f.substr(at), slot_file_part("BODY"));

  const saved_game back = saved_game::read_summary(0);
  EXPECT_EQ(back.status, saved_game::valid);
  EXPECT_TRUE(back.demo);
  EXPECT_EQ(back.summary_lines, record.summary_lines);
  // The offset is that of the body's length field, not of its first byte.
  EXPECT_EQ(back.body_offset, static_cast<std::int64_t>(at));
  EXPECT_EQ(back.thumbnail.width(), 64);
  EXPECT_EQ(back.read(), "BODY");
}

// The first bytes of a lossless WebP stream declaring w x h pixels, without any pixel data.
std::string lossless_header(std::uint32_t w, std::uint32_t h) {
  // After the signature byte come width - 1 and height - 1 in 14 bits each, packed into one 32-bit
  // number. With the 7 zero bytes this makes 1 + 4 + 7 = 12 bytes.
  return '\x2F' + slot_file_u32((w - 1) | (h - 1) << 14) + std::string(7, '\0');
}

TEST_F(saved_game_file, headers_written_by_hand) {
  const std::string picture = encode_webp(glasswing::pixel_array(box<int, 2>{{0, 0}, {3, 2}}, 0x00112233u));
  const auto picture_of = [](int w, int h) {
    return encode_webp(glasswing::pixel_array(box<int, 2>{{0, 0}, {w, h}}, 0x00112233u));
  };
  const std::string lines = slot_file_part("one") + slot_file_part("two") + slot_file_part("") + slot_file_part("4");
  struct row {
    const char* what;
    std::string bytes;
    std::int32_t status;
    bool demo;
    const char* body;  // read back through the record when valid
  };
  // Each row changes one thing in an otherwise well-formed file. The flag is appended as a char,
  // because the string literal "\0" would add no byte at all.
  const row rows[] = {
      {"the full game's name", slot_file_part("wendlark") + '\1' + slot_file_part(picture) + lines + slot_file_part("B"),
       saved_game::valid, false, "B"},
      {"the demo's name", slot_file_part("wendlark_demo") + '\1' + slot_file_part(picture) + lines + slot_file_part("B"),
       saved_game::valid, true, "B"},
      {"a name cut short", slot_file_part("wendlark_dem") + '\1' + slot_file_part(picture) + lines, saved_game::invalid,
       false, nullptr},
      {"flag 2", slot_file_part("wendlark") + '\2' + slot_file_part(picture) + lines, saved_game::invalid, false, nullptr},
      {"flag 0: no lines, the body right after the picture",
       slot_file_part("wendlark") + '\0' + slot_file_part(picture) + slot_file_part("after"), saved_game::valid, false,
       "after"},
      {"a picture length past the end", slot_file_part("wendlark") + '\1' + slot_file_u32(0x7FFFFFFF) + picture,
       saved_game::invalid, false, nullptr},
      {"a line length past the end", slot_file_part("wendlark") + '\1' + slot_file_part(picture) + slot_file_u32(0xFFFFFFFF),
       saved_game::invalid, false, nullptr},
      {"a picture that is no WebP", slot_file_part("wendlark") + '\1' + slot_file_part("not a picture") + lines,
       saved_game::invalid, false, nullptr},
      {"a picture of no bytes", slot_file_part("wendlark") + '\1' + slot_file_part("") + lines + slot_file_part("B"),
       saved_game::invalid, false, nullptr},
      // A thumbnail is never larger than a save makes it.
      {"a picture of 64 x 48", slot_file_part("wendlark") + '\0' + slot_file_part(picture_of(64, 48)) + slot_file_part("B"),
       saved_game::valid, false, nullptr},
      {"a picture of 65 x 48", slot_file_part("wendlark") + '\0' + slot_file_part(picture_of(65, 48)) + slot_file_part("B"),
       saved_game::invalid, false, nullptr},
      {"a picture of 64 x 49", slot_file_part("wendlark") + '\0' + slot_file_part(picture_of(64, 49)) + slot_file_part("B"),
       saved_game::invalid, false, nullptr},
      {"an empty file", "", saved_game::invalid, false, nullptr},
      // A body is read only as the game loads: one cut short (a file copied in part) was offered
      // in the load window with its summary, and loading it ended back on the title screen.
      {"a body cut short", slot_file_part("wendlark_demo") + '\1' + slot_file_part(picture) + lines + slot_file_u32(5) + "BOD",
       saved_game::invalid, true, nullptr},
      {"no body", slot_file_part("wendlark_demo") + '\1' + slot_file_part(picture) + lines, saved_game::invalid, true,
       nullptr},
      {"an empty body", slot_file_part("wendlark_demo") + '\1' + slot_file_part(picture) + lines + slot_file_part(""),
       saved_game::valid, true, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    folder.put("slot002.tallow_saved_game", r.bytes);
    const saved_game s = saved_game::read_summary(2);
    EXPECT_EQ(s.status, r.status);
    // Holds for refused files too: one that fails only at its body has had its name read already
    // and still counts as a demo.
    EXPECT_EQ(s.demo, r.demo);
    // Null also for the valid row with the 64 x 48 picture, since the checks below expect the 3 x
    // 2 one.
    if (!r.body) continue;
    EXPECT_EQ(s.thumbnail.width(), 3);
    EXPECT_EQ(s.read(), r.body);
  }
  folder.put("slot002.tallow_saved_game", slot_file_part("wendlark_dem"));
  // The log starts after the rows, whose refused files would otherwise add to the counts of one
  // below.
  game_log log;
  // Twelve bytes declaring 12545 x 2050 pixels: refused by their declared size, before their
  // 103 MB are allocated and the missing data found.
  folder.put("slot002.tallow_saved_game",
             slot_file_part("wendlark") + '\0' + slot_file_part(lossless_header(12545, 2050)) + slot_file_part("B"));
  EXPECT_EQ(saved_game::read_summary(2).status, saved_game::invalid);
  EXPECT_EQ(log.matching({"webp decode error: image too large"}).size(), 1u);
  folder.put("slot002.tallow_saved_game", slot_file_part("wendlark_dem"));
  EXPECT_EQ(saved_game::read_summary(2).status, saved_game::invalid);
  EXPECT_EQ(log.matching({"Invalid header."}).size(), 1u);
  // The file ends right after the flag, so the message shows that the flag itself is refused
  // before anything behind it is read.
  folder.put("slot002.tallow_saved_game", slot_file_part("wendlark") + '\2');
  EXPECT_EQ(saved_game::read_summary(2).status, saved_game::invalid);
  EXPECT_EQ(log.matching({"Value out of range."}).size(), 1u);
}

TEST_F(saved_game_file, a_body_over_65535_bytes_round_trips) {
  // A length kept in 16 bits would come back as 70001 - 65536 = 4465.
  std::string body(70001, '\0');
  // The second term shifts the pattern by one in each block of 256 bytes: byte 0 is 0 and byte 256
  // is 1. A block lost or swapped with its neighbour would show.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 256);
  // 63 is the last slot. With no file there the record is empty rather than invalid, and it can be
  // written.
  saved_game record = saved_game::read_summary(63);
  EXPECT_EQ(record.status, saved_game::empty);
  record.write(body);
  fs::flush_all_archives();
  EXPECT_EQ(saved_game::read_summary(63).read(), body);
}

TEST_F(saved_game_file, slots_out_of_range_never_touch_the_disk) {
  // Files under the very names these slots would have, so a missing range check would find them,
  // and remove would delete them.
  folder.put("slot064.tallow_saved_game", "x");
  folder.put("slot-01.tallow_saved_game", "x");
  for (const int slot : {64, -1}) {
    saved_game s = saved_game::read_summary(slot);
    EXPECT_EQ(s.status, saved_game::invalid) << slot;
    s.remove();
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "slot064.tallow_saved_game"));
  EXPECT_TRUE(std::filesystem::exists(folder / "slot-01.tallow_saved_game"));
}

TEST_F(saved_game_file, reading_a_body_fails_cleanly) {
  const auto failure = [](const saved_game& s) -> std::string {
    try {
      s.read();
    } catch (const data_error& e) {
      return description_of(e);
    }
    return "no failure";
  };
  // A record that was not read from a file starts out as invalid, and read refuses it without
  // looking for the file.
  saved_game invalid;
  invalid.slot = 3;
  game_log log;
  EXPECT_EQ(failure(invalid), "Attempt to read invalid saved game.");
  EXPECT_EQ(log.matching({"Attempt to read invalid saved game."}).size(), 1u);

  saved_game record = saved_game::read_summary(3);
  record.write("0123456789");
  fs::flush_all_archives();
  // The status dates from this moment. The file is changed and then removed behind the record's
  // back, so read has to notice both by itself.
  const saved_game valid = saved_game::read_summary(3);
  ASSERT_EQ(valid.status, saved_game::valid);
  std::string bytes = file_of(3);
  // The length in front still says 10 while only 7 bytes of the body are left.
  folder.put("slot003.tallow_saved_game", bytes.substr(0, bytes.size() - 3));  // body cut short
  EXPECT_EQ(failure(valid), "Error reading savegame file");
  std::filesystem::remove(folder / "slot003.tallow_saved_game");
  EXPECT_EQ(failure(valid), "Unable to open savegame file slot003.tallow_saved_game for reading");
}

TEST_F(saved_game_file, remove_deletes_the_file_and_empties_the_record) {
  saved_game record = saved_game::read_summary(5);
  record.summary_lines[0] = "line";
  record.write("body");
  record = saved_game::read_summary(5);  // the queued write already counts
  EXPECT_EQ(record.status, saved_game::valid);
  record.remove();
  EXPECT_EQ(record.status, saved_game::empty);
  // Only the contents are reset. The record keeps its slot and can be written again.
  EXPECT_EQ(record.slot, 5);
  EXPECT_EQ(record.summary_lines, (std::array<std::string, 4>{}));
  EXPECT_FALSE(std::filesystem::exists(folder / "slot005.tallow_saved_game"));
}

TEST_F(saved_game_file, thumbnails_of_screen_captures) {
  // Solid colours, as their top byte is 0. A block averaged from both would equal neither.
  constexpr std::uint32_t red = 0x00FF0000u, blue = 0x000000FFu;
  // 1280 x 720: f = 15, the 960 x 720 box from (160, 0); anything outside it would tint the edges.
  const glasswing::bitmap wide = game::make_thumbnail(two_tone(1280, 720, {{160, 0}, {1120, 720}}, red, blue));
  ASSERT_EQ(wide.width(), 64);
  ASSERT_EQ(wide.height(), 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(wide.data()->pixels(x, y), red) << x << "," << y;
  // One block of 15 x 15 starting a pixel early would show: the box is exactly there.
  const glasswing::bitmap shifted = game::make_thumbnail(two_tone(1280, 720, {{161, 0}, {1120, 720}}, red, blue));
  // The first pixel stands for columns 160 to 174. With red starting at 161, one column of the
  // block is blue.
  EXPECT_NE(shifted.data()->pixels(0, 0), red);

  // Smaller than 64 x 48 in both directions, so it keeps its size, and the edge between columns 29
  // and 30 stays sharp.
  const glasswing::bitmap small_capture = two_tone(60, 40, {{0, 0}, {30, 40}}, red, blue);
  const glasswing::bitmap small = game::make_thumbnail(small_capture);
  EXPECT_EQ(small.width(), 60);
  EXPECT_EQ(small.height(), 40);
  EXPECT_EQ(small.data()->pixels(29, 0), red);
  EXPECT_EQ(small.data()->pixels(30, 0), blue);

  // No display: a blank 64 x 48 picture, stored fully transparent.
  saved_game record = saved_game::read_summary(9);
  record.thumbnail = game::make_thumbnail(glasswing::bitmap());
  record.write("b");
  fs::flush_all_archives();
  const saved_game back = saved_game::read_summary(9);
  ASSERT_EQ(back.thumbnail.width(), 64);
  ASSERT_EQ(back.thumbnail.height(), 48);
  EXPECT_EQ(back.thumbnail.data()->pixels(10, 10), 0xFF000000u);
}

// A process killed while it saves over and over leaves a slot that reads valid: the new file
// replaces the old one in a single rename.
TEST_F(saved_game_file, a_save_killed_at_any_moment_leaves_a_valid_slot) {
  saved_game first = saved_game::read_summary(4);
  // Flushed before the first round, so a child killed before it finishes a save still leaves this
  // body of 'a' to be read.
  first.write(std::string(200000, 'a'));
  fs::flush_all_archives();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Only the calling thread lives on in a forked child, so the child cannot count on a writer
    // thread of the parent to empty a queue.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Writes straight through its own folder writer, as fast as it can, until killed.
      fs::dir_archive archive(folder.path().string());
      saved_game s;
      s.slot = 4;
      // Without an end on purpose: the child must never return into the test runner.
      for (int i = 0;; ++i) {
        // Each body repeats a single letter, 'b' to 'u' in turn, and its length varies from 200000
        // to 200006, so a mixture of two saves can be told from a whole one.
        archive.write(s.file_name(), s.file_bytes(std::string(200000 + i % 7, static_cast<char>('b' + i % 20))));
        archive.flush();
      }
    }
    // The kill comes after 20, 33, 46, 59, 72 and 85 milliseconds, to hit the writing at different
    // points.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const saved_game after = saved_game::read_summary(4);
    ASSERT_EQ(after.status, saved_game::valid);
    const std::string body = after.read();
    EXPECT_GE(body.size(), 200000u);
    // One letter from start to end means that the body comes from a single save.
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
