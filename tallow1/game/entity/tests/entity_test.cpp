// The entity's fields, flag word, parent and child links and default operations.

#include "tallow1/game/entity/entity.hpp"

#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using entity_test = test::world_test;

// The id counter is shared by all entities and other code may already have advanced it, so the ids
// are checked relative to the value read first. make_entity takes whole pixels while pos counts
// eighths of a pixel: {3, -2} is stored as {24, -16}.
TEST_F(entity_test, ConstructionSetsFieldsAndSequentialIds) {
  const std::uint32_t before = entity::max_sequential_id();
  auto a = make_entity({3, -2}, 1, 0xC040, 7);
  auto b = make_entity({0, 0});
  EXPECT_EQ(a->pos, (vector<int, 2>{24, -16}));
  EXPECT_EQ(a->prev_pos, a->pos);
  EXPECT_EQ(a->layer, 1);
  EXPECT_EQ(a->flag_id, 7);
  EXPECT_EQ(a->flags, 0xC040u);
  EXPECT_TRUE(a->chunk_bounds.empty());
  EXPECT_FALSE(a->active);
  EXPECT_FALSE(a->in_world());
  EXPECT_EQ(a->sequential_id, before + 1);
  EXPECT_EQ(b->sequential_id, before + 2);
  EXPECT_EQ(entity::max_sequential_id(), before + 2);

  // A new game starts the counter again.
  entity::set_max_sequential_id(0);
  EXPECT_EQ(make_entity({0, 0})->sequential_id, 1u);
  // Moves the counter past the ids given to a and b, which the restart at 0 would otherwise let it
  // hand out again.
  entity::set_max_sequential_id(before + 100);
}

TEST_F(entity_test, FlagNames) {
  EXPECT_EQ(entity::flag_from_name(qstring("persistent")), 0x4000u);
  EXPECT_EQ(entity::flag_from_name(qstring("blocks_missile")), 0x1u);
  EXPECT_EQ(entity::flag_from_name(qstring("rectangular_bounds")), 0x40000u);
  // Lookup is case-sensitive, and an unknown name yields 0, which sets no bit.
  EXPECT_EQ(entity::flag_from_name(qstring("Persistent")), 0u);
  EXPECT_EQ(entity::flag_from_name(qstring("x")), 0u);
  ASSERT_EQ(flag_names().size(), 19u);
  // A name's index in the list is its bit number, so the 19 names cover bits 0 to 18, the last
  // being 0x40000. Reordering the list would change the meaning of stored flag words.
  for (std::size_t i = 0; i < flag_names().size(); ++i)
    EXPECT_EQ(entity::flag_from_name(flag_names()[i]), 1u << i) << flag_names()[i];

  auto e = make_entity({0, 0});
  // remove_flags returns the word as it was before the change, here the default flags of
  // make_entity.
  EXPECT_EQ(e->remove_flags(0xFFFFFFFFu), 0xC040u);
  EXPECT_EQ(e->flags, 0u);
}

TEST_F(entity_test, CategoryChangesMoveGridEntries) {
  auto level = make_level({64, 32}, 1);
  auto e = make_entity({256, 100}, 0, entity_flags::collidable);  // straddles chunk columns 0 and 1
  e->bounds = {{-16, -16}, {16, 16}};
  e->enter_level(level);
  const entity_grid& grid = level->layers[0];
  // Collects the chunks that list e under one category, so a move between categories can be told
  // apart from a move between chunks.
  const auto listed_in = [&](int category) {
    std::vector<vector<int, 2>> chunks;
    for (const auto& [chunk, k] : test::listings(grid, *e))
      if (k == category) chunks.push_back(chunk);
    return chunks;
  };
  const std::vector<vector<int, 2>> cells = listed_in(1);
  ASSERT_FALSE(cells.empty());

  e->add_flags(entity_flags::obstacle);  // obstacle wins over collidable
  EXPECT_TRUE(listed_in(1).empty());
  EXPECT_EQ(listed_in(2), cells);

  e->add_flags(entity_flags::collidable | entity_flags::splash);  // category unchanged
  EXPECT_EQ(listed_in(2), cells);

  // Only splash remains, which selects no category of its own, so the entries fall back to
  // category 0 in the same chunks.
  e->remove_flags(entity_flags::obstacle | entity_flags::collidable);
  EXPECT_EQ(listed_in(0), cells);
  // An equal total shows that no stale entry stayed behind under category 1 or 2.
  EXPECT_EQ(test::listings(grid, *e).size(), cells.size());

  // Out of any level only the word changes.
  e->remove_from_world();
  EXPECT_EQ(e->set_flags(entity_flags::obstacle), entity_flags::splash);
  EXPECT_TRUE(test::listings(grid, *e).empty());
}

TEST_F(entity_test, ChildDepthsAndIndices) {
  auto root = make_entity({0, 0});
  auto mid = make_entity({0, 0});
  auto parent = make_entity({0, 0});
  root->add_child(mid);
  mid->add_child(parent);
  ASSERT_EQ(parent->child_depth, 2);

  auto a = make_entity({0, 0});
  auto b = make_entity({0, 0});
  auto c = make_entity({0, 0});
  auto grandchild = make_entity({0, 0});
  // Linked before b has a parent, so adding b later has to pass the new depth down: grandchild
  // goes from 1 to 4.
  b->add_child(grandchild);
  parent->add_child(a);
  parent->add_child(b);
  parent->add_child(c);
  EXPECT_EQ(b->child_depth, 3);
  EXPECT_EQ(grandchild->child_depth, 4);
  EXPECT_EQ(b->parent, parent);
  EXPECT_EQ((std::vector<int>{a->child_index, b->child_index, c->child_index}), (std::vector<int>{0, 1, 2}));

  // b becomes a root again and its own subtree stays attached, with grandchild back at depth 1.
  // The later sibling c closes the gap, its index dropping from 2 to 1.
  parent->remove_child(b);
  EXPECT_FALSE(b->parent);
  EXPECT_EQ(b->child_depth, 0);
  EXPECT_EQ(b->child_index, 0);
  EXPECT_EQ(grandchild->child_depth, 1);
  EXPECT_EQ(c->child_index, 1);
  ASSERT_EQ(parent->children.size(), 2u);

  // Removing an entity that is no child changes nothing; a cycle is refused.
  parent->remove_child(b);
  EXPECT_EQ(parent->children.size(), 2u);
  // root is an ancestor of a through parent and mid, so this link would close a loop.
  EXPECT_FALSE(test::failure_of([&] { a->add_child(root); }).empty());
  EXPECT_FALSE(test::failure_of([&] { a->add_child(a); }).empty());
  EXPECT_TRUE(a->children.empty());
}

TEST_F(entity_test, InterpolatedPositionSnapsToWholePixels) {
  auto e = make_entity({0, 0});
  e->pos = {4, 3};  // half a pixel, three eighths
  e->prev_pos = {4, 3};
  // The result is in 1/256 pixel but always a multiple of 256: 4/8 of a pixel rounds up to 256,
  // 3/8 rounds down to 0.
  EXPECT_EQ(e->interpolated_position(0), (vector<int, 2>{256, 0}));
  e->prev_pos = {0, 0};
  e->pos = {80, -80};  // ten pixels right, ten up
  EXPECT_EQ(e->interpolated_position(0), (vector<int, 2>{0, 0}));
  EXPECT_EQ(e->interpolated_position(256), (vector<int, 2>{2560, -2560}));
  EXPECT_EQ(e->interpolated_position(128), (vector<int, 2>{1280, -1280}));
  // The argument runs from 0 at prev_pos to 256 at pos, so 64 is a quarter of the way. Halves
  // round toward positive infinity: 2.5 becomes 3 (768) and -2.5 becomes -2 (-512).
  EXPECT_EQ(e->interpolated_position(64), (vector<int, 2>{768, -512}));  // 2.5 px rounds up, -2.5 up
}

TEST_F(entity_test, DefaultOperations) {
  auto parent = make_entity({0, 0});
  auto child = make_entity({0, 0});
  auto alone = make_entity({0, 0});
  parent->add_child(child);
  // The qualified call bypasses any override and runs the base version, which hands the damage to
  // the parent. With no parent, as for alone, it just has to return.
  child->entity::take_damage(qstring("fire"), 5);
  alone->entity::take_damage(qstring("fire"), 5);
  EXPECT_EQ(parent->damage, (std::vector<std::pair<std::string, int>>{{"fire", 5}}));

  EXPECT_EQ(alone->entity::local_bounds(alone->pos), (box<int, 2>{{-16, -16}, {16, 16}}));
  EXPECT_EQ(alone->entity::draw_depth(), 16);
  EXPECT_FALSE(alone->emits_light());
  EXPECT_FALSE(alone->interact(nullptr));
  EXPECT_FALSE(alone->try_use());
  EXPECT_EQ(alone->hit_check(polygon{{0, 0}}, 0, 0), 0);
  EXPECT_TRUE(alone->requested_music().empty());

  alone->shift_position({8, -8});
  EXPECT_EQ(alone->pos, (vector<int, 2>{8, -8}));
  // prev_pos moves along with pos, so interpolation shows the entity at its new place at once
  // instead of sliding there.
  EXPECT_EQ(alone->prev_pos, alone->pos);
}

}  // namespace
}  // namespace fenmoor::tallow
