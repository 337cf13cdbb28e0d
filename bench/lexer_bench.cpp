// Tokenizing speed on a generated script of about 10 MB (goal: at least 100 MB/s, interning
// included). Each iteration reuses the list, so it also pays for releasing the previous run's tokens,
// as every real parse does once it is done. Reported as bytes_per_second.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/lexer.hpp"

namespace {

// A script-like text: functions, calls, numbers of every form, strings with escapes, comments.
std::string make_script(std::size_t target_size) {
  static const char* const names[] = {"player",    "health",    "spawn_point", "velocity", "target", "level", "emitter",
                                      "count",     "x",         "y",           "on_enter", "update", "state", "camera",
                                      "inventory", "item_slot", "timer",       "speed",    "jump"};
  static const char* const ops[] = {
      " = ", " + ", " - ", " * ", " / ", " == ", " != ", " <= ", " && ", " || ", " += ", " <<= ", ".", ", "};
  static const char* const numbers[] = {"0", "42", "3.14", "1e-5", "0x1F", "10k", "2M", "0b101", "255"};
  std::mt19937 rng(2024);
  auto pick = [&](const auto& table) { return table[rng() % std::size(table)]; };
  std::string s;
  s.reserve(target_size + 256);
  int function = 0;
  while (s.size() < target_size) {
    s += "function ";
    s += pick(names);
    // Appended piece by piece: g++ 12 takes "_" + std::to_string(...) for an overlapping copy
    // (-Wrestrict), which fails the build.
    s += '_';
    s += std::to_string(function++);
    s += "(a, b, c)\n{\n";
    const int statements = 4 + static_cast<int>(rng() % 12);
    for (int i = 0; i < statements; ++i) {
      s += "    ";
      switch (rng() % 6) {
        case 0:
          s += "// ";
          s += pick(names);
          s += " needs a second look\n";
          break;
        case 1:
          s += "log_info(\"Entering level %s\\n\", ";
          s += pick(names);
          s += ");\n";
          break;
        case 2:
          s += "if (";
          s += pick(names);
          s += pick(ops);
          s += pick(numbers);
          s += ") { return 'it''s'; }\n";
          break;
        default:
          s += pick(names);
          for (int k = 0; k < 3; ++k) {
            s += pick(ops);
            s += rng() % 2 ? pick(names) : pick(numbers);
          }
          s += ";\n";
          break;
      }
    }
    s += "}\n/* end of function */\n\n";
  }
  return s;
}

void tokenize_script(benchmark::State& state) {
  const std::string script = make_script(10 * 1024 * 1024);
  const fenmoor::qstring file("bench.script");
  fenmoor::token_list tokens;
  for (auto _ : state) {
    fenmoor::tokenize(tokens, script.size(), script.data(), file, {});
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(script.size()));
  state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(tokenize_script)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
