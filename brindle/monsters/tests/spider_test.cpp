/*
 * Steps a small level tick by tick and checks how a spider drops from a ledge onto a player,
 * climbs back, and falls once its thread is gone. The helpers place creatures by pixel, while
 * positions and velocities count eighths of a pixel, hence the factors of 8. Spider and thread are
 * separate entities: the spider holds a pointer to the thread, and the tests cut, remove or save
 * the thread to see what the spider does next.
 */
#include <regex>
#include <set>

#include "brindle/monsters/spider.hpp"
#include "brindle/monsters/tests/creature_world.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::spider;
using monsters::spider_thread;

class spider_test : public creature_world {
protected:
  // A spider of the script class under the ledge of x 10 - 11 (its underside at pixel y 192),
  // standing still.
  gc_ptr<spider> ceiling_spider(int x = 336) {
    const gc_ptr<spider> s = make<spider>("spider()", {x, 192 + 7});
    s->velocity = {0, 0};
    return s;
  }
  // Drops a still spider on a player right beneath it and steps until the thread is made.
  gc_ptr<spider> dropped_spider() {
    const gc_ptr<spider> s = ceiling_spider();
      // The player is created by pixel and then moved to the spider's exact x, because the drop
      // allows only 7 units, less than one pixel, to either side.
      add_player({336, 255})->pos.x = s->pos.x;
    world_step();
    return s;
  }
};

TEST_F(spider_test, drops_only_on_a_player_within_seven_units_aside_and_below) {
  struct row {
    int dx;
    bool drops;
  };
  for (const row r : {row{0, true}, row{7, true}, row{-7, true}, row{8, false}, row{-8, false}}) {
    SCOPED_TRACE(r.dx);
    const gc_ptr<spider> s = ceiling_spider();
    const gc_ptr<fighter> p = add_player({336, 255});
    // dx is in position units: 7 is just short of a pixel and still drops, 8 is a whole pixel and
    // does not.
    p->pos.x = s->pos.x + r.dx;
    world_step();
    EXPECT_EQ(s->state.text(), r.drops ? "descend" : "crawl");
    EXPECT_EQ(s->thread != nullptr, r.drops);
    if (s->thread) s->thread->remove_from_world();
    s->remove_from_world();
    p->remove_from_world();
  }
  // A player above the spider, or on another layer, is no reason to drop.
  const gc_ptr<spider> s = ceiling_spider();
  const gc_ptr<fighter> p = add_player({336, 100});
  p->pos.x = s->pos.x;
  world_step();
  EXPECT_EQ(s->state.text(), "crawl");
}

TEST_F(spider_test, a_drop_hangs_on_a_thread_from_the_ceiling_and_climbs_back) {
  const gc_ptr<spider> s = dropped_spider();
  ASSERT_TRUE(s->thread);
  const gc_ptr<spider_thread> t = s->thread;
  EXPECT_EQ(s->animation.text(), "hang");
  EXPECT_EQ(s->velocity, (vector<int, 2>{0, 8}));
  // Anchored at the spider's pixel position raised to the top of its bounds (the ceiling).
  EXPECT_EQ(t->pos, (vector<int, 2>{s->pos.x, 192 * 8}));
  EXPECT_EQ(t->flags & (entity_flags::collidable | entity_flags::persistent | entity_flags::splash |
                        entity_flags::detached_move),
            entity_flags::collidable | entity_flags::persistent | entity_flags::splash | entity_flags::detached_move);
  EXPECT_EQ(t->flag_id, -1);
  EXPECT_EQ(t->draw_depth(), 15);
  EXPECT_EQ(t->get_alignment().text(), "hostile");

  level->fake_attacks = true;
  // Starts with the present state and grows only on a change, so it ends as the sequence of states
  // without repeats in a row. The limit of 200 ticks makes a spider that never returns fail the
  // comparison instead of looping forever.
  std::vector<std::string> states{s->state.text()};
  int longest = 0;
  for (int i = 0; i < 200 && s->state.text() != "crawl"; ++i) {
    world_step();
    if (states.back() != s->state.text()) states.push_back(s->state.text());
    longest = std::max(longest, t->length);
    if (s->thread) {
      // The length is the spider's pixel distance below the ledge: at pos.y 1600 it is 200 - 192 =
      // 8.
      EXPECT_EQ(t->length, floor_div(s->pos.y, 8) - 192);
      const box<int, 2> thread_box = box<int, 2>::from_position_size({-1, -1}, {2, std::max(2, t->length)});
      EXPECT_EQ(t->local_bounds(t->pos), thread_box);
    }
  }
  EXPECT_EQ(states, (std::vector<std::string>{"descend", "ascend", "crawl"}));
  EXPECT_GT(longest, 40);
  EXPECT_FALSE(t->in_world()) << "the spider takes its thread away at the ceiling";
  EXPECT_FALSE(s->thread);
  // It bites along its way down and up: "physical" 2 by the class's damage, and 2 climbing.
  ASSERT_FALSE(level->attacks.empty());
  for (const attack_request& a : level->attacks) {
    EXPECT_EQ(a.name, "physical");
    EXPECT_EQ(a.value, 2);
  }
}

TEST_F(spider_test, a_blocked_descent_turns_to_ascend_on_the_same_tick_without_biting) {
  // A spider descending on its thread while standing on the ground, a player inside it.
  const gc_ptr<spider> s = make<spider>("spider()", {200, 255});
  const gc_ptr<fighter> p = add_player({200, 255});
  s->set_state(qstring("descend"));
  s->thread = gc_new<spider_thread>(*s);
  // The thread's anchor goes 400 units (50 pixels) up before it enters the level, as if the spider
  // had already come down that far.
  s->thread->pos.y -= 400;
  s->thread->enter_level(level);
  level->fake_attacks = true;
  world_step();
  EXPECT_EQ(s->state.text(), "ascend");
  EXPECT_TRUE(level->attacks.empty()) << "it did not move, so it bit nothing";
}

TEST_F(spider_test, losing_the_thread_makes_a_spider_fall_and_walk_for_good) {
  struct row {
    const char* how;
    std::function<void(spider&)> cut;
  };
  const std::vector<row> rows{
      {"physical damage", [](spider& s) { s.thread->take_damage(qstring("physical"), 1); }},
      {"removed by a script", [](spider& s) { s.thread->remove_from_world(); }},
      {"forgotten (a loaded or scripted state without thread)", [](spider& s) { s.thread = nullptr; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.how);
    const gc_ptr<spider> s = dropped_spider();
    ASSERT_EQ(s->state.text(), "descend");
    world_step(3);
    r.cut(*s);
    world_step();
    EXPECT_EQ(s->state.text(), "fall");
    EXPECT_FALSE(s->thread);
    // Collects the states seen in 300 ticks: walk has to appear and crawl must not, so the spider
    // has not gone back to the ceiling in between.
    std::set<std::string> later;
    for (int i = 0; i < 300; ++i) {
      world_step();
      later.insert(s->state.text());
    }
    EXPECT_EQ(later.count("walk"), 1u);
    EXPECT_EQ(later.count("crawl"), 0u);
    EXPECT_EQ(s->state.text(), "walk");
    for (const gc_ptr<entity>& e : entities) e->remove_from_world();
    s->remove_from_world();
  }
  // The same for a spider set to climb without a thread.
  const gc_ptr<spider> s = ceiling_spider();
  s->set_state(qstring("ascend"));
  world_step();
  EXPECT_EQ(s->state.text(), "fall");
}

TEST_F(spider_test, poison_gas_spares_the_thread) {
  const gc_ptr<spider> s = dropped_spider();
  // More damage than the 1 point of physical that cuts a thread above, so the kind of damage
  // decides here and not the amount.
  s->thread->take_damage(qstring("poison_gas"), 4);
  world_step();
  EXPECT_TRUE(s->thread && s->thread->in_world());
  EXPECT_EQ(s->state.text(), "descend");
}

TEST_F(spider_test, the_thread_appears_and_vanishes_with_the_phase) {
  const gc_ptr<spider> s = dropped_spider();
  const gc_ptr<spider_thread> t = s->thread;
  const auto command = [&](const char* name, bool on) {
    t->command(qstring(name), quillon::argument_list(quillon::value(on)), nullptr);
  };
  struct row {
    std::int32_t type;
    std::int32_t before;
    const char* command;
    bool on;
    std::int32_t after;
  };
  // The rows fit a phase that runs from 0 (gone) up to 256 (whole) and on to 512 (gone again).
  // Turning round in mid-fade mirrors it to 512 minus the phase, so 128 becomes 384 and 300
  // becomes 212; starting from rest takes a first step of 4, so 256 becomes 260 and 0 becomes 4.
  // Type 0 ignores set_phantasmal_state, type 1 follows it and type 2 does the reverse.
  for (const row& r : {row{0, 128, "change_phase", false, 384}, row{0, 300, "change_phase", true, 212},
                       row{0, 256, "change_phase", false, 260}, row{0, 0, "change_phase", true, 4},
                       row{0, 256, "change_phase", true, 256}, row{0, 128, "set_phantasmal_state", false, 128},
                       row{1, 256, "set_phantasmal_state", false, 260}, row{1, 300, "set_phantasmal_state", true, 212},
                       row{2, 256, "set_phantasmal_state", true, 260}, row{2, 300, "set_phantasmal_state", false, 212}}) {
    SCOPED_TRACE(std::string(r.command) + " " + std::to_string(r.before));
    t->phantasmal_type = r.type;
    t->phase = r.before;
    command(r.command, r.on);
    EXPECT_EQ(t->phase, r.after);
  }
  for (const char* name : {"change_phase", "set_phantasmal_state"}) {
    SCOPED_TRACE(name);
    t->phantasmal_type = 1;
    EXPECT_EQ(test::failure_of([&] { t->command(qstring(name), quillon::argument_list(), nullptr); }),
              "vector::at out of range");
  }

  // A thread of type 1 whose zone leaves the phantasmal state fades out in 63 ticks; the spider
  // then falls.
  t->phantasmal_type = 1;
  t->phase = 256;
  command("set_phantasmal_state", false);
  // The command left the phase at 260; at 4 a tick, 62 ticks make 508 and the 63rd makes 512,
  // where the thread leaves.
  world_step(62);
  EXPECT_TRUE(t->in_world());
  world_step();
  EXPECT_FALSE(t->in_world());
  // One more tick, in which the spider notices that its thread is gone.
  world_step();
  EXPECT_EQ(s->state.text(), "fall");
}

TEST_F(spider_test, saved_spiders_keep_their_thread_and_an_old_thread_comes_back_whole) {
  const gc_ptr<spider> s = dropped_spider();
  world_step(5);
  s->set_class(nullptr);
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    const auto back = dynamic_pointer_cast<spider>(read_stream(write_stream(s, mode)));
    ASSERT_TRUE(back && back->thread);
    EXPECT_EQ(back->thread->length, s->thread->length);
    EXPECT_EQ(back->state.text(), "descend");
  }
  // The older form: the length alone, as a bare integer after the entity's fields.
  s->thread->remove_from_world();
  // The pattern has to run across line breaks, which a dot would not match, to replace all fields
  // from phantasmal_type to length with the bare 40. The assertion below makes sure that phase
  // went with them, so its value after reading is the reader's default.
  const std::string text = std::regex_replace(write_stream(s->thread, serializer::text_mode),
                                              std::regex(":phantasmal_type[\\s\\S]*:length -?[0-9]+,"), "40,");
  ASSERT_EQ(text.find("phase"), std::string::npos) << text;
  const auto old = dynamic_pointer_cast<spider_thread>(read_stream(text));
  ASSERT_TRUE(old) << text;
  EXPECT_EQ(old->length, 40);
  EXPECT_EQ(old->phase, 256);
  EXPECT_EQ(old->phantasmal_type, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
