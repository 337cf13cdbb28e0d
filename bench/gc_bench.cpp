// Managed objects and the cycle collector: allocating, linking and collecting a million objects.
//
// Each benchmark reports "ns_per_object": wall time per object created, linked and freed. The
// collector logs one line per collection (one per 512 registrations); the console is muted while
// the loops run so that the figures measure the collector, not the terminal (the lines are still
// formatted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>

#include "bench/muted_console.hpp"
#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"

namespace {

using namespace fenmoor;
using bench::bench_scope;

class link_node : public managed_object {
public:
  void visit_references(reference_visitor visit) override {
    visit(next);
    visit(other);
  }
  gc_ptr<link_node> next;
  gc_ptr<link_node> other;
};

constexpr int objects = 1'000'000;

// Times the body of each iteration and reports wall nanoseconds per object.
template <class F>
void run_per_object(benchmark::State& state, F&& body) {
  double total_ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ns_per_object"] = total_ns / (static_cast<double>(objects) * state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(objects) * state.iterations());
}

// Two-object cycles that become garbage at once: the collections that registration triggers free
// most of them; a full collection at the end frees the rest.
void BM_pair_cycles(benchmark::State& state) {
  bench_scope scope;
  run_per_object(state, [] {
    for (int i = 0; i < objects / 2; ++i) {
      gc_ptr<link_node> a = gc_new<link_node>();
      gc_ptr<link_node> b = gc_new<link_node>();
      a->other = b;
      b->other = a;
    }
    garbage_collector::get()->collect_full();
  });
}
BENCHMARK(BM_pair_cycles)->Unit(benchmark::kMillisecond);

// One ring of a million objects: built while reachable (so it survives and ages through the
// generations), traversed by a full collection while still held, then dropped and freed by the
// next full collection. Neither traversal nor freeing depends on native recursion.
void BM_million_ring(benchmark::State& state) {
  bench_scope scope;
  run_per_object(state, [] {
    gc_ptr<link_node> first = gc_new<link_node>();
    {
      gc_ptr<link_node> last = first;
      for (int i = 1; i < objects; ++i) {
        gc_ptr<link_node> next = gc_new<link_node>();
        last->next = next;
        last = std::move(next);
      }
      last->next = first;
    }
    garbage_collector::get()->collect_full();
    first.reset();
    garbage_collector::get()->collect_full();
  });
}
BENCHMARK(BM_million_ring)->Unit(benchmark::kMillisecond);

// For scale: the same number of objects freed by reference counting alone (no cycles).
void BM_acyclic_pairs(benchmark::State& state) {
  bench_scope scope;
  run_per_object(state, [] {
    for (int i = 0; i < objects / 2; ++i) {
      gc_ptr<link_node> a = gc_new<link_node>();
      a->other = gc_new<link_node>();
    }
  });
}
BENCHMARK(BM_acyclic_pairs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
