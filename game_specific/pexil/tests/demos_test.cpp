// Attract demos: recording a new game, replaying it exactly, the demo files and damaged demos.

#include <random>
#include <set>
#include <tuple>
#include <typeinfo>

#include "game_specific/pexil/tests/pexil_fixture.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

class pexil_demos : public pexil_test {};

// What a person watching would compare: every object's kind and place, the score and the dots.
struct snapshot {
  std::vector<std::tuple<std::string, int, int, int>> objects;
  int score;
  int dots;
  bool operator==(const snapshot&) const = default;
};

snapshot take(const pexil_app& g) {
  snapshot s{{}, g.score, g.count_dots()};
  for (const auto& o : g.objects)
    if (o) s.objects.emplace_back(typeid(*o).name(), o->x, o->y, o->dir & 3);
  return s;
}

// The scripted player's input at tick t: a repeating tour of the four directions.
std::uint32_t script(int t) {
  static constexpr int pattern[] = {action::right, action::down, action::left, action::up, action::right};
  return bit(pattern[(t / 37) % 5]);
}

TEST_F(pexil_demos, RecordedGameReplaysTickForTickWithoutItsPauses) {
  const auto g = make_game();
  start_game(*g);  // section 1, recording into slot 0
  std::vector<snapshot> recorded;
  for (int t = 0; t < 3000 && g->demo_recording; ++t) {
    std::uint32_t pressed = t == 0 ? yes_bit : 0;
    if (t == 100 || t == 110) pressed = yes_bit;  // a pause of ten updates
    const std::size_t bytes = g->demos[0].size();
    const int frame = g->game_frame;
    g->update(script(t), pressed);
    if (g->game_frame == frame) {
      EXPECT_EQ(g->demos[0].size(), bytes) << "a paused update recorded something";
      continue;
    }
    // A lost life ends the recording and rebuilds the level in the same update.
    if (!g->demo_recording) break;
    recorded.push_back(take(*g));
  }
  ASSERT_GT(recorded.size(), 50u);
  const std::vector<std::uint8_t> demo = g->demos[0];
  EXPECT_EQ(demo[0], 0);

  demo_records records(demo_count);
  records[0] = demo;
  const auto replay = make_game(records);
  replay->start_demo(0);
  EXPECT_FALSE(replay->game_paused);
  std::size_t k = 0;
  while (replay->demo_running && k < recorded.size()) {
    replay->tick();
    ASSERT_EQ(take(*replay), recorded[k]) << "tick " << k;
    ++k;
  }
  EXPECT_EQ(k, recorded.size());
}

TEST_F(pexil_demos, FourByteDemoStopsAtTheFirstMonsterAndIsSkipped) {
  demo_records records(demo_count);
  records[2] = {3};            // a file of 4 bytes: the start level alone
  records[4] = {60, 1, 2, 3};  // starts outside the levels
  const auto g = make_game(records);
  g->start_demo(2);
  EXPECT_EQ(g->level, 3);
  EXPECT_FALSE(g->demo_running);
  EXPECT_TRUE(g->game_paused);
  Monster* first = nullptr;
  for (const auto& o : g->objects)
    if (!first) first = dynamic_cast<Monster*>(o.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dir, 0);
  g->window = screen_attract;
  g->update(0, 0);
  EXPECT_EQ(g->current_demo, 3);

  g->start_demo(4);
  EXPECT_FALSE(g->demo_running);
  EXPECT_EQ(g->level, 0);
}

TEST_F(pexil_demos, ShippedDemosReplayToTheirEnd) {
  const demo_records files = pexil_app::read_demo_files();
  ASSERT_EQ(files.size(), 6u);
  const auto g = make_game(files);
  for (int n = 0; n < demo_count; ++n) {
    ASSERT_GT(files[static_cast<std::size_t>(n)].size(), 10u) << n;
    g->start_demo(n);
    EXPECT_TRUE(g->demo_running) << n;
    int ticks = 0;
    while (g->demo_running && ticks < 100000) {
      g->tick();
      ++ticks;
    }
    EXPECT_EQ(static_cast<std::size_t>(g->demo_pos), files[static_cast<std::size_t>(n)].size()) << n;
    EXPECT_GT(ticks, 20) << n;
  }

  // Attract mode moves from demo to demo on its own.
  g->window = screen_attract;
  g->start_demo(5);
  std::set<int> shown;
  for (int t = 0; t < 20000 && shown.size() < 6; ++t) {
    shown.insert(g->current_demo);
    EXPECT_EQ(g->update(0, 0), qstring());
    EXPECT_EQ(g->window, screen_attract);
  }
  EXPECT_EQ(shown.size(), 6u);
}

TEST_F(pexil_demos, DamagedDemosRunWithoutFault) {
  const demo_records files = pexil_app::read_demo_files();
  std::mt19937 rng(4747);
  for (int trial = 0; trial < 60; ++trial) {
    demo_records records = files;
    std::vector<std::uint8_t>& d = records[static_cast<std::size_t>(trial % demo_count)];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:
          if (!d.empty()) d[rng() % d.size()] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          d.resize(rng() % (d.size() + 1));
          break;
        case 2:
          d.push_back(static_cast<std::uint8_t>(rng()));
          break;
        default:
          if (!d.empty()) d[0] = static_cast<std::uint8_t>(rng() % 64);
          break;
      }
    }
    const auto g = make_game(records);
    g->window = screen_attract;
    g->start_demo(trial % demo_count);
    for (int t = 0; t < 400; ++t) g->update(0, 0);
    EXPECT_GE(g->current_demo, 0);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
