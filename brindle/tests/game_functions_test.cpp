/*
 * Calls the game's script functions by name, through the same lookup that expressions use, and
 * checks what they return and what they change in the game and the level. The fixture puts the
 * game's hosts on top of the props fixture for the length of a test. Most tests go through call(),
 * while the one for failing arguments builds its argument list itself. The tests drive shared
 * static state, such as the difficulty and the active zone's name, so a check depends on the calls
 * and assignments before it.
 */
#include "brindle/game_functions.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/props/tests/props_fixture.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class game_functions_test : public props_fixture {
protected:
  // The base fixture is set up before the hosts are installed, and TearDown undoes the two in
  // reverse, so the hosts never outlive the fixture they were installed over.
  void SetUp() override {
    props_fixture::SetUp();
    game::install_hosts();
  }
  void TearDown() override {
    game::remove_hosts();
    props_fixture::TearDown();
  }
  static quillon::value call(const char* name, std::initializer_list<quillon::value> values = {}) {
    quillon::argument_list args;
    for (const quillon::value& v : values) args.push_back(v);
    return call_expression_builtin(qstring(name), args);
  }
};

TEST_F(game_functions_test, an_unknown_name_logs_one_line_per_call_and_gives_zero) {
  fenmoor::testing::recording_logger log;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("is_for_women").to_int(), 0);
  int lines = 0;
  // Each match adds 1 to the count. Two calls must give two lines, so a message logged only for
  // the first use of a name would fail here.
  for (const auto& [level, line] : log.snapshot())
    lines += level == 4 && line.find("Function does not exist: is_for_women") != std::string::npos;
  EXPECT_EQ(lines, 2);
  EXPECT_FALSE(call("is_for_men").to_bool());
  EXPECT_FALSE(call("is_for_men", {quillon::value(1), quillon::value(qstring("x"))}).to_bool());
}

TEST_F(game_functions_test, missing_or_mistyped_arguments_fail_the_call) {
  struct failure_case {
    const char* name;
    std::vector<quillon::value> args;
    const char* message;
  };
  // With a humanoid as its only argument has_wet_item goes on to read the item, so the missing
  // second argument fails the call.
  const gc_ptr<fighter> person = add_person({300, 255});
  for (const failure_case& c :
       {failure_case{"set_difficulty", {}, "vector::at out of range"},
        failure_case{"start_game_at_chapter", {}, "vector::at out of range"},
        failure_case{"has_wet_item", {}, "vector::at out of range"},
        failure_case{"has_wet_item", {quillon::value(person)}, "vector::at out of range"},
        failure_case{"set_difficulty", {quillon::value(qstring("hard"))}, "type error: not an integer"},
        failure_case{"start_game_at_chapter", {quillon::value(qstring("two"))}, "type error: not an integer"},
        failure_case{"has_wet_item", {quillon::value(person), quillon::value(3)}, "type error: not a qstring"}}) {
    SCOPED_TRACE(c.name);
    quillon::argument_list args;
    for (const auto& v : c.args) args.push_back(v);
    const std::string what = failure_of([&] { call_expression_builtin(qstring(c.name), args); });
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

// Values outside 0 to 6 are held to the nearest end: 9 is kept as 6 and -2 as 0.
TEST_F(game_functions_test, the_difficulty_is_set_within_its_tables) {
  for (const auto& [given, kept] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{6, 6}, std::pair{9, 6}, std::pair{-2, 0}}) {
    EXPECT_TRUE(call("set_difficulty", {quillon::value(given)}).is_invalid());
    EXPECT_EQ(game::difficulty, kept) << given;
  }
  // The last case above left the difficulty at 0, so it is set to 2 here to show that starting a
  // chapter does not touch it.
  game::difficulty = 2;
  EXPECT_TRUE(call("start_game_at_chapter", {quillon::value(4)}).is_invalid());
  EXPECT_EQ(game::difficulty, 2);
}

TEST_F(game_functions_test, wet_items_count_only_while_held_and_only_for_humanoids) {
  const gc_ptr<fighter> person = add_person({300, 255});
  person->gain_item(qstring("gem"), 3);
  person->gain_item(qstring("egg"), 2);
  person->wet_items = {qstring("gem"), qstring("sword")};
  const gc_ptr<props::jar> not_a_person = spawn<props::jar>({"pjar"}, {400, 255});
  struct wet_case {
    quillon::value who;
    const char* item;
    int count;
  };
  // The count is that of the item held, provided the item is also listed as wet: three gems give
  // 3, the sword is wet but not held, and the eggs are held but not wet. A jar and a plain number
  // give 0 instead of failing.
  for (const wet_case& c : {wet_case{quillon::value(person), "gem", 3}, wet_case{quillon::value(person), "sword", 0},
                            wet_case{quillon::value(person), "egg", 0}, wet_case{quillon::value(not_a_person), "gem", 0},
                            wet_case{quillon::value(7), "gem", 0}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(call("has_wet_item", {c.who, quillon::value(qstring(c.item))}).to_int(), c.count);
  }
  EXPECT_EQ(call("has_wet_item", {quillon::value(not_a_person)}).to_int(), 0) << "the item is not looked at";
}

TEST_F(game_functions_test, hostiles_are_found_in_the_active_area_and_purged_from_the_active_zone) {
  const gc_ptr<fighter> player = add_player({100, 255});
  // The bounds are in cells of 32 pixels, so the hall starts at pixel 64 and ends near 640: the
  // jar at 600 lies in it and the one at 700 does not.
  level->add_zone(qstring("hall"), {{2, 0}, {20, 9}}, 0, 1);
  game::active_zone = qstring("hall");
  level->active_zone = {{0, 0}, {2, 2}};  // chunks of 8 cells: pixels 0 to 511
  EXPECT_FALSE(call("hostiles_in_active_zone").to_bool());
  const gc_ptr<props::jar> far = spawn<props::jar>({"pjar"}, {600, 255});
  const gc_ptr<props::jar> outside = spawn<props::jar>({"pjar"}, {700, 255});
  const gc_ptr<fighter> friendly = add_person({400, 255});
  friendly->alignment = qstring("friendly");
  EXPECT_FALSE(call("hostiles_in_active_zone").to_bool()) << "hostiles beyond the active area";
  const gc_ptr<props::jar> near = spawn<props::jar>({"pjar"}, {300, 255});
  EXPECT_TRUE(call("hostiles_in_active_zone").to_bool());
  const gc_ptr<props::thorn_bush> bush = spawn<props::thorn_bush>({"ptbush"}, {200, 255});
  const gc_ptr<critters::horse> horse = spawn<critters::horse>({"chorse"}, {250, 255});
  ASSERT_TRUE(bush && horse);

  // The horse goes first, while the jar and the bush still stand, to show that this call leaves
  // them alone.
  EXPECT_TRUE(call("purge_horses").is_invalid());
  EXPECT_FALSE(horse->in_world());
  EXPECT_TRUE(near->in_world());
  EXPECT_TRUE(bush->in_world()) << "a thorn bush is no horse";
  // The purge covers the whole zone and not just the active area: the jar at 600 goes too,
  // although the active area ends at 511.
  EXPECT_TRUE(call("purge_hostiles_from_zone").is_invalid());
  EXPECT_FALSE(bush->in_world()) << "thorn bushes go with the hostiles";
  EXPECT_FALSE(near->in_world());
  EXPECT_FALSE(far->in_world());
  EXPECT_TRUE(outside->in_world()) << "beyond the zone's bounds";
  EXPECT_TRUE(friendly->in_world());
  EXPECT_TRUE(player->in_world());
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
