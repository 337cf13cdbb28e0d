// The spatial grid: sorted cell lists, moves between chunk boxes, clearing and the cell walk.

#include "tallow1/game/entity/entity_grid.hpp"

#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using entity_grid_test = test::world_test;

using chunk_box = box<int, 2>;

// An entity in a running level whose grid listing the test controls directly.
gc_ptr<test::test_entity> placed(const gc_ptr<test::test_level>& level, const chunk_box& chunks,
                                 std::uint32_t flags = entity_flags::collidable) {
  auto e = make_entity({0, 0}, 0, flags);
  e->set_world_link(level);
  e->chunk_bounds = chunks;
  level->layers[0].move_entity(e, chunk_box{}, chunks);
  return e;
}

// Where a walk over the box meets the entities: (chunk, sequential id) in order.
std::vector<std::pair<vector<int, 2>, std::uint32_t>> walk(const entity_grid& grid, const chunk_box& q) {
  std::vector<std::pair<vector<int, 2>, std::uint32_t>> met;
  // The chunk is not passed to visitors; recover it as the first cell of the overlap.
  walk_grid(grid, q, all_lists, [&](const gc_ptr<entity>& e) {
    const chunk_box clamped = grid.clamp(q);
    met.emplace_back(component_max(e->chunk_bounds.min, clamped.min), e->sequential_id);
    return true;
  });
  return met;
}

std::vector<std::uint32_t> ids(const std::vector<gc_ptr<entity>>& list) {
  std::vector<std::uint32_t> out;
  for (const auto& e : list) out.push_back(e->sequential_id);
  return out;
}

TEST_F(entity_grid_test, EntityIsListedInEveryCellOfItsChunkBoxAndMetOnce) {
  auto level = make_level({80, 80}, 1);  // 10 x 10 chunks
  auto e = placed(level, {{2, 1}, {4, 3}});
  const std::vector<std::pair<vector<int, 2>, int>> expected = {{{2, 1}, 1}, {{3, 1}, 1}, {{2, 2}, 1}, {{3, 2}, 1}};
  EXPECT_EQ(test::listings(level->layers[0], *e), expected);

  const auto whole = walk(level->layers[0], {{0, 0}, {10, 10}});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].first, (vector<int, 2>{2, 1}));
  const auto part = walk(level->layers[0], {{3, 2}, {10, 10}});
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].first, (vector<int, 2>{3, 2}));

  // A box outside the layer clamps to nothing.
  EXPECT_TRUE(walk(level->layers[0], {{-5, -5}, {-1, -1}}).empty());
  EXPECT_TRUE(walk(level->layers[0], {{10, 0}, {12, 10}}).empty());

  // Entities that left the world are not met although a cell still lists them.
  e->set_world_link(nullptr);
  EXPECT_TRUE(walk(level->layers[0], {{0, 0}, {10, 10}}).empty());
}

TEST_F(entity_grid_test, MoveTouchesOnlyTheCellsThatDiffer) {
  auto level = make_level({80, 80}, 1);
  entity_grid& grid = level->layers[0];
  auto e = placed(level, {{0, 0}, {2, 1}});
  auto other = placed(level, {{1, 0}, {2, 1}});
  grid.move_entity(e, {{0, 0}, {2, 1}}, {{1, 0}, {3, 1}});
  const std::vector<std::pair<vector<int, 2>, int>> expected = {{{1, 0}, 1}, {{2, 0}, 1}};
  EXPECT_EQ(test::listings(grid, *e), expected);
  // Cell (1, 0) kept its order: the shared cell was not touched.
  EXPECT_EQ(ids(grid.find_cell({1, 0})->lists[1]), (std::vector<std::uint32_t>{e->sequential_id, other->sequential_id}));
  // The cell left behind stays, empty.
  ASSERT_NE(grid.find_cell({0, 0}), nullptr);
  EXPECT_TRUE(grid.find_cell({0, 0})->lists[1].empty());
  EXPECT_EQ(grid.find_cell({5, 5}), nullptr);

  // Equal boxes and two empty boxes change nothing.
  const std::size_t cells = grid.cells.size();
  grid.move_entity(e, {{1, 0}, {3, 1}}, {{1, 0}, {3, 1}});
  grid.move_entity(e, chunk_box{}, chunk_box{});
  EXPECT_EQ(test::listings(grid, *e), expected);
  EXPECT_EQ(grid.cells.size(), cells);

  // Leaving to the empty box takes it out of every cell.
  grid.move_entity(e, {{1, 0}, {3, 1}}, chunk_box{});
  EXPECT_TRUE(test::listings(grid, *e).empty());
}

TEST_F(entity_grid_test, ListsStaySortedWithoutDuplicates) {
  entity_grid grid;
  grid.dim = {4, 4};
  auto a = make_entity({0, 0});
  auto b = make_entity({0, 0});
  auto c = make_entity({0, 0});
  a->sequential_id = 5;
  b->sequential_id = 9;
  c->sequential_id = 7;
  for (const auto& e : {a, b, c}) grid.add_to_cell({1, 1}, 0, e);
  grid.add_to_cell({1, 1}, 0, b);
  EXPECT_EQ(ids(grid.find_cell({1, 1})->lists[0]), (std::vector<std::uint32_t>{5, 7, 9}));

  auto stranger = make_entity({0, 0});
  stranger->sequential_id = 6;
  grid.remove_from_cell({1, 1}, 0, *stranger);
  grid.remove_from_cell({1, 1}, 1, *a);  // another list
  grid.remove_from_cell({3, 3}, 0, *a);  // no cell
  EXPECT_EQ(ids(grid.find_cell({1, 1})->lists[0]), (std::vector<std::uint32_t>{5, 7, 9}));
  grid.remove_from_cell({1, 1}, 0, *c);
  EXPECT_EQ(ids(grid.find_cell({1, 1})->lists[0]), (std::vector<std::uint32_t>{5, 9}));

  // Ids compare as signed numbers.
  auto big = make_entity({0, 0});
  big->sequential_id = 0x80000000u;
  grid.add_to_cell({1, 1}, 0, big);
  EXPECT_EQ(ids(grid.find_cell({1, 1})->lists[0]), (std::vector<std::uint32_t>{0x80000000u, 5, 9}));
}

TEST_F(entity_grid_test, ClearDropsEveryReference) {
  entity_grid grid;
  grid.dim = {4, 4};
  auto e = make_entity({0, 0});
  grid.add_to_cell({0, 0}, 0, e);
  grid.add_to_cell({1, 0}, 0, e);
  const auto count = e->ref_count;
  grid.clear();
  EXPECT_TRUE(grid.cells.empty());
  EXPECT_EQ(e->ref_count, count - 2);
  EXPECT_EQ(grid.find_cell({0, 0}), nullptr);
}

// Lookups inside the layer go through a direct index of the cells: built once for many lookups and
// additions, again when the layer's size changes or a cell came in past add_to_cell, and a chunk
// outside the layer is still found.
TEST_F(entity_grid_test, CellLookupsUseAnIndexBuiltOnce) {
  entity_grid grid;
  grid.dim = {4, 4};
  auto e = make_entity({0, 0});
  for (const vector<int, 2> chunk : {vector<int, 2>{1, 1}, {3, 0}, {-1, 0}, {5, 5}}) grid.add_to_cell(chunk, 0, e);
  for (int round = 0; round < 3; ++round) {
    for (int y = -1; y <= 5; ++y)
      for (int x = -1; x <= 5; ++x) {
        const bool listed = (x == 1 && y == 1) || (x == 3 && y == 0) || (x == -1 && y == 0) || (x == 5 && y == 5) ||
                            (round > 0 && x == 2 && y == 3);  // an emptied cell stays
        EXPECT_EQ(grid.find_cell({x, y}) != nullptr, listed) << x << "," << y;
      }
    grid.add_to_cell({2, 3}, 0, e);  // joins the index in the first round
    EXPECT_NE(grid.find_cell({2, 3}), nullptr);
    grid.remove_from_cell({2, 3}, 0, *e);
  }
  EXPECT_EQ(grid.index_builds(), 1u);
  EXPECT_EQ(grid.find_cell({2, 3})->lists[0].size(), 0u);  // the emptied cell stays

  grid.dim = {6, 6};  // (5, 5) is inside now
  EXPECT_EQ(grid.find_cell({5, 5})->lists[0].size(), 1u);
  grid.cells[{4, 4}];  // made past add_to_cell
  EXPECT_NE(grid.find_cell({4, 4}), nullptr);
  EXPECT_EQ(grid.index_builds(), 3u);

  grid.clear();
  EXPECT_EQ(grid.find_cell({1, 1}), nullptr);
  grid.add_to_cell({0, 1}, 0, e);
  EXPECT_NE(grid.find_cell({0, 1}), nullptr);
  EXPECT_EQ(grid.find_cell({1, 1}), nullptr);
}

TEST_F(entity_grid_test, WorldRegionsMapToChunksOutward) {
  struct region {
    int min_x, max_x, chunk_min, chunk_max;
  };
  for (const region& r : {region{2048, 4096, 1, 2}, region{2047, 4096, 0, 2}, region{-1, 0, -1, 0},
                          region{2100, 2100, 1, 2}, region{2048, 2048, 1, 1}}) {
    box<int, 2> b{{r.min_x, 0}, {r.max_x, 10}};
    b.outward_div2048();
    EXPECT_EQ(b.min.x, r.chunk_min) << r.min_x << ".." << r.max_x;
    EXPECT_EQ(b.max.x, r.chunk_max) << r.min_x << ".." << r.max_x;
  }
  entity_grid grid;
  grid.dim = {4, 4};
  EXPECT_TRUE(grid.clamp({{-1, 0}, {0, 1}}).empty());
}

}  // namespace
}  // namespace fenmoor::tallow
