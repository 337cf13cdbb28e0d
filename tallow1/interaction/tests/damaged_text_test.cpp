// Texts found damaged on players' disks: each reader ends in a clean result or in a parse_error
// that names the file and the place, never in another exception or a read past the tokens.

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <functional>
#include <random>
#include <string>

#include "tallow1/interaction/controls_picture.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "tallow1/interaction/loading_screen.hpp"
#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow {
namespace {

struct damaged_case {
  const char* what;
  std::function<void()> read;
  std::string file;  // empty: the reader must succeed
  int line = 0, column = 0;
};

TEST(damaged_text, readers_fail_cleanly_at_the_bad_escape) {
  const std::string surrogate = "Invalid escape in string: U+D800 is not a character";
  const fenmoor::testing::cerr_capture quiet;
  const damaged_case cases[] = {
      {"effect file",
       [] {
         input_sys::haptic_effect e;
         input_sys::parse_haptic_effect(e, "effect sine { length = '\\uD800'; }", qstring("effects.txt"));
       },
       "effects.txt", 1, 25},
      {"keyboard layout",
       [] {
         input_sys::keyboard_layout_map layout;
         input_sys::parse_keyboard_layout("SPACE '\\uD800'", qstring("keyboard_layout.txt"), layout);
       },
       "keyboard_layout.txt", 1, 8},
      {"hint file",
       [] {
         startup_hint_lists lists;
         parse_startup_hints("startup_hint 0 \"\\uD800\";\n", lists);
       },
       "startup_hints.txt", 1, 17},
  };
  for (const damaged_case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const parse_error& e) {
      EXPECT_EQ(*boost::get_error_info<error_description_info>(e), surrogate) << c.what;
      EXPECT_EQ(*boost::get_error_info<file_name_info>(e), c.file) << c.what;
      EXPECT_EQ(*boost::get_error_info<line_info>(e), c.line) << c.what;
      EXPECT_EQ(*boost::get_error_info<column_info>(e), c.column) << c.what;
    }
  }
}

TEST(damaged_text, hint_ending_in_two_strings_reads_to_the_end) {
  // The second string of a hint stands where its ";" belongs and is the last token: the reader
  // steps over the missing ";" and finds the end, rather than reading past it.
  startup_hint_lists lists;
  parse_startup_hints("startup_hint 1\"\"\"\"", lists);
  ASSERT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[1][0], "");
  // With the damaged rest of that file the escape fails first.
  startup_hint_lists more;
  EXPECT_THROW(parse_startup_hints("startup_hint 1\"\"\"\"startup_hint 0 \"\\uD800\";\n", more), parse_error);
}

// Mutated hint files end in hints or in a parse_error.
TEST(damaged_text, mutated_hint_files_read_or_fail_cleanly) {
  const std::string seed =
      "# hints\nstartup_hint 0 \"Jump \" \"high\";\nstartup_hint 2 \"\\u00e9\";\n"
      "startup_hint 4 \"last\" // done\n";
  const std::string alphabet = "\"';#/\\ \n0123456789-+startup_hintu\xff";
  std::mt19937 random(2024);
  const fenmoor::testing::cerr_capture quiet;
  int read = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !text.empty(); --edits) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text.erase(at, 1 + random() % 5);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        default:
          text.resize(at);
          break;
      }
    }
    startup_hint_lists lists;
    try {
      parse_startup_hints(text, lists);
      ++read;
    } catch (const parse_error&) {
    }
  }
  EXPECT_GT(read, 100);
}

}  // namespace
}  // namespace fenmoor::tallow
