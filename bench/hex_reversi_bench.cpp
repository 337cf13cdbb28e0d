// Cost of the hex reversi rules and of one search iteration of the computer opponent.
//
// The overlay runs one `think` per 16 ms game tick, so an iteration must stay a small fraction of
// a tick: the "tick_share" counter is the measured time of one iteration divided by 16 ms. The
// search is measured from the positions a game meets: early (a full board of choices), with a
// table grown close to its limit of 16384 entries, and on boards larger than the game uses.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tallow1/interaction/hex_reversi.hpp"
#include "tallow1/interaction/hex_reversi_ai.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::tallow;

constexpr double tick_seconds = 0.016;

// The opening of size b after `plies` moves, each the first legal move.
hex_reversi_state played(int size, int plies) {
  hex_reversi_state s = hex_reversi_state::opening(size);
  for (int i = 0; i < plies; ++i) {
    const std::vector<hex_cell> moves = legal_moves(s);
    if (moves.empty()) break;
    apply_move(s, moves.front());
  }
  return s;
}

void BM_legal_moves(benchmark::State& state) {
  const hex_reversi_state s = played(static_cast<int>(state.range(0)), 6);
  for (auto _ : state) benchmark::DoNotOptimize(legal_moves(s));
}
BENCHMARK(BM_legal_moves)->Arg(9)->Arg(15);

void BM_apply_move(benchmark::State& state) {
  const hex_reversi_state s = played(static_cast<int>(state.range(0)), 6);
  const hex_cell move = legal_moves(s).front();
  hex_reversi_state copy;
  for (auto _ : state) {
    copy = s;
    apply_move(copy, move);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_apply_move)->Arg(9)->Arg(15);

// One think per benchmark iteration; the search restarts from an empty table after every 64
// iterations (the computer's pace in the game), outside the timing.
void think_from(benchmark::State& state, const hex_reversi_state& root, std::size_t table_fill) {
  auto fresh = [&] {
    hex_reversi_opponent ai(root);
    // Unrelated positions that only make the table large, as after many moves without a reset.
    hex_reversi_state filler = root;
    for (std::size_t i = 0; ai.wins.size() < table_fill; ++i) {
      filler.cells.data()[0] = static_cast<std::uint8_t>(i & 0xFF);
      filler.cells.data()[1] = static_cast<std::uint8_t>(i >> 8 & 0xFF);
      ai.find_or_add(filler);
    }
    return ai;
  };
  hex_reversi_opponent ai = fresh();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ai.think();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ai.current_iteration >= 64) {
      state.PauseTiming();
      ai = fresh();
      state.ResumeTiming();
    }
  }
  state.counters["tick_share"] = seconds / static_cast<double>(state.iterations()) / tick_seconds;
}

void BM_think(benchmark::State& state) {
  think_from(state, played(static_cast<int>(state.range(0)), 1), 0);
}
BENCHMARK(BM_think)->Arg(9)->Arg(15)->Arg(25);

void BM_think_full_table(benchmark::State& state) { think_from(state, played(9, 11), 16000); }
BENCHMARK(BM_think_full_table);

}  // namespace

BENCHMARK_MAIN();
