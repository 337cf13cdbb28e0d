// The bytecode interpreter: a counting loop, script-to-script calls, and native calls into
// objects (the path every hash of an object key in a dict takes).
//
// Reported counters:
//   ns_per_instruction   the loop: wall time per executed instruction
//   ns_per_call          script calls (each a new context and a hand-over to the driver), or
//                        native call_method round trips (a top-level context each, reused when the
//                        previous one was not kept)
// The collector logs one line per collection; the console is muted while the loops run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iostream>

#include "bench/muted_console.hpp"
#include "quillon/class.hpp"
#include "quillon/code.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/dict.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/function.hpp"

namespace {

using namespace fenmoor;
using bench::bench_scope;
using namespace fenmoor::quillon;

void byte(code_builder& b, op o) { b.write_byte(static_cast<std::uint8_t>(o)); }
void op16(code_builder& b, op o, int operand) {
  byte(b, o);
  b.write_byte(static_cast<std::uint8_t>(operand & 0xFF));
  b.write_byte(static_cast<std::uint8_t>(operand >> 8));
}

template <class F>
void timed(benchmark::State& state, double units, const char* counter, F&& body) {
  double total_ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters[counter] = total_ns / (units * static_cast<double>(state.iterations()));
}

// i = 0; while (i < n) i = i + 1; return i   (10 instructions per round)
void BM_counting_loop(benchmark::State& state) {
  bench_scope scope;
  constexpr int rounds = 100'000;
  code_builder b;
  b.write_literal(value(0));
  const int loop = static_cast<int>(b.size());
  op16(b, op::load_local, 0);
  b.write_literal(value(rounds));
  byte(b, op::lt);
  op16(b, op::jump_if_false, 0);
  const auto exit = static_cast<std::uint16_t>(b.size() - 2);
  op16(b, op::load_local, 0);
  b.write_literal(value(1));
  byte(b, op::add);
  op16(b, op::store_local, 0);
  byte(b, op::pop);
  op16(b, op::jump, loop);
  b.patch_jump(exit);
  op16(b, op::load_local, 0);
  byte(b, op::ret);
  const gc_ptr<code> c = b.finish();
  timed(state, rounds * 10.0, "ns_per_instruction", [&] {
    benchmark::DoNotOptimize(execution_context::run(make_execution_context(nullptr, c)));
  });
}
BENCHMARK(BM_counting_loop)->Unit(benchmark::kMillisecond);

// f(n, self) = n == 0 ? 0 : self(n - 1, self) + 1, called 10,000 deep.
void BM_script_calls(benchmark::State& state) {
  bench_scope scope;
  constexpr int depth = 10'000;
  code_builder b;
  op16(b, op::load_local, 0);
  b.write_literal(value(0));
  byte(b, op::eq);
  op16(b, op::jump_if_false, 0);
  const auto recurse = static_cast<std::uint16_t>(b.size() - 2);
  b.write_literal(value(0));
  byte(b, op::ret);
  b.patch_jump(recurse);
  op16(b, op::load_local, 1);
  op16(b, op::load_local, 1);
  op16(b, op::load_local, 0);
  b.write_literal(value(1));
  byte(b, op::subtract);
  b.write_call(qstring("op_call"), 2, {}, false, false);
  b.write_literal(value(1));
  byte(b, op::add);
  byte(b, op::ret);
  auto f = function::make({{qstring("n"), null_object()}, {qstring("self"), null_object()}}, b.finish());
  argument_list args;
  args.push_back(value(depth));
  args.push_back(value(f));
  const qstring op_call("op_call");
  timed(state, depth, "ns_per_call", [&] { benchmark::DoNotOptimize(call_method(value(f), nullptr, op_call, args)); });
}
BENCHMARK(BM_script_calls)->Unit(benchmark::kMillisecond);

// Native calls into an object that answers at once ("op_hash" of the object defaults).
void BM_native_call_method(benchmark::State& state) {
  bench_scope scope;
  constexpr int calls = 100'000;
  auto instance = class_object::make()->instantiate();
  const object_ptr target(instance);
  const qstring op_hash("op_hash");
  const argument_list none;
  timed(state, calls, "ns_per_call", [&] {
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(call_method(target, nullptr, op_hash, none));
  });
}
BENCHMARK(BM_native_call_method)->Unit(benchmark::kMillisecond);

// Dict entries keyed by objects: every insertion and lookup hashes its key through "op_hash".
void BM_object_keys(benchmark::State& state) {
  bench_scope scope;
  constexpr int keys = 10'000;
  auto cls = class_object::make();
  std::vector<value> objects;
  for (int i = 0; i < keys; ++i) objects.push_back(value(object_ptr(cls->instantiate())));
  timed(state, keys * 2.0, "ns_per_call", [&] {
    auto d = dict_object::make();
    for (int i = 0; i < keys; ++i) d->set(objects[i], value(i));
    for (int i = 0; i < keys; ++i) benchmark::DoNotOptimize(d->lookup(objects[i]));
  });
}
BENCHMARK(BM_object_keys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
