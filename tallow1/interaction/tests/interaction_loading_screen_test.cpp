#include "tallow1/interaction/loading_screen.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <filesystem>
#include <string>

#include "glasswing/draw_context.hpp"
#include "quillon/value.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/managed/persistent_data.hpp"
#include "util/process.hpp"
#include "util/tests/log_capture.hpp"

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
    parse_startup_hints("# hints\n"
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
    EXPECT_EQ(select_startup_hint(only_zero, 2), "");   // k 1: category 1 is empty
    EXPECT_EQ(select_startup_hint(only_zero, 6), "");   // k 5, m 2: category 2 and 3 empty
    EXPECT_EQ(select_startup_hint(only_zero, -4), "a0"); // a negative counter counts as 0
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
        startup_hint_renderer = nullptr;
    }
    void TearDown() override {
        startup_hints = {};
        startup_hint_renderer = nullptr;
        fs::flush_all_archives();
        persistent_data::reset_for_testing();
        config::reset_for_testing();
        fs::set_project_path(fs::path());
    }

    static std::string bitmap_bytes(int w, int h, std::uint32_t color) {
        std::string bytes("Kelomira bitmap", 15);
        bytes.push_back('\0');
        const auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        put(0);
        put(static_cast<std::uint32_t>(w));
        put(static_cast<std::uint32_t>(h));
        for (int i = 0; i < w * h; ++i) put(color);
        return bytes;
    }

    fs::testing::temp_folder folder_;
};

TEST_F(loading_screen_test, FirstStartLogsTheMissingCounterAndWalksOn) {
    folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"one\" ; startup_hint 0 \"two\" ;");
    read_startup_hints();
    ASSERT_EQ(startup_hints[0].size(), 2u);
    {
        fenmoor::testing::recording_logger log;
        EXPECT_EQ(choose_startup_hint(), "one");
        bool logged = false;
        for (const auto& [level, line] : log.lines)
            logged |= level == log_level::err && line.find("not an integer") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(choose_startup_hint(), "two");
    EXPECT_EQ(choose_startup_hint(), "one");
    EXPECT_EQ(persistent_data::get(qstring("next_hint_id"), quillon::value()).to_int(), 3);
}

TEST_F(loading_screen_test, NoCategoryZeroLeavesTheCounterAlone) {
    folder_.put("data/startup_hints/en.txt", "startup_hint 1 \"b\" ;");
    read_startup_hints();
    EXPECT_EQ(choose_startup_hint(), "");
    EXPECT_TRUE(persistent_data::get(qstring("next_hint_id"), quillon::value()).is_invalid());
}

TEST_F(loading_screen_test, MissingHintFileIsFileNotFound) {
    EXPECT_THROW(read_startup_hints(), file_not_found);
}

TEST_F(loading_screen_test, DrawsTheImageCentredAndTheHintAboveTheBottom) {
    folder_.put("data/startup_hints/en.txt", "startup_hint 0 \"hint\" ;");
    folder_.put("data/bitmaps/loading.bitmap", bitmap_bytes(4, 2, 0x00FF0000));
    read_startup_hints();
    static int rendered = 0;
    rendered = 0;
    startup_hint_renderer = [](const std::string& text) {
        ++rendered;
        EXPECT_EQ(text, "hint");
        glasswing::pixel_array p(box<int, 2>{{0, 0}, {6, 2}}, 0x0000FF00u);
        return glasswing::bitmap::from_image(p);
    };

    glasswing::bitmap target(64, 48);
    glasswing::push_draw_context(glasswing::draw_context(target));
    loading_screen screen;
    show_loading_screen(screen, 0);
    EXPECT_EQ(rendered, 0);
    show_loading_screen(screen, 1);
    show_loading_screen(screen, 1);
    glasswing::pop_draw_context();
    // The hint is chosen and rendered once per start.
    EXPECT_EQ(rendered, 1);

    target.data()->allocate_pixels();
    const auto at = [&](int x, int y) { return target.data()->pixels(x, y); };
    // Image 4 x 2 centred on (32, 24): (30, 23) to (34, 25).
    EXPECT_EQ(at(30, 23), 0x00FF0000u);
    EXPECT_EQ(at(33, 24), 0x00FF0000u);
    EXPECT_EQ(at(29, 23), 0x00000000u);
    EXPECT_EQ(at(34, 24), 0x00000000u);
    // Hint 6 x 2: x = 32 - 3, y = 48 - 2 - 16.
    EXPECT_EQ(at(29, 30), 0x0000FF00u);
    EXPECT_EQ(at(34, 31), 0x0000FF00u);
    EXPECT_EQ(at(28, 30), 0x00000000u);
    EXPECT_EQ(at(29, 32), 0x00000000u);
}

TEST_F(loading_screen_test, MissingLoadingImageIsFileNotFound) {
    glasswing::bitmap target(8, 8);
    glasswing::push_draw_context(glasswing::draw_context(target));
    loading_screen screen;
    EXPECT_THROW(show_loading_screen(screen, 0), file_not_found);
    glasswing::pop_draw_context();
}

TEST_F(loading_screen_test, TheDemoDataReads) {
    fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
    read_startup_hints();
    EXPECT_EQ(startup_hints[0].size(), 4u);
    EXPECT_EQ(startup_hints[1].size(), 4u);
    for (const auto& list : startup_hints) EXPECT_FALSE(list.empty());
    EXPECT_EQ(startup_hints[1][2],
              "The game saves itself when you enter a new place. You can also save from the menu at any time.");

    glasswing::bitmap target(256, 128);
    glasswing::push_draw_context(glasswing::draw_context(target));
    loading_screen screen;
    show_loading_screen(screen, 1);
    glasswing::pop_draw_context();
    EXPECT_EQ(screen.loading_image.size(), (vector<int, 2>{192, 48}));
    EXPECT_TRUE(screen.hint_chosen);
    target.data()->allocate_pixels();
    EXPECT_EQ(target.data()->pixels(0, 0), 0x00000000u);
    EXPECT_NE(target.data()->pixels(128, 64), 0x00000000u);
}

}  // namespace
}  // namespace fenmoor::tallow
