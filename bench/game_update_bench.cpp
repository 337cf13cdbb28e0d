// The game's frame update against the world step it contains, and against a world step over
// trivial entities.
//
// BM_game_update/N: a game in play on a generated flat level (160 x 16 cells, a floor along row 12)
// with N plain props standing on the floor within the active area around a fighter made the game's
// player, the game's hosts installed. Each iteration runs one game::update(true) (input, fight
// record, overlays, fades, statistics, the world step, hints and bubbles, zone step, camera and
// active area, music and ambiance, area name, autosave and the player's requests) and, untimed by
// the benchmark but timed by itself, one update_world on the same level and one update_world on a
// second level holding N entities with a trivial update at the same places (the peer: a step whose
// cost is linear in the count). It reports per tick "update_us", "world_us" and "trivial_us";
// "ratio" (update over world step); "per_prop_us" (update over N); "vs_trivial" (update over the
// trivial step: flat when the update's cost per prop is); and, for every count after the first,
// "per_prop_growth": per_prop_us over that of the smallest count run (the goal: at most 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "bench/bench_world.hpp"
#include "brindle/humanoid.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 160;
constexpr int map_height = 16;
constexpr int ground_row = 12;

using clock_type = std::chrono::steady_clock;

double microseconds(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// An entity whose update does nothing worth measuring: the peer of the props.
class trivial_entity : public entity {
public:
  explicit trivial_entity(const vector<int, 2>& pixels) : entity(pixels, 0, -1, entity_flags::collidable) {}
  void draw(const vector<int, 2>&) override {}
  void update() override { ++ticks; }
  std::int64_t ticks = 0;
};

// The latest cost per prop of each count run so far: the smallest count's is the base of the growth
// figure (the library may run a count more than once, first with few iterations).
std::map<int, double> per_prop_by_count;

void BM_game_update(benchmark::State& state) {
  const bench::bench_sprites sprites;
  const gc_ptr<level_state> level = bench::make_flat_level("game_update_bench", map_width, map_height, ground_row);
  // The settings the camera reads, from a folder of the benchmark's own.
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / "velloran_game_update_bench";
  std::filesystem::create_directories(settings);
  config::set_folder(fs::native_path(settings));
  // The screen the camera measures.
  glasswing::bitmap screen(1280, 720);
  glasswing::push_draw_context(glasswing::draw_context(screen));

  game::reset();
  game::install_hosts();
  game::current_game_state = make_game_state();
  game::current_game_state->current_level_state = level;
  game::current_level = level->level;
  game::in_game = true;
  game::in_play = true;
  game::loudness = game::target_loudness = 255;
  game::brightness = game::target_brightness = 255;

  const int centre_x = map_width * 32 / 2;
  const int ground_y = ground_row * 32 - 1;
  const gc_ptr<brindle::fighter> player =
      gc_new<brindle::fighter>(nullptr, 0, vector<int, 2>{centre_x, ground_y}, -1, qstring("bench_person"), 0);
  player->enter_level(level);
  game::current_game_state->player_character = player;
  game::player = player;
  game::current_game_state->camera.scroll_to(camera::target(gc_ptr<entity>(player)), 0);

  // Spread along the floor within 60 cells of the player: inside the active area of 128 x 64 cells.
  const int count = static_cast<int>(state.range(0));
  std::vector<gc_ptr<bench::plain_prop>> props;
  for (int i = 0; i < count; ++i)
    props.push_back(bench::add_plain_prop(level, {centre_x - 60 * 32 + (i * 120 * 32) / count, ground_y}));
  for (int i = 0; i < 8; ++i) game::update(true);  // the camera settles, the area fills

  const gc_ptr<level_state> peer = bench::make_flat_level("game_update_bench_peer", map_width, map_height, ground_row);
  std::vector<gc_ptr<trivial_entity>> trivial;
  for (int i = 0; i < count; ++i) {
    trivial.push_back(gc_new<trivial_entity>(vector<int, 2>{centre_x - 60 * 32 + (i * 120 * 32) / count, ground_y}));
    trivial.back()->enter_level(peer);
  }
  peer->active_zone = level->active_zone;  // set directly: the same area, no spawning

  double update_total = 0;
  double world_total = 0;
  double trivial_total = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    game::update(true);
    const auto t1 = clock_type::now();
    state.PauseTiming();
    const auto w0 = clock_type::now();
    update_world(level);
    const auto w1 = clock_type::now();
    update_world(peer);
    const auto p1 = clock_type::now();
    state.ResumeTiming();
    update_total += microseconds(t1 - t0);
    world_total += microseconds(w1 - w0);
    trivial_total += microseconds(p1 - w1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["update_us"] = update_total / n;
  state.counters["world_us"] = world_total / n;
  state.counters["trivial_us"] = trivial_total / n;
  state.counters["ratio"] = world_total > 0 ? update_total / world_total : 0;
  state.counters["vs_trivial"] = trivial_total > 0 ? update_total / trivial_total : 0;
  const double per_prop = update_total / n / count;
  state.counters["per_prop_us"] = per_prop;
  per_prop_by_count[count] = per_prop;
  if (per_prop_by_count.begin()->first < count)
    state.counters["per_prop_growth"] = per_prop / per_prop_by_count.begin()->second;
  int active = 0;
  for (const auto& p : props) active += p->active ? 1 : 0;
  state.counters["active_props"] = active;
  if (active != count) state.SkipWithError("not every prop is in the active area");
  if (trivial.front()->ticks == 0) state.SkipWithError("the trivial entities were not updated");
  for (const auto& e : trivial) e->remove_from_world();

  for (const auto& p : props) p->remove_from_world();
  player->remove_from_world();
  game::reset();
  game::remove_hosts();
  glasswing::pop_draw_context();
}
BENCHMARK(BM_game_update)->Arg(300)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
