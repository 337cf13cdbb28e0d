// The ".bitmap" format and the WebP-then-bitmap lookup.

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "glasswing/bitmap_file.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/image/webp.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::glasswing {
namespace {

// Builds bitmap files as byte strings, whole or damaged, and checks that loading gives the
// expected pixels or the expected error. One list of damaged files drives both the in-memory
// parser and loading from a folder, so message and byte position must agree between the two; only
// the reported file name differs. Random mutations then widen the damage beyond that list. The
// last tests cover the choice between the two formats, first through a reader that records what it
// is asked for, then with real files.
void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The header takes 28 bytes: 16 of magic with its terminator, then version at 16, width at 20 and
// height at 24, each four bytes with the lowest first. The pixels argument lets the data disagree
// with the header; left at its all-ones default it means width * height.
std::string bitmap_file(std::uint32_t width, std::uint32_t height, std::uint32_t version = 0,
                        std::size_t pixels = ~std::size_t{0}) {
  std::string s("Kelomira bitmap", 15);
  s.push_back('\0');
  put_u32(s, version);
  put_u32(s, width);
  put_u32(s, height);
  const std::size_t n = pixels == ~std::size_t{0} ? std::size_t{width} * height : pixels;
  // Each pixel's value tells its index, so a misplaced one shows: index 3 gives 0xFF030609. The OR
  // keeps the top byte at 0xFF however large the product grows.
  for (std::size_t i = 0; i < n; ++i) put_u32(s, 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203));
  return s;
}

struct failure {
  std::string message;
  std::string file;
  // Stays -1 when the error carries no position, which keeps that case apart from a real failure
  // at byte 0.
  int position = -1;
};

// How loading fails: load is parse_bitmap_file or a load through the file system.
template <class Load>
failure load_failure(Load load) {
  // Only parse_error is turned into a result; another exception type passes through and fails the
  // calling test.
  try {
    load();
  } catch (const parse_error& e) {
    failure f;
    if (auto* m = boost::get_error_info<error_description_info>(e)) f.message = *m;
    if (auto* n = boost::get_error_info<file_name_info>(e)) f.file = *n;
    if (auto* p = boost::get_error_info<stream_pos_info>(e)) f.position = *p;
    return f;
  }
  // Text that no expected message equals, so a load that wrongly succeeds fails the comparison and
  // says why.
  return {"(no failure)", "", -1};
}

TEST(bitmap_file, loads_pixels_in_file_order) {
  const pixel_array a = parse_bitmap_file(bitmap_file(3, 2));
  EXPECT_EQ(a.bounds(), (box<int, 2>{{0, 0}, {3, 2}}));
  EXPECT_EQ(a(0, 0), 0xFF000000u);
  EXPECT_EQ(a(1, 0), 0xFF010203u);
  EXPECT_EQ(a(0, 1), 0xFF030609u);  // element (x, y) at x + y * width
  EXPECT_TRUE(parse_bitmap_file(bitmap_file(0, 0)).empty());
  // 0x1FFFF is the largest width below the refused 0x20000; with height 0 the file needs no pixel
  // data.
  EXPECT_TRUE(parse_bitmap_file(bitmap_file(0x1FFFF, 0)).empty());
}

struct damaged_file {
  const char* what;
  std::string bytes;
  std::string message;
  int position;
};

// A read that runs out reports where the unfinished item began, not where the bytes ended: a width
// cut after two bytes gives 20. A value that was read but refused gives the position after it, so
// a wrong version gives 20 as well. The size limit reports 28 even for a bad width, as both sizes
// are read first. In a 2 x 2 file one byte short, three whole pixels fit, hence 28 + 12.
std::vector<damaged_file> damaged_bitmap_files() {
  std::string bad_magic = bitmap_file(1, 1);
  bad_magic[3] = 'X';
  std::string bad_terminator = bitmap_file(1, 1);
  bad_terminator[15] = 1;
  const std::string two_by_two = bitmap_file(2, 2);
  return {
      {"empty file", "", "Read past end of stream.", 0},
      {"short magic", std::string("Kelomira", 8), "Read past end of stream.", 0},
      {"other magic", bad_magic, "Not a kelomira bitmap.", 15},
      {"terminator 1", bad_terminator, "Not a kelomira bitmap.", 16},
      {"version 1", bitmap_file(1, 1, 1), "Unsupported bitmap version.", 20},
      {"header cut in the width", two_by_two.substr(0, 22), "Read past end of stream.", 20},
      {"width 0x20000", bitmap_file(0x20000, 1, 0, 0), "Unreasonably large bitmap.", 28},
      {"height 0x20000", bitmap_file(1, 0x20000, 0, 0), "Unreasonably large bitmap.", 28},
      {"one byte short", two_by_two.substr(0, two_by_two.size() - 1), "Read past end of stream.", 28 + 12},
      {"one pixel short", two_by_two.substr(0, two_by_two.size() - 4), "Read past end of stream.", 28 + 12},
      // Both sizes pass the limit but the pixels would need 64 GiB: refused before allocating.
      {"huge image, few bytes", bitmap_file(0x1FFFF, 0x1FFFF, 0, 3), "Read past end of stream.", 28 + 12},
      {"one byte extra", two_by_two + "x", "Extra data past end of bitmap.", 28 + 16},
  };
}

TEST(bitmap_file, damaged_files) {
  for (const damaged_file& c : damaged_bitmap_files()) {
    const failure f = load_failure([&] { parse_bitmap_file(c.bytes); });
    EXPECT_EQ(f.message, c.message) << c.what;
    // Bytes parsed from memory have no path, so the error carries this fixed name.
    EXPECT_EQ(f.file, "Anonymous bitmap") << c.what;
    EXPECT_EQ(f.position, c.position) << c.what;
  }
}

// A ".bitmap" file is read from its folder straight into the pixels: the same pixels as parsing
// its bytes, and for each damaged file the same error at the same position.
TEST(bitmap_file, files_read_in_place_load_and_fail_as_parsed) {
  const fs::testing::temp_folder temp;
  const fs::path folder = fs::native_path(temp.path());
  const auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a load opens it. Opening also truncates, which lets the loops below reuse one name;
    // binary mode keeps the bytes from being translated.
    std::ofstream(temp.path() / (name + ".bitmap"), std::ios::binary) << bytes;
  };
  for (const auto& [width, height] :
       {std::pair{3u, 2u}, std::pair{0u, 0u}, std::pair{0x1FFFFu, 0u}, std::pair{1u, 257u}}) {
    const std::string bytes = bitmap_file(width, height);
    write("good", bytes);
    EXPECT_EQ(load_bitmap("good", folder), parse_bitmap_file(bytes)) << width << " x " << height;
  }
  for (const damaged_file& c : damaged_bitmap_files()) {
    write("damaged", c.bytes);
    const failure f = load_failure([&] { load_bitmap("damaged", folder); });
    EXPECT_EQ(f.message, c.message) << c.what;
    // The file that did not read is named, as the player finds it in the log.
    EXPECT_EQ(f.file, (folder / "damaged.bitmap").to_string()) << c.what;
    EXPECT_EQ(f.position, c.position) << c.what;
  }
}

// Damaged files never crash the parser: each mutation loads or fails with a parse_error.
TEST(bitmap_file, bounded_mutations_load_or_fail_cleanly) {
  std::mt19937 rng(7);
  const std::string base = bitmap_file(5, 3);
  int loaded = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string s = base;
    switch (rng() % 4) {
      case 0:
        s[rng() % s.size()] = static_cast<char>(rng());
        break;
      case 1:
        // The new length is 0 to 87 of the 88 bytes, so this case cuts off at least one byte.
        s.resize(rng() % s.size());
        break;
      case 2:
        // May append nothing, which leaves a valid file that must load.
        s.append(rng() % 9, static_cast<char>(rng()));
        break;
      default:  // damage the size fields in particular
        // Bytes 20 to 27 are the width and height. A 2 in byte 22 makes the width 0x20005, over
        // the limit; a 1 makes it 0x10005, which passes the limit but lacks the pixels.
        s[20 + rng() % 8] = static_cast<char>(rng());
    }
    try {
      const pixel_array a = parse_bitmap_file(s);
      EXPECT_EQ(a.size(), static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height()));
      ++loaded;
    } catch (const parse_error&) {
      ++failed;
    }
  }
  // Both outcomes must occur, or the loop would have tested only one side of the parser.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

TEST(bitmap_file, webp_first_then_bitmap) {
  pixel_array image(box<int, 2>{{0, 0}, {2, 1}});
  image(0, 0) = 0x00FF0000;
  image(1, 0) = 0xFF000000;
  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
  const auto reader = [&](std::string_view suffix) {
    // Recorded before the lookup, so a request for a missing file is listed too.
    reads.emplace_back(suffix);
    auto it = files.find(std::string(suffix));
    if (it == files.end()) FENMOOR_THROW(file_not_found("icon" + std::string(suffix)));
    return it->second;
  };

  files[".webp"] = encode_webp(image);
  // The 7 x 7 size differs from the 2 x 1 WebP image, so the result shows which file was used.
  files[".bitmap"] = bitmap_file(7, 7);
  EXPECT_EQ(load_bitmap_with(reader), image);
  EXPECT_EQ(reads, (std::vector<std::string>{".webp"}));  // the .bitmap file is not read

  files.erase(".webp");
  reads.clear();
  EXPECT_EQ(load_bitmap_with(reader).bounds(), (box<int, 2>{{0, 0}, {7, 7}}));
  EXPECT_EQ(reads, (std::vector<std::string>{".webp", ".bitmap"}));

  files.erase(".bitmap");
  EXPECT_THROW(load_bitmap_with(reader), file_not_found);

  // Only a missing WebP file falls back: a damaged one fails, and so does another read error.
  files[".webp"] = "not a webp";
  // A valid file to fall back to: if the damaged WebP were skipped, the load would succeed and the
  // check below would fail.
  files[".bitmap"] = bitmap_file(1, 1);
  EXPECT_THROW(load_bitmap_with(reader), data_error);
  const auto failing = [](std::string_view suffix) -> std::string {
    if (suffix == ".webp") FENMOOR_THROW(error("device error"));
    return bitmap_file(1, 1);
  };
  EXPECT_THROW(load_bitmap_with(failing), error);
}

TEST(bitmap_file, loads_through_file_system_paths) {
  // A fresh folder each run: a picture is reported missing once per path for the whole process.
  const fs::testing::temp_folder temp;
  const std::filesystem::path& dir = temp.path();
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  pixel_array image(box<int, 2>{{0, 0}, {1, 1}});
  image(0, 0) = 0x00102030;
  write("both.webp", encode_webp(image));
  write("both.bitmap", bitmap_file(4, 4));
  write("plain.bitmap", bitmap_file(2, 3));
  // The pixels are complete and one byte follows them, so the load fails on extra data. With no
  // broken.webp beside it, the lookup does reach this file.
  write("broken.bitmap", bitmap_file(2, 3) + "!");

  const fs::path folder = fs::native_path(dir);
  EXPECT_EQ(load_bitmap("both", folder), image);
  // This form takes the whole path without a suffix; the lookup adds the suffix itself.
  EXPECT_EQ(load_bitmap(folder / "plain").bounds(), (box<int, 2>{{0, 0}, {2, 3}}));
  EXPECT_THROW(load_bitmap("broken", folder), parse_error);
  EXPECT_THROW(load_bitmap("missing", folder), file_not_found);

  // A picture the program can do without: nothing, said once per name.
  {
    fenmoor::testing::cerr_capture quiet;
    fenmoor::testing::recording_logger log;
    EXPECT_EQ(load_bitmap_or_nothing("both", folder), image);
    // The second pass must return empty pictures again but log nothing new; a repeated report
    // would raise the counts below to 2.
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(load_bitmap_or_nothing("broken", folder).empty());
      EXPECT_TRUE(load_bitmap_or_nothing("missing", folder).empty());
    }
    const std::vector<std::string> lines = fenmoor::testing::message_texts(log);
    for (const char* name : {"broken", "missing"})
      EXPECT_EQ(std::count(lines.begin(), lines.end(),
                           "Unable to load the picture '" + std::string(name) + "'; going on without it."),
                1)
          << name;
  }
}

}  // namespace
}  // namespace fenmoor::glasswing
