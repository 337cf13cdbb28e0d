#include "tallow1/interaction/loading_screen.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <algorithm>
#include <climits>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "quillon/value.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "util/process.hpp"
#include "util/tests/log_capture.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

namespace fenmoor::tallow {
namespace {

startup_hint_lists lists_of(std::initializer_list<std::initializer_list<const char*>> categories) {
  startup_hint_lists lists;
  std::size_t k = 0;
  for (const auto& category : categories) {
    for (const char* hint : category) lists[k].push_back(hint);
    ++k;
  }
  return lists;
}

std::string parse_failure(const std::string& text, startup_hint_lists& lists) {
  try {
    parse_startup_hints(text, lists);
  } catch (const parse_error& e) {
    const std::string* description = boost::get_error_info<error_description_info>(e);
    return description ? *description : "<no description>";
  }
  return "";
}

TEST(startup_hint_file, EntriesJoinedDroppedAndMalformed) {
  startup_hint_lists lists;
  parse_startup_hints(
      "# hints\n"
      "startup_hint 0 \"Press <help> for help\" ;\n"
      "startup_hint 1 \"First part. \" \"Second part.\" ; // split\n"
      "startup_hint 7 \"dropped\" ;\n"
      "startup_hint 5 \"kept, never shown\" ;\n",
      lists);
  EXPECT_EQ(lists[0], (std::vector<std::string>{"Press <help> for help"}));
  EXPECT_EQ(lists[1], (std::vector<std::string>{"First part. Second part."}));
  EXPECT_EQ(lists[5], (std::vector<std::string>{"kept, never shown"}));
  for (int k : {2, 3, 4}) EXPECT_TRUE(lists[static_cast<std::size_t>(k)].empty());

  // An entry without its ";" before the next entry; the entries before it stay.
  startup_hint_lists partial;
  EXPECT_EQ(parse_failure("startup_hint 2 \"ok\" ;\nstartup_hint 0 \"a\"\nstartup_hint 1 \"b\" ;", partial),
            "expected string");
  EXPECT_EQ(partial[2], (std::vector<std::string>{"ok"}));
  EXPECT_NE(parse_failure("hint 0 \"a\" ;", partial), "");
  EXPECT_NE(parse_failure("startup_hint x \"a\" ;", partial), "");
}

TEST(startup_hint_choice, CounterWalksThroughTheCategories) {
  const startup_hint_lists three = lists_of({{"a0", "a1", "a2"}, {"b0"}});
  const char* expected[] = {"a0", "a1", "a2", "a0", "b0"};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(select_startup_hint(three, n), expected[n]) << n;

  const startup_hint_lists mixed = lists_of({{"a0", "a1"}, {"b0"}, {"c0"}, {"d0"}, {"e0"}});
  EXPECT_EQ(select_startup_hint(mixed, 9), "c0");   // k 7, h 3, m 2, j 0
  EXPECT_EQ(select_startup_hint(mixed, 15), "d0");  // k 13, h 6, m 5, j 1 = c2: random pick of category 3
  EXPECT_EQ(select_startup_hint(mixed, 11), "b0");  // k 9, h 4, m 3: category 1 again
  EXPECT_EQ(select_startup_hint(mixed, 8), "a1");   // k 6, h 3: category 0 cycles

  // Past 665, a 1 in 666 draw picks category 4: find a seed that draws 0 first.
  std::uint32_t seed = 0;
  for (;; ++seed) {
    seed_random(seed);
    if (random(666) == 0) break;
  }
  // Counter 1011: k 1009, h 504, m 503, m mod 3 = 2, j = 167 mod 2 = 1 = c2.
  seed_random(seed);
  EXPECT_EQ(select_startup_hint(mixed, 1011), "e0");
  // Without the lucky draw it stays with category 3.
  std::uint32_t unlucky = 0;
  for (;; ++unlucky) {
    seed_random(unlucky);
    if (random(666) != 0) break;
  }
  seed_random(unlucky);
  EXPECT_EQ(select_startup_hint(mixed, 1011), "d0");
  seed_random(seed);
  EXPECT_EQ(select_startup_hint(mixed, 15), "d0");  // not past 665: category 3 whatever the draw
}

TEST(startup_hint_choice, EmptyCategoriesGiveNoHint) {
  EXPECT_EQ(select_startup_hint(lists_of({}), 0), "");
  const startup_hint_lists only_zero = lists_of({{"a0"}});
  EXPECT_EQ(select_startup_hint(only_zero, 2), "");     // k 1: category 1 is empty
  EXPECT_EQ(select_startup_hint(only_zero, 6), "");     // k 5, m 2: category 2 and 3 empty
  EXPECT_EQ(select_startup_hint(only_zero, -4), "a0");  // a negative counter counts as 0
}

// A project folder with hints and a loading image, a settings store and a persistent store.
class loading_screen_test : public ::testing::Test {
protected:
  void SetUp() override {
    fs::flush_all_archives();
    config::reset_for_testing();
    persistent_data::reset_for_testing();
    folder_.put("user/config", "language=en\n");
    config::set_folder(fs::native_path(folder_ / "user"));
    persistent_data::set_folder(fs::native_path(folder_ / "user/shared"));
    fs::set_project_path(fs::native_path(folder_ / "data"));
    startup_hints = {};
  }
  void TearDown() override {
    startup_hints = {};
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }

  fs::testing::temp_folder folder_;
};

TEST_F(loading_screen_test, FirstStartCountsFromZeroWithoutAnErrorAndWalksOn) {
  folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"one\" ; startup_hint 0 \"two\" ;");
  read_startup_hints();
  ASSERT_EQ(startup_hints[0].size(), 2u);
  {
    // A new store has no counter: the first start, not a fault. Only the store's own notice
    // of its missing file is an error line.
    fenmoor::testing::recording_logger log;
    EXPECT_EQ(choose_startup_hint(), "one");
    for (const auto& [level, line] : log.snapshot()) {
      if (level >= log_level::err) {
        EXPECT_TRUE(line.ends_with("] Persistent data store not found.\n")) << line;
      }
    }
  }
  EXPECT_EQ(choose_startup_hint(), "two");
  EXPECT_EQ(choose_startup_hint(), "one");
  EXPECT_EQ(persistent_data::get(qstring("next_hint_id"), quillon::value()).to_int(), 3);
}

TEST_F(loading_screen_test, ACounterThatIsNoIntegerIsLoggedAndCountsFromZero) {
  folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"one\" ; startup_hint 0 \"two\" ;");
  read_startup_hints();
  persistent_data::set(qstring("next_hint_id"), quillon::value(qstring("many")));
  fenmoor::testing::recording_logger log;
  EXPECT_EQ(choose_startup_hint(), "one");
  bool logged = false;
  for (const auto& [level, line] : log.snapshot())
    logged |= level == log_level::err && line.find("not an integer") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(persistent_data::get(qstring("next_hint_id"), quillon::value()).to_int(), 1);
}

TEST_F(loading_screen_test, NoCategoryZeroLeavesTheCounterAlone) {
  folder_.put("data/startup_hints/en.txt", "startup_hint 1 \"b\" ;");
  read_startup_hints();
  EXPECT_EQ(choose_startup_hint(), "");
  EXPECT_TRUE(persistent_data::get(qstring("next_hint_id"), quillon::value()).is_invalid());
}

TEST_F(loading_screen_test, MissingHintFileIsFileNotFound) { EXPECT_THROW(read_startup_hints(), file_not_found); }

// A hint file that does not read is named as the file read: the language's own, or the English
// one it fell back to.
TEST_F(loading_screen_test, AMalformedHintFileIsNamedByTheFileRead) {
  folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"a\"\n");
  folder_.put("data/startup_hints/fr.txt", "startup_hint 0 \"a\" ;\nstartup_hint x");
  for (const auto& [language, file] :
       {std::pair{"fr", "startup_hints/fr.txt"}, std::pair{"de", "startup_hints/en.txt"}}) {
    SCOPED_TRACE(language);
    config::set("language", language);
    startup_hints = {};
    try {
      read_startup_hints();
      ADD_FAILURE() << "no failure";
    } catch (const parse_error& e) {
      const std::string* name = boost::get_error_info<file_name_info>(e);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(*name, file);
    }
  }
}

// A language without hints, or a setting that is no language name (it would name a file outside the
// hint folder), shows the English hints and says so in one log line.
TEST_F(loading_screen_test, OtherLanguagesFallBackToEnglishHints) {
  folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"english\" ;");
  folder_.put("data/startup_hints/fr.txt", "startup_hint 0 \"francais\" ;");
  folder_.put("etc.txt", "startup_hint 0 \"outside\" ;");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"fr", ""},
      {"de", "No start-up hints for the language 'de'; using English."},
      {"../etc",
       "The setting 'language' is not a language name (letters, digits, '_' and '-'): '../etc'; using English."},
      {"fr\xff",
       "The setting 'language' is not a language name (letters, digits, '_' and '-'): 'fr\xff'; using English."},
      {std::string(10'000'000, 'x'), "The setting 'language' is not a language name (letters, digits, '_' and '-'): '" +
                                         std::string(256, 'x') + "... (10000000 bytes)'; using English."},
  };
  for (const auto& [language, message] : cases) {
    SCOPED_TRACE(language.substr(0, 10));
    config::set("language", language);
    startup_hints = {};
    const fenmoor::testing::recording_logger log(fenmoor::testing::recording_logger::collector_reports::left_out);
    EXPECT_NO_THROW(read_startup_hints());
    ASSERT_EQ(startup_hints[0].size(), 1u);
    EXPECT_EQ(startup_hints[0][0], language == "fr" ? "francais" : "english");
    // Setting the language writes the settings file on the writer's thread, whose line may land
    // here too.
    std::vector<std::string> lines;
    for (const std::string& line : fenmoor::testing::message_texts(log))
      if (!line.starts_with("Writing file (asynchronously)")) lines.push_back(line);
    EXPECT_EQ(lines, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
  }
}

// The box of the target's pixels that are not black.
box<int, 2> lit_box(const glasswing::bitmap& target, const box<int, 2>& area) {
  target.data()->allocate_pixels();
  box<int, 2> lit{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (int y = area.min.y; y < area.max.y; ++y)
    for (int x = area.min.x; x < area.max.x; ++x)
      if ((target.data()->pixels(x, y) & 0xFFFFFFu) != 0) {
        lit.min = {std::min(lit.min.x, x), std::min(lit.min.y, y)};
        lit.max = {std::max(lit.max.x, x + 1), std::max(lit.max.y, y + 1)};
      }
  return lit;
}

TEST_F(loading_screen_test, DrawsTheImageCentredAndTheHintAboveTheBottom) {
  ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
  const testing::ui_data fonts;
  fs::set_project_path(fs::native_path(folder_ / "data"));
  folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"Hint\" ;");
  folder_.put("data/bitmaps/loading.bitmap", glasswing::testing::bitmap_file_bytes(4, 2, 0x00FF0000));
  read_startup_hints();

  glasswing::bitmap target(256, 128);
  glasswing::push_draw_context(glasswing::draw_context(target));
  loading_screen screen;
  show_loading_screen(screen, 0);
  EXPECT_TRUE(screen.hint_image.empty());
  show_loading_screen(screen, 1);
  show_loading_screen(screen, 1);
  glasswing::pop_draw_context();
  // The hint is chosen once per start.
  EXPECT_EQ(persistent_data::get(qstring("next_hint_id"), quillon::value()).to_int(), 1);

  // Image 4 x 2 centred on (128, 64): (126, 63) to (130, 65).
  EXPECT_EQ(lit_box(target, {{0, 0}, {256, 80}}), (box<int, 2>{{126, 63}, {130, 65}}));
  // The hint's image, its left edge at 128 - half its width and its bottom 16 above the bottom.
  const glasswing::bitmap& hint = screen.hint_image;
  ASSERT_FALSE(hint.empty());
  EXPECT_GT(testing::opaque_pixels(hint), 0);
  const vector<int, 2> at{128 - hint.width() / 2, 128 - hint.height() - 16};
  const box<int, 2> drawn{at - hint.hot_spot(), at - hint.hot_spot() + hint.size()};
  const box<int, 2> lit = lit_box(target, {{0, 80}, {256, 128}});
  EXPECT_GE(lit.min.x, drawn.min.x);
  EXPECT_GE(lit.min.y, drawn.min.y);
  EXPECT_LE(lit.max.x, drawn.max.x);
  EXPECT_LE(lit.max.y, drawn.max.y);
  EXPECT_LE(lit.max.y, 112);
  EXPECT_LT(lit.min.x, lit.max.x);
}

TEST_F(loading_screen_test, TheHintShowsBoundInputsInCentredLines) {
  ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
  const testing::ui_data fonts;
  // Wider than 512 at the normal size: two lines, the second shorter.
  const glasswing::bitmap hint = startup_hint_image(
      "Press <attack> to strike and <jump> to leap over the gaps in the floor; "
      "hold it longer to jump higher.");
  ASSERT_FALSE(hint.empty());
  EXPECT_LE(hint.width(), 512);
  // Each line in its own rows: find the leftmost lit column of the top and of the bottom line.
  const int h = hint.height();
  hint.data()->allocate_pixels();
  const auto leftmost = [&](int y0, int y1) {
    int left = INT32_MAX;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < hint.width(); ++x)
        if (glasswing::alpha_of(hint.data()->pixels(x, y)) != 0) left = std::min(left, x);
    return left;
  };
  const int top = leftmost(0, h / 2), bottom = leftmost(h / 2, h);
  ASSERT_LT(top, INT32_MAX);
  ASSERT_LT(bottom, INT32_MAX) << "one line only";
  EXPECT_GT(bottom, top + 16) << "the shorter line is centred, not left-aligned";
  // The action tags became the keys' labels, drawn in the highlight colour.
  bool highlighted = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < hint.width(); ++x) {
      const std::uint32_t p = hint.data()->pixels(x, y);
      highlighted |= glasswing::alpha_of(p) == 255 && (p & 0xFFFFFFu) == 0x00FFFFu;
    }
  EXPECT_TRUE(highlighted);
}

TEST_F(loading_screen_test, LoadingScreenPicture) {
  ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
  const testing::ui_data fonts;
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  startup_hints[0] = {
      "Press <attack> to strike and <jump> to leap over the gaps in the floor; "
      "hold it longer to jump higher."};
  glasswing::bitmap target(1024, 512);
  glasswing::push_draw_context(glasswing::draw_context(target));
  loading_screen screen;
  show_loading_screen(screen, 1);
  glasswing::pop_draw_context();
  EXPECT_GT(screen.hint_image.height(), 30) << "two lines";
  EXPECT_TRUE(testing::write_png(target, "loading_screen_hint.png"));
}

// Without its picture the loading screen is black, and the start goes on.
TEST_F(loading_screen_test, MissingLoadingImageLeavesTheScreenBlack) {
  glasswing::bitmap target(8, 8);
  glasswing::push_draw_context(glasswing::draw_context(target));
  loading_screen screen;
  fenmoor::testing::recording_logger log;
  EXPECT_NO_THROW(show_loading_screen(screen, 0));
  glasswing::pop_draw_context();
  EXPECT_TRUE(screen.loading_image.empty());
  const std::vector<std::string> lines = fenmoor::testing::message_texts(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to load the picture 'bitmaps/loading'; going on without it."),
            lines.end());
}

TEST_F(loading_screen_test, TheDemoDataReads) {
  // The hint is laid out with the demo fonts, which are collected objects: the test starts what
  // drawing text needs rather than relying on a test before it having done so.
  ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
  const testing::ui_data fonts;
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  read_startup_hints();
  EXPECT_EQ(startup_hints[0].size(), 4u);
  EXPECT_EQ(startup_hints[1].size(), 4u);
  for (const auto& list : startup_hints) EXPECT_FALSE(list.empty());
  EXPECT_EQ(startup_hints[1][2],
            "The game saves itself when you enter a new place. You can also save from the menu at any time.");

  glasswing::bitmap target(256, 128);
  loading_screen screen;
  {
    glasswing::push_draw_context(glasswing::draw_context(target));
    // Popped even when drawing throws: a context left on the stack would outlive its bitmap.
    struct pop_at_end {
      ~pop_at_end() { glasswing::pop_draw_context(); }
    } pop;
    show_loading_screen(screen, 1);
  }
  EXPECT_EQ(screen.loading_image.size(), (vector<int, 2>{192, 48}));
  EXPECT_TRUE(screen.hint_chosen);
  target.data()->allocate_pixels();
  EXPECT_EQ(target.data()->pixels(0, 0), 0x00000000u);
  EXPECT_NE(target.data()->pixels(128, 64), 0x00000000u);
}

}  // namespace
}  // namespace fenmoor::tallow
