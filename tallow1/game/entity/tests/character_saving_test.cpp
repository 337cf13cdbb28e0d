// Saved forms of characters, controllers, doors, pickups, indicators and touch props: text and
// binary round trips, older forms without the optional fields, and reading damaged streams.

#include <regex>
#include <string>
#include <vector>

#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/door.hpp"
#include "tallow1/game/entity/follow_controller.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"

namespace fenmoor::tallow {
namespace {

using test::count_action;
using test::read_stream;
using test::test_character;
using test::write_stream;

// A character with a controller chain of all three tasks, a door, a pickup, an indicator and a
// touch prop, all reachable from the character (through the walk target and children).
gc_ptr<test_character> make_scene() {
  const auto c = gc_new<test_character>(vector<int, 2>{10, 20}, 1);
  // The six counters all differ, so a field read into its neighbour's place shows up in
  // expect_scene.
  c->hp = 7;
  c->mhp = 9;
  c->bp = 100;
  c->mbp = 200;
  c->sp = 3;
  c->msp = 4;
  c->invincibility_frames = 12;
  c->input_vector = {-1, 1};
  c->input_flags = 0x07;
  c->inventory[qstring("gem")] = 2;
  c->alignment = qstring("villagers");
  c->status_effects[qstring("potion_fire_resistance")] = 30;
  c->mood = 5;

  const auto leader = gc_new<test_character>(vector<int, 2>{40, 20}, 1);
  const auto sleep = gc_new<sleep_controller>(9, gc_new<count_action>(), nullptr);
  // sleep becomes this task's next, and walk in turn becomes the next of follow, so one chain
  // holds all three kinds of task. leader is the target of both walk and follow, which puts a
  // shared reference into the stream.
  const auto walk = gc_new<walk_controller>(leader, qstring(), walk_flags::jump | walk_flags::run, 300, nullptr, sleep);
  walk->prev_position = {5, 6};
  walk->stuck_counter = 11;
  const auto follow = gc_new<follow_controller>(nullptr, walk, leader, qstring());
  // The negative coordinate checks that the sign of a cell survives.
  follow->target_cell = {3, -4, 1};
  follow->local_target = nav_cell{2, 3, 1};
  follow->frame = 6;
  follow->jump_flag = true;
  follow->path_has_jumps = true;
  // This task hangs on next_sibling while walk hangs on next, so both links have to be saved for
  // the scene to come back whole.
  follow->next_sibling = gc_new<walk_controller>(nullptr, qstring("spot"), walk_flags::talk, 256, nullptr, nullptr);
  c->controller = follow;

  const auto d = gc_new<door>(1, 44, qstring("key_red"), qstring("door_wood"));
  d->hide_ticks = 3;
  d->keep_visible = true;
  const auto p = make_pickup({1, 2}, 1, 45, qstring("gem"));
  const auto i = gc_new<pickup_indicator>(vector<int, 2>{3, 4}, 1, qstring("gem"));
  i->alpha = 100;
  const auto t = gc_new<touch_prop>(vector<int, 2>{5, 6}, 1, 46);
  t->script_id = qstring("lamp_switch");
  // The order matters: expect_scene finds the door, pickup, indicator and touch prop as children 0
  // to 3.
  for (const gc_ptr<entity>& e : std::vector<gc_ptr<entity>>{d, p, i, t}) leader->add_child(e);
  return c;
}

void expect_scene(const gc_ptr<serializable>& read) {
  const auto c = dynamic_pointer_cast<test_character>(read);
  // A failed ASSERT leaves only this helper, not the calling test; it stops here so that the lines
  // below never use a null pointer.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hp, 7);
  EXPECT_EQ(c->mhp, 9);
  EXPECT_EQ(c->bp, 100);
  EXPECT_EQ(c->mbp, 200);
  EXPECT_EQ(c->sp, 3);
  EXPECT_EQ(c->msp, 4);
  EXPECT_EQ(c->invincibility_frames, 12);
  EXPECT_EQ(c->input_vector, (vector<int, 2>{-1, 1}));
  EXPECT_EQ(c->input_flags, 0x07);
  EXPECT_EQ(c->item_count(qstring("gem")), 2);
  EXPECT_EQ(c->alignment, qstring("villagers"));
  EXPECT_EQ(c->status_effects.at(qstring("potion_fire_resistance")), 30);
  EXPECT_EQ(c->mood, 5);
  // make_scene does not set breathing, so this checks a value the scene left alone, as do
  // no_sprite and tile_style further down.
  EXPECT_TRUE(c->breathing);

  const auto follow = dynamic_pointer_cast<follow_controller>(c->controller);
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->target_cell, (nav_cell{3, -4, 1}));
  EXPECT_EQ(follow->local_target, (nav_cell{2, 3, 1}));
  EXPECT_EQ(follow->frame, 6);
  EXPECT_TRUE(follow->jump_flag);
  EXPECT_TRUE(follow->path_has_jumps);
  const auto tag_walk = dynamic_pointer_cast<walk_controller>(follow->next_sibling);
  ASSERT_TRUE(tag_walk);
  EXPECT_EQ(tag_walk->target_tag, qstring("spot"));
  EXPECT_EQ(tag_walk->flags, walk_flags::talk);
  const auto walk = dynamic_pointer_cast<walk_controller>(follow->next);
  ASSERT_TRUE(walk);
  // Compares the pointers, not the contents: the leader must be read back as one object that both
  // tasks share, not as two equal copies.
  EXPECT_EQ(walk->target, follow->target);
  EXPECT_EQ(walk->flags, walk_flags::jump | walk_flags::run);
  EXPECT_EQ(walk->distance, 300);
  EXPECT_EQ(walk->prev_position, (vector<int, 2>{5, 6}));
  EXPECT_EQ(walk->stuck_counter, 11);
  const auto sleep = dynamic_pointer_cast<sleep_controller>(walk->next);
  ASSERT_TRUE(sleep);
  EXPECT_EQ(sleep->ticks, 9);
  EXPECT_TRUE(dynamic_pointer_cast<count_action>(sleep->callback));

  const auto& kids = follow->target->children;
  ASSERT_EQ(kids.size(), 4u);
  const auto d = dynamic_pointer_cast<door>(kids[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->key, qstring("key_red"));
  EXPECT_EQ(d->sprite, qstring("door_wood"));
  EXPECT_EQ(d->hide_ticks, 3);
  EXPECT_TRUE(d->keep_visible);
  EXPECT_FALSE(d->no_sprite);
  EXPECT_EQ(dynamic_pointer_cast<pickup>(kids[1])->type, qstring("gem"));
  const auto i = dynamic_pointer_cast<pickup_indicator>(kids[2]);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->type, qstring("gem"));
  EXPECT_EQ(i->alpha, 100);
  EXPECT_EQ(i->tile_style, 16);
  const auto t = dynamic_pointer_cast<touch_prop>(kids[3]);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->script_id, qstring("lamp_switch"));
}

class character_saving : public test::world_test {};

TEST_F(character_saving, text_and_binary_round_trips) {
  const auto scene = make_scene();
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    // Names the mode in any failure message, since both passes run the same expectations.
    SCOPED_TRACE(mode);
    expect_scene(read_stream(write_stream(scene, mode)));
  }
}

// The text stream on one line (its names and strings hold no blanks).
std::string one_line(const std::string& stream) { return std::regex_replace(stream, std::regex("\\s+"), " "); }

// Removes a named field with its value from a one-line text stream.
std::string without(const std::string& stream, const std::string& field_pattern) {
  // The leading colon ties the pattern to a whole name, so "sp" removes ":sp 3, " and leaves ":msp
  // 4, " alone. All matches go, so a field disappears from every object that has it, such as
  // prev_position from both walk tasks.
  return std::regex_replace(stream, std::regex(":" + field_pattern + ", "), "");
}

TEST_F(character_saving, older_forms_without_the_optional_fields) {
  const auto scene = make_scene();
  // The patterns below expect single blanks, so line breaks and indentation have to be collapsed
  // first.
  std::string old = one_line(write_stream(scene, serializer::text_mode));
  for (const char* field : {"sp -?[0-9]+", "msp -?[0-9]+", "status_effects \\[ (\\[[^\\]]*\\], )*\\]",
                            "prev_position \\[[^\\]]*\\]", "stuck_counter -?[0-9]+", "target_cell \\[[^\\]]*\\]",
                            "path_has_jumps [a-z]+"}) {
    const std::string shorter = without(old, field);
    // Proves that the pattern matched. Without this check, a renamed field would stay in the
    // stream and the test would no longer cover the older form.
    EXPECT_NE(shorter, old) << field;
    // The removals add up, so the stream read below lacks all seven fields at once.
    old = shorter;
  }
  const auto c = dynamic_pointer_cast<test_character>(read_stream(old));
  ASSERT_TRUE(c);
  // The scene had 3 and 4 here; 0 shows that a missing field leaves the default. mood still reads
  // 5, so the gaps did not disturb a field that was kept.
  EXPECT_EQ(c->sp, 0);
  EXPECT_EQ(c->msp, 0);
  EXPECT_TRUE(c->status_effects.empty());
  EXPECT_EQ(c->mood, 5);
  const auto follow = dynamic_pointer_cast<follow_controller>(c->controller);
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->target_cell, (nav_cell{0, 0, 0}));
  EXPECT_FALSE(follow->path_has_jumps);
  const auto walk = dynamic_pointer_cast<walk_controller>(follow->next);
  EXPECT_EQ(walk->prev_position, (vector<int, 2>{0, 0}));
  EXPECT_EQ(walk->stuck_counter, 0);
}

TEST_F(character_saving, references_of_the_wrong_class_and_wide_cells_are_refused) {
  const auto c = gc_new<test_character>(vector<int, 2>{0, 0});
  // A new follow task has the target cell (0, 0, 0), which is the text that the replacement below
  // looks for.
  c->controller = gc_new<follow_controller>(nullptr, nullptr, nullptr, qstring());
  const std::string text = one_line(write_stream(c, serializer::text_mode));
  // The follow task's target cell with a number beyond 32 bits.
  const std::string wide = std::regex_replace(text, std::regex(":target_cell \\[ 0"), ":target_cell [ 4294967296");
  ASSERT_NE(wide, text);
  // 4294967296 is 2 to the power 32, so cutting it to 32 bits would give 0, the very value it
  // replaced. Only a range check can tell the two apart, hence the test for the message.
  EXPECT_NE(test::failure_of([&] { read_stream(wide); }).find("out of range"), std::string::npos);

  // A walk task whose target is a controller, not a prop; a character whose controller is an action.
  const auto walk = gc_new<walk_controller>(nullptr, qstring(), 0, 256, nullptr, nullptr);
  walk->next = gc_new<sleep_controller>(1, nullptr, nullptr);
  const std::string w = one_line(write_stream(walk, serializer::text_mode));
  // Turns the null after an empty string into a reference to an object already in the stream. The
  // reference itself is well formed, so it has to be refused for the class of what it leads to.
  const std::string swapped = std::regex_replace(w, std::regex("'', null,"), "'', *1,");
  ASSERT_NE(swapped, w);
  EXPECT_NE(test::failure_of([&] { read_stream(swapped); }).find("where"), std::string::npos);
}

TEST_F(character_saving, bounded_mutation_of_saved_characters) {
  const auto scene = make_scene();
  const std::string seeds[] = {write_stream(scene, serializer::text_mode), write_stream(scene, serializer::binary_mode)};
  const test::mutated_reads r = test::read_mutated_streams({std::begin(seeds), std::end(seeds)}, 2511, 2000);
  // Shows that the mutations really damage the streams; if nearly all of them still read well, the
  // test would prove little.
  EXPECT_GT(r.refused, 100);
  // Each of the 2000 mutated streams must end in one of two ways, read or refused.
  EXPECT_EQ(r.read + r.refused, 2000);
}

}  // namespace
}  // namespace fenmoor::tallow
