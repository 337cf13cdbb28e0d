/*
 * Checks how script blocks become achievement definitions, how update_achievement changes the
 * stored number for the three progress kinds, and when reaching a goal puts an overlay on screen.
 * A typical test loads blocks, may seed a value with store, calls update_achievement, then
 * compares stored, overlays() and the log. The definition table, the overlay list and the
 * persistent data are shared by the whole process, so the fixture clears them on both sides of a
 * test and keeps the data in a temporary folder.
 */
#include "tallow1/interaction/achievements.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/serialization/serializer.hpp"
#include "core/token_scanner.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "quillon/value.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/log.hpp"
#include "util/tests/log_capture.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {
namespace {

// Collects the log lines written while it is alive.
class log_capture : public ::fenmoor::testing::recording_logger {
public:
  // Matches a part of a line at any level, so a caller can leave out whatever the logger puts
  // around the message.
  bool has(const std::string& text) const {
    for (const auto& [level, line] : snapshot())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

class ui_achievements : public ::testing::Test {
protected:
  // The folder is set after the persistent data is reset, so values written by the test go to its
  // own temporary folder.
  void SetUp() override {
    clear_overlays();
    achievement_table::reset_for_testing();
    persistent_data::reset_for_testing();
    persistent_data::set_folder(fs::native_path(store_.path()));
  }
  // Runs while store_ still exists, because gtest destroys the fixture's members after TearDown.
  // The persistent data is therefore dropped before its folder goes.
  void TearDown() override {
    clear_overlays();
    achievement_table::reset_for_testing();
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
  }

  // Reads the blocks of a script text, each introduced by the word "achievement".
  static void load(const std::string& text) { testing::load_achievements(text); }
  // Writes the value under the same "achievement_" key that updates use, but without
  // update_achievement, so seeding a value announces nothing.
  static void store(const char* name, quillon::value v) {
    persistent_data::set(qstring(std::string("achievement_") + name), v);
  }
  // The -99 comes back when the key is absent, which tells "nothing was written" apart from a
  // stored 0.
  static int stored(const char* name) {
    return persistent_data::get(qstring(std::string("achievement_") + name), quillon::value(-99)).to_int();
  }

  testing::ui_data data_;
  fs::testing::temp_folder store_;
};

TEST_F(ui_achievements, script_blocks_define_achievements_in_order) {
  // The text covers joined string pieces, words the parser doesn't know (sparkle, sideways) and a
  // second block for a name already defined.
  load(
      "achievement first_steps { name = \"First \" \"steps\"; description = \"Walk.\"; goal = 3;\n"
      "  progress = cumulative; hidden; sparkle; }\n"
      "achievement diver { progress = best; goal = 40; progress = sideways; }\n"
      "achievement first_steps { goal = 5; }\n");
  // The repeated first_steps block changes the existing entry: the name is listed once, at its
  // first position, and the title and kind from the first block survive.
  ASSERT_EQ(achievement_table::names(), (std::vector<qstring>{qstring("first_steps"), qstring("diver")}));
  const achievement_definition& a = achievement_table::find(qstring("first_steps"));
  EXPECT_EQ(a.title.key(), qstring("First steps"));
  EXPECT_TRUE(a.title.translate_flag());
  EXPECT_EQ(a.description.key(), qstring("Walk."));
  EXPECT_TRUE(a.hidden);
  EXPECT_EQ(a.kind, achievement_cumulative);
  EXPECT_EQ(a.goal, 5);  // the later block wins
  const achievement_definition& b = achievement_table::find(qstring("diver"));
  EXPECT_EQ(b.kind, achievement_best);  // an unknown progress word changes nothing
  EXPECT_EQ(b.goal, 40);
  EXPECT_FALSE(b.hidden);

  // Icons: the achievement's own, else the "default" pictures (a ring, empty in its middle). The
  // first steps' footprints are green, grey before the achievement is unlocked.
  EXPECT_EQ(a.icon.width(), 64);
  a.icon.data()->allocate_pixels();
  // A zero top byte means an opaque pixel here, so plain RGB values can be compared directly,
  // while the hole in the default ring has an alpha_of of 0.
  EXPECT_EQ(a.icon.data()->pixels(40, 25), 0x0030C050u);
  b.icon.data()->allocate_pixels();
  a.locked_icon.data()->allocate_pixels();
  b.locked_icon.data()->allocate_pixels();
  EXPECT_EQ(b.icon.data()->pixels(32, 2), 0x00E0B040u);
  EXPECT_EQ(glasswing::alpha_of(b.icon.data()->pixels(40, 25)), 0);
  EXPECT_EQ(a.locked_icon.data()->pixels(40, 25), 0x00606060u);
  EXPECT_EQ(b.locked_icon.data()->pixels(32, 2), 0x00606060u);

  // A lookup of an unknown name is a default entry, not listed.
  const achievement_definition& c = achievement_table::find(qstring("nobody"));
  EXPECT_TRUE(c.name.empty());
  // Goal 1 is also what a listed block without a goal gets, so an unknown name can be updated like
  // a plain achievement.
  EXPECT_EQ(c.goal, 1);
  EXPECT_EQ(achievement_table::names().size(), 2u);
}

TEST_F(ui_achievements, bad_blocks_fail_with_parse_errors) {
  // In order: a word where a number belongs, a number where a string belongs, 2^32, which is one
  // more than 32 bits can hold, a missing semicolon and a missing name.
  for (const char* text : {"achievement x { goal = many; }", "achievement x { name = 3; }",
                           "achievement x { goal = 4294967296; }", "achievement x { hidden }", "achievement { }"}) {
    EXPECT_THROW(load(text), parse_error) << text;
  }
}

// Script files come from outside: damaged blocks must fail cleanly, never crash.
TEST_F(ui_achievements, mutated_blocks_fail_cleanly) {
  const std::string good =
      "achievement m { name = \"A\" \"B\"; description = \"C\"; hidden; goal = 7;\n"
      "  progress = best; extra; }\n";
  const char replacements[] = {'{', '}', ';', '=', '"', ' ', '-', '9', 'x', '\n', '#', '\''};
  // A fixed seed gives the same 400 texts on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    // Rounds make one, two or three edits in turn: round 0 makes 1, round 2 makes 3 and round 3
    // makes 1 again.
    for (int edits = 1 + round % 3; edits > 0; --edits) {
      // Unsigned arithmetic wraps at 2^32 by definition, which this generator relies on. Position,
      // character and kind of edit come from different shifts of the one number.
      seed = seed * 1664525u + 1013904223u;
      // The modulo needs a text that isn't empty. That holds because at most three characters are
      // erased from a much longer one.
      const std::size_t at = (seed >> 8) % text.size();
      const char c = replacements[(seed >> 20) % sizeof replacements];
      // The top four bits give 0 to 15, so 6 of the 16 values erase, 5 insert and 5 overwrite.
      if ((seed >> 28) % 3 == 0)
        text.erase(at, 1);
      else if ((seed >> 28) % 3 == 1)
        text.insert(at, 1, c);
      else
        text[at] = c;
    }
    try {
      // A mutated text may still be valid, so both success and an error are accepted. An exception
      // of another type escapes the catch and fails the test.
      load(text);
    } catch (const error&) {
    }
  }
  SUCCEED();
}

TEST_F(ui_achievements, missing_default_icons_give_empty_bitmaps) {
  // Points the project at the empty temporary folder before the achievement is registered, so
  // there are no pictures to find, not even the default ones.
  fs::set_project_path(fs::native_path(store_.path()));
  const achievement_definition& d = register_achievement(qstring("lonely"));
  EXPECT_TRUE(d.icon.empty());
  EXPECT_TRUE(d.locked_icon.empty());
}

TEST_F(ui_achievements, discrete_steps_set_bits_and_announce_at_the_goal) {
  load("achievement collector { goal = 3; }");
  log_capture log;
  // The stored value has one bit per finished step and the goal counts bits. Step 0 gives 1, step
  // 5 adds 32 for 33, and step 7 adds 128 for 161. That is the third bit, so one overlay appears.
  // Step 9 adds 512 for 673 but is past the goal and announces nothing more.
  const struct {
    int step, value;
    size_t overlays;
  } steps[] = {{0, 1, 0}, {0, 1, 0}, {5, 33, 0}, {7, 161, 1}, {-1, 161, 1}, {9, 673, 1}};
  for (const auto& s : steps) {
    update_achievement(qstring("collector"), s.step);
    EXPECT_EQ(stored("collector"), s.value) << s.step;
    EXPECT_EQ(overlays().size(), s.overlays) << s.step;
  }
  EXPECT_TRUE(log.has("New achievement value = 1"));
  EXPECT_TRUE(log.has("Achievement unlocked!"));

  // -1 is the same as 0.
  load("achievement single { goal = 2; }");
  update_achievement(qstring("single"), -1);
  EXPECT_EQ(stored("single"), 1);

  // Out of range: an error and nothing stored.
  update_achievement(qstring("single"), 31);
  update_achievement(qstring("single"), -2);
  EXPECT_EQ(stored("single"), 1);
  EXPECT_TRUE(log.has("Updating discrete-type achievement with out-of-range value 31."));
  // The message prints the step as unsigned, so -2 appears as 2^32 - 2.
  EXPECT_TRUE(log.has("Updating discrete-type achievement with out-of-range value 4294967294."));
}

TEST_F(ui_achievements, announcement_is_a_top_left_overlay) {
  load("achievement once { name = \"Once\"; }");
  update_achievement(qstring("once"), 0);
  ASSERT_EQ(overlays().size(), 1u);
  // The list holds overlays by a base type, so the cast also proves that the announcement is of
  // the expected class.
  auto* o = dynamic_cast<achievement_overlay*>(overlays()[0].get());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->achievement_id, qstring("once"));
  EXPECT_EQ(o->anchor, (vector<int, 2>{-1, -1}));
  EXPECT_EQ(o->lifetime, 1024);
  // Half scale goes with a bitmap rendered at double width, as the box size test below checks.
  EXPECT_EQ(o->scale, boost::rational<int>(1, 2));
  EXPECT_FALSE(o->bitmap.empty());  // show_overlay rendered it
}

TEST_F(ui_achievements, cumulative_and_best_values) {
  load(
      "achievement walker { progress = cumulative; goal = 10; }\n"
      "achievement diver { progress = best; goal = 30; }");
  log_capture log;
  store("walker", quillon::value(8));
  // 8 + 5 = 13 passes the goal of 10, which announces once. Later additions start above the goal
  // and stay silent.
  update_achievement(qstring("walker"), 5);
  EXPECT_EQ(stored("walker"), 13);
  EXPECT_EQ(overlays().size(), 1u);
  update_achievement(qstring("walker"), 1);
  // For a cumulative achievement -1 counts as one, so the two calls take 13 to 15.
  update_achievement(qstring("walker"), -1);
  EXPECT_EQ(stored("walker"), 15);
  EXPECT_EQ(overlays().size(), 1u);
  update_achievement(qstring("walker"), 0);
  EXPECT_TRUE(log.has("Updating cumulative-type achievement with value 0."));
  EXPECT_EQ(stored("walker"), 15);

  // The sum saturates instead of wrapping to a negative value.
  store("walker", quillon::value(2147483640));
  // The seeded value is 7 below the largest int, so adding 100 has to stop at 2147483647.
  update_achievement(qstring("walker"), 100);
  EXPECT_EQ(stored("walker"), 2147483647);

  store("diver", quillon::value(20));
  update_achievement(qstring("diver"), 15);
  EXPECT_EQ(stored("diver"), 20);
  // For a best achievement -1 is treated as 0, not as one, and is refused with the logged error.
  update_achievement(qstring("diver"), -1);
  EXPECT_TRUE(log.has("Updating best-type achievement with value 0."));
  EXPECT_EQ(stored("diver"), 20);
  EXPECT_EQ(overlays().size(), 1u);
  // 31 beats the stored 20 and passes the goal of 30, so the diver adds the second overlay to the
  // walker's.
  update_achievement(qstring("diver"), 31);
  EXPECT_EQ(stored("diver"), 31);
  EXPECT_EQ(overlays().size(), 2u);
}

TEST_F(ui_achievements, unreadable_values_count_as_zero) {
  load("achievement walker { progress = cumulative; goal = 3; }");
  const achievement_definition& d = achievement_table::find(qstring("walker"));
  EXPECT_EQ(achievement_value(d), 0);  // absent
  store("walker", quillon::value(qstring("lots")));
  EXPECT_EQ(achievement_value(d), 0);
  // The text "lots" counts as 0, so adding 3 stores 3, replaces the text and meets the goal.
  update_achievement(qstring("walker"), 3);
  EXPECT_EQ(stored("walker"), 3);
  EXPECT_EQ(overlays().size(), 1u);
}

TEST_F(ui_achievements, unusable_store_neither_throws_nor_announces) {
  load("achievement stuck { }");
  // The bad key is set before the reset, and the folder is given again after it, in the same order
  // as in SetUp.
  config::set(persistent_data::key_setting, "not a key");
  persistent_data::reset_for_testing();
  persistent_data::set_folder(fs::native_path(store_.path()));
  EXPECT_NO_THROW(update_achievement(qstring("stuck"), 0));
  // With a working store, step 0 would meet the default goal of 1 and announce. The value can't be
  // kept here, so nothing is shown.
  EXPECT_TRUE(overlays().empty());
  EXPECT_FALSE(std::filesystem::exists(store_ / "persist.dat"));
}

TEST_F(ui_achievements, setting_off_stores_without_announcing) {
  load("achievement quiet { }");
  config::set_bool("achievements.show", false);
  log_capture log;
  // The goal is met and the value is saved as usual. The setting holds back both the overlay and
  // the "unlocked" log line.
  update_achievement(qstring("quiet"), 0);
  EXPECT_EQ(stored("quiet"), 1);
  EXPECT_TRUE(overlays().empty());
  EXPECT_FALSE(log.has("Achievement unlocked!"));
  EXPECT_FALSE(achievements_show_flag());
  config::set_bool("achievements.show", true);
  EXPECT_TRUE(achievements_shown());
  EXPECT_TRUE(achievements_show_flag());
}

TEST_F(ui_achievements, reset_value_announces_again) {
  load("achievement again { }");
  update_achievement(qstring("again"), 0);
  store("again", quillon::value(0));  // as the achievements window's reset does
  // Whether to announce depends on the stored value crossing the goal, not on a memory of earlier
  // overlays, so going from 0 to 1 again announces again.
  update_achievement(qstring("again"), 0);
  EXPECT_EQ(overlays().size(), 2u);
}

TEST_F(ui_achievements, unknown_name_acts_as_discrete_goal_one) {
  update_achievement(qstring("undefined_one"), 4);
  // Step 4 sets bit 4, which is 16, and a single bit is enough for goal 1. The name still isn't
  // added to the table's list.
  EXPECT_EQ(stored("undefined_one"), 16);
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_TRUE(achievement_table::names().empty());
}

TEST_F(ui_achievements, announcement_box_size_and_frame) {
  load("achievement boxed { name = \"Boxed In\"; }");
  gc_ptr<achievement_overlay> o = gc_new<achievement_overlay>();
  // The overlay is made by hand rather than by an update, so its name must be set before render
  // looks up the title and icon.
  o->achievement_id = qstring("boxed");
  o->render();
  // Measures the title on its own with a matching format and limits, so the expected width follows
  // the font instead of being a fixed number.
  text_block title(istring("Boxed In"), normal_text_format(true, 0xFFFFFF), false, {464, 32});
  const int w = title.size().x + 48;
  ASSERT_EQ(o->bitmap.width(), 2 * w);
  ASSERT_EQ(o->bitmap.height(), 96);
  o->bitmap.data()->allocate_pixels();
  const auto& p = o->bitmap.data()->pixels;
  EXPECT_EQ(p(4, 0), glasswing::opaque_white);           // top bar
  EXPECT_EQ(p(0, 50), glasswing::opaque_white);          // left bar
  EXPECT_EQ(p(2 * w - 1, 50), glasswing::opaque_white);  // right bar
  EXPECT_EQ(p(40, 95), glasswing::opaque_white);         // bottom bar
  EXPECT_EQ(p(3, 3), 0x00000000u);                       // black inside
  // The icon's corner is at (16, 16) in the bitmap, and (60, 31) is a point on the right side of
  // its 64-pixel ring.
  EXPECT_EQ(p(16 + 60, 16 + 31), 0x00E0B040u);           // the default icon's ring, at pixel size
  // Saved and read back with its achievement name.
  std::string stream;
  {
    // The inner scope ends the serializer before the stream is read, and finish is called before
    // that to complete the data.
    serializer s(stream, "test", 1);
    s.write_object(o);
    s.finish();
  }
  deserializer d(stream, qstring("test"), "test stream");
  gc_ptr<serializable> back = d.read_object();
  d.finish();
  auto* a = dynamic_cast<achievement_overlay*>(back.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->achievement_id, qstring("boxed"));
  EXPECT_EQ(a->lifetime, o->lifetime);
}

}  // namespace
}  // namespace fenmoor::tallow
