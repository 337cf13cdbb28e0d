// Writing and reading object graphs of 10^4, 10^5 and 10^6 objects with five fields each, in both
// encodings. Reported: bytes per second of stream and time per object ("per_object"); the time per
// object stays flat as the graph grows, since every object costs one hash lookup, not a scan.
//
// Freed memory stays with the process (no trimming, no separate mappings): a stream of 10^6
// objects is larger than the C library's largest separate mapping, so without this every round
// at that size faults in a fresh buffer, page by page, while the smaller sizes reuse theirs; the
// per-object times would compare the machine's page-fault cost rather than the serializer. The
// first round at each size still pays it, and the 10^6 runs are given time for several rounds.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_BENCH=ON -DVELLORAN_TESTS=OFF
//   cmake --build build/bench --target serialization_bench && build/bench/bench/serialization_bench

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"

namespace fenmoor {
namespace {

const qstring f_id("id"), f_weight("weight"), f_name("name"), f_flag("flag"), f_ref("ref");
const qstring f_objects("objects");

// Five fields: an int, a double, a name, a bool and a reference to an earlier object.
class item : public serializable {
public:
  item() = default;
  explicit item(deserializer& in) : serializable(in) {
    in.field(f_id, id);
    in.field(f_weight, weight);
    in.field(f_name, name);
    in.field(f_flag, flag);
    in.field(f_ref, ref);
  }
  void serialize(serializer& out) const override {
    out.field(f_id, id);
    out.field(f_weight, weight);
    out.field(f_name, name);
    out.field(f_flag, flag);
    out.field(f_ref, ref);
  }
  void visit_references(reference_visitor visit) override { visit(ref); }

  int id = 0;
  double weight = 0;
  qstring name;
  bool flag = false;
  gc_ptr<item> ref;
};
const serializable_class_for<item> item_class("bench::item");

std::vector<gc_ptr<item>> make_graph(int count) {
  static const qstring names[] = {qstring("crate"), qstring("lever"), qstring("spider"),
                                  qstring("a somewhat longer entity name")};
  std::vector<gc_ptr<item>> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    gc_ptr<item> p = gc_new<item>();
    p->id = i * 7;
    p->weight = i * 0.25;
    p->name = names[i % 4];
    p->flag = (i % 3) == 0;
    if (i > 0) p->ref = items[static_cast<std::size_t>(i / 2)];
    items.push_back(p);
  }
  return items;
}

// Not inlined, so that a profile can count the instructions of one call.
[[gnu::noinline]] std::string write_graph(const std::vector<gc_ptr<item>>& items, int mode) {
  std::string out;
  serializer s(out, "bench", mode);
  s.write_field_name(f_objects);
  s.encoder().begin_array();
  for (const auto& p : items) s.write_object(p);
  s.encoder().end_array();
  s.finish();
  return out;
}

// The graph read, held as a game holds what it loads; the reader itself is gone.
[[gnu::noinline]] std::vector<gc_ptr<item>> read_graph(const std::string& data) {
  deserializer in(data, qstring("bench"), "bench");
  in.expect_field(f_objects);
  in.decoder().begin_array();
  std::vector<gc_ptr<item>> items;
  while (!in.decoder().next_is_end()) items.push_back(in.read_object_as<item>());
  in.decoder().end_array();
  in.finish();
  return items;
}

// The collector logs every collection; keep that off the benchmark's output.
class quiet_stderr {
public:
  quiet_stderr() : old_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~quiet_stderr() { std::cerr.rdbuf(old_); }

private:
  std::ostringstream sink_;
  std::streambuf* old_;
};

void report(benchmark::State& state, std::size_t bytes, int count) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["per_object"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}

void write_bench(benchmark::State& state, int mode) {
  const int count = static_cast<int>(state.range(0));
  quiet_stderr quiet;
  std::vector<gc_ptr<item>> items = make_graph(count);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string data = write_graph(items, mode);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  report(state, bytes, count);
}

void read_bench(benchmark::State& state, int mode) {
  const int count = static_cast<int>(state.range(0));
  quiet_stderr quiet;
  const std::string data = write_graph(make_graph(count), mode);
  for (auto _ : state) {
    std::vector<gc_ptr<item>> items = read_graph(data);
    // Freeing the graph is not reading it: the last handles go, and the collector runs, outside
    // the measurement. (Released inside it, the reading time included freeing every object,
    // each a cache miss on an object read long before.)
    state.PauseTiming();
    if (items.size() != static_cast<std::size_t>(count)) state.SkipWithError("wrong object count");
    items = {};
    garbage_collector::get()->collect_full();
    state.ResumeTiming();
  }
  report(state, data.size(), count);
}

void zopx_write(benchmark::State& state) { write_bench(state, serializer::binary_mode); }
void zopx_read(benchmark::State& state) { read_bench(state, serializer::binary_mode); }
void text_write(benchmark::State& state) { write_bench(state, serializer::text_mode); }
void text_read(benchmark::State& state) { read_bench(state, serializer::text_mode); }

BENCHMARK(zopx_write)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(4)->Unit(benchmark::kMillisecond);
BENCHMARK(zopx_read)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(4)->Unit(benchmark::kMillisecond);
BENCHMARK(text_write)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(4)->Unit(benchmark::kMillisecond);
BENCHMARK(text_read)->RangeMultiplier(10)->Range(10000, 1000000)->MinTime(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fenmoor

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Freed small blocks are merged when freed, not parked in the C library's fast lists: otherwise
  // the first large allocation of a round (a growing array) merges the million blocks the previous
  // round freed, inside the measurement.
  mallopt(M_MXFAST, 0);
  {
    fenmoor::quiet_stderr quiet;
    fenmoor::auto_init::initialize_all();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
