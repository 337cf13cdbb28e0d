/*
 * Runs a boss in a small test level from its spawn to its death, then tests the controller that
 * makes a person fight it. The head holds the shared state: its position on a path of three arcs
 * of 2048 units each, their directions and offsets, its speed, and the hit points its bones draw
 * on. A test spawns a serpent, often overwrites some of these fields to reach the moment of
 * interest, steps the world and reads fields, recorded sounds or recorded attacks. Positions are
 * in map units, 8 to a pixel and 256 to a tile, with y growing downward.
 */
#include "brindle/monsters/bone_serpent.hpp"

#include <algorithm>
#include <set>

#include "brindle/monsters/tests/boss_world.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::bone_serpent_head;
using monsters::bone_serpent_segment;
using monsters::fight_bone_serpent_action;

// Serpents come from the map's spawn code, so the bones are already attached as the head's
// children when a test receives it.
class bone_serpent_fight : public boss_world {
protected:
  // A serpent spawned by its code at a pixel position on the ground.
  gc_ptr<bone_serpent_head> spawn_serpent(const vector<int, 2>& pixels = {40, 255}) {
    return spawn<bone_serpent_head>("mbserpent", "", pixels);
  }
  static std::vector<bone_serpent_segment*> bones(const bone_serpent_head& h) {
    std::vector<bone_serpent_segment*> out;
    // A child of another kind becomes a null entry instead of being left out, so the indices here
    // stay those of the head's children.
    for (const gc_ptr<entity>& c : h.children) out.push_back(dynamic_cast<bone_serpent_segment*>(c.get()));
    return out;
  }
  // Steps until the head starts a new arc (its path position falls); the ticks taken.
  int step_to_new_arc(const bone_serpent_head& h, int limit = 2000) {
    for (int t = 1; t <= limit; ++t) {
      const std::int32_t before = h.abstract_pos;
      world_step();
      if (h.abstract_pos < before) return t;
    }
    return -1;
  }
};

TEST_F(bone_serpent_fight, spawns_a_skull_with_thirty_two_bones_of_three_kinds) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name.key().text(), "Bone Serpent");
  EXPECT_EQ(h->hp, 24);
  EXPECT_EQ(h->mhp, 24);
  EXPECT_EQ(h->speed, 4);
  EXPECT_EQ(h->arc_dir, (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(h->get_alignment().text(), "hostile");
  EXPECT_TRUE(h->has_flags(entity_flags::ignores_obstacles | entity_flags::combatant));
  const std::vector<bone_serpent_segment*> body = bones(*h);
  ASSERT_EQ(body.size(), 32u);
  std::vector<int> variants;
  for (const bone_serpent_segment* s : body) {
    ASSERT_TRUE(s);
    variants.push_back(s->variant);
    EXPECT_TRUE(s->in_world());
    EXPECT_EQ(s->pos, h->pos);
    EXPECT_TRUE(s->tags.count(qstring("body_part")));
    EXPECT_TRUE(s->has_flags(entity_flags::ignores_obstacles | entity_flags::detached_move));
    EXPECT_EQ(s->get_alignment().text(), "hostile");
  }
  // In the order of the children: 24 of variant 0, then 7 of variant 1 and a single one of variant
  // 2, which makes 32.
  std::vector<int> expected(24, 0);
  expected.insert(expected.end(), 7, 1);
  expected.push_back(2);
  EXPECT_EQ(variants, expected);
}

TEST_F(bone_serpent_fight, a_fresh_serpent_leaps_three_times_to_the_right_with_rumbles_twice_per_arc) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  const vector<int, 2> start = h->pos;
  std::vector<bone_serpent_segment*> body = bones(*h);
  int leaps = 0;
  bool airborne = false;
  int top = 0;
  std::int32_t last_x = h->pos.x;
  for (int ticks = 0; ticks < 2000; ++ticks) {
    const std::int32_t before = h->abstract_pos;
    const std::int32_t x_before = h->pos.x;
    world_step();
    // A falling path position means that this step has already moved the head on to a newly chosen
    // arc. The x from before the step is therefore the last one that belongs to the first three
    // arcs.
    if (h->abstract_pos < before) {  // the first new arc
      last_x = x_before;
      break;
    }
    EXPECT_GE(h->pos.x, last_x) << "only rightward before the first new arc";
    last_x = h->pos.x;
    top = std::min(top, h->pos.y - start.y);
    // Two thresholds keep one leap from being counted twice: the head must first rise more than
    // 512 units, and only then does a return to within 16 units of the start count as a landing.
    if (h->pos.y - start.y < -512) airborne = true;
    if (airborne && h->pos.y - start.y > -16) {
      airborne = false;
      ++leaps;
    }
    if (ticks == 0) {
      EXPECT_EQ(body.front()->pos, start) << "a bone still behind the start does not move";
      EXPECT_EQ(body.back()->pos, start);
    }
  }
  EXPECT_EQ(leaps, 3);
  // The last tick before the new arc is still on the third arc's resting half.
  EXPECT_EQ(last_x - start.x, 3 * 2047);
  // The head moves several units a tick and may step over the highest point, so the top is checked
  // as a range just short of 1024 units.
  EXPECT_LE(top, -1000);
  EXPECT_GE(top, -1024);
  EXPECT_EQ(sounds.count("dirt_rice_pouring_gravel_debris_05"), 6);
  EXPECT_EQ(h->speed, 6) << "an unhurt serpent runs at 6";
}

TEST_F(bone_serpent_fight, a_new_arc_starts_seven_tiles_to_one_side_of_the_player_or_randomly_without_one) {
  for (const bool with_player : {true, false}) {
    SCOPED_TRACE(with_player);
    const gc_ptr<bone_serpent_head> h = spawn_serpent();
    gc_ptr<fighter> p;
    if (with_player) p = add_player({500, 255});
    // At 6 units a tick, 6140 becomes 6146 and passes the end of the three arcs at 3 x 2048 =
    // 6144. One arc is taken off, which leaves 4098, 2 units into the last arc.
    h->abstract_pos = 6140;
    h->speed = 6;
    // Read before the step, because the new offset is measured from where the old arc left the
    // head.
    const std::int32_t head_x = h->pos.x;
    world_step();
    EXPECT_EQ(h->abstract_pos, 6140 - 2048 + 6);
    // The path goes back by one arc, not to its beginning, so the first two offsets are still 0
    // and only the last is chosen anew.
    EXPECT_EQ(h->arc_offset[0], 0);
    EXPECT_EQ(h->arc_offset[1], 0);
    // A rightward arc starts 1792 units, seven tiles, to the left of the player and a leftward one
    // as far to the right. With the head at 320 and the player at 4000, a rightward arc gets the
    // offset 4000 - 320 - 1792 = 1888.
    if (with_player)
      EXPECT_EQ(h->arc_offset[2], p->pos.x - head_x + (h->arc_dir[2] ? -1792 : 1792));
    else
      EXPECT_TRUE(h->arc_offset[2] >= -1024 && h->arc_offset[2] <= 1024);
    h->remove_from_world();
    if (p) p->remove_from_world();
    // The player is also known through these two pointers. Left set, they would let the pass
    // without a player still find the one of the first pass.
    game::player = nullptr;
    the_game->player_character = nullptr;
  }
}

TEST_F(bone_serpent_fight, the_rumble_plays_once_when_one_tick_skips_both_marks) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  // The head is 100 units into the second arc, and the speed is large enough for a single step to
  // pass both places where a rumble is due.
  h->abstract_pos = 2048 + 100;
  h->speed = 600;
  world_step();
  EXPECT_EQ(sounds.count("dirt_rice_pouring_gravel_debris_05"), 1);
}

TEST_F(bone_serpent_fight, a_hit_on_any_bone_cracks_stalls_and_counts_against_the_head) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  // Five steps take the speed from 4 at the spawn to its top of 6, so the 0 read below can only
  // come from the hit.
  world_step(5);
  ASSERT_EQ(h->speed, 6);
  bones(*h)[17]->take_damage(qstring("physical"), 3);
  EXPECT_EQ(h->hp, 21);
  EXPECT_EQ(h->speed, 0);
  EXPECT_EQ(sounds.count("Bone Cracking 18"), 1);
  world_step(20);
  EXPECT_EQ(h->speed, 6) << "3 damage: top speed 3 / 4 + 6";
  // Cleared so that the second hit is not swallowed by the protection that follows the first. The
  // damage then adds up to 3 + 5 = 8, and the top speed becomes 8 / 4 + 6 = 8; the first 3 / 4
  // came to 0 in whole numbers.
  h->invincibility_frames = 0;
  h->take_damage(qstring("physical"), 5);  // 8 taken
  world_step(20);
  EXPECT_EQ(h->speed, 8);
  // A bone without a head ignores damage.
  const gc_ptr<bone_serpent_segment> loose = gc_new<bone_serpent_segment>(0);
  loose->take_damage(qstring("physical"), 3);
  EXPECT_EQ(h->hp, 16);
}

TEST_F(bone_serpent_fight, head_and_bones_strike_in_turn_by_the_heads_clock_counting_every_child) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  // A child that is no prop, ahead of the bones: skipped, but it still counts.
  const std::vector<gc_ptr<entity>> body = h->children;
  // The loop runs over the copy, since removing a child changes the head's own list.
  for (const gc_ptr<entity>& b : body) h->remove_child(b);
  const gc_ptr<test_entity> odd = make_entity({40, 200});
  odd->enter_level(level);
  h->add_child(odd);
  for (const gc_ptr<entity>& b : body) h->add_child(b);
  level->fake_attacks = true;
  // Turns repeat every four frames, so four ticks show each child both striking and waiting.
  for (int tick = 0; tick < 4; ++tick) {
    level->attacks.clear();
    world_step();
    std::set<const entity*> attackers;
    for (const attack_request& a : level->attacks) {
      attackers.insert(a.attacker);
      EXPECT_EQ(a.name, "physical");
      EXPECT_EQ(a.value, 2);
    }
    EXPECT_EQ(attackers.count(h.get()) == 1, (h->frame & 3) == 0);
    for (std::size_t k = 0; k < h->children.size(); ++k) {
      // The place among the children shifts the turn. At frame 4 the head strikes together with
      // children 3, 7 and so on; at frame 5 children 2, 6 and so on strike without it. Place 0 is
      // the stranger, which takes up a turn without striking.
      const bool strikes = ((h->frame + 1 + static_cast<int>(k)) & 3) == 0 && k > 0;
      EXPECT_EQ(attackers.count(h->children[k].get()) == 1, strikes) << "child " << k << " frame " << h->frame;
    }
  }
}

TEST_F(bone_serpent_fight, death_bursts_every_bone_and_the_skull_into_shards) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent();
  world_step(300);
  // A copy, because the head's list is empty after its death while the bones must still be asked
  // whether they left the level.
  const std::vector<gc_ptr<entity>> body = h->children;
  h->hp = 2;
  bones(*h)[3]->take_damage(qstring("physical"), 5);
  EXPECT_FALSE(h->in_world());
  EXPECT_TRUE(h->children.empty());
  for (const gc_ptr<entity>& b : body) EXPECT_FALSE(b->in_world());
  EXPECT_EQ(sounds.count("Bone Cracking 34"), 1);
}

TEST_F(bone_serpent_fight, a_saved_head_reads_its_arc_directions_as_bits_and_its_arcs_as_optional) {
  const gc_ptr<bone_serpent_head> h = gc_new<bone_serpent_head>(0, 3);
  h->arc_dir = {1, 0, 1};
  h->arc_offset = {5, -6, 7};
  const std::string text = write_stream(h, serializer::text_mode);
  const std::size_t dir_at = text.find(":arc_dir"), offset_at = text.find(":arc_offset");
  ASSERT_NE(dir_at, std::string::npos);
  ASSERT_NE(offset_at, std::string::npos);
  // The position just after the line that closes the offsets. The cuts below rely on the
  // directions being written directly before the offsets.
  const std::size_t end = text.find('\n', text.find(']', offset_at)) + 1;
  const auto read_head = [](const std::string& stream) { return dynamic_pointer_cast<bone_serpent_head>(read_stream(stream)); };

  // Only the lowest bit of each number counts: 3 reads as 1, 2 as 0 and -1 as 1.
  const gc_ptr<bone_serpent_head> masked = read_head(text.substr(0, dir_at) + ":arc_dir [3, 2, -1],\n" + text.substr(offset_at));
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->arc_dir, (std::array<std::uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(masked->arc_offset, (std::array<std::int32_t, 3>{5, -6, 7}));

  // With both members cut out the stream must still load, and they come back as zeros.
  const gc_ptr<bone_serpent_head> bare = read_head(text.substr(0, dir_at) + text.substr(end));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->arc_dir, (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(bare->arc_offset, (std::array<std::int32_t, 3>{0, 0, 0}));

  EXPECT_THROW(read_head(text.substr(0, dir_at) + ":arc_dir [1, 1, 1, 1],\n" + text.substr(offset_at)), parse_error)
      << "a fourth arc";
}

TEST_F(bone_serpent_fight, the_path_of_head_and_bones_over_600_ticks_is_drawn_to_serpent_path_png) {
  const gc_ptr<bone_serpent_head> h = spawn_serpent({40, 255});
  add_player({600, 255});
  // One picture pixel stands for 16 map units, so 512 x 192 pixels cover 8192 x 3072 units, the
  // level's 32 x 12 tiles.
  glasswing::pixel_array pixels(box<int, 2>{{0, 0}, {512, 192}}, glasswing::make_pixel(0, 16, 16, 32));
  const auto plot = [&](const vector<int, 2>& pos, std::uint32_t colour) {
    // Rounding down sends a position just outside the left or top edge to -1, where the check
    // drops it. Plain division would draw it in row or column 0.
    const int x = floor_div(pos.x, 16), y = floor_div(pos.y, 16);
    if (x >= 0 && x < 512 && y >= 0 && y < 192) pixels(x, y) = colour;
  };
  for (int x = 0; x < 512; ++x) pixels(x, 8 * 256 / 16) = glasswing::make_pixel(0, 90, 70, 40);  // the ground
  std::set<std::pair<int, int>> head_cells;
  for (int t = 0; t < 600; ++t) {
    world_step();
    // The bones are drawn first so that the skull stays visible where they overlap.
    for (const gc_ptr<entity>& b : h->children) plot(b->pos, glasswing::make_pixel(0, 200, 200, 190));
    plot(h->pos, glasswing::make_pixel(0, 255, 60, 40));
    head_cells.insert({floor_div(h->pos.x, 256), floor_div(h->pos.y, 256)});
  }
  EXPECT_GT(head_cells.size(), 20u) << "the head travels";
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(glasswing::bitmap::from_pixels(pixels), "serpent_path.png"));
}

// --- the fight action ---

class bone_serpent_fighter : public bone_serpent_fight {
protected:
  // A serpent and a fighter the serpent's command sets on it, deciding every tick.
  void SetUp() override {
    bone_serpent_fight::SetUp();
    head = spawn_serpent({400, 255});
    person = add_person({300, 255});
    EXPECT_FALSE(head->command(qstring("pick_fight_with"), quillon::argument_list(quillon::value(person)), nullptr));
    action = dynamic_pointer_cast<fight_bone_serpent_action>(person->controller);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->opponent, head);
    EXPECT_EQ(action->reaction_time, 4);
    // With the 4 checked above, a single call of update need not bring a new decision; the tests
    // below read the result after one call.
    action->reaction_time = 1;
  }
  gc_ptr<bone_serpent_head> head;
  gc_ptr<fighter> person;
  gc_ptr<fight_bone_serpent_action> action;
};

TEST_F(bone_serpent_fighter, estimates_the_arc_centres_from_the_head) {
  // 3000 lies in the middle arc, which runs from 2048 to 4095.
  head->abstract_pos = 3000;
  head->arc_dir = {1, 0, 1};
  head->arc_offset = {0, 300, -500};
  // Arc 2 has not begun: the head is at its starting point, 1023 left of its centre.
  const std::int32_t x2 = head->pos.x + 1023;
  const std::int32_t x1 = x2 + 500 - 1024 + 2048;
  // The centres are worked out from the last arc backwards, undoing the offsets on the way. With
  // the head at x they come to x + 1223, x + 2547 and x + 1023.
  EXPECT_EQ(action->arc_centres(), (std::array<std::int32_t, 3>{x1 - 300 - 1024, x1, x2}));
}

TEST_F(bone_serpent_fighter, decides_by_where_the_bones_are) {
  struct row {
    const char* what;
    std::int32_t abstract_pos;
    std::array<std::uint8_t, 3> arc_dir;
    std::int32_t offset1;  // arc_offset[1]
    int near_arc;          // the person stands near this arc's centre ...
    std::int32_t offset;   // ... this far from it
    bool armed;
    bool faces_right;
    vector<int, 2> input;
  };
  const row rows[] = {
      {"bones overhead: duck", 3000, {1, 1, 1}, 0, 0, 100, false, true, {0, 1}},
      {"under a rising arc, room ahead: run out", 3000, {1, 1, 1}, 0, 1, 0, false, true, {1, 0}},
      {"under a leftward rising arc, room behind: run out left", 3000, {1, 0, 1}, 2000, 1, -200, false, true, {-1, 0}},
      {"under a rising arc without room: to its centre", 3000, {1, 0, 1}, 0, 1, -200, false, true, {1, 0}},
      {"at the centre of a rising arc without room: duck", 3000, {1, 0, 1}, 0, 1, 10, false, true, {0, 1}},
      {"armed, cornered on the side it faces: duck", 5000, {1, 1, 1}, 0, 2, 1050, true, false, {0, 1}},
      {"armed with room: toward the nearer body", 5000, {1, 1, 1}, 0, 2, 1300, true, true, {-1, 0}},
      {"unarmed in the clear: follow the player", 5000, {1, 1, 1}, 0, 2, 1700, false, true, {1, 0}},
  };
  const gc_ptr<fighter> player = add_player({700, 255});
  player->remove_flags(entity_flags::obstacle);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    head->abstract_pos = r.abstract_pos;
    head->arc_dir = r.arc_dir;
    head->arc_offset = {0, r.offset1, 0};
    head->speed = 0;
    // Read only now, because the centres follow from the head's fields set above. The person is
    // then placed by a signed distance from one of them, positive to the right.
    const std::array<std::int32_t, 3> x = action->arc_centres();
    person->pos.x = x[static_cast<std::size_t>(r.near_arc)] + r.offset;
    person->fighter_type = r.armed ? qstring("axe") : qstring();
    person->set_facing(r.faces_right);
    // The player is far to the right, so a step to the left can only come from the serpent and not
    // from following the player.
    player->pos.x = person->pos.x + 2000;
    person->set_state(qstring("idle"));
    // One decision, read before the person's own update can act on it.
    action->update(person);
    EXPECT_EQ(action->input_vector, r.input);
    EXPECT_EQ(person->input_vector, r.input);
  }
}

TEST_F(bone_serpent_fighter, draws_a_sheathed_sword_first_and_finishes_once_the_serpent_is_gone) {
  person->gain_item(qstring("sword"), 1);
  person->fighter_type = qstring("sword");
  // Owning the sword is not enough: until it is drawn the person counts as unarmed, and the first
  // decision is to draw it while standing still.
  ASSERT_FALSE(person->is_armed());
  action->update(person);
  EXPECT_EQ(person->state.text(), "draw");
  EXPECT_EQ(action->input_vector, (vector<int, 2>{0, 0}));
  // The controller that the fight action took over from. It must be back in place one step after
  // the serpent has gone.
  const gc_ptr<character_controller> before = action->next;
  head->hp = 1;
  head->take_damage(qstring("physical"), 1);
  ASSERT_FALSE(head->in_world());
  world_step();
  EXPECT_NE(person->controller.get(), action.get());
  EXPECT_EQ(person->controller, before);
}

TEST_F(bone_serpent_fighter, picking_a_fight_needs_a_humanoid) {
  // A missing argument and a serpent in place of a humanoid must both end in an exception.
  EXPECT_THROW(head->command(qstring("pick_fight_with"), quillon::argument_list(), nullptr), std::exception);
  EXPECT_THROW(head->command(qstring("pick_fight_with"), quillon::argument_list(quillon::value(head)), nullptr),
               std::exception);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
