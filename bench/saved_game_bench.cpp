// Saving and loading a whole game: 10 running levels of 300 props each, a player, the driver's
// variables.
//
// BM_write_game/<id>/<mode> and BM_read_game/<id>/<mode>: the game written as a stream of the
// serialization id (0 "state_snapshot", the in-memory snapshot; 1 "savegame", a saved game's body,
// which carries the snapshot after the game) in the zopx (mode 1) or the text encoding (mode 0),
// and read back into the game. Each reports "MB_per_s" (stream bytes per second), "copy_MB_per_s"
// (copying the same bytes, measured in the same run) and "ratio" (time of the write or read over
// the time of the copy), and "stream_bytes".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_level_files.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int level_count = 10;
constexpr int props_per_level = 300;

const char* const stream_ids[] = {"state_snapshot", "savegame"};

// The game, made once for the whole run.
void make_game() {
  static bool made = false;
  if (made) return;
  made = true;
  if (!garbage_collector::get()) auto_init::initialize_all();
  fs::set_project_path(fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo"));
  get_scripting_environment();  // its named objects travel by name
  level_test::map_spec m;
  m.width = 256;
  m.height = 64;
  m.grid.assign(static_cast<std::size_t>(m.width * m.height), 0);
  game::current_game_state = make_game_state();
  const gc_ptr<game_state> g = get_game();
  for (int l = 0; l < level_count; ++l) {
    const qstring name = bench::register_bench_level("saved_game_bench_" + std::to_string(l), m);
    const gc_ptr<level_state> level = gc_new<level_state>(name);
    level->set_layer_count(1);
    for (int i = 0; i < props_per_level; ++i) {
      const gc_ptr<prop> p = gc_new<prop>(vector<int, 2>{16 + (i % 100) * 48, 16 + (i / 100) * 64}, 0, i);
      p->update_bounds();
      p->enter_level(level);
    }
    g->level_states[name] = level;
    if (l == 0) g->current_level_state = level;
  }
  const gc_ptr<character> player = gc_new<character>(vector<int, 2>{100, 100}, 0, -1);
  player->enter_level(g->current_level_state);
  g->player_character = player;
  game::player = player;
  for (int i = 0; i < 50; ++i) game::get_game_var(qstring("var_" + std::to_string(i))) = quillon::value(i);
  game::in_play = true;
}

std::string write_game(const char* id, int mode) {
  std::string bytes;
  serializer out(bytes, id, mode);
  game::prepare_tables(out);
  game::serialize(out);
  if (std::strcmp(id, "savegame") == 0) out.write(game::state_snapshot);
  out.finish();
  return bytes;
}

void read_game(const std::string& bytes, const char* id) {
  std::string tail;
  game::decode_game(bytes, qstring(id), std::strcmp(id, "savegame") == 0 ? &tail : nullptr);
}

using clock_type = std::chrono::steady_clock;

// Copies the bytes as often as it takes to measure them well; the time of one copy.
double copy_seconds(const std::string& bytes) {
  constexpr int rounds = 50;
  std::string copy;
  const auto t0 = clock_type::now();
  for (int i = 0; i < rounds; ++i) {
    copy = bytes;
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(clock_type::now() - t0).count() / rounds;
}

void report(benchmark::State& state, const std::string& bytes, double seconds, std::int64_t rounds) {
  const double per_round = seconds / double(rounds);
  const double copy = copy_seconds(bytes);
  state.counters["stream_bytes"] = double(bytes.size());
  state.counters["MB_per_s"] = double(bytes.size()) / per_round / 1e6;
  state.counters["copy_MB_per_s"] = double(bytes.size()) / copy / 1e6;
  state.counters["ratio"] = per_round / copy;
}

void BM_write_game(benchmark::State& state) {
  make_game();
  const char* id = stream_ids[state.range(0)];
  const int mode = static_cast<int>(state.range(1));
  game::state_snapshot = write_game("state_snapshot", mode);
  std::string bytes;
  double seconds = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    bytes = write_game(id, mode);
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    ++rounds;
  }
  report(state, bytes, seconds, rounds);
}
BENCHMARK(BM_write_game)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_read_game(benchmark::State& state) {
  make_game();
  const char* id = stream_ids[state.range(0)];
  const int mode = static_cast<int>(state.range(1));
  game::state_snapshot = write_game("state_snapshot", mode);
  const std::string bytes = write_game(id, mode);
  double seconds = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    read_game(bytes, id);
    seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
    ++rounds;
  }
  if (get_game()->level_states.size() != level_count) state.SkipWithError("the game did not read back whole");
  report(state, bytes, seconds, rounds);
}
BENCHMARK(BM_read_game)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
