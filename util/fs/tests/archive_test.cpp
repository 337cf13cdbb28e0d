/*
 * Tests text decoding, the shared reading interface of archives and the streams that open files
 * through a list of alternatives. The decoding tests call decode_text on literal bytes and check
 * the result, the exception or the log lines. The archive and stream tests use an in-memory
 * archive that records every attempt to open a file, so they can check which alternatives were
 * tried as well as what was read. The name "broken" stands there for a file that exists but fails
 * with data_error.
 */
#include "util/fs/archive.hpp"
#include "util/tests/log_capture.hpp"

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>

#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace fenmoor::fs {
namespace {

// Takes byte values as integers because the inputs hold NULs, at which a string built from a plain
// literal would end.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Counts log lines, not occurrences: a line holding the text twice adds one.
int count_lines_containing(const fenmoor::testing::recording_logger& log, const std::string& text) {
  int n = 0;
  for (const auto& [level, line] : log.snapshot())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// Each case pairs raw input with the expected UTF-8 text. In the surrogate case the little-endian
// units D83D DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in
// UTF-8. In "a\r\r\nb\n\rc" the first CR stands alone, CR LF counts as one line end, and LF CR
// counts as two.
TEST(DecodeText, ByteOrderMarksUtf16AndLineEnds) {
  struct {
    std::string in, out;
  } cases[] = {
      {bytes({0xEF, 0xBB, 0xBF, 0x61, 0x62, 0x0D, 0x0A, 0x63, 0x0D}), "ab\nc\n"},
      {bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), "AB"},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), "AB"},
      {bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A"},  // a last odd byte is ignored
      {bytes({0xFF, 0xFE}), ""},
      {bytes({0xFF, 0xFE, 0x41}), ""},
      {bytes({0xEF, 0xBB, 0xBF}), ""},
      {bytes({0xEF, 0xBB}), bytes({0xEF, 0xBB})},  // too short to be a mark: kept (and logged as invalid)
      // A surrogate pair becomes one 4-byte sequence; CR in UTF-16 is a line end too.
      {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00, 0x0A, 0x00, 0x0D, 0x00}),
       "\xF0\x9F\x98\x80\n\n"},
      {"a\r\r\nb\n\rc", "a\n\nb\n\nc"},
      {"", ""},
  };
  fenmoor::testing::cerr_capture quiet;
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.in), c.out);
}

// Offsets count bytes from the start of the input, including the two-byte mark. In the last case
// the mark takes bytes 0 and 1 and a valid pair bytes 2 to 5, so the lone D83D is reported at 6.
TEST(DecodeText, UnpairedSurrogateIsADataErrorAtItsOffset) {
  const struct {
    std::string in;
    const char* message;
    int offset;
  } cases[] = {
      {bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), "Invalid UTF-16 text: unpaired surrogate D800", 2},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0xDC, 0x00}), "Invalid UTF-16 text: unpaired surrogate DC00", 4},
      {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8}), "Invalid UTF-16 text: unpaired surrogate D83D", 6},
  };
  for (const auto& c : cases) {
    try {
      decode_text(c.in);
      // Reached only when decode_text returns without throwing; the message tells which case it
      // was.
      ADD_FAILURE() << c.message;
    } catch (const data_error& e) {
      EXPECT_EQ(*boost::get_error_info<error_description_info>(e), c.message);
      EXPECT_EQ(*boost::get_error_info<stream_pos_info>(e), c.offset);
    }
  }
}

// The inputs are, in order, an overlong encoding of NUL, an encoded surrogate (D800), a code point
// above U+10FFFF, a lone continuation byte and a three-byte sequence cut short after "a".
TEST(DecodeText, InvalidUtf8IsLoggedAndKept) {
  fenmoor::testing::cerr_capture quiet;
  const std::string invalid[] = {bytes({0xC0, 0x80}), bytes({0xED, 0xA0, 0x80}),
                                 bytes({0xF4, 0x90, 0x80, 0x80}), bytes({0x80}), bytes({0x61, 0xE2, 0x82})};
  for (const std::string& in : invalid) {
    // A new logger for each input, so the expected count of one line covers this input alone.
    fenmoor::testing::recording_logger log;
    EXPECT_EQ(decode_text(in), in);
    ASSERT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.snapshot()[0].first, log_level::err);
    EXPECT_NE(log.snapshot()[0].second.find("Invalid utf8: " + in), std::string::npos);
  }
  fenmoor::testing::recording_logger log;
  EXPECT_EQ(decode_text(bytes({0xC0, 0x0D, 0x0A})), bytes({0xC0, 0x0A}));  // line ends still change
  EXPECT_EQ(decode_text("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"),
            "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80");
  // The log covers both calls above, so a count of one also shows that the valid two-, three- and
  // four-byte sequences were not reported.
  EXPECT_EQ(count_lines_containing(log, "Invalid utf8"), 1);
  // A large damaged file is quoted short: one read cannot flood the log.
  fenmoor::testing::recording_logger large_log;
  // 100000 letters and one bad byte give the 100001 bytes that the shortened message must state.
  const std::string large = std::string(100000, 'a') + bytes({0xC0});
  EXPECT_EQ(decode_text(large), large);
  ASSERT_EQ(large_log.snapshot().size(), 1u);
  EXPECT_LT(large_log.snapshot()[0].second.size(), 1000u);
  EXPECT_NE(large_log.snapshot()[0].second.find("... (100001 bytes)"), std::string::npos);
}

TEST(DecodeText, BoundedMutationsNeverCrash) {
  fenmoor::testing::cerr_capture quiet;
  // A fixed seed, so that a failure can be repeated.
  std::mt19937 rng(7);
  const std::string seeds[] = {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}), "a\r\nb\xC3\xA9",
                               bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00})};
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[i % 3];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // A non-empty string has a byte overwritten in about two of three edits; the rest are split
      // between insertion and removal. An empty string can only gain a byte or stay as it is,
      // which avoids a modulo by zero.
      if (!s.empty() && rng() % 3)
        s[rng() % s.size()] = static_cast<char>(rng());
      else if (rng() % 2)
        s.insert(s.begin() + static_cast<long>(rng() % (s.size() + 1)), static_cast<char>(rng()));
      else if (!s.empty())
        s.erase(rng() % s.size(), 1);
    }
    // Two outcomes are accepted: text without any CR, or data_error. Any other exception fails the
    // test.
    try {
      const std::string out = decode_text(s);
      EXPECT_EQ(out.find('\r'), std::string::npos);
    } catch (const data_error&) {
    }
  }
}

// An archive that only reads from a map, to exercise the shared parts of the interface.
class map_archive : public archive {
 public:
  std::map<std::string, std::string> files;
  void read(const std::string& name, std::string& out) override {
    if (name == "broken") FENMOOR_THROW(data_error("broken"));
    const auto it = files.find(name);
    if (it == files.end()) FENMOOR_THROW(file_not_found(name));
    out = it->second;
  }
  void write(const std::string& name, const std::string& data) override { files[name] = data; }
  void remove(const std::string&) override {}
  void rename(const std::string&, const std::string&) override {}
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  boost::optional<file_stat> stat(const std::string&) override { return boost::none; }
  listing list_with_prefix(const std::string&) override { return {}; }
  listing list_folder(const std::string&) override { return {}; }
  void flush() override {}
  std::unique_ptr<std::streambuf> open_streambuf(const std::string& name, std::uint8_t mode) override {
    // Recorded before anything can throw, so that failed attempts count too; the FileStream test
    // relies on this.
    opened.emplace_back(name, mode);
    if (name == "broken") FENMOOR_THROW(data_error("broken"));
    const auto it = files.find(name);
    if (it == files.end()) FENMOOR_THROW(file_not_found(name));
    return std::make_unique<std::stringbuf>(it->second);
  }
  std::vector<std::pair<std::string, std::uint8_t>> opened;
};

TEST(Archive, TryReadTurnsOnlyMissingFilesIntoAnErrorCode) {
  map_archive a;
  a.files["x"] = "data";
  auto ok = a.try_read("x");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "data");
  auto missing = a.try_read("y");
  ASSERT_TRUE(missing.has_error());
  // 2 is ENOENT, "no such file or directory", in the generic category.
  EXPECT_EQ(missing.error().value(), 2);
  EXPECT_EQ(missing.error().category(), boost::system::generic_category());
  EXPECT_THROW(a.try_read("broken"), data_error);
}

// Stand-ins for the file system's nodes and paths: file_stream only needs alternatives whose nodes
// open stream buffers.
struct fake_node {
  // Shared between nodes, so that the attempts of all alternatives end up in one list, in order.
  std::shared_ptr<map_archive> archive;
  std::string name;
  std::unique_ptr<std::streambuf> open_streambuf(std::uint8_t mode) const {
    return archive->open_streambuf(name, mode);
  }
};
struct fake_path {
  std::vector<std::shared_ptr<fake_node>> alternatives;
};

TEST(FileStream, ReadingTriesAlternativesWritingUsesTheFirstOnly) {
  auto a = std::make_shared<map_archive>();
  a->files["second"] = "from the second";
  const auto node = [&](const std::string& name) { return std::make_shared<fake_node>(fake_node{a, name}); };
  // A missing file, a null node and a file that exists: the reader has to get past the first two.
  fake_path path{{node("first"), nullptr, node("second")}};

  file_stream<generic_stream<std::istream>, open_mode::read> in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "from the second");
  // Two attempts for three alternatives: the null node is skipped without an open.
  ASSERT_EQ(a->opened.size(), 2u);
  EXPECT_EQ(a->opened[0], std::make_pair(std::string("first"), std::uint8_t(1)));

  a->opened.clear();
  file_stream<generic_stream<std::ostream>, open_mode::write> out(path);
  EXPECT_EQ(a->opened.size(), 1u);  // the first alternative failed; the others are not tried
  EXPECT_FALSE(out.has_buffer());
  // With no buffer to take the characters the insertion sets badbit, which is how a caller can
  // notice the lost output.
  out << "lost";
  EXPECT_TRUE(out.bad());

  file_stream<generic_stream<std::istream>, open_mode::read> none(fake_path{});
  // An empty list of alternatives does not throw; the stream just has no buffer and every read
  // from it fails.
  EXPECT_FALSE(none.has_buffer());
  EXPECT_FALSE(std::getline(none, line));

  // "second" is still in the archive, so a search that went on after the data_error would succeed
  // and the expected throw would not come.
  fake_path broken{{node("broken"), node("second")}};
  using reader = file_stream<generic_stream<std::istream>, open_mode::read>;
  EXPECT_THROW(reader{broken}, data_error);  // only a missing file lets the search go on
}

TEST(GenericStream, OpenReplacesAndCloseDetachesTheBuffer) {
  generic_stream<std::istream> s;
  EXPECT_FALSE(s.has_buffer());
  s.open(std::make_unique<std::stringbuf>("one"));
  std::string w;
  s >> w;
  EXPECT_EQ(w, "one");
  // Reading "one" ran into the end of its buffer and set eofbit. Clearing it keeps the next
  // extraction from depending on whether open resets the state.
  s.clear();
  s.open(std::make_unique<std::stringbuf>("two"));
  s >> w;
  EXPECT_EQ(w, "two");
  s.close();
  EXPECT_EQ(s.rdbuf(), nullptr);
  // After close an extraction fails through the stream state instead of touching the old buffer.
  EXPECT_FALSE(s >> w);
}

}  // namespace
}  // namespace fenmoor::fs
