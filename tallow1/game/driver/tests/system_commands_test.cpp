// This game's own commands (overlays, credits, unknown names), the item stash with its saved form,
// and the zone shifts.

#include "tallow1/game/driver/system_commands.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/serialization/serializer.hpp"
#include "quillon/saved_value.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/tests/command_world.hpp"
#include "tallow1/game/driver/zone_shift.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "tallow1/game/script/script_registries.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

class system_commands : public command_world {};

// Both text_overlays() and the table of expected rows fill this by position, so a field added or
// moved here has to be changed in both.
struct shown {
  vector<int, 2> anchor, pos;
  int lifetime;
  std::string text;
  std::uint32_t color;
};

// Copies the text overlays in the order they were added and skips other kinds. An index into the
// result therefore matches the same index in overlays() only while no other kind of overlay is
// present.
std::vector<shown> text_overlays() {
  std::vector<shown> list;
  for (const auto& o : overlays()) {
    if (const auto* t = dynamic_cast<const text_overlay*>(o.get()))
      list.push_back({t->anchor, t->pos, t->lifetime, t->text.key().text(), t->color});
  }
  return list;
}

// run() gives false for the two commands that put the script to sleep and true for those that let
// it go on at once. The continuation goes only with the first command, so the sleeper it belongs
// to can be told apart.
TEST_F(system_commands, credits_and_headings_are_appended_and_the_script_sleeps) {
  const gc_ptr<counting_action> then = gc_new<counting_action>();
  EXPECT_FALSE(run("show_title_credit", arguments({value("a"), value("b"), value("c")}), then));
  EXPECT_FALSE(run("show_chapter_heading", arguments({value("x"), value("y"), value("z")})));
  // The second argument sets the lifetime: 2 gives 576, which is 2 * 256 + 64, while leaving it
  // out in the next call gives 256.
  EXPECT_TRUE(run("show_title_credit_header", arguments({value("h"), value(2)})));
  EXPECT_TRUE(run("show_title_credit_header", arguments({value("k")})));
  EXPECT_TRUE(run("show_text_line", arguments({value("line"), value(40)})));

  const std::vector<shown> list = text_overlays();
  // Three credits, three headings, two headers and one line make nine. This has to stop the test
  // on a mismatch, because the loop below indexes the nine expected rows by the size of the list.
  ASSERT_EQ(list.size(), 9u);
  const vector<int, 2> centre{0, 0}, bottom{0, 1};
  const shown expected[] = {
      {centre, {0, 128}, 256, "a", 0xFFFFFF}, {centre, {0, 144}, 256, "b", 0xFFFFFF},
      {centre, {0, 160}, 256, "c", 0xFFFFFF}, {bottom, {0, -32}, 256, "x", 0},
      {bottom, {0, -16}, 256, "y", 0},        {bottom, {0, 0}, 256, "z", 0},
      {centre, {0, 112}, 576, "h", 0xFFFFFF}, {centre, {0, 112}, 256, "k", 0xFFFFFF},
      {centre, {0, 40}, 131072, "line", 0xFFFFFF},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(list[i].anchor, expected[i].anchor);
    EXPECT_EQ(list[i].pos, expected[i].pos);
    EXPECT_EQ(list[i].lifetime, expected[i].lifetime);
    EXPECT_EQ(list[i].text, expected[i].text);
    EXPECT_EQ(list[i].color, expected[i].color);
    // The scale is not copied into the list, so it is read from the overlay itself; the index fits
    // because the nine overlays here are text.
    EXPECT_EQ(overlays()[i]->scale, boost::rational<int>(1, 2));
  }
  ASSERT_EQ(level->sleepers.size(), 2u);
  EXPECT_EQ(level->sleepers[0].continuation.get(), then.get());
  // The sleep outlasts the credits by 64: their lifetime is 256, and 256 + 64 = 320.
  EXPECT_EQ(level->sleepers[0].ticks, 320);
}

TEST_F(system_commands, pictures) {
  EXPECT_TRUE(run("show_chapter_overlay", arguments({value(qstring("chapter_1"))})));
  EXPECT_TRUE(run("show_big_title"));
  const gc_ptr<counting_action> then = gc_new<counting_action>();
  EXPECT_FALSE(run("show_game_over", {}, then));
  ASSERT_EQ(overlays().size(), 4u);  // the game-over picture brings the version text
  const struct {
    const char* name;
    vector<int, 2> anchor, pos;
    int lifetime;
  } expected[] = {{"chapter_1.2", {0, -1}, {0, 32}, 256}, {"title_big.2", {0, 0}, {0, 0}, 131072},
                  {"game_over.2", {0, 0}, {0, 0}, 512}};
  // The loop stops at three because the fourth overlay is the version text, which would fail the
  // cast to a picture.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* o = dynamic_cast<const image_overlay*>(overlays()[i].get());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name.text(), expected[i].name);
    EXPECT_EQ(o->anchor, expected[i].anchor);
    EXPECT_EQ(o->pos, expected[i].pos);
    EXPECT_EQ(o->lifetime, expected[i].lifetime);
    EXPECT_EQ(o->scale, boost::rational<int>(1, 2));
  }
  ASSERT_EQ(level->sleepers.size(), 1u);
  // Only the game-over picture puts the script to sleep, again 64 longer than the picture's
  // lifetime: 512 + 64 = 576.
  EXPECT_EQ(level->sleepers[0].ticks, 576);
}

TEST_F(system_commands, unknown_names_are_logged_and_stop_the_script) {
  for (const char* name : {"throw_coin", "non_stash", "no_such_thing"}) {
    SCOPED_TRACE(name);
    // A fresh log for each name keeps the count of one from including the messages of earlier
    // rounds.
    game_log log;
    const gc_ptr<counting_action> then = gc_new<counting_action>();
    EXPECT_FALSE(run(name, {}, then));
    EXPECT_EQ(log.count(log_level::err, std::string("System command does not exist: ") + name), 1);
    // The false result here is not a sleep: the error is logged and the continuation has not run
    // when the command returns.
    EXPECT_EQ(then->runs, 0);
  }
}

// --- the item stash ---

class item_stash_test : public command_world {
protected:
  // The stash is global and outlives a single test, so it is emptied here as well as in TearDown.
  // The registered item carries the property that keeps it out of the stash, with its value parsed
  // from script text.
  void SetUp() override {
    command_world::SetUp();
    game::item_stash.clear();
    item_type locked;
    locked.name = qstring("key_of_home");
    locked.properties[qstring("non_stash")] = parse_text("1");
    register_item_type(locked);
  }
  // The stash goes first, since its owners can be script objects, and these references should be
  // dropped before the base class takes its world down.
  void TearDown() override {
    game::item_stash.clear();
    command_world::TearDown();
  }
  // An entry with a count of zero would still be copied, so comparing with this map also checks
  // that stashed items are erased from the inventory and not just set to zero.
  std::map<std::string, int> inventory() const {
    std::map<std::string, int> m;
    for (const auto& [k, v] : player->inventory) m[k.text()] = v;
    return m;
  }
  // Replaces the whole inventory, so counts from an earlier step never add to the new ones.
  void give(std::map<std::string, int> items) {
    player->inventory.clear();
    for (const auto& [k, v] : items) player->inventory[qstring(k)] = v;
  }
};

TEST_F(item_stash_test, stash_and_unstash) {
  using inv = std::map<std::string, int>;
  give({{"apple", 2}, {"rope", 1}, {"key_of_home", 1}});
  EXPECT_TRUE(run("stash_items"));
  EXPECT_EQ(inventory(), (inv{{"key_of_home", 1}}));  // non_stash stays
  // Without an owner argument the items are filed under the null object, which the last unstash in
  // this test reads back.
  ASSERT_EQ(game::item_stash.count(quillon::null_object()), 1u);

  // An owner and an exclusion; stashing twice adds the counts.
  const value guard(qstring("guard"));
  give({{"apple", 3}, {"rope", 4}});
  // The second argument holds back the rope, so only the 3 apples go into the guard's stash.
  EXPECT_TRUE(run("stash_items", arguments({guard, value(qstring("no_rope"))})));
  EXPECT_EQ(inventory(), (inv{{"rope", 4}}));
  give({{"apple", 1}});
  EXPECT_TRUE(run("stash_items", arguments({guard})));
  // 3 apples from the first call and 1 from the second.
  EXPECT_EQ(game::item_stash[guard][qstring("apple")], 4);

  // Unstashing an owner that never stashed leaves an empty entry and changes nothing.
  const value nobody(qstring("nobody"));
  give({{"rope", 1}});
  EXPECT_TRUE(run("unstash_items", arguments({nobody})));
  EXPECT_EQ(inventory(), (inv{{"rope", 1}}));
  // at() throws for a missing key, so this checks that the entry exists as well as that it is
  // empty.
  EXPECT_TRUE(game::item_stash.at(nobody).empty());

  EXPECT_TRUE(run("unstash_items", arguments({guard})));
  EXPECT_TRUE(run("unstash_items", arguments({guard})));  // the second adds nothing
  EXPECT_EQ(inventory(), (inv{{"rope", 1}, {"apple", 4}}));
  EXPECT_TRUE(run("unstash_items"));
  // The ownerless stash from the start still holds 2 apples and 1 rope. They are added to what the
  // player carries: 4 + 2 apples and 1 + 1 rope.
  EXPECT_EQ(inventory(), (inv{{"rope", 2}, {"apple", 6}}));

  // Without a player nothing happens.
  game::player = nullptr;
  EXPECT_TRUE(run("stash_items"));
}

// finish() has to come before the string is handed back. The name "test" is the one read_stash()
// gives to the deserializer.
std::string saved_stash() {
  std::string stream;
  serializer out(stream, "test", 1);
  game::write_item_stash(out);
  out.finish();
  return stream;
}

void read_stash(const std::string& stream) {
  deserializer in(stream, qstring("test"), "stash");
  game::read_item_stash(in);
}

TEST_F(item_stash_test, saved_form_round_trip_and_repeated_owner) {
  game::item_stash[value(qstring("guard"))][qstring("apple")] = 3;
  game::item_stash[quillon::null_object()][qstring("rope")] = 1;
  const std::string stream = saved_stash();
  game::item_stash.clear();
  // This entry is not in the stream, so the size of 2 after reading shows that reading replaces
  // the stash and does not merge into it.
  game::item_stash[value(7)][qstring("stale")] = 1;
  read_stash(stream);
  ASSERT_EQ(game::item_stash.size(), 2u);
  EXPECT_EQ(game::item_stash.at(value(qstring("guard"))).at(qstring("apple")), 3);
  EXPECT_EQ(game::item_stash.at(quillon::null_object()).at(qstring("rope")), 1);

  // A stream listing one owner twice keeps the first element.
  std::string twice;
  {
    serializer out(twice, "test", 1);
    out.write_field_name(qstring("item_stash"));
    auto& e = out.encoder();
    e.begin_array();
    // Builds by hand the nested form the reader takes, an array of owners with their lists of item
    // and count: [guard, [[apple, 5]]] and then [guard, [[apple, 9]]].
    for (const int count : {5, 9}) {
      e.begin_array();
      out.write(value(qstring("guard")));
      e.begin_array();
      e.begin_array();
      out.write(qstring("apple"));
      out.write(count);
      e.end_array();
      e.end_array();
      e.end_array();
    }
    e.end_array();
    out.finish();
  }
  read_stash(twice);
  ASSERT_EQ(game::item_stash.size(), 1u);
  // The second element is dropped whole: the count is 5, neither 9 nor the sum 14.
  EXPECT_EQ(game::item_stash.at(value(qstring("guard"))).at(qstring("apple")), 5);
}

// The same stash writes the same bytes, whatever order its owners came in and wherever its owner
// objects lie in memory (they hash by address), and a stash read back writes itself again unchanged.
TEST_F(item_stash_test, the_same_stash_writes_the_same_bytes) {
  // The characters stand at different places, x = 40 to 120 in steps of 20, and these pointers
  // keep them alive while the stash is filled twice.
  std::vector<gc_ptr<test_character>> people;
  for (int i = 0; i < 5; ++i) people.push_back(gc_new<test_character>(vector<int, 2>{40 + 20 * i, 40}, 0));
  std::vector<value> owners{value(qstring("scene")), value(qstring("guard")), value(3), value(-1),
                            quillon::null_object()};
  for (const gc_ptr<test_character>& p : people) owners.push_back(value(quillon::object_ptr(p)));
  const auto fill = [&](bool reversed) {
    game::item_stash.clear();
    for (std::size_t k = 0; k < owners.size(); ++k) {
      // The apple count below comes from the owner's index and not from the step, so both
      // directions build equal contents. With ten owners, the first step of the reversed fill
      // takes index 9 and stores 9 apples for it.
      const std::size_t i = reversed ? owners.size() - 1 - k : k;
      game::item_stash[owners[i]][qstring("apple")] = static_cast<std::int32_t>(i);
      game::item_stash[owners[i]][qstring("rope")] = 1;
    }
  };
  fill(false);
  const std::string stream = saved_stash();
  fill(true);
  EXPECT_EQ(saved_stash(), stream);
  // Read back, the owners are other objects at other addresses.
  for (int round = 0; round < 3; ++round) {
    read_stash(stream);
    ASSERT_EQ(game::item_stash.size(), owners.size());
    EXPECT_EQ(saved_stash(), stream) << round;
  }
}

TEST_F(item_stash_test, damaged_saved_forms_fail_cleanly) {
  game::item_stash[value(qstring("guard"))][qstring("apple")] = 3;
  game::item_stash[value(12)][qstring("rope")] = 1;
  const std::string stream = saved_stash();
  // The fixed seed makes the same sequence of damage on each run, so a failing round can be
  // repeated.
  std::mt19937 random(35);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = stream;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // The position is always inside the string, which erase() needs; erase() itself cuts a count
      // that runs past the end. The modulo needs a non-empty string, hence the check after the
      // switch.
      const std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = static_cast<char>(random()); break;
        case 1: damaged.erase(at, 1 + random() % 4); break;
        default: damaged.resize(at); break;
      }
      // Truncating at position 0 or erasing the last bytes can empty the string. This break stands
      // outside the switch, so it ends the loop of changes, and the empty stream is still read.
      if (damaged.empty()) break;
    }
    // Damage may leave a readable stream, so both a normal return and an exception of these two
    // kinds pass. boost::exception does not derive from std::exception and needs its own handler.
    try {
      read_stash(damaged);
    } catch (const std::exception&) {
    } catch (const boost::exception&) {
    }
  }
}

// --- zone shifts ---

class zone_shift_test : public command_world {
protected:
  // The two zones meet at x = 12, which belongs to "other" because the upper bound is exclusive.
  // The active area set here is the one that shift_local works on.
  void SetUp() override {
    command_world::SetUp();
    level->add_zone(qstring("loop"), {{2, 1}, {12, 4}}, 0, 1);
    level->add_zone(qstring("other"), {{12, 1}, {14, 4}}, 0, 1);
    level->update_active_area({{0, 0}, {2, 1}});
  }
  // Cells are 256 units wide and dx is the offset inside the cell, by default its centre: place(2,
  // 1) stands at (640, 384).
  gc_ptr<test_entity> place(int cell_x, int cell_y, int dx = 128) {
    const gc_ptr<test_entity> e = make_entity({0, 0}, 0);
    e->enter_world(level, {cell_x * 256 + dx, cell_y * 256 + 128}, 0);
    return e;
  }
};

TEST_F(zone_shift_test, a_ten_tile_zone_swaps_its_halves_with_the_player_and_camera) {
  const gc_ptr<test_entity> left = place(2, 1);
  const gc_ptr<test_entity> right = place(11, 2);
  const gc_ptr<test_entity> outsider = place(12, 2);
  // shift_position() takes a distance, so the present position is subtracted to land in the centre
  // of cell (3, 2).
  player->shift_position(vector<int, 2>{3 * 256 + 128, 2 * 256 + 128} - player->pos);
  camera& cam = game::current_game_state->camera;
  cam.scroll_to(camera::target(vector<int, 2>{1000, 600}), 0);
  const vector<int, 2> view_before = cam.focus_points.back().focus_point;
  game_log log;

  EXPECT_TRUE(run("shift_zone_horiz", arguments({value(qstring("loop"))})));
  // Half of the ten tiles is five, so cell 2 goes to 7. Cell 11 would reach 16, past the end at
  // 12, and comes back by the zone's width to 6.
  EXPECT_EQ(left->pos, (vector<int, 2>{7 * 256 + 128, 1 * 256 + 128}));
  EXPECT_EQ(right->pos, (vector<int, 2>{6 * 256 + 128, 2 * 256 + 128}));
  EXPECT_EQ(outsider->pos, (vector<int, 2>{12 * 256 + 128, 2 * 256 + 128}));
  EXPECT_EQ(player->pos, (vector<int, 2>{8 * 256 + 128, 2 * 256 + 128}));
  EXPECT_EQ(cam.focus_points.back().focus_point, view_before + (vector<int, 2>{5 * 256, 0}));
  EXPECT_EQ(log.count(log_level::nfo, "Performing zone shift... (zone = 'loop' b = (2:12, 1:4, 0:1) in tiles)"), 1);
}

// The zone is 256 units wide and moves by 128: 10 becomes 138, while 200 becomes 328 and wraps
// round to 72.
TEST_F(zone_shift_test, a_one_tile_zone_moves_half_a_tile) {
  level->add_zone(qstring("thin"), {{0, 5}, {1, 6}}, 0, 1);
  const gc_ptr<test_entity> a = place(0, 5, 10);
  const gc_ptr<test_entity> b = place(0, 5, 200);
  game::shift_zone(qstring("thin"));
  EXPECT_EQ(a->pos.x, 138);
  EXPECT_EQ(b->pos.x, 72);
}

// A shift takes the zone's entities of every chunk the area touches, by the chunks alone: one whose
// own bounds miss the area moves with the rest, so that a loop never leaves a piece behind.
TEST_F(zone_shift_test, shift_area_moves_the_zone_in_every_chunk_the_area_touches) {
  const gc_ptr<test_entity> inside = place(3, 1);
  const gc_ptr<test_entity> same_chunk = place(10, 1);  // chunk 1, 460 units right of the area
  const gc_ptr<test_entity> other_zone = place(13, 1);  // chunk 1, but of the zone "other"
  // Unlike the shift_local command, this takes its area and distance in units, so 256 moves the
  // entities by one tile. There is no wrapping: cell 10 simply goes to 11.
  game::shift_area({{2 * 256, 256}, {2100, 1024}}, qstring("loop"), {256, 0});
  EXPECT_EQ(inside->pos.x, 4 * 256 + 128);
  EXPECT_EQ(same_chunk->pos.x, 11 * 256 + 128);
  EXPECT_EQ(other_zone->pos.x, 13 * 256 + 128);
}

TEST_F(zone_shift_test, shift_local_moves_the_active_zone_in_the_active_area) {
  const gc_ptr<test_entity> e = place(4, 1);
  const gc_ptr<test_entity> outsider = place(12, 1);
  game::active_zone = qstring("loop");
  // The argument counts tiles, so 3 moves the entity by 3 * 256 = 768 units along x. The zone is
  // not passed but taken from active_zone, which must be set before the call.
  EXPECT_TRUE(run("shift_local", arguments({value(3)})));
  EXPECT_EQ(e->pos, (vector<int, 2>{4 * 256 + 128 + 768, 256 + 128}));
  EXPECT_EQ(outsider->pos, (vector<int, 2>{12 * 256 + 128, 256 + 128}));
}

}  // namespace
}  // namespace fenmoor::tallow::test
