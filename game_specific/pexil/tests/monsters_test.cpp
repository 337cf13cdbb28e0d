// Collisions across the wrap, the monsters' direction choices and speeds, and the path search.

#include <random>

#include "game_specific/pexil/tests/path_by_passes.hpp"
#include "game_specific/pexil/tests/pexil_fixture.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

class pexil_monsters : public pexil_test {
protected:
  template <class T, class... Args>
  gc_ptr<T> put(pexil_app& g, int c, int r, int dir, Args... args) {
    gc_ptr<T> o = gc_new<T>(&g, c, r, args...);
    o->dir = dir;
    g.add_object(o);
    return o;
  }
};

TEST_F(pexil_monsters, SquaresTouchWithin47PixelsAcrossLevel21sSeam) {
  const auto g = make_game();
  g->level = 20;
  g->load_map();
  const int edge = 16 * 48;
  struct row {
    int mx, my;
    bool touches;
  };
  const row rows[] = {
      {edge - 48, 0, false},
      {edge - 47, 0, true},  // left across the seam
      {0, edge - 48, false},
      {0, edge - 47, true},  // above across the seam
      {47, 47, true},
      {48, 0, false},  // inside the map
      {edge - 47, edge - 47, true},
      {edge - 47, 48, false},
  };
  for (const row& r : rows) {
    g->objects.clear();
    g->objects.push_back(gc_new<Player>(g.get(), 0, 0));
    const auto m = put<NSSlider>(*g, 0, 0, 0);
    m->x = r.mx;
    m->y = r.my;
    g->collide_objects();
    EXPECT_EQ(g->player().death_frames == 50, r.touches) << r.mx << "," << r.my;
  }
  // The wrapped distances themselves: an exact half width is measured across the wrap.
  EXPECT_EQ(g->delta_x(0, edge - 48), -48);
  EXPECT_EQ(g->delta_x(edge - 48, 0), 48);
  EXPECT_EQ(g->delta_x(0, edge / 2), -edge / 2);
  EXPECT_EQ(g->delta_x(edge / 2, 0), edge / 2);
  EXPECT_EQ(g->delta_x(0, edge / 2 - 1), edge / 2 - 1);
  EXPECT_EQ(g->wrap_position(-3, edge + 5), (vector<int, 2>{edge - 3, 5}));
  EXPECT_EQ(g->wrap_cell(-1, -17), (vector<int, 2>{15, 15}));
}

TEST_F(pexil_monsters, PathSearchBreaksTiesUpRightDownLeft) {
  const auto g = make_game();
  use_map(*g, {".....", ".....", ".....", ".....", "....."});
  struct row {
    int fc, fr, tc, tr, dir;
  };
  const row rows[] = {
      {2, 2, 4, 4, 1},   // right and down both shortest: right first
      {2, 2, 0, 0, 0},   // up and left: up
      {2, 2, 0, 4, 2},   // down and left: down
      {0, 0, 4, 0, 3},   // one step left across the wrap
      {0, 0, 0, 4, 0},   // one step up across the wrap
      {3, 3, 3, 3, -1},  // already there
  };
  for (const row& r : rows) EXPECT_EQ(g->path_direction(r.fc, r.fr, r.tc, r.tr), r.dir) << r.fc << r.fr << r.tc << r.tr;
  use_map(*g, {"...#.", "...#.", "...#.", "...#.", "...#."});
  EXPECT_EQ(g->path_direction(4, 0, 1, 0), 1);  // only across the right edge
  use_map(*g, {".#..#", "#....", ".....", ".....", "#...."});
  EXPECT_EQ(g->path_direction(3, 3, 0, 0), -1);  // walled in
}

// A corridor of the given length snaking through a 24 x 24 map, from cell 0 of the walk.
std::vector<vector<int, 2>> snake(multi_array<std::uint8_t, 2>& map) {
  map = multi_array<std::uint8_t, 2>(box<int, 2>{{0, 0}, {24, 24}}, map_wall);
  std::vector<vector<int, 2>> walk;
  for (int r = 0; r < 24; r += 2) {
    const bool rightward = (r / 2) % 2 == 0;
    for (int k = 0; k < 23; ++k) walk.push_back({rightward ? k : 22 - k, r});
    if (r + 2 < 24) walk.push_back({rightward ? 22 : 0, r + 1});
  }
  for (const auto& c : walk) map(c.x, c.y) = map_empty;
  return walk;
}

TEST_F(pexil_monsters, FastPathSearchGivesThePassByPassAnswer) {
  const auto g = make_game();
  // The 252-pass limit: a corridor longer than that.
  const std::vector<vector<int, 2>> walk = snake(g->map);
  ASSERT_GT(walk.size(), 260u);
  for (const std::size_t far : {251u, 252u, 253u, 280u}) {
    const auto a = walk[0];
    const auto b = walk[far];
    const int expected = far <= 252 ? 3 : -1;  // the walk's first step from b leads back left
    EXPECT_EQ(path_by_passes(g->map, b.x, b.y, a.x, a.y), expected) << far;
    EXPECT_EQ(g->path_direction(b.x, b.y, a.x, a.y), expected) << far;
  }

  // Random wrapped maps of every small size and density; the start and target on any cell.
  std::mt19937 rng(47);
  int answered = 0, unreachable = 0, same = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 14);
    const int h = 1 + static_cast<int>(rng() % 14);
    const int density = static_cast<int>(rng() % 60);
    g->map = multi_array<std::uint8_t, 2>(box<int, 2>{{0, 0}, {w, h}});
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) g->map(c, r) = static_cast<int>(rng() % 100) < density ? map_wall : map_dot;
    const int fc = static_cast<int>(rng() % w), fr = static_cast<int>(rng() % h);
    const int tc = static_cast<int>(rng() % w), tr = static_cast<int>(rng() % h);
    const int expected = path_by_passes(g->map, fc, fr, tc, tr);
    ASSERT_EQ(g->path_direction(fc, fr, tc, tr), expected) << w << "x" << h << " trial " << trial;
    if (fc == tc && fr == tr)
      ++same;
    else if (expected == -1)
      ++unreachable;
    else
      ++answered;
  }
  // The trials reach every kind of answer.
  EXPECT_GT(answered, 1000);
  EXPECT_GT(unreachable, 100);
  EXPECT_GT(same, 10);
}

TEST_F(pexil_monsters, ChasersAndFleersReverseOnlyInDeadEnds) {
  const auto g = make_game();
  // A corridor, open at both ends across the wrap, and a dead end.
  use_map(*g, {"#######", "       ", "#######"}, 0, 1);
  const auto chaser = put<RedTriangle>(*g, 3, 1, 1);
  chaser->choose_direction();  // the player is behind it: it goes on
  EXPECT_EQ(chaser->dir, 1);
  g->power_frames = 100;
  g->player().x = 5 * 48;
  chaser->dir = 1;
  chaser->choose_direction();  // fleeing from a player ahead: still not back
  EXPECT_EQ(chaser->dir, 1);
  const auto star = put<BonusStar>(*g, 2, 1, 1);
  star->flee_direction();
  EXPECT_EQ(star->dir, 1);

  use_map(*g, {"#######", "#      ", "#######"}, 5, 1);
  for (const bool powered : {false, true}) {
    g->power_frames = powered ? 100 : 0;
    const auto c = put<RedTriangle>(*g, 1, 1, 3);
    c->choose_direction();
    EXPECT_EQ(c->dir, 1) << powered;
    const auto s = put<RedSlider>(*g, 1, 1, 3, false);
    s->choose_direction();
    EXPECT_EQ(s->dir, 1) << powered;
    const auto a = put<CyanTriangle>(*g, 1, 1, 3, false);
    a->choose_direction();
    EXPECT_EQ(a->dir, 1) << powered;
  }
}

TEST_F(pexil_monsters, PlayerInLineCountsAsOnTheNegativeSide) {
  const auto g = make_game();
  const std::initializer_list<const char*> open7 = {".......", ".......", ".......", ".......",
                                                    ".......", ".......", "......."};
  use_map(*g, open7, 2, 4);
  const auto chaser = put<RedTriangle>(*g, 2, 1, 0);
  chaser->dir = 1;
  chaser->choose_direction();  // dx 0, dy > 0: straight down
  EXPECT_EQ(chaser->dir, 2);
  g->player().x = 0;
  g->player().y = 48 * 3;  // dx = dy = -96 (equal): the horizontal way first
  chaser->dir = 2;
  chaser->choose_direction();
  EXPECT_EQ(chaser->dir, 3);

  // With the way down walled, dx = 0 takes left (toward the negative side), not right.
  use_map(*g, open7, 2, 4);
  g->map(2, 2) = map_wall;
  const auto c2 = put<RedTriangle>(*g, 2, 1, 0);
  c2->choose_direction();
  EXPECT_EQ(c2->dir, 3);
  // Fleeing from straight below: up, then the away side of 0 (right).
  g->power_frames = 10;
  const auto f = put<RedTriangle>(*g, 2, 1, 1);
  g->map(2, 0) = map_wall;
  f->choose_direction();
  EXPECT_EQ(f->dir, 1);
}

TEST_F(pexil_monsters, DeterministicKindsByTheirTables) {
  const auto g = make_game();
  // A T junction: the corridor along row 1 and a branch down at column 2.
  use_map(*g, {"#####", "     ", "## ##", "## ##"}, 0, 1);
  const auto run = [&](gc_ptr<Monster> m, int before) {
    m->dir = before;
    m->choose_direction();
    return m->dir;
  };
  // Wall follower: right open first, else ahead, else left, else back.
  EXPECT_EQ(run(put<PurpleTriangle>(*g, 2, 1, 0), 1), 2);
  EXPECT_EQ(run(put<PurpleTriangle>(*g, 2, 1, 0), 3), 3);
  EXPECT_EQ(run(put<PurpleTriangle>(*g, 2, 2, 0), 2), 2);
  EXPECT_EQ(run(put<PurpleTriangle>(*g, 2, 3, 0), 2), 0);  // the branch's end (row 0 is a wall)
  // Sliders reverse only at walls.
  EXPECT_EQ(run(put<NSSlider>(*g, 2, 1, 0), 0), 2);
  EXPECT_EQ(run(put<NSSlider>(*g, 2, 1, 0), 2), 2);
  EXPECT_EQ(run(put<EWSlider>(*g, 2, 1, 0), 1), 1);
  // Gold star: straight on while it can.
  EXPECT_EQ(run(put<GoldStar>(*g, 3, 1, 0), 1), 1);
  // Red star: the player in its row (48 pixels to the right across the wrap) starts a charge at
  // 4 pixels a tick.
  const auto charger = put<RedStar>(*g, 4, 1, 0);
  EXPECT_EQ(run(charger, 0), 1);
  EXPECT_TRUE(charger->fast_flag);
  EXPECT_EQ(charger->speed(), 4);
}

TEST_F(pexil_monsters, RedSliderCrossesACellIn12TicksOnItsFastAxisAnd48Across) {
  const auto g = make_game();
  struct row {
    bool vertical;
    int player_c, player_r;
    int ticks;
  };
  const row rows[] = {{true, 2, 4, 12}, {true, 4, 2, 48}, {false, 4, 2, 12}, {false, 2, 4, 48}};
  for (const row& r : rows) {
    use_map(*g, {".....", ".....", ".....", ".....", "....."}, r.player_c, r.player_r);
    const auto s = put<RedSlider>(*g, 2, 2, 0, r.vertical);
    int ticks = 0;
    do {
      s->move();
      ++ticks;
    } while (!s->on_cell() && ticks < 100);
    EXPECT_EQ(ticks, r.ticks) << r.vertical << " " << r.player_c;
  }
}

TEST_F(pexil_monsters, AmbusherAimsBeforeItselfWhenTheWalkRunsIntoIt) {
  const auto g = make_game();
  use_map(*g, {"#######", "#     #", "#######"}, 1, 1);
  g->player().dir = 1;
  const auto a = put<CyanTriangle>(*g, 4, 1, 1, false);
  a->choose_direction();
  EXPECT_EQ(a->dir, 3);  // toward the player, not standing or fleeing
  // Powered, it flees instead: away from the player.
  g->power_frames = 5;
  a->dir = 1;
  a->choose_direction();
  EXPECT_EQ(a->dir, 1);
}

TEST_F(pexil_monsters, RandomWalkerDrawsOncePerCellEvenInACorridor) {
  const auto g = make_game();
  use_map(*g, {"#####", "     ", "#####"}, 0, 1);
  g->demos.assign(demo_count, {});
  g->current_demo = 0;
  g->demo_recording = true;
  const auto walker = put<BlueTriangle>(*g, 1, 1, 1);
  const auto bouncer = put<GreenStar>(*g, 1, 1, 1);
  ASSERT_EQ(g->demos[0].size(), 2u);  // the two start directions
  walker->dir = bouncer->dir = 1;
  for (int t = 0; t < 48; ++t) {
    walker->move();
    bouncer->move();
  }
  // The walker reached 2 cells (1 draw each, the first at its start cell), the bouncer 4.
  EXPECT_EQ(g->demos[0].size(), 2u + 2u + 4u);
  EXPECT_EQ(walker->dir, 1);
  EXPECT_EQ(bouncer->dir, 1);
  for (std::size_t k = 2; k < g->demos[0].size(); ++k) EXPECT_LT(g->demos[0][k], 4);
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
