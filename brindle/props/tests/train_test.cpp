#include <random>

#include <boost/lexical_cast.hpp>

#include "brindle/props/tests/device_harness.hpp"
#include "brindle/props/train.hpp"
#include "tallow1/game/level/level.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::train;
using props::train_door;
using props::train_section;

class trains : public device_harness {
protected:
  // A long level for the rides: 200 cells wide.
  void SetUp() override {
    device_harness::SetUp();
    level = make_level({200, 12}, 3);
    build_map();
    world.level = level;
    world.view = {{0, 0}, {200 * 256, 12 * 256}};
    the_game->current_level_state = level;
    level->active_zone = {{0, 0}, {25, 2}};
    game::current_level = level->level;  // zone shifts work on the game's current level
  }
  void TearDown() override {
    game::current_level = nullptr;
    device_harness::TearDown();
  }

  // A train of a class derived from "train" with the pattern (the default one when empty), made as
  // a script makes it.
  gc_ptr<train> make_train(const std::string& pattern = "") {
    const gc_ptr<quillon::class_object> cls = train::make_class()->derive();
    if (!pattern.empty()) cls->set_attribute(qstring("pattern"), quillon::value(qstring(pattern)));
    const auto t = dynamic_pointer_cast<train>(cls->instantiate());
    t->init_from_arguments(nullptr, quillon::argument_list());
    return t;
  }
  // The same, in the level at a pixel position on layer 1.
  gc_ptr<train> place_train(const std::string& pattern, const vector<int, 2>& pixels) {
    const gc_ptr<train> t = make_train(pattern);
    t->enter_world(level, pixels * 8, 1);
    return t;
  }
  void tag_cell(const vector<int, 2>& cell, const std::string& tags) { level->set_cell(cell, 1, make_cell({}, 0, tags)); }
  vector<int, 2> train_velocity() const { return get_game_var(qstring("train_velocity")).extract<vector<int, 2>>(); }
};

TEST_F(trains, the_default_pattern_makes_58_sections_and_18_doors_over_1856_pixels) {
  const gc_ptr<train> t = make_train();
  EXPECT_EQ(t->velocity, (vector<int, 2>{-128, 0}));
  EXPECT_EQ(t->state.text(), "move");
  EXPECT_TRUE(t->has_flags(entity_flags::obstacle));
  EXPECT_EQ(t->length, 29);
  EXPECT_EQ(t->parts.size(), 76u);
  EXPECT_EQ(t->doors.size(), 18u);
  int sections = 0;
  for (const auto& p : t->parts) sections += dynamic_cast<train_section*>(p.get()) ? 1 : 0;
  EXPECT_EQ(sections, 58);
  EXPECT_EQ(t->local_bounds(t->pos), (box<int, 2>{{-928, -16}, {928, 16}}));
  // A bare instance has nothing yet.
  const auto bare = dynamic_pointer_cast<train>(train::make_class()->instantiate());
  EXPECT_TRUE(bare->parts.empty() && bare->doors.empty());
  EXPECT_EQ(bare->length, 0);
  EXPECT_EQ(bare->velocity, (vector<int, 2>{-128, 0}));
}

TEST_F(trains, letters_give_kinds_facings_places_and_order_and_entering_places_the_parts) {
  const gc_ptr<train> t = make_train("aCb");
  EXPECT_EQ(t->local_bounds(t->pos), (box<int, 2>{{-96, -16}, {96, 16}}));
  struct part {
    const char* kind;  // "bg", "idle" (sections) or "door"
    int x, variant;
    bool dir;
  };
  const part expected[] = {{"bg", -96, 0, true},   {"idle", -96, 0, true}, {"bg", -32, 2, false},
                           {"idle", -32, 2, false}, {"door", -48, 0, true}, {"door", -16, 0, false},
                           {"bg", 32, 1, true},     {"idle", 32, 1, true}};
  ASSERT_EQ(t->parts.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const prop& p = *t->parts[i];
    const bool door = dynamic_cast<const train_door*>(&p) != nullptr;
    EXPECT_EQ(door ? "door" : p.state.text(), std::string(expected[i].kind));
    EXPECT_EQ(p.pos, (vector<int, 2>{expected[i].x * 8, -48 * 8}));
    if (!door) {
      EXPECT_EQ(p.variant, expected[i].variant);
    }
    EXPECT_EQ(p.dir, expected[i].dir);
    EXPECT_TRUE(p.has_flags(entity_flags::ignores_obstacles));
    EXPECT_FALSE(p.flags & (entity_flags::collidable | entity_flags::pushable));
  }
  EXPECT_EQ(t->doors[0], t->parts[4]);
  EXPECT_EQ(t->doors[1]->state.text(), "closed");
  // Entering the level puts the parts in: backgrounds on the train's layer, the rest in front.
  t->enter_world(level, {5000, 1600}, 1);
  for (const auto& p : t->parts) {
    EXPECT_TRUE(p->in_world());
    EXPECT_EQ(p->layer, p->state.text() == "bg" ? 1 : 2);
  }
  EXPECT_EQ(t->parts[0]->pos, (vector<int, 2>{5000 - 96 * 8, 1600 - 48 * 8}));
}

TEST_F(trains, it_brakes_on_rs_idles_with_its_doors_and_moves_on) {
  const gc_ptr<train> t = place_train("aC", {190 * 32, 200});
  t->velocity = {0, 0};
  world_step(1);
  EXPECT_EQ(t->velocity.x, -1);
  EXPECT_EQ(train_velocity(), (vector<int, 2>{-1, 0}));  // after this tick's change
  world_step(127);
  EXPECT_EQ(t->velocity.x, -128);  // 128 ticks from rest
  world_step(5);
  EXPECT_EQ(t->velocity.x, -128);  // and there it stays
  // The stop cell: braking 128 ticks, exactly to 0.
  tag_cell((t->pos - vector<int, 2>{128, 0}).floor_div256(), "Rs");  // where the next move ends
  const vector<int, 2> parts_offset = t->parts[0]->pos - t->pos;
  world_step(1);
  EXPECT_EQ(t->state.text(), "stop");
  world_step(127);
  EXPECT_EQ(t->state.text(), "stop");
  world_step(1);
  EXPECT_EQ(t->state.text(), "idle");
  EXPECT_EQ(t->velocity, (vector<int, 2>{0, 0}));
  EXPECT_EQ(t->parts[0]->pos - t->pos, parts_offset);  // the parts moved along
  // Counting from the tick idle began: doors open at frame 32, the zone event once at 64, doors
  // close at 448, moving again at 512.
  const gc_ptr<count_action> doors_open = gc_new<count_action>();
  level->level->get_zone_info(qstring()).event_table.handlers[qstring("train_doors_open")].chain = doors_open;
  world_step(31);
  EXPECT_EQ(t->doors[0]->state.text(), "closed");
  world_step(1);
  EXPECT_EQ(t->doors[0]->state.text(), "open");
  world_step(31);
  EXPECT_EQ(doors_open->runs, 0);
  world_step(1);
  EXPECT_EQ(doors_open->runs, 1);
  EXPECT_EQ(t->doors[0]->state.text(), "opened");
  world_step(383);
  EXPECT_EQ(t->doors[1]->state.text(), "opened");
  world_step(1);
  EXPECT_EQ(t->doors[1]->state.text(), "close");
  EXPECT_EQ(t->doors[1]->animation.text(), "open");
  EXPECT_EQ(t->doors[1]->inv_animation_speed, -4);
  world_step(32);
  EXPECT_EQ(t->doors[1]->state.text(), "closed");
  EXPECT_EQ(doors_open->runs, 1);
  EXPECT_EQ(train_velocity(), (vector<int, 2>{0, 0}));
  world_step(31);
  EXPECT_EQ(t->state.text(), "idle");
  world_step(1);
  EXPECT_EQ(t->state.text(), "move");
}

TEST_F(trains, stop_ends_only_at_exactly_zero_and_doors_keep_or_restart_their_animation) {
  const gc_ptr<train> t = place_train("a", {600, 200});
  t->set_state(qstring("stop"));
  t->velocity = {5, 0};
  world_step(20);
  EXPECT_EQ(t->state.text(), "stop");
  EXPECT_EQ(t->velocity.x, 25);
  // Doors: "close" again keeps the animation and speed; "open" from "opened" restarts at speed 4.
  const gc_ptr<train_door> d = gc_new<train_door>(vector<int, 2>{0, 0}, 0, -1);
  d->set_state(qstring("close"));
  d->frame = 9;
  d->set_state(qstring("close"));
  EXPECT_EQ(d->frame, 9);
  EXPECT_EQ(d->inv_animation_speed, -4);
  d->set_state(qstring("opened"));
  d->set_state(qstring("open"));
  EXPECT_EQ(d->animation.text(), "open");
  EXPECT_EQ(d->frame, 0);
  EXPECT_EQ(d->inv_animation_speed, 4);
}

TEST_F(trains, rj_shifts_the_zone_around_the_train_and_its_riders_by_whole_tiles) {
  const gc_ptr<train> t = place_train("a", {200, 200});
  t->velocity = {0, 0};
  t->set_state(qstring("move"));
  const vector<int, 2> cell = (t->pos + vector<int, 2>{-1, 0}).floor_div256();
  tag_cell(cell, "Rj:2:-1");
  const gc_ptr<test_entity> rider = make_entity({200, 120}, 1);
  rider->enter_level(level);
  const gc_ptr<test_entity> far = make_entity({900, 40}, 1);
  far->enter_level(level);
  const vector<int, 2> rider_at = rider->pos, far_at = far->pos;
  world_step(1);  // one unit left: onto the tagged cell
  EXPECT_EQ(rider->pos - rider_at, (vector<int, 2>{512, -256}));
  EXPECT_EQ(far->pos, far_at);
  // Empty words shift by nothing; other text fails the conversion out of the update.
  EXPECT_EQ(train::jump_shift(qstring(), qstring()), (vector<int, 2>{0, 0}));
  EXPECT_EQ(train::jump_shift(qstring("+3"), qstring("-2")), (vector<int, 2>{768, -512}));
  EXPECT_THROW(train::jump_shift(qstring("2x"), qstring()), boost::bad_lexical_cast);
  tag_cell(t->pos.floor_div256(), "Rj:two:0");
  t->velocity = {0, 0};
  EXPECT_THROW(t->update(), boost::bad_lexical_cast);
}

// A map wider than the active area, which follows a rider at the front of the train (a camera on
// the player) and is narrower than the train: the area leaves the rear cars behind, and the train
// drives them on and through a zone jump all the same; they stay in the level and keep their places
// on the train.
TEST_F(trains, cars_outside_the_active_area_ride_along_and_come_back) {
  const gc_ptr<train> t = place_train("", {100 * 32, 200});
  tag_cell({60, t->pos.y / 256}, "Rj:70:0");
  const std::vector<gc_ptr<prop>> parts = t->parts;
  std::vector<vector<int, 2>> offsets;
  for (const auto& p : parts) offsets.push_back(p->pos - t->pos);
  world_step(1);  // the whole map is active
  // Three chunks (24 cells) around a rider 20 cells ahead of the middle; the train is 58 cells long.
  const auto follow_rider = [&] {
    const int chunk = floor_div(t->pos.x - 20 * 256, 2048);
    level->update_active_area({{chunk - 1, 0}, {chunk + 2, 2}});
  };
  follow_rider();
  int left_behind = 0;
  for (const auto& p : parts) left_behind += intersects(p->chunk_bounds, level->active_zone) ? 0 : 1;
  EXPECT_GT(left_behind, 30);
  bool jumped = false;
  for (int tick = 0; tick < 200; ++tick) {
    const int x = t->pos.x;
    world_step(1);
    follow_rider();
    jumped = jumped || t->pos.x > x;
  }
  EXPECT_TRUE(jumped);
  level->update_active_area({{0, 0}, {25, 2}});
  world_step(1);
  int sections = 0, doors = 0;
  for (std::int32_t l = 0; l < level->layer_count(); ++l)
    for (const auto& e : level->entities_in_box(l, everywhere, [](const gc_ptr<entity>&) { return true; })) {
      sections += dynamic_cast<train_section*>(e.get()) ? 1 : 0;
      doors += dynamic_cast<train_door*>(e.get()) ? 1 : 0;
    }
  EXPECT_EQ(sections, 58);
  EXPECT_EQ(doors, 18);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(parts[i]->in_world());
    EXPECT_EQ(parts[i]->pos - t->pos, offsets[i]);
  }
}

TEST_F(trains, a_walk_of_cell_tags_stops_at_the_first_empty_name) {
  const gc_ptr<train> t = place_train("a", {600, 200});
  map_cell c = make_cell({}, 0, "");
  c.tags[1][0] = qstring("Rs");
  level->set_cell(t->pos.floor_div256(), 1, c);
  world_step(3);
  EXPECT_EQ(t->state.text(), "move");
}

TEST_F(trains, mutated_jump_words_never_crash_or_read_past_the_text) {
  std::mt19937 gen(46);
  const std::string alphabet = "0123456789+- x\t\xff";
  int converted = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int k = 0, n = static_cast<int>(gen() % 12); k < n; ++k) w.push_back(alphabet[gen() % alphabet.size()]);
    try {
      train::jump_shift(qstring(w), qstring(w));
      ++converted;
    } catch (const boost::bad_lexical_cast&) {
    }
  }
  EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
