/*
 * Checks how res_archive reads packed archives, by assembling their bytes, opening them from a
 * memory buffer and comparing what comes back with what went in. archive_builder produces the
 * bytes, open_bytes hands them to an archive, and read_all or failure_of takes the outcome.
 * Several tests patch bytes between build and open. Their offsets rely on entry data starting at
 * byte 20, after 16 bytes of magic and 4 of version, and on entries lying in the order they were
 * added. Other tests give entries wrong sizes or offsets, write the bytes by hand, or go through
 * real files. The last test exercises read_length_prefixed_string without an archive.
 */
#include "util/fs/res_archive.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/tests/archive_builder.hpp"
#include "util/fs/tests/fs_test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/failure_of.hpp"
#include "util/tests/log_capture.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace fenmoor::fs {
namespace {

using testing::archive_builder;
using testing::compression;
using testing::names;

// The archive takes ownership of the buffer, so the result can outlive bytes. Data that is no
// archive gives a closed object here, not an exception, so a test that cares has to ask is_open().
std::unique_ptr<res_archive> open_bytes(const std::string& bytes) {
  auto a = std::make_unique<res_archive>();
  a->open(std::make_unique<std::stringbuf>(bytes, std::ios::in));
  return a;
}

// Starts from an empty string on each call, so nothing from an earlier read can hide a wrong
// result. Exceptions from read pass through to the caller.
std::string read_all(archive& a, const std::string& name) {
  std::string out;
  a.read(name, out);
  return out;
}

using testing::v;

using ::fenmoor::testing::failure_of;

// The same n and seed give the same bytes, so tests call this again for the expected value instead
// of keeping a copy. About three pieces in four are the repeated word, which makes the text
// compress well, and the rest are single random bytes. The last piece may overshoot n, hence the
// resize.
std::string payload(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += (rng() % 4 ? "spider " : std::string(1, static_cast<char>(rng())));
  s.resize(n);
  return s;
}

// Matches text anywhere in the line, so whatever the logger puts around the message does not
// matter.
int count_lines(const fenmoor::testing::recording_logger& log, int level, const std::string& text) {
  int n = 0;
  for (const auto& [l, line] : log.snapshot())
    if (l == level && line.find(text) != std::string::npos) ++n;
  return n;
}

class ResArchive : public ::testing::Test {
 protected:
  fenmoor::testing::cerr_capture quiet;
};

// Every version with every compression kind it can describe reads back byte for byte.
TEST_F(ResArchive, EveryVersionAndCompressionReadsBackIdentically) {
  const std::string big = payload(300000, 1), small = payload(100, 2), binary = payload(5000, 3);
  for (int version : {-1, 0, 1, 2}) {
    // The gap moves the start of entry data away from byte 20, for example to 57 with a gap of 37.
    // A reader that ignored the data base would pass with 0 and fail here.
    for (std::uint32_t gap : {0u, 37u}) {
      archive_builder b(version);
      b.data_base_gap(gap);
      // Version -1 has no compression field, so stored is the one kind it can describe.
      std::vector<compression> kinds = {compression::stored};
      if (version >= 0) kinds = {compression::stored, compression::xz, compression::zstd};
      std::map<std::string, std::string> expected;
      for (compression kind : kinds) {
        // The tag keeps names distinct between kinds. Without it a later kind's entry would
        // replace the earlier one of the same name, and the count checked below would be wrong.
        const std::string tag = std::to_string(static_cast<int>(kind));
        for (const auto& [name, data] :
             {std::pair{"data/big" + tag, big}, std::pair{"small" + tag, small},
              std::pair{"deep/er/bin" + tag, binary}, std::pair{"empty" + tag, std::string()}}) {
          b.add(name, data, kind);
          expected[name] = data;
        }
      }
      auto a = open_bytes(b.build());
      ASSERT_TRUE(a->is_open()) << version;
      for (const auto& [name, data] : expected) {
        EXPECT_EQ(read_all(*a, name), data) << version << " " << name;
        EXPECT_TRUE(a->exists(name));
        const auto st = a->stat(name);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->size, data.size());
      }
      EXPECT_EQ(a->list_folder("").size(), expected.size());  // the root lists every entry
      // Folders exist just as parts of entry names: "data/big0" is an entry, "data" is not.
      EXPECT_FALSE(a->exists("data"));
      EXPECT_FALSE(a->stat("missing"));
    }
  }
}

TEST_F(ResArchive, StatGivesStoredAndDecompressedSizes) {
  const std::string data(100000, 'a');
  auto a = open_bytes(archive_builder(1).add("z", data, compression::zstd).add("s", data).build());
  EXPECT_EQ(a->stat("z")->size, 100000u);
  // 100000 equal letters shrink to a tiny frame, so a stat that mixed up the two sizes would be
  // caught here. The stored entry below has the same value for both.
  EXPECT_LT(a->stat("z")->stored_size, 1000u);
  EXPECT_EQ(a->stat("s")->stored_size, 100000u);
}

TEST_F(ResArchive, OldFormatHasNoCompressionFieldVersionZeroNoDigest) {
  // Version -1: a compression value in the data is not looked for; xz bytes read back as they are.
  const std::string xz = testing::xz_compress("hello");
  archive_builder old(-1);
  // The declared size of 5 does not cut the result either: the whole xz stream comes back,
  // although it is longer.
  old.add_raw({"raw", xz, 5, 1, std::nullopt});
  EXPECT_EQ(read_all(*open_bytes(old.build()), "raw"), xz);

  // Version 0: changed bytes are not noticed (no digest), compression is honoured.
  archive_builder zero(0);
  zero.add("text", "plain text").add("packed", "packed text", compression::xz);
  std::string bytes = zero.build();
  // Data begins at byte 20 and "text" was added first, so this is the third letter of "plain
  // text". Flipping bit 0x20 turns 'a' (0x61) into 'A' (0x41).
  bytes[16 + 4 + 2] ^= 0x20;  // inside "plain text"
  auto a = open_bytes(bytes);
  EXPECT_EQ(read_all(*a, "text"), "plAin text");
  EXPECT_EQ(read_all(*a, "packed"), "packed text");
}

TEST_F(ResArchive, ZstdOutputFollowsTheFrameWithinTheSizeField) {
  archive_builder b(1);
  // The frame holds 11 bytes. A size field of 50 is an upper limit that the result may stay below,
  // while the 5 of the next entry is passed and fails.
  b.add_raw({"z", testing::zstd_compress("hello world"), 50, 2, std::nullopt});
  b.add_raw({"more", testing::zstd_compress("hello world"), 5, 2, std::nullopt});
  auto a = open_bytes(b.build());
  EXPECT_EQ(read_all(*a, "z"), "hello world");
  EXPECT_EQ(failure_of([&] { read_all(*a, "more"); }), "Compressed file is corrupt");
}

// Entries that unpack to more than their size field fail as soon as they pass it.
TEST_F(ResArchive, DecompressionStopsAtTheSizeField) {
  // Found damaged: an xz entry that declares 16 bytes and unpacks to 1.6 GB.
  std::ifstream file(VELLORAN_SOURCE_DIR "/util/fs/tests/data/xz-bomb.kelomira", std::ios::binary);
  const std::string bomb((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A data file that cannot be opened gives an empty string. Stopping here tells that apart from a
  // failure of the reader.
  ASSERT_FALSE(bomb.empty());
  auto a = open_bytes(bomb);
  ASSERT_EQ(v(a->list_folder("")), names{"bomb"});
  std::string out;
  EXPECT_EQ(failure_of([&] { a->read("bomb", out); }), "Compressed file is corrupt");
  // The failed read leaves no partly unpacked text with the caller.
  EXPECT_TRUE(out.empty());

  archive_builder b(1);
  // "hello world" is 11 bytes, so 10 is one too few and 11 just fits: the limit itself is allowed.
  b.add_raw({"x", testing::xz_compress("hello world"), 10, 1, std::nullopt});
  b.add_raw({"exact", testing::xz_compress("hello world"), 11, 1, std::nullopt});
  auto small = open_bytes(b.build());
  EXPECT_EQ(failure_of([&] { read_all(*small, "x"); }), "Compressed file is corrupt");
  EXPECT_EQ(read_all(*small, "exact"), "hello world");
}

TEST_F(ResArchive, AFlippedByteFailsTheDigestWhileOtherEntriesStillRead) {
  for (compression kind : {compression::stored, compression::xz, compression::zstd}) {
    archive_builder b(1);
    b.add("first", payload(2000, 5), kind)
        .add("victim/file", payload(3000, 6), kind)
        .add("last", payload(10, 7), kind);
    std::string bytes = b.build();
    // Points at the middle of the second entry's stored bytes. For the stored kind that is 20 +
    // 2000 + 1500 = 3520. The compressed kinds need the sizes of their packed bytes, which is why
    // these come from the builder.
    const std::size_t victim = 16 + 4 + b.entries()[0].stored.size() + b.entries()[1].stored.size() / 2;
    bytes[victim] ^= 0x01;
    auto a = open_bytes(bytes);
    // The message is the same for all three kinds, so damage to compressed bytes has to be
    // reported as a digest mismatch even if the decompressor stumbles over it too.
    EXPECT_EQ(failure_of([&] { read_all(*a, "victim/file"); }),
              "Invalid sha512 checksum on file victim/file");
    // A second read of the damaged entry must fail again: the first failure must not leave it
    // counted as verified.
    EXPECT_THROW(read_all(*a, "victim/file"), data_error);
    EXPECT_EQ(read_all(*a, "first"), payload(2000, 5));
    EXPECT_EQ(read_all(*a, "last"), payload(10, 7));
  }
}

// Large compressed entries are verified while they are decompressed; the outcome is the same.
TEST_F(ResArchive, LargeEntriesAreVerifiedToo) {
  std::mt19937 rng(8);
  std::string noise(1300000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());  // does not compress: stays over 1 MiB
  for (compression kind : {compression::zstd, compression::xz}) {
    // Noise does not compress: xz's cheapest preset stores it as well as any, five times faster.
    const std::string packed =
        kind == compression::xz ? testing::xz_compress(noise, 0) : testing::zstd_compress(noise);
    archive_builder b(1);
    // Both entries hold the same packed bytes, and the damage below hits "big" alone. "copy" then
    // shows that the data was good before the change.
    for (const char* name : {"big", "copy"})
      b.add_raw({name, packed, static_cast<std::uint32_t>(noise.size()), static_cast<std::uint32_t>(kind), std::nullopt});
    // Makes sure the packed data really is over 1 MiB (1048576 bytes). If it shrank below that,
    // the test would pass without reaching the case it is for.
    ASSERT_GT(b.entries()[0].stored.size(), 1u << 20);
    std::string bytes = b.build();
    bytes[16 + 4 + 1000] ^= 0x04;
    auto a = open_bytes(bytes);
    EXPECT_EQ(failure_of([&] { read_all(*a, "big"); }), "Invalid sha512 checksum on file big");
    EXPECT_EQ(read_all(*a, "copy"), noise);
  }
}

TEST_F(ResArchive, EmptyEntriesAreNeverReadOrVerified) {
  archive_builder b(1);
  b.add_raw({"nothing", "", 0, 2, std::string(64, 'x')});
  // Replaced after add_raw so that the entry has stored bytes while its size field stays 0. An
  // attempt to check or unpack them would throw, so the empty result shows that size 0 alone
  // decides.
  b.entries().back().stored = "junk that is not zstd";  // stored bytes, wrong digest, size 0
  auto a = open_bytes(b.build());
  EXPECT_EQ(read_all(*a, "nothing"), "");
}

TEST_F(ResArchive, DuplicateNamesKeepTheLastEntry) {
  auto a =
      open_bytes(archive_builder(1).add("same", "first").add("other", "o").add("same", "second").build());
  EXPECT_EQ(read_all(*a, "same"), "second");
  // The replaced entry leaves no second "same" in the listing.
  EXPECT_EQ(v(a->list_folder("")), (names{"other", "same"}));
}

TEST_F(ResArchive, ListingsUseTheSortedDirectory) {
  archive_builder b(0);
  // Added out of order on purpose, so that the sorted results below cannot come from the order of
  // adding.
  for (const char* name : {"scripts/sub/b.script", "scriptsX/c", "scripts/a.script", "maps/m.map"})
    b.add(name, "x");
  auto a = open_bytes(b.build());
  // A folder listing matches up to the slash and strips it: "scriptsX/c" is left out, and
  // "scripts/sub/b.script" becomes "sub/b.script". list_with_prefix compares plain text and keeps
  // full names, so there "scriptsX/c" belongs to the result, after the others because '/' sorts
  // before 'X'.
  EXPECT_EQ(v(a->list_folder("scripts")), (names{"a.script", "sub/b.script"}));
  EXPECT_EQ(v(a->list_with_prefix("scripts")),
            (names{"scripts/a.script", "scripts/sub/b.script", "scriptsX/c"}));
  EXPECT_EQ(v(a->list_with_prefix("scripts/s")), (names{"scripts/sub/b.script"}));
  EXPECT_EQ(v(a->list_folder("")),
            (names{"maps/m.map", "scripts/a.script", "scripts/sub/b.script", "scriptsX/c"}));
  EXPECT_TRUE(a->list_folder("nothing").empty());
}

TEST_F(ResArchive, WritingIsRefusedWithALogLine) {
  auto a = open_bytes(archive_builder(1).add("cfg", "a\r\nb", compression::zstd).build());
  // Created after the archive is open, because opening logs a line of its own that would upset the
  // exact total checked below.
  fenmoor::testing::recording_logger log;
  a->write("cfg", "new");
  a->remove("cfg");
  a->rename("cfg", "other");
  // Asking for write access logs the refusal but still yields a buffer that reads the entry. In
  // text mode, further down, "\r\n" arrives as "\n".
  auto buffer = a->open_streambuf("cfg", open_mode::write);
  std::istream in(buffer.get());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\r\nb");
  auto text = a->open_streambuf("cfg", open_mode::read | open_mode::text);
  std::istream text_in(text.get());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text_in), {}), "a\nb");
  a->flush();
  EXPECT_EQ(read_all(*a, "cfg"), "a\r\nb");
  EXPECT_FALSE(a->exists("other"));
  const int err = log_level::err;
  EXPECT_EQ(count_lines(log, err, "Cannot write file 'cfg': archive not configured for writing."), 1);
  EXPECT_EQ(count_lines(log, err, "Cannot remove file 'cfg': archive not configured for writing."), 1);
  EXPECT_EQ(count_lines(log, err, "Cannot rename file 'cfg' to 'other': archive not configured for writing."),
            1);
  EXPECT_EQ(count_lines(log, err, "Cannot open file 'cfg' for writing: archive not configured for writing."),
            1);
  // One line each for write, remove, rename and the open for writing. Opening for reading, flush
  // and read_all add nothing.
  EXPECT_EQ(log.snapshot().size(), 4u);
  EXPECT_THROW(a->open_streambuf("missing", open_mode::read), file_not_found);
}

TEST_F(ResArchive, FilesThatAreNoArchiveStayClosed) {
  fenmoor::testing::recording_logger log;
  auto a = open_bytes("This is a plain text file, not an archive.");
  EXPECT_FALSE(a->is_open());
  ASSERT_EQ(log.snapshot().size(), 2u);
  EXPECT_EQ(count_lines(log, log_level::err, "] Not a valid achive.\n"), 1);
  // The digits are the bytes of "This is a plain " in hexadecimal, 54 for 'T' up to 20 for the
  // final space.
  EXPECT_EQ(count_lines(log, log_level::err, "] First 16 bytes: 54686973206973206120706c61696e20\n"), 1);
  EXPECT_FALSE(a->exists("x"));
  EXPECT_TRUE(a->list_folder("").empty());
  // A closed archive answers like an empty one: lookups find nothing, and reading throws the same
  // error as a missing name.
  EXPECT_THROW(read_all(*a, "x"), file_not_found);

  log.clear();
  auto shorter = open_bytes("fenmoor archive");  // 15 bytes: silently no archive
  EXPECT_FALSE(shorter->is_open());
  EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(ResArchive, TruncatedDirectoriesOpenWithZeroFields) {
  // Magic, version 1 and a trailer whose directory lies beyond the end: no entries.
  std::string bytes("fenmoor archive\0\1\0\0\0", 20);
  // The trailer is the last 8 bytes: the directory offset, then the data base, both with the
  // lowest byte first. Here the offset is 65535 in a file of 28 bytes. The explicit length keeps
  // the zero bytes, at which a plain literal would end.
  bytes += std::string("\xff\xff\x00\x00\x00\x00\x00\x00", 8);
  auto empty = open_bytes(bytes);
  EXPECT_TRUE(empty->is_open());
  EXPECT_TRUE(empty->list_folder("").empty());

  // A version 0 directory that promises three entries: the first is whole, the second's name runs
  // into the trailer, whose bytes become its offset and stored size; its size and everything after are 0.
  std::string v0("fenmoor archive\0\0\0\0\0", 20);
  // Builds four bytes, lowest first, so u32(24) is 0x18 followed by three zero bytes. The
  // initializer list keeps those zeros in the string.
  const auto u32 = [](std::uint32_t x) {
    return std::string{char(x), char(x >> 8), char(x >> 16), char(x >> 24)};
  };
  v0 += "DATA";
  // Taken before the directory is appended: 20 + 4 = 24.
  const std::uint32_t dir_offset = static_cast<std::uint32_t>(v0.size());
  // The entry count, then the first entry: name length, name, offset, stored size, size and
  // compression. The data base is 0, so offset 20 is a plain file position, that of "DATA".
  v0 += u32(3) + u32(1) + "a" + u32(20) + u32(4) + u32(4) + u32(0);
  v0 += u32(3) + "abc";
  // Serves twice: as the trailer of the file and, read on from "abc", as that entry's offset (24)
  // and stored size (0).
  v0 += u32(dir_offset) + u32(0);
  fenmoor::testing::recording_logger log;
  auto a = open_bytes(v0);
  EXPECT_TRUE(a->is_open());
  EXPECT_EQ(read_all(*a, "a"), "DATA");
  ASSERT_TRUE(a->stat("abc"));
  EXPECT_EQ(a->stat("abc")->size, 0u);
  EXPECT_EQ(a->stat("abc")->stored_size, 0u);  // the data base field of the trailer, 0
  EXPECT_EQ(read_all(*a, "abc"), "");
  EXPECT_TRUE(a->exists(""));  // the third entry: an empty name with zero fields
  EXPECT_EQ(count_lines(log, log_level::dbg, "Opened res_archive"), 1);
}

TEST_F(ResArchive, EntriesBeyondTheEndOrDamagedThrowDataErrors) {
  // Version 0 checks no digest, so the errors below come from the stream and the decompressors
  // themselves.
  archive_builder b(0);
  b.add("good", "fine");
  b.add_raw({"beyond", "", 10, 0, std::nullopt, 3, 1000});           // 1000 bytes from offset 3
  b.add_raw({"wrapped", "", 16, 0, std::nullopt, 0xfffffff0u, 16});  // offset wraps round to file offset 12
  b.add_raw({"bad_xz", "definitely not xz", 5, 1, std::nullopt});
  b.add_raw({"bad_zstd", "definitely not zstd", 5, 2, std::nullopt});
  // Puts eight 'Z' bytes after the version and the data base at 28. The 16 bytes that "wrapped"
  // reads from offset 12 are therefore "ive" and the zero that ends the magic, four zero version
  // bytes, and the gap.
  b.data_base_gap(8);
  const std::string bytes = b.build();
  auto a = open_bytes(bytes);
  EXPECT_EQ(read_all(*a, "good"), "fine");
  EXPECT_EQ(failure_of([&] { read_all(*a, "beyond"); }), "Read past end of stream.");
  // Offsets add modulo 2^32: data base 28 (magic, version, gap) + 0xfffffff0 is file offset 12.
  EXPECT_EQ(read_all(*a, "wrapped"), std::string("ive\0\0\0\0\0ZZZZZZZZ", 16));
  EXPECT_EQ(failure_of([&] { read_all(*a, "bad_xz"); }), "The input is not in the .xz format");
  EXPECT_EQ(failure_of([&] { read_all(*a, "bad_zstd"); }), "Compressed file is corrupt");
}

TEST_F(ResArchive, OpensStandAloneAndThroughAFolderArchive) {
  // Declared first and so destroyed last, after the archives below have let go of their files.
  testing::temp_folder dir;
  dir.put("res/game.kelomira",
          archive_builder(1).add("scripts/main.script", "main", compression::xz).build());
  res_archive direct(dir / "res/game.kelomira");
  EXPECT_EQ(read_all(direct, "scripts/main.script"), "main");
  EXPECT_THROW(res_archive(dir / "res/none.kelomira"), file_not_found);

  dir_archive folder(dir.path().string());
  res_archive nested;
  // The outer archive supplies just a stream buffer, which the inner one takes over, so an archive
  // opens the same way from memory, a file or another archive.
  nested.open(folder.open_streambuf("res/game.kelomira", open_mode::read));
  EXPECT_TRUE(nested.is_open());
  EXPECT_EQ(read_all(nested, "scripts/main.script"), "main");
  nested.close();
  EXPECT_FALSE(nested.is_open());
  EXPECT_FALSE(nested.exists("scripts/main.script"));
}

TEST_F(ResArchive, ConcurrentReadersShareTheStream) {
  archive_builder b(1);
  // i % 3 cycles through stored, xz and zstd, so reads of all three kinds overlap.
  for (int i = 0; i < 8; ++i)
    b.add(std::string("f").append(std::to_string(i)), payload(20000, i), static_cast<compression>(i % 3));
  auto a = open_bytes(b.build());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Each thread starts one entry further on: in round 0 they read f0 to f3, in round 7 f7,
        // f0, f1 and f2. Different entries are thus wanted at the same time, and a stream position
        // shared without a lock would show up as wrong data.
        const int i = (t + round) % 8;
        if (read_all(*a, std::string("f").append(std::to_string(i))) != payload(20000, i)) ++wrong;
      }
    });
  // Joining comes before the check and before the archive goes away, since the threads use both a
  // and wrong by reference.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Damaged archives: opening and reading every entry either works or throws one of the program's
// errors; nothing crashes and nothing allocates without bound.
TEST_F(ResArchive, BoundedMutationsNeverCrash) {
  archive_builder b(1);
  b.add("s", payload(300, 1))
      .add("x", payload(400, 2), compression::xz)
      .add("z", payload(500, 3), compression::zstd);
  archive_builder b0(0);
  b0.add("s", payload(300, 1))
      .add("x", payload(400, 2), compression::xz)
      .add("z", payload(500, 3), compression::zstd);
  // With version 1 the digest catches much of the damage to entry data. Version 0 has none, so
  // there the damaged bytes reach the decompressors.
  const std::string seeds[] = {b.build(), b0.build()};
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  int opened = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string bytes = seeds[i % 2];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0:
          // at is below the size, so this shortens the file and can leave it empty. Unless the cut
          // takes everything, whatever bytes now come last stand where the trailer is expected.
          bytes.resize(at);
          break;
        case 1:
          bytes[at] = static_cast<char>(rng());
          break;
        // Covers two of the four values, so about half of the edits flip a single bit.
        default:
          bytes[at] ^= static_cast<char>(1 << (rng() % 8));
          break;
      }
      // Another edit would take a remainder by a size of 0.
      if (bytes.empty()) break;
    }
    // Outside the try below: damaged bytes may leave the archive closed, but an exception from
    // opening fails the test.
    auto a = open_bytes(bytes);
    if (a->is_open()) ++opened;
    for (const std::string& name : a->list_folder("")) {
      // Damaged size fields may ask for more memory than there is, so bad_alloc is accepted next
      // to the program's own errors. Anything else escapes and fails the test.
      try {
        read_all(*a, name);
      } catch (const error&) {
      } catch (const std::bad_alloc&) {
      }
    }
  }
  // Guards against an empty success: if nearly all of the 1500 damaged files stayed closed, the
  // loop would have read next to nothing.
  EXPECT_GT(opened, 100);
}

TEST(LengthPrefixedString, StopsAtTheEndOfTheStream) {
  // The literal is split because "\x00" directly followed by "abc" would take those letters as
  // further hexadecimal digits. The length of 11 counts 4 bytes of prefix and 7 of text, of which
  // the prefix claims 3.
  std::istringstream whole(
      std::string("\x03\x00\x00\x00"
                  "abcrest",
                  11));
  // The old contents show that the result replaces the string instead of being added to it.
  std::string out = "old";
  read_length_prefixed_string(whole, out);
  EXPECT_EQ(out, "abc");
  std::istringstream cut(
      std::string("\xff\xff\xff\x7f"
                  "ab",
                  6));  // claims 2 GiB, holds 2 bytes
  read_length_prefixed_string(cut, out);
  EXPECT_EQ(out, "ab");
  // Without even a length to read, the string is emptied and does not keep the "ab" from before.
  std::istringstream nothing("");
  read_length_prefixed_string(nothing, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace fenmoor::fs
