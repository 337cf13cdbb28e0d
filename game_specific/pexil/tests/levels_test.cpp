// The fifty levels: sizes, the player, the objects and walls of each, the two given maps cell for
// cell, reachability across the wraps, and the level build.

#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "game_specific/pexil/levels.hpp"
#include "game_specific/pexil/tests/pexil_fixture.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

// Checks the built-in levels first as text, then as loaded maps, and finally as built object
// lists. The text tests read level_table through rows_of() and compare it with the expectations in
// level_rows or with maps written out here. The other tests set a game's level and call load_map()
// before asking about cells, since those queries answer for the loaded map. The reachability test
// also takes its start cells from level_rows, so it relies on the first test having confirmed
// them. Level indexes count from 0, while failure messages print them from 1.
class pexil_levels : public pexil_test {};

// Sizes and start cells are in map cells, counted from 0. The first row reads: 16 by 16, player at
// column 0 of row 1, four objects of letter a, wall picture 0.
struct level_row {
  int w, h, start_c, start_r;
  const char* letters;  // the object letters, sorted, case-folded
  int wall;
};

// Sizes, start cells, objects and wall pictures of the fifty levels.
const level_row level_rows[50] = {
    {16, 16, 0, 1, "aaaa", 0},       {16, 16, 0, 8, "aaaa", 14},      {16, 12, 3, 9, "aaaa", 15},
    {16, 16, 0, 8, "aaaa", 16},      {20, 20, 10, 7, "aaaabb", 17},   {16, 16, 15, 0, "aab", 18},
    {16, 16, 8, 9, "aabb", 19},      {16, 16, 3, 11, "aab", 20},      {18, 18, 8, 11, "aabb", 21},
    {16, 12, 5, 4, "abb", 22},       {16, 12, 12, 2, "cccc", 23},     {18, 12, 3, 3, "ccccc", 24},
    {16, 12, 9, 4, "cccc", 25},      {16, 16, 9, 13, "bcccc", 26},    {16, 16, 8, 9, "cccccccc", 27},
    {16, 16, 10, 5, "ddddeeee", 28}, {16, 16, 11, 5, "ddddeeee", 29}, {16, 16, 5, 10, "ddddeeee", 30},
    {16, 16, 15, 15, "dddeeee", 31}, {16, 12, 8, 6, "ccddee", 32},    {16, 16, 0, 0, "aabg", 33},
    {16, 16, 11, 12, "aabg", 34},    {20, 20, 10, 5, "aaaabg", 35},   {22, 22, 11, 11, "abg", 36},
    {16, 16, 5, 12, "ccccg", 37},    {16, 16, 0, 9, "aagh", 56},      {20, 20, 12, 19, "aaaagh", 57},
    {16, 16, 6, 8, "aaeeeeg", 58},   {24, 24, 12, 6, "accccgh", 59},  {16, 16, 8, 9, "aaagh", 60},
    {16, 16, 0, 0, "ij", 61},        {16, 14, 4, 10, "aij", 62},      {16, 16, 3, 2, "ij", 63},
    {24, 24, 0, 11, "iijj", 64},     {24, 24, 11, 12, "ghij", 65},    {16, 16, 3, 14, "kkkkkk", 86},
    {16, 16, 13, 12, "kkk", 87},     {16, 16, 1, 13, "kkkk", 88},     {16, 16, 0, 5, "kkk", 89},
    {16, 16, 3, 3, "kkkkkkk", 90},   {20, 20, 9, 5, "mmmm", 92},      {16, 16, 8, 8, "mm", 93},
    {16, 16, 0, 0, "mmmm", 94},      {16, 16, 15, 6, "km", 95},       {24, 24, 0, 0, "kkkkmmmmm", 96},
    {24, 24, 12, 12, "aaaagh", 103}, {16, 16, 8, 7, "ghkkkk", 104},   {16, 16, 10, 4, "mmmm", 105},
    {24, 24, 19, 8, "cccc", 106},    {24, 24, 5, 2, "agij", 107},
};

// The first null or empty entry ends the level, so the length of the result is the map's height
// and a gap would hide the rows after it.
std::vector<std::string> rows_of(int level) {
  std::vector<std::string> rows;
  for (const char* r : level_table[level].rows) {
    if (!r || !*r) break;
    rows.emplace_back(r);
  }
  return rows;
}

TEST_F(pexil_levels, EveryLevelHasItsSizePlayerObjectsAndWalls) {
  for (int l = 0; l < 50; ++l) {
    const level_row& want = level_rows[l];
    const std::vector<std::string> rows = rows_of(l);
    // The loops below index by the expected size, so a wrong height or width must stop the test
    // before it reads past a row.
    ASSERT_EQ(static_cast<int>(rows.size()), want.h) << "level " << l + 1;
    std::string letters;
    int players = 0;
    for (int r = 0; r < want.h; ++r) {
      ASSERT_EQ(static_cast<int>(rows[static_cast<std::size_t>(r)].size()), want.w) << "level " << l + 1;
      for (int c = 0; c < want.w; ++c) {
        const char ch = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        if (ch == '@') {
          ++players;
          EXPECT_EQ(c, want.start_c) << "level " << l + 1;
          EXPECT_EQ(r, want.start_r) << "level " << l + 1;
        }
        // Setting bit 0x20 folds ASCII capitals, 'B' (0x42) to 'b' (0x62). The case is not noise:
        // a capital "B" stands on a dot, while 'a' maps to an empty cell.
        if (std::isalpha(static_cast<unsigned char>(ch))) letters += static_cast<char>(ch | 0x20);
      }
    }
    // The scan meets objects row by row, so level 21 yields "bgaa", which has to become "aabg" to
    // match the table.
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(players, 1) << "level " << l + 1;
    EXPECT_EQ(letters, want.letters) << "level " << l + 1;
    EXPECT_EQ(level_table[l].wall_bitmap, want.wall) << "level " << l + 1;
  }
}

TEST_F(pexil_levels, LevelsOneAndTwentyOneCellForCell) {
  const std::vector<std::string> level_1 = {
      "#.####.###.####.", "@........#......", "#.######.######.", "#.#....#......#.",
      "#.#.##.#.####.#.", "#.#.#..#....#.#.", "..#.#.## ##...#.", "###.#.#a a#####.",
      "#.....     .....", "#.#####a a#.#.##", "..#...## ##.#.#.", "#.#.#....#..#.#.",
      "#.#.####.#.##.#.", "#.#......#....#.", "#.######.######.", ".......#........",
  };
  const std::vector<std::string> level_21 = {
      "@..#.........#..", ".#.#.#.#B#.#.#.#", ".....#.....#....", "##.#####.###.#.#",
      "...........#.#..", ".#####.###.#.###", "...#.........#..", ".#.#.#.#.#.#.#.#",
      "G....#..AA.#....", ".#.#.#.#.#.#.#.#", "...#.........#..", ".###.#.###.#####",
      "...#.#..........", "##.#.###.#####.#", ".....#.....#....", ".#.#.#.#.#.#.#.#",
  };
  EXPECT_EQ(rows_of(0), level_1);
  EXPECT_EQ(rows_of(20), level_21);
}

// Floods each map breadth-first from the player's start, then looks for dots and objects that the
// flood missed.
TEST_F(pexil_levels, EveryDotAndObjectIsReachableAcrossTheWraps) {
  const auto g = make_game();
  for (int l = 0; l < 50; ++l) {
    g->level = l;
    g->load_map();
    const std::vector<std::string> rows = rows_of(l);
    const int w = g->map.width();
    const int h = g->map.height();
    const vector<int, 2> start{level_rows[l].start_c, level_rows[l].start_r};
    std::set<std::pair<int, int>> seen{{start.x, start.y}};
    std::deque<vector<int, 2>> todo{start};
    while (!todo.empty()) {
      const vector<int, 2> c = todo.front();
      todo.pop_front();
      for (const vector<int, 2> d : {vector<int, 2>{0, -1}, {1, 0}, {0, 1}, {-1, 0}}) {
        const vector<int, 2> n = g->wrap_cell(c.x + d.x, c.y + d.y);
        // Walls are tested first, so they never enter the set. A failed insert means the cell was
        // already queued, which is what makes the loop end on a wrapping map.
        if (g->wall_at(n.x, n.y) || !seen.insert({n.x, n.y}).second) continue;
        todo.push_back(n);
      }
    }
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const char ch = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        // Blank cells are left out on purpose: a closed-off empty area is allowed, as nothing in
        // it has to be reached.
        if (ch == '.' || std::isalpha(static_cast<unsigned char>(ch))) {
          EXPECT_TRUE(seen.count({c, r})) << "level " << l + 1 << " cell " << c << "," << r;
        }
      }
    }
  }
}

TEST_F(pexil_levels, MapBytesAndTheLevelBuild) {
  const auto g = make_game();
  g->level = 20;
  g->load_map();
  EXPECT_EQ(g->map.bounds(), (box<int, 2>{{0, 0}, {16, 16}}));
  EXPECT_EQ(g->cell_at(0, 0), map_empty);  // "@"
  EXPECT_EQ(g->cell_at(8, 1), map_dot);    // "B" stands on a dot
  EXPECT_EQ(g->cell_at(3, 0), map_wall);
  // Column -13 + 16 = 3 and row 16 - 16 = 0, the same wall as the line above.
  EXPECT_EQ(g->cell_at(-13, 16), map_wall);  // wrapped
  // The text has 155 dots, and the four capital letters each hide one more: 159. The player's cell
  // adds none.
  EXPECT_EQ(g->count_dots(), 159);
  EXPECT_EQ(map_byte_of('a'), map_empty);
  EXPECT_EQ(map_byte_of(','), map_empty);

  // Built for play: the player first, the objects row by row, the star last, paused; each
  // monster's start direction is recorded, then the star's cell.
  g->demos.assign(demo_count, {});
  // Recording appends to the list selected here, so the list must exist before the level is built.
  g->current_demo = 0;
  g->demo_recording = true;
  g->demo_running = false;
  g->build_level();
  EXPECT_TRUE(g->game_paused);
  ASSERT_EQ(g->objects.size(), 6u);
  EXPECT_TRUE(dynamic_cast<Player*>(g->objects[0].get()));
  EXPECT_TRUE(dynamic_cast<RedTriangle*>(g->objects[1].get()));
  EXPECT_TRUE(dynamic_cast<CyanTriangle*>(g->objects[2].get()));
  EXPECT_TRUE(dynamic_cast<BlueTriangle*>(g->objects[3].get()));
  EXPECT_TRUE(dynamic_cast<BlueTriangle*>(g->objects[4].get()));
  const auto* star = dynamic_cast<BonusStar*>(g->objects[5].get());
  ASSERT_TRUE(star);
  // Four monsters with one start direction each, then the star's column and row. Entries 4 and 5
  // are read next, so the count must hold first.
  ASSERT_EQ(g->demos[0].size(), 4u + 2u);
  EXPECT_EQ(g->demos[0][4] * 48, star->x);
  EXPECT_EQ(g->demos[0][5] * 48, star->y);
  // Up-left of the player (at the top-left corner) across the wrap, more than three cells away.
  EXPECT_GT(g->delta_x(star->x, 0), 143);
  EXPECT_GT(g->delta_y(star->y, 0), 143);
  EXPECT_FALSE(g->wall_at(star->x / 48, star->y / 48));

  // Sliders draw two and three directions.
  g->level = 15;
  g->load_map();
  // Drops the records of the level 21 build, so that the count covers this build alone.
  g->demos[0].clear();
  g->build_level();
  // Four objects with three draws, four with two, and the star's cell: 12 + 8 + 2 = 22.
  EXPECT_EQ(g->demos[0].size(), 4u * 3u + 4u * 2u + 2u);
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
