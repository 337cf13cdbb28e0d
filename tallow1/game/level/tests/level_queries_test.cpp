// Finding entities of a running level by box and filter, resolving attacks against them, and the
// layer checks that keep queries, attacks and layer changes inside the level's grids.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;

class level_queries_test : public test::world_test {};

const entity_filter everyone = [](const gc_ptr<entity>&) { return true; };

// A test entity placed at a pixel position with local bounds in pixels, in the level's layer 0.
gc_ptr<test::test_entity> place(const gc_ptr<level_state>& level, const vector<int, 2>& pixels,
                                const box<int, 2>& bounds) {
  auto e = make_entity(pixels);
  e->bounds = bounds;
  // A point-like entity still needs a box of cells to be listed in.
  e->relative_outer_bounds = {{-1, -1}, {1, 1}};
  e->enter_level(level);
  return e;
}

TEST_F(level_queries_test, BoxQueries) {
  const box<int, 2> small{{-16, -16}, {16, 16}};
  const box<int, 2> point{{0, 0}, {0, 0}};
  struct query_case {
    const char* what;
    vector<int, 2> pixels;  // the entity's position
    box<int, 2> bounds;     // its local bounds
    box<int, 2> query;      // world units
    int in_box;             // how often entities_in_box lists it
    bool first;             // whether first_entity_in_box finds it
  };
  const query_case cases[] = {
      // (256, 256) +- 16 pixels spans chunks [0, 2) x [0, 2).
      {"over four cells", {256, 256}, small, {{0, 0}, {8192, 8192}}, 1, true},
      {"starting left of the box", {250, 100}, small, {{2048, 0}, {4096, 2048}}, 1, true},
      {"point at the min corner", {128, 128}, point, {{1024, 1024}, {3000, 3000}}, 1, false},
      {"point at the max corner", {128, 128}, point, {{0, 0}, {1024, 1024}}, 0, false},
      {"touching on the right", {256, 256}, small, {{2176, 0}, {4096, 4096}}, 0, false},
      {"touching below", {256, 256}, small, {{0, 2176}, {4096, 4096}}, 0, false},
      {"overlapping one unit", {256, 256}, small, {{2175, 2175}, {4096, 4096}}, 1, true},
  };
  for (const query_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto level = make_level({64, 32}, 1);
    auto e = place(level, c.pixels, c.bounds);
    int filtered = 0;
    const auto found = level->entities_in_box(0, c.query, [&](const gc_ptr<entity>& x) {
      ++filtered;
      return x == e;
    });
    EXPECT_EQ(static_cast<int>(found.size()), c.in_box);
    EXPECT_EQ(filtered, c.in_box);  // the bounds test comes before the filter
    EXPECT_EQ(level->first_entity_in_box(0, c.query, everyone) == e, c.first);
  }
}

TEST_F(level_queries_test, FilterOrderLayersAndEmptyFilters) {
  auto level = make_level({64, 32}, 1);
  auto a = place(level, {300, 300}, {{-16, -16}, {16, 16}});
  auto b = place(level, {100, 100}, {{-16, -16}, {16, 16}});
  auto c = place(level, {120, 100}, {{-16, -16}, {16, 16}});
  const box<int, 2> all{{0, 0}, {8192, 8192}};
  // Walk order: cells row by row, within a cell by sequential id.
  EXPECT_EQ(level->entities_in_box(0, all, everyone), (std::vector<gc_ptr<entity>>{b, c, a}));
  EXPECT_EQ(level->first_entity_in_box(0, all, [&](const gc_ptr<entity>& x) { return x != b; }), c);
  EXPECT_FALSE(level->first_entity_in_box(0, all, [](const gc_ptr<entity>&) { return false; }));

  // A layer the level does not have finds nothing.
  for (const int layer : {-1, 1, 1000}) {
    EXPECT_TRUE(level->entities_in_box(layer, all, everyone).empty());
    EXPECT_FALSE(level->first_entity_in_box(layer, all, everyone));
  }

  // An empty filter fails once a candidate reaches it; nothing is returned.
  EXPECT_EQ(test::failure_of([&] { level->first_entity_in_box(0, all, entity_filter()); }),
            "call to empty boost::function");
  EXPECT_EQ(test::failure_of([&] { level->entities_in_box(0, all, entity_filter()); }),
            "call to empty boost::function");
  // Without candidates it is never called.
  EXPECT_FALSE(level->first_entity_in_box(0, {{6000, 6000}, {7000, 7000}}, entity_filter()));
}

// ---------------------------------------------------------------------------------------------
// Attacks

// A target with a side, fixed hit-check answers (per polygon, in call order; 0 after them) and a
// journal shared with the others.
class fighter : public test::test_entity {
public:
  fighter(std::vector<std::string>* journal_, std::string name_, const char* side_)
      : test_entity({0, 0}), journal(journal_), name(std::move(name_)), side(side_) {}

  qstring get_alignment() const override { return side; }
  int hit_check(const polygon&, double dx, double dy) override {
    seen_vector = {dx, dy};
    const int r = checks < static_cast<int>(answers.size()) ? answers[static_cast<std::size_t>(checks)] : 0;
    ++checks;
    return r;
  }
  void knockback() override { journal->push_back(name + " knocked back"); }
  bool handle_event(const gc_ptr<event>& e) override {
    std::string line = name + " " + e->type.text();
    for (const char* arg : {"attacker", "attackee"}) {
      if (test::failure_of([&] { e->get_attribute(qstring(arg)); }).empty()) {
        const auto* who = dynamic_cast<const fighter*>(e->get_attribute(qstring(arg)).object_pointer());
        line += std::string(" ") + arg + "=" + (who ? who->name : "?");
      }
    }
    journal->push_back(line);
    return true;
  }
  void take_damage(const qstring& kind, std::int32_t amount) override {
    journal->push_back(name + " takes " + std::to_string(amount) + " " + kind.text());
    if (on_damage) on_damage();
  }

  std::vector<std::string>* journal;
  std::string name;
  qstring side;
  std::vector<int> answers;
  int checks = 0;
  vector<double, 2> seen_vector{};
  std::function<void()> on_damage;
};

class attack_test : public level_queries_test {
protected:
  void SetUp() override {
    level_queries_test::SetUp();
    level = make_level({64, 32}, 2);
  }
  // A fighter at a pixel position, entered into layer 0 (sequential ids follow creation order).
  gc_ptr<fighter> add(const std::string& name, const char* side, const vector<int, 2>& pixels,
                      std::vector<int> answers = {}) {
    auto f = gc_new<fighter>(&journal, name, side);
    f->answers = std::move(answers);
    f->enter_world(level, pixels * 8, 0);
    return f;
  }
  // A square polygon of 64 units around a pixel position.
  static polygon square(const vector<int, 2>& pixels) {
    const double x = pixels.x * 8.0;
    const double y = pixels.y * 8.0;
    return {{x - 32, y - 32}, {x + 32, y - 32}, {x + 32, y + 32}, {x - 32, y + 32}};
  }
  int strike(const gc_ptr<entity>& attacker, std::vector<polygon> polygons, int layer = 0) {
    return level->attack(attacker, layer, polygons, qstring("cut"), 5, 3.0, -2.0);
  }

  gc_ptr<test::test_level> level;
  std::vector<std::string> journal;
};

TEST_F(attack_test, HitsDeliverEventsThenDamage) {
  auto hero = add("hero", "", {100, 100});
  auto rat = add("rat", "", {110, 100}, {1, 1});
  EXPECT_EQ(strike(hero, {square({110, 100}), square({112, 100})}), attack_result::hit);
  // Two polygons hit, one delivery; the attacker is never tested.
  EXPECT_EQ(rat->checks, 2);
  EXPECT_EQ(hero->checks, 0);
  EXPECT_EQ(rat->seen_vector, (vector<double, 2>{3.0, -2.0}));
  EXPECT_EQ(journal, (std::vector<std::string>{"hero do_hit attackee=rat", "rat attack attacker=hero", "rat takes 5 cut"}));
}

TEST_F(attack_test, MissesAndOtherLayers) {
  auto hero = add("hero", "", {100, 100});
  auto rat = add("rat", "", {110, 100}, {0});
  EXPECT_EQ(strike(hero, {square({110, 100})}), attack_result::miss);
  EXPECT_EQ(rat->checks, 1);
  rat->answers = {1, 1, 1};
  for (const int layer : {-1, 1, 2}) EXPECT_EQ(strike(hero, {square({110, 100})}, layer), attack_result::miss);
  // Polygons without area cover nothing.
  EXPECT_EQ(strike(hero, {polygon{}, polygon{{880.0, 800.0}}}), attack_result::miss);
  EXPECT_EQ(rat->checks, 1);
  EXPECT_TRUE(journal.empty());
}

TEST_F(attack_test, TheFirstBlockingCandidateEndsTheAttack) {
  auto hero = add("hero", "", {100, 100});
  auto shield = add("shield", "", {110, 100}, {2});
  auto rat = add("rat", "", {112, 100}, {1});
  EXPECT_EQ(strike(hero, {square({111, 100})}), attack_result::blocked);
  EXPECT_EQ(rat->checks, 0);
  EXPECT_EQ(journal, std::vector<std::string>{"shield knocked back"});

  // A blocking candidate after a hit one still blocks the whole attack.
  journal.clear();
  auto late_shield = add("late", "", {114, 100}, {2});
  shield->answers.clear();
  shield->checks = 0;
  rat->answers = {1};
  rat->checks = 0;
  EXPECT_EQ(strike(hero, {square({112, 100})}), attack_result::blocked);
  EXPECT_EQ(journal, std::vector<std::string>{"late knocked back"});
}

TEST_F(attack_test, SidesAreLeftAlone) {
  auto knight = add("knight", "blue", {100, 100});
  auto squire = add("squire", "blue", {110, 100}, {1});
  auto orc = add("orc", "red", {112, 100}, {1});
  EXPECT_EQ(strike(knight, {square({111, 100})}), attack_result::hit);
  EXPECT_EQ(squire->checks, 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"knight do_hit attackee=orc", "orc attack attacker=knight", "orc takes 5 cut"}));

  // An attacker without a side tests everyone but itself.
  journal.clear();
  auto wild = add("wild", "", {111, 104});
  orc->answers = {1};
  orc->checks = 0;
  EXPECT_EQ(strike(wild, {square({111, 100})}), attack_result::hit);
  EXPECT_EQ(squire->checks, 1);
  EXPECT_EQ(orc->checks, 1);
  EXPECT_EQ(wild->checks, 0);
  EXPECT_EQ(journal.size(), 6u);
}

TEST_F(attack_test, ATargetRemovedByAnEarlierOneGetsNothing) {
  auto hero = add("hero", "", {100, 100});
  auto bomb = add("bomb", "", {110, 100}, {1});
  auto rat = add("rat", "", {112, 100}, {1});
  bomb->on_damage = [&] { rat->remove_from_world(); };
  EXPECT_EQ(strike(hero, {square({111, 100})}), attack_result::hit);
  EXPECT_EQ(rat->checks, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"hero do_hit attackee=bomb", "bomb attack attacker=hero", "bomb takes 5 cut"}));
}

TEST_F(attack_test, SweptAttacksPassTheResultOn) {
  auto hero = add("hero", "", {100, 100});
  auto shield = add("shield", "", {101, 100}, {2});
  hero->prev_pos = hero->pos;
  hero->pos.x += 8;
  EXPECT_EQ(hero->attack_swept(qstring("cut"), 1), attack_result::blocked);
}

// ---------------------------------------------------------------------------------------------
// Layer changes

TEST_F(level_queries_test, LayerChangesStayInsideTheLevel) {
  auto level = make_level({64, 32}, 2);
  auto e = make_entity({100, 100}, 0);
  e->enter_level(level);
  test::log_capture log;
  for (const int layer : {-1, 2}) {
    e->set_layer(layer);
    EXPECT_EQ(e->layer, 0);
  }
  EXPECT_EQ(log.count(log_level::wrn, "refused layer"), 2);
  EXPECT_FALSE(test::listings(level->layers[0], *e).empty());
  e->set_layer(1);
  EXPECT_EQ(e->layer, 1);
  EXPECT_TRUE(test::listings(level->layers[0], *e).empty());
  EXPECT_FALSE(test::listings(level->layers[1], *e).empty());

  // Outside a level any layer is only stored.
  auto loose = make_entity({0, 0}, 0);
  loose->set_layer(7);
  EXPECT_EQ(loose->layer, 7);
}

}  // namespace
}  // namespace fenmoor::tallow
