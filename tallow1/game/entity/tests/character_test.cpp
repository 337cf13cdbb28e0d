// Characters: inventory, damage and death, the tick, commands and the player's interaction choice.

#include <string>
#include <tuple>
#include <vector>

#include "quillon/argument_list.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/follow_controller.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"

namespace fenmoor::tallow {
namespace {

using quillon::value;
using test::count_action;
using test::make_cell;
using test::test_character;

// Fixture: two layers floored along row 5, with the character c standing on layer 0. Positions are
// in eighths of a pixel, so a 32-pixel cell is 256 units: c spawns at pixel (144, 144), position
// (1152, 1152), in cell (4, 4), and its lower bound at pixel 160 is the top of row 5.
class characters : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    test::register_test_items();
    level = test::make_level({32, 12}, 2);
    for (int layer = 0; layer < 2; ++layer)
      for (int x = 0; x < 32; ++x) level->set_cell({x, 5}, layer, make_cell({test::floor_edge}));
    host.level = level;
    c = spawn({4 * 32 + 16, 4 * 32 + 16});
  }
  gc_ptr<test_character> spawn(const vector<int, 2>& pixels, std::int32_t layer = 0) {
    const auto ch = gc_new<test_character>(vector<int, 2>{0, 0});
    ch->enter_world(level, pixels * 8, layer);
    return ch;
  }
  // Runs a command on c with then as its continuation. True means the command finished at once,
  // false that a task or bubble was started which finishes later.
  bool command(const std::string& name, std::vector<value> args, const gc_ptr<action>& then = nullptr) {
    quillon::argument_list list;
    for (const value& v : args) list.push_back(v);
    return c->command(qstring(name), list, then);
  }
  gc_ptr<test::test_level> level;
  test::test_host host;
  test::game_host game;
  gc_ptr<test_character> c;
};

TEST_F(characters, inventory_counts_registered_items_only) {
  const qstring gem("gem");
  EXPECT_EQ(c->gain_item(gem, 2), 2);
  // Taking 5 of 2 stops at 0 instead of going to -3, and the entry is erased rather than kept with
  // a count of 0.
  EXPECT_EQ(c->lose_item(gem, 5), 0);
  EXPECT_EQ(c->item_count(gem), 0);
  EXPECT_FALSE(c->inventory.contains(gem));
  EXPECT_EQ(c->gain_item(gem, 0), 0);
  EXPECT_FALSE(c->inventory.contains(gem));

  test::log_capture log;
  EXPECT_EQ(c->gain_item(qstring("unheard_of"), 3), 0);
  EXPECT_TRUE(c->inventory.empty());
  EXPECT_EQ(log.count(log_level::err, "character::gain_item: unregistered item type 'unheard_of' rejected."), 1);
}

// A single remaining invincibility frame absorbs the whole hit. Without one, 10 - 5 leaves 5 and
// starts 64 new frames, which have to be cleared before the second hit can take 5 - 5 to 0 and
// remove the character.
TEST_F(characters, damage_grants_invincibility_and_kills_at_zero) {
  c->hp = 10;
  c->invincibility_frames = 1;
  c->take_damage(qstring("cut"), 5);
  EXPECT_EQ(c->hp, 10);

  c->invincibility_frames = 0;
  test::log_capture log;
  c->take_damage(qstring("cut"), 5);
  EXPECT_EQ(c->hp, 5);
  EXPECT_EQ(c->invincibility_frames, 64);
  EXPECT_EQ(log.count(log_level::nfo, "Sound resolved to ''"), 1);  // no class: no hit sound

  c->invincibility_frames = 0;
  c->take_damage(qstring("cut"), 5);
  EXPECT_EQ(c->hp, 0);
  EXPECT_FALSE(c->in_world());  // burst into gibs
}

TEST_F(characters, script_class_members_give_the_default_sounds) {
  auto cls = quillon::metaclass<prop, quillon::class_object>::make();
  character::define_class_members(*cls);
  EXPECT_EQ(cls->get_attribute(qstring("hit_sound")).to_qstring(), default_splatter_sound());
  EXPECT_EQ(cls->get_attribute(qstring("splatter_sound")).to_qstring(), default_splatter_sound());
  EXPECT_TRUE(cls->has_member(qstring("invincibility_frames")));
}

TEST_F(characters, breath_rises_runs_out_and_suffocates) {
  // Water over the cell the character stands in.
  const auto swimmer = spawn({10 * 32 + 16, 4 * 32 + 16});
  level->set_cell({10, 4}, 0, make_cell({}, map_cell_flags::water));
  swimmer->hp = 50;
  swimmer->mbp = 200;
  swimmer->bp = 2;
  // The breathing flag is used before it is worked out again: this tick still adds 8 (2 + 8 = 10),
  // then finds the water and clears the flag, so breath is first lost one tick later.
  test::tick({swimmer});  // breathing still true from construction: +8
  EXPECT_EQ(swimmer->bp, 10);
  EXPECT_FALSE(swimmer->breathing);
  swimmer->bp = 1;
  test::tick({swimmer});
  EXPECT_FALSE(swimmer->in_world());  // 99999 of "suffocation"

  // Never suffocates without a maximum.
  const auto fish = spawn({10 * 32 + 16, 4 * 32 + 16});
  // mbp stays as constructed, and hp is low so that even a small loss over the 50 ticks would
  // show.
  fish->hp = 3;
  for (int i = 0; i < 50; ++i) test::tick({fish});
  EXPECT_TRUE(fish->in_world());
  EXPECT_EQ(fish->hp, 3);

  // On land breath rises by 8 and stops at the maximum.
  c->mbp = 20;
  c->bp = 0;
  // The steps are 8, 16, 20, 20: the third is cut off at the maximum and the fourth changes
  // nothing.
  for (int i = 0; i < 4; ++i) test::tick({c});
  EXPECT_EQ(c->bp, 20);
}

TEST_F(characters, fire_kills_and_hot_zones_take_the_breath) {
  level->set_cell({4, 4}, 0, make_cell({}, 0x04));  // the cell of the character's feet
  c->hp = 30;
  test::tick({c});
  EXPECT_FALSE(c->in_world());

  const auto hot = spawn({12 * 32 + 16, 4 * 32 + 16});
  level->add_zone(qstring("furnace"), box<int, 2>{{12, 0}, {14, 5}}, 0, 1);
  level->level->zones[qstring("furnace")].properties[qstring("hot")] = expression::make_constant(value(1));
  hot->mbp = 100;
  hot->bp = 50;
  test::tick({hot});  // found hot at the end of the tick
  test::tick({hot});
  // The first tick still breathes, 50 + 8 = 58, and the second loses one, 58 - 1 = 57.
  EXPECT_EQ(hot->bp, 57);
  hot->gain_item(qstring("gem"), 1);
  hot->status_effects[qstring("potion_fire_resistance")] = 1;
  test::tick({hot});
  test::tick({hot});
  // The resistance takes effect with the same delay: one more tick of loss gives 56, then 56 + 8 =
  // 64.
  EXPECT_EQ(hot->bp, 64);
}

TEST_F(characters, update_outside_a_level_only_logs) {
  const auto loose = gc_new<test_character>(vector<int, 2>{0, 0});
  loose->controller = gc_new<sleep_controller>(5, nullptr, nullptr);
  test::log_capture log;
  loose->update();
  EXPECT_EQ(log.count(log_level::err, "update called, but not in level."), 1);
  // The untouched count shows that update returns before it reaches the controller.
  EXPECT_EQ(static_cast<sleep_controller&>(*loose->controller).ticks, 5);
}

// Calls update directly because test::tick swallows terminate_update_exception. The throw skips
// the rest of the tick, so the 3 invincibility frames are not counted down.
TEST_F(characters, a_controller_that_removes_the_character_ends_its_tick) {
  class vanisher : public character_controller {
  public:
    void update(const gc_ptr<character>& ch) override { ch->remove_from_world(); }
  };
  c->controller = gc_new<vanisher>();
  c->invincibility_frames = 3;
  EXPECT_THROW(c->update(), terminate_update_exception);
  EXPECT_EQ(c->invincibility_frames, 3);
}

TEST_F(characters, face_and_flip) {
  const struct {
    const char* word;
    bool right;
  } words[] = {{"right", true}, {"left", false}, {"up", false}, {"", false}};
  for (const auto& w : words) {
    // Starts from the opposite direction so that each word has to set it. Only "right" gives true;
    // the other words, even an empty one, mean left.
    c->dir = !w.right;
    EXPECT_TRUE(command("face", {value(qstring(w.word))}));
    EXPECT_EQ(c->dir, w.right) << w.word;
  }
  const auto other = spawn({4 * 32 + 16, 4 * 32 + 16});
  EXPECT_TRUE(command("face", {value(other)}));
  EXPECT_FALSE(c->dir);  // same x faces left
  c->face_toward(other);
  EXPECT_FALSE(c->dir);
  EXPECT_TRUE(command("flip", {}));
  EXPECT_TRUE(c->dir);
  EXPECT_THROW(command("face", {}), std::exception);  // "vector::at out of range"
  EXPECT_EQ(test::failure_of([&] { command("face", {value(3)}); }), "type error: not a qstring");
}

TEST_F(characters, walk_commands_build_walk_tasks) {
  // The expected task for each command. Option letters add bits, "jc" giving 0x0A, and the unknown
  // letters of "xyz" add none; run_to sets 0x01 and talk_to 0x04 without any letter. The third
  // argument is the distance, 256 when left out.
  const struct {
    const char* command;
    std::vector<value> args;
    std::uint8_t flags;
    std::int32_t distance;
  } cases[] = {
      {"walk_to", {value(qstring("spot")), value(qstring("jc"))}, 0x0A, 256},
      {"walk_to", {value(qstring("spot")), value(qstring("xyz"))}, 0x00, 256},
      {"run_to", {value(qstring("spot")), value(qstring("")), value(100)}, 0x01, 100},
      {"talk_to", {value(qstring("spot"))}, 0x04, 256},
  };
  for (const auto& w : cases) {
    // Cleared so that the cast below can only find the task made by this case.
    c->controller = nullptr;
    const auto then = gc_new<count_action>();
    EXPECT_FALSE(command(w.command, w.args, then));
    const auto task = dynamic_pointer_cast<walk_controller>(c->controller);
    ASSERT_TRUE(task) << w.command;
    EXPECT_EQ(task->flags, w.flags) << w.command;
    EXPECT_EQ(task->distance, w.distance) << w.command;
    EXPECT_EQ(task->target_tag, qstring("spot"));
    // The continuation is stored in the task instead of being run, which is why the command
    // returned false.
    EXPECT_EQ(task->callback, then);
  }
  EXPECT_THROW(command("walk_to", {value(qstring("spot")), value(qstring("\xff"))}), std::exception);
}

TEST_F(characters, follow_sleep_stop_and_alignment) {
  const auto crate = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  // A prop cannot be followed, so the command counts as finished and leaves no controller behind.
  EXPECT_TRUE(command("follow", {value(crate)}));
  EXPECT_FALSE(c->controller);

  const auto leader = spawn({20 * 32, 4 * 32});
  EXPECT_FALSE(command("follow", {value(leader)}));
  const auto task = dynamic_pointer_cast<follow_controller>(c->controller);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->target, leader);

  EXPECT_FALSE(command("sleep", {value(3)}));
  // sleep goes in front of the running task and keeps it as next, so following can resume
  // afterwards.
  EXPECT_EQ(dynamic_pointer_cast<action_controller>(c->controller)->next, task);
  // Drops the whole chain, including the follow task held as next. With nothing running it still
  // succeeds.
  EXPECT_TRUE(command("stop", {}));
  EXPECT_FALSE(c->controller);
  EXPECT_TRUE(command("stop", {}));

  EXPECT_TRUE(command("set_alignment", {value(qstring("bandits"))}));
  EXPECT_EQ(c->get_alignment(), qstring("bandits"));

  {
    test::log_capture log;
    EXPECT_FALSE(command("find_path_and_walk_to", {value(qstring("no_such_tag"))}));
    // An unknown tag is not refused: a follow_controller starts anyway, with (1, 0, 0) as its
    // target cell.
    EXPECT_EQ(dynamic_pointer_cast<follow_controller>(c->controller)->target_cell, (nav_cell{1, 0, 0}));
  }
  EXPECT_EQ(test::failure_of([&] { command("sleep", {value(qstring("x"))}); }), "type error: not an integer");
}

// Opens test bubbles for the speech commands and records what was asked.
std::vector<bubble_request> asked;
// Installed through a plain function pointer, so it cannot capture anything and records into the
// namespace-level list instead. The bubble refers to the level weakly and does not keep it alive.
gc_ptr<speech_bubble_base> open_test_bubble(level_state& level, const bubble_request& r) {
  asked.push_back(r);
  const auto b = gc_new<test::test_bubble>();
  b->speaker = r.speaker;
  b->style = r.style;
  b->shown_in = weak_gc_ptr<level_state>(gc_ptr<level_state>(&level));
  return b;
}

TEST_F(characters, speech_commands_replace_old_bubbles_and_hold_the_continuation) {
  asked.clear();
  set_bubble_opener(&open_test_bubble);
  const auto old = test::add_bubble(level, c, bubble_style::speech);
  const auto then = gc_new<count_action>();
  EXPECT_FALSE(command("speak", {value(qstring("hello"))}, then));
  EXPECT_EQ(old->closes, std::vector<bool>{true});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].style, bubble_style::speech);
  EXPECT_EQ(asked[0].continuation, then);
  EXPECT_EQ(asked[0].color, 0x00FFFFFFu);
  // The opener does not add its bubble to this list, so the one entry was added by its caller, and
  // the old bubble is gone.
  EXPECT_EQ(level->speech_bubbles.size(), 1u);

  // Under water speech becomes a thought bubble without the thought flag.
  level->set_cell({4, 4}, 0, make_cell({}, map_cell_flags::water));
  EXPECT_FALSE(command("speak_silently", {value(qstring("blub"))}));
  EXPECT_EQ(asked.back().style, bubble_style::thought);
  // passive tells speech that was turned into a thought bubble from a real think command.
  EXPECT_FALSE(asked.back().passive);
  EXPECT_FALSE(command("think", {value(qstring("hmm"))}));
  EXPECT_TRUE(asked.back().passive);

  // Argument errors come after the old bubbles went.
  EXPECT_THROW(command("speak", {}), std::exception);  // "vector::at out of range"
  EXPECT_TRUE(level->speech_bubbles.empty());
  // The opener is shared by all tests, so it is taken out again. Clearing the list also releases
  // the speakers and continuations held by the recorded requests.
  set_bubble_opener(nullptr);
  asked.clear();
}

// An entity that records the interaction offers it gets.
class offer_target : public test::test_entity {
public:
  // Stands at pixel (144, 144), the same spot as c. The log is borrowed and must outlive the
  // entity.
  offer_target(std::vector<std::string>* log, std::string label, bool priority, std::int32_t depth_, bool accept)
      : test_entity({4 * 32 + 16, 4 * 32 + 16}), log_(log), label_(std::move(label)), priority_(priority), accept_(accept) {
    depth = depth_;
  }
  bool interaction_priority() const override { return priority_; }
  bool interact(const gc_ptr<character>&) override {
    log_->push_back(label_);
    // A refusal lets the search go on to the next candidate.
    return accept_;
  }
  std::vector<std::string>* log_;
  std::string label_;
  bool priority_;
  bool accept_;
};

TEST_F(characters, interaction_goes_to_priority_entities_first_then_characters_ahead) {
  std::vector<std::string> log;
  EXPECT_FALSE(c->find_interaction_target(false));  // not the player

  game.player = c;
  for (const auto& [label, priority, depth] : {std::tuple{"crate", false, 30}, std::tuple{"door", true, 0},
                                                std::tuple{"lever", true, 20}})
    gc_new<offer_target>(&log, label, priority, depth, false)->enter_level(level);
  EXPECT_FALSE(c->find_interaction_target(false));
  // All three refuse, so the log shows the complete order. Priority comes before depth: the lever
  // (20) precedes the door (0), and the crate is last in spite of its depth of 30.
  EXPECT_EQ(log, (std::vector<std::string>{"lever", "door", "crate"}));
}

TEST_F(characters, interaction_ahead_skips_entities_that_are_not_characters) {
  game.player = c;
  c->dir = true;
  // A character listening ahead (its script handles "interact").
  class listener : public test_character {
  public:
    using test_character::test_character;
    bool interact(const gc_ptr<character>&) override {
      ++offers;
      return true;
    }
    int offers = 0;
  };
  std::vector<std::string> log;
  const auto bystander = gc_new<offer_target>(&log, "sign", false, 16, true);
  bystander->enter_world(level, c->pos + vector<int, 2>{300, 0}, 0);
  // The sign would accept, but the empty log shows that it is not even asked.
  EXPECT_FALSE(c->find_interaction_target(false));
  EXPECT_TRUE(log.empty());

  const auto friend_ = gc_new<listener>(vector<int, 2>{0, 0});
  // Test characters are 256 units wide, so at a distance of 300 the two boxes leave a gap of 44
  // and only the look ahead can reach the listener.
  friend_->enter_world(level, c->pos + vector<int, 2>{300, 0}, 0);
  EXPECT_TRUE(c->find_interaction_target(false));
  EXPECT_EQ(friend_->offers, 1);
}

}  // namespace
}  // namespace fenmoor::tallow
