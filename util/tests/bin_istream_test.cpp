/*
 * Checks the reads, seeks and failures of bin_istream over small strings in memory. Failing calls
 * go through a helper that turns the parse_error into plain values, which are compared with the
 * expected message, stream name and position; the random test catches the error itself. A failed
 * call must leave the position where it was, so that reading can go on from there.
 */
#include "util/bin_istream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <boost/exception/get_error_info.hpp>

#include "util/error.hpp"

namespace fenmoor {
namespace {

// What a parse_error carried. A value that was not attached keeps its default, which for the
// position is -1, since 0 is a real position.
struct stream_failure {
  std::string message;
  std::string name;
  int position = -1;
};

// Runs f and copies out what its parse_error carries. If f throws nothing, the test is marked as
// failed and an empty result returned, so the caller's comparisons still run. Other exceptions
// pass through.
stream_failure stream_failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const parse_error& e) {
    stream_failure out;
    if (auto* m = boost::get_error_info<error_description_info>(e)) out.message = *m;
    if (auto* n = boost::get_error_info<file_name_info>(e)) out.name = *n;
    if (auto* p = boost::get_error_info<stream_pos_info>(e)) out.position = *p;
    // A binary stream has no lines, so its errors must not carry a line number.
    EXPECT_EQ(boost::get_error_info<line_info>(e), nullptr);
    return out;
  }
  ADD_FAILURE() << "no parse_error";
  return {};
}

TEST(bin_istream, reads_little_endian_values_up_to_the_end) {
  // The length is given because the text holds zero bytes; built from the pointer alone, the
  // string would end after the first byte.
  bin_istream in(std::string("\x01\x00\x00\x00", 4), "four.bin");
  EXPECT_EQ(in.read_u32(), 1u);
  EXPECT_EQ(in.position(), 4u);
  EXPECT_TRUE(in.at_end());
  const stream_failure f = stream_failure_of([&] { in.read_byte(); });
  EXPECT_EQ(f.message, "Read past end of stream.");
  EXPECT_EQ(f.name, "four.bin");
  EXPECT_EQ(f.position, 4);
  EXPECT_EQ(in.position(), 4u);
}

TEST(bin_istream, a_short_read_does_not_move) {
  bin_istream in("abc", "three");
  stream_failure f = stream_failure_of([&] { in.read_u32(); });
  EXPECT_EQ(f.message, "Read past end of stream.");
  EXPECT_EQ(f.position, 0);
  EXPECT_EQ(in.position(), 0u);
  // The three bytes were too few for a 32-bit word but are all still there for smaller reads.
  EXPECT_EQ(in.read_byte(), 'a');
  char two[2];
  in.read_bytes(two, 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  in.read_bytes(nullptr, 0);  // an empty read at the end is fine
  // A length so large that position + n wraps must fail, not pass the bounds test.
  in.seek(1);
  // Position 1 matters: 1 plus the largest size_t wraps to 0, while from position 0 nothing would
  // wrap.
  f = stream_failure_of([&] { in.read_bytes(two, std::numeric_limits<std::size_t>::max()); });
  EXPECT_EQ(f.message, "Read past end of stream.");
  EXPECT_EQ(in.position(), 1u);
}

TEST(bin_istream, seek_to_the_end_but_not_beyond) {
  bin_istream in(std::string(10, '\0'), "ten");
  // The end itself is a valid position; only 11, one past it, is refused.
  in.seek(10);
  EXPECT_EQ(in.position(), 10u);
  in.seek(3);
  const stream_failure f = stream_failure_of([&] { in.seek(11); });
  EXPECT_EQ(f.message, "Seek past end of stream.");
  EXPECT_EQ(f.position, 3);
  EXPECT_EQ(in.position(), 3u);
  EXPECT_NO_THROW(in.seek(0));
}

TEST(bin_istream, fixed_size_values_and_reader_failures) {
  // Little-endian pairs: 34 12 reads as 0x1234 and 80 3f as 0x3f80. The seventh byte stays unread,
  // hence the failure at position 6.
  const std::string bytes("\x34\x12\x00\x00\x80\x3f\x07", 7);
  bin_istream in(bytes, "Anonymous bitmap");
  EXPECT_EQ(in.read<std::uint16_t>(), 0x1234);
  EXPECT_EQ(in.read<std::uint16_t>(), 0);
  EXPECT_EQ(in.read<std::uint16_t>(), 0x3f80);
  EXPECT_EQ(in.remaining(), 1u);
  const stream_failure f = stream_failure_of([&] { in.fail("Trailing data after pixels."); });
  EXPECT_EQ(f.message, "Trailing data after pixels.");
  EXPECT_EQ(f.name, "Anonymous bitmap");
  EXPECT_EQ(f.position, 6);
}

// Random reads over random data: every failure is a parse_error and leaves the position alone.
TEST(bin_istream, random_reads_stay_in_bounds) {
  // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    // Data of 0 to 11 bytes meets reads of up to 16 and seeks of up to 13, so calls both succeed
    // and fail. The buffer holds the longest read.
    std::string data(rng() % 12, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    bin_istream in(data, "r");
    unsigned char buffer[16];
    for (int step = 0; step < 10; ++step) {
      const std::uint64_t before = in.position();
      try {
        switch (rng() % 4) {
          case 0:
            in.read_byte();
            break;
          case 1:
            in.read_u32();
            break;
          case 2:
            in.read_bytes(buffer, rng() % 17);
            break;
          default:
            in.seek(rng() % 14);
            break;
        }
      } catch (const parse_error&) {
        ASSERT_EQ(in.position(), before);
      }
      ASSERT_LE(in.position(), data.size());
    }
  }
}

}  // namespace
}  // namespace fenmoor
