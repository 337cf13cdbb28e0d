/*
 * Checks the functions that scene scripts can call in expressions, by parsing script text,
 * evaluating it and comparing the result. What the functions report comes from replaceable
 * sources: a builtin host for game state and items, shell services for the date and configuration
 * folders, and the script host for variables, the level and the scripting globals. The fixture
 * resets these around each test. Within a test the state carries over from one eval to the next,
 * so the order of the calls matters.
 */
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "quillon/project_environment.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

// Kept at namespace scope because the shell services are given as plain functions, which cannot
// capture a test's locals. A test changes the date by assigning here.
calendar_date fixed_date{2026, 12, 13};
calendar_date fixed_today() { return fixed_date; }

// Must be set before a lookup through test_config_dir; the persistent store test points it into
// its temporary folder.
std::filesystem::path config_root;
std::filesystem::path test_config_dir(const std::string& application) { return config_root / application; }

class expression_builtins_test : public script_test {
protected:
  void SetUp() override {
    script_test::SetUp();
    install_expression_builtins();
    // The default host outlives a single test, so its frame, cutscene depth and pending level are
    // reset by assigning a fresh one. Passing null below makes that default host the active one.
    default_builtin_host() = basic_builtin_host();
    set_builtin_host(nullptr);
    set_shell_services(&fixed_today, nullptr);
  }
  void TearDown() override {
    // Repeated here although the test that sets it also clears it, since a failed ASSERT or an
    // exception would skip that line.
    default_script_host().globals = nullptr;
    set_builtin_host(nullptr);
    set_shell_services(nullptr, nullptr);
    script_test::TearDown();
  }

  // The value of a scene-script expression.
  static value eval(const std::string& text) { return parse_text(text).evaluate(); }
  static std::vector<int> ints_of(const value& list_value) {
    std::vector<int> out;
    for (const value& v : list_value.to_non_null_ptr<quillon::list_object>()->elements()) out.push_back(v.to_int());
    return out;
  }
};

TEST_F(expression_builtins_test, numbers_lists_and_colours) {
  struct case_t {
    const char* text;
    int expected;
  };
  // INT_MIN is written as a subtraction because 2147483648 does not fit an int; its absolute value
  // does not either, so abs gives it back unchanged. In mix_colors the last argument weights the
  // second colour: 0 returns the first one, and 999 is out of range and acts as full weight,
  // giving 255.
  const std::vector<case_t> cases = {
      {"min(4, -2, 9)", -2},
      {"max(4, -2, 9)", 9},
      {"min(7)", 7},
      {"abs(-5)", 5},
      {"abs(0 - 2147483647 - 1)", INT_MIN},
      // Opaque black and fully transparent white at the half: transparency 128, colour 127.
      {"mix_colors(0, 0 - 1, 128)", static_cast<int>(0x807F7F7Fu)},
      {"mix_colors(1193046, 0 - 1, 0)", 1193046},
      {"mix_colors(1193046, 255, 999)", 255},
  };
  for (const case_t& c : cases) EXPECT_EQ(eval(c.text).to_int(), c.expected) << c.text;
  EXPECT_EQ(eval("game_is_demo()"), value(true));
  EXPECT_EQ(eval("contains(list(1, 'a', 3), 'a')"), value(true));
  EXPECT_EQ(eval("contains(list(1, 'a', 3), 2)"), value(false));
  // With an empty list the missing second argument does no harm: the answer is false.
  EXPECT_EQ(eval("contains(list())"), value(false));

  EXPECT_EQ(ints_of(eval("list(3, 1, 2)")), (std::vector<int>{3, 1, 2}));
  const vector<int, 2> v = eval("vec(3, -4)").extract<vector<int, 2>>();
  EXPECT_EQ(v, (vector<int, 2>(3, -4)));
  EXPECT_TRUE(eval("breakpoint()").is_null_object());
}

TEST_F(expression_builtins_test, randomness_stays_in_range) {
  // A fixed seed makes the run repeatable; the checks themselves hold for any seed.
  seed_random(7);
  // Zero and negative limits give 0, the same as a limit of 1, instead of failing.
  for (const char* text : {"rand(0)", "rand(-5)", "rand(1)"}) EXPECT_EQ(eval(text).to_int(), 0) << text;
  for (int i = 0; i < 50; ++i) {
    const int r = eval("rand(6)").to_int();
    EXPECT_TRUE(r >= 0 && r < 6) << r;
  }
  // Asking for 5 out of 3 numbers is cut down to 3, each drawn once. The order is random, hence
  // the sort.
  std::vector<int> sample = ints_of(eval("rand_sample(3, 5)"));
  std::sort(sample.begin(), sample.end());
  EXPECT_EQ(sample, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(ints_of(eval("rand_sample(3, 0)")).empty());
  EXPECT_TRUE(ints_of(eval("rand_sample(-1, 4)")).empty());
  std::vector<int> from_list = ints_of(eval("rand_sample(list(10, 20, 30, 40), 2)"));
  // An ASSERT, because the next line indexes both elements.
  ASSERT_EQ(from_list.size(), 2u);
  EXPECT_NE(from_list[0], from_list[1]);
  for (int v : from_list) EXPECT_TRUE(v == 10 || v == 20 || v == 30 || v == 40);

  EXPECT_TRUE(eval("random_choice()").is_null_object());
  EXPECT_EQ(eval("random_choice('only')"), name_value("only"));
  const int pick = eval("random_choice(1, 2, 3)").to_int();
  EXPECT_TRUE(pick >= 1 && pick <= 3);
}

TEST_F(expression_builtins_test, calendar) {
  struct easter_t {
    calendar_date date;
    bool easter;
  };
  // Several true dates are paired with a nearby false one, such as 5 and 12 April 2015 or 25 and
  // 26 April 2038, so matching only the year or the month would not pass.
  const std::vector<easter_t> cases = {
      {{1999, 3, 20}, true},  {{2030, 3, 19}, true},  {{2016, 5, 1}, true},   {{2016, 4, 24}, false},
      {{2010, 4, 4}, true},   {{2015, 4, 5}, true},   {{2015, 4, 12}, false}, {{2038, 4, 25}, true},
      {{2038, 4, 26}, false}, {{2039, 4, 10}, true},  {{2026, 4, 5}, true},   {{2026, 4, 6}, false},
  };
  for (const easter_t& c : cases) {
    EXPECT_EQ(is_easter(c.date), c.easter) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  // Days count from Sunday as 0: 13 December 2026 is a Sunday, 1 January 2000 a Saturday (6), and
  // the leap day of 2024 a Thursday (4).
  EXPECT_EQ(day_of_week({2026, 12, 13}), 0);
  EXPECT_EQ(day_of_week({2000, 1, 1}), 6);
  EXPECT_EQ(day_of_week({2024, 2, 29}), 4);

  // The service is already installed; the builtins ask it again on each call, so the assignment
  // takes effect at once.
  fixed_date = {2026, 10, 31};
  EXPECT_EQ(eval("get_day()").to_int(), 31);
  EXPECT_EQ(eval("get_month()").to_int(), 10);
  EXPECT_EQ(eval("get_year()").to_int(), 2026);
  EXPECT_EQ(eval("get_day_of_week()").to_int(), 6);
  EXPECT_TRUE(eval("is_halloween()").to_bool());
  EXPECT_FALSE(eval("is_easter()").to_bool());
  // Also puts back the value the variable started with.
  fixed_date = {2026, 12, 13};
  EXPECT_FALSE(eval("is_halloween()").to_bool());
}

// A game whose characters are the entities listed, each with an inventory.
class item_host : public basic_builtin_host {
public:
  item_host() { set_builtin_host(this); }
  ~item_host() override { set_builtin_host(nullptr); }
  // Compares addresses, so while hero is null no entity counts as a character.
  bool is_character(const entity& e) const override { return &e == hero; }
  int gain_item(entity&, const qstring& item, int count) override {
    int& held = items[item];
    // The count may be negative but what is held never drops below zero: holding 5 and losing 9
    // leaves 0, which is also what the script gets back.
    held = std::max(0, held + count);
    return held;
  }
  int item_count(const entity&, const qstring& item) const override {
    // Uses find, since operator[] would insert an entry and is not available in a const method.
    const auto found = items.find(item);
    return found == items.end() ? 0 : found->second;
  }
  const entity* hero = nullptr;
  // One inventory for whatever entity is passed in, so an item wrongly given to a non-character
  // would show up here too.
  std::unordered_map<qstring, int> items;
};

TEST_F(expression_builtins_test, items_and_closeness_of_entities) {
  item_host host;
  const gc_ptr<test_entity> hero = gc_new<test_entity>(vector<int, 2>(0, 0));
  // Exactly 128 away on both axes still counts as close, while 129 on a single axis does not. The
  // limit therefore applies per axis: the straight distance to the rock is about 181.
  const gc_ptr<test_entity> rock = gc_new<test_entity>(vector<int, 2>(128, -128));
  const gc_ptr<test_entity> far = gc_new<test_entity>(vector<int, 2>(129, 0));
  // All on one layer, so that only the distance decides until the rock is moved to another layer
  // below.
  hero->layer = rock->layer = far->layer = 1;
  host.hero = hero.get();
  var("hero") = value(hero);
  var("rock") = value(rock);
  var("far") = value(far);

  EXPECT_EQ(eval("gain_item(hero, 'key')").to_int(), 1);
  EXPECT_EQ(eval("gain_item(hero, 'key', 4)").to_int(), 5);
  EXPECT_EQ(eval("has_item(hero, 'key')").to_int(), 5);
  EXPECT_EQ(eval("lose_item(hero, 'key', 9)").to_int(), 0);
  EXPECT_EQ(eval("has_item(hero, 'coin')").to_int(), 0);
  // Not a character: nothing changes, and the item is not even read.
  EXPECT_TRUE(eval("gain_item(rock, 'key')").is_null_object());
  EXPECT_TRUE(eval("gain_item(5, \"not a qstring\")").is_null_object());
  EXPECT_EQ(eval("has_item(rock, 'key')"), value(false));
  EXPECT_EQ(host.items[qstring("key")], 0);

  EXPECT_TRUE(eval("are_close(hero, hero)").to_bool());
  EXPECT_TRUE(eval("are_close(hero, rock)").to_bool());
  EXPECT_FALSE(eval("are_close(hero, far)").to_bool());
  EXPECT_FALSE(eval("are_close(hero, 3)").to_bool());
  rock->layer = 2;
  EXPECT_FALSE(eval("are_close(hero, rock)").to_bool());
}

TEST_F(expression_builtins_test, game_state_cutscenes_levels_and_zones) {
  basic_builtin_host& host = default_builtin_host();
  host.frame = 42;
  host.combat = true;
  EXPECT_EQ(eval("get_game_frame()").to_int(), 42);
  EXPECT_TRUE(eval("in_combat()").to_bool());
  EXPECT_FALSE(eval("cheats_enabled()").to_bool());
  EXPECT_FALSE(eval("music_is_finished()").to_bool());

  EXPECT_FALSE(eval("is_in_cutscene()").to_bool());
  // Cutscenes nest: two begins need two ends. The third end finds the depth at 0 and must leave it
  // there, not take it to -1.
  eval("begin_cutscene()");
  eval("begin_cutscene()");
  EXPECT_TRUE(eval("is_in_cutscene()").to_bool());
  eval("end_cutscene()");
  eval("end_cutscene()");
  eval("end_cutscene()");
  EXPECT_EQ(host.depth, 0);

  // The call returns null and merely notes the destination in the host; the test checks the
  // request, not a level change.
  EXPECT_TRUE(eval("enter_level('cave', 'door')").is_null_object());
  EXPECT_EQ(host.pending_level, qstring("cave"));
  EXPECT_EQ(host.pending_entry, qstring("door"));

  // Zone phases fold to 0..256; an unknown zone gets an entry.
  EXPECT_EQ(eval("get_zone_phase('z')").to_int(), 0);
  // Until this host provides a level, a zone phase reads as 0, as the line above checks.
  test_host world;
  world.level = make_level();
  // 300 lies past the top of the range and is mirrored: 512 - 300 = 212. The 100 below is within
  // range and comes back as it is.
  world.level->zone_phases[qstring("z")] = 300;
  world.level->zone_phases[qstring("y")] = 100;
  EXPECT_EQ(eval("get_zone_phase('z')").to_int(), 212);
  EXPECT_EQ(eval("get_zone_phase('y')").to_int(), 100);
  EXPECT_EQ(eval("get_zone_phase('new')").to_int(), 0);
  EXPECT_TRUE(world.level->zone_phases.count(qstring("new")));
  EXPECT_EQ(eval("get_zone_property('anything')").to_int(), 0);
}

TEST_F(expression_builtins_test, persistent_store_and_completed_games) {
  fs::testing::temp_folder folder;
  // Both stores are reset before they get their new folders, so nothing loaded by an earlier test
  // is seen here.
  config::reset_for_testing();
  persistent_data::reset_for_testing();
  config::set_folder(fs::native_path(folder.path()));
  persistent_data::set_folder(fs::native_path(folder / "shared"));

  // The fallback 3 is returned but not stored, which is why the next call, without a fallback,
  // yields null.
  EXPECT_EQ(eval("get_persistent('best', 3)").to_int(), 3);
  EXPECT_TRUE(eval("get_persistent('best')").is_null_object());
  // Despite the name, the stored value ends up as the larger of the two: nothing and 5 give 5, 7
  // and 5 stay 7, 7 and 9 give 9.
  EXPECT_EQ(eval("set_persistent_min('best', 5)").to_int(), 5);
  EXPECT_EQ(eval("get_persistent('best')").to_int(), 5);
  eval("set_persistent('best', 7)");
  EXPECT_EQ(eval("set_persistent_min('best', 5)").to_int(), 7);
  EXPECT_EQ(eval("set_persistent_min('best', 9)").to_int(), 9);
  EXPECT_EQ(persistent_data::get(qstring("best"), value()).to_int(), 9);

  // Without the shell's config_dir no other game is known.
  EXPECT_FALSE(eval("game_completed('other_game_a')").to_bool());
  config_root = folder / "configs";
  set_shell_services(&fixed_today, &test_config_dir);
  // The file is empty: its presence alone marks the game as completed.
  folder.put("configs/other_game_b/completed.txt", "");
  EXPECT_TRUE(eval("game_completed('other_game_b')").to_bool());
  EXPECT_FALSE(eval("game_completed('other_game_c')").to_bool());
  // Other services answer for themselves: what the last ones found is not kept.
  config_root = folder / "other_configs";
  set_shell_services(&fixed_today, &test_config_dir);
  EXPECT_FALSE(eval("game_completed('other_game_b')").to_bool());
  folder.put("other_configs/other_game_c/completed.txt", "");
  EXPECT_TRUE(eval("game_completed('other_game_c')").to_bool());
  set_shell_services(&fixed_today, nullptr);
  EXPECT_FALSE(eval("game_completed('other_game_c')").to_bool());

  // Done while the temporary folder still exists, since it is removed when the test returns. The
  // resets then keep later tests from using its path.
  fs::flush_all_archives();
  persistent_data::reset_for_testing();
  config::reset_for_testing();
}

TEST_F(expression_builtins_test, log_eval_and_failures) {
  log_capture log;
  default_builtin_host().frame = 42;
  // The placeholders are filled from the arguments that follow the text, and the frame number is
  // padded to eight digits.
  eval("log(\"score %1% of %2%\", 5, \"ten\")");
  EXPECT_EQ(log.count(log_level::nfo, "[frame=00000042] score 5 of ten"), 1);

  // eval needs the game's scripting environment; without one the call is logged and yields null.
  EXPECT_TRUE(eval("eval('1 + 2')").is_null_object());
  const gc_ptr<quillon::project_environment> env = quillon::project_environment::make();
  // The globals belong to the script host, so the same call that gave null before now evaluates to
  // 3.
  default_script_host().globals = quillon::global_context::make(env);
  EXPECT_EQ(eval("eval('1 + 2')").to_int(), 3);
  // A double-quoted text is translatable, not source: a type error, so null.
  EXPECT_TRUE(eval("eval(\"1 + 2\")").is_null_object());
  // Source that does not parse gives null too; the exception does not reach the calling
  // expression.
  EXPECT_TRUE(eval("eval('1 +')").is_null_object());
  default_script_host().globals = nullptr;

  // Unknown names go to the game's function table.
  EXPECT_EQ(eval("no_such_function(1)").to_int(), 0);
  EXPECT_EQ(log.count(log_level::err, "Function does not exist: no_such_function"), 1);
  // Conversion failures yield null; missing arguments are not absorbed.
  EXPECT_TRUE(eval("abs('x')").is_null_object());
  // 5 cannot be converted to a list, so the result is null before the missing second argument
  // matters.
  EXPECT_TRUE(eval("contains(5)").is_null_object());
  for (const char* text : {"abs()", "vec(1)", "enter_level('a')", "log()", "min()"}) {
    // Each call has too few arguments. Unlike a failed conversion, this is not turned into null;
    // the exception leaves evaluate.
    EXPECT_THROW(eval(text), std::out_of_range) << text;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
