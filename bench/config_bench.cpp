// Reading the settings file ("config") of 10^3 and of 10^5 keys, written out of byte order (as a
// hand-edited or merged file may be): the time per key should hardly grow with the file. Ends with
// the time per key at both sizes and their ratio (goal: at most 1.5).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/console_options.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"

namespace {

namespace config = fenmoor::config;

// A private folder for the settings files of one size, removed at exit.
class config_folder {
public:
  explicit config_folder(int keys) {
    std::string pattern = (std::filesystem::temp_directory_path() / "config_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    std::ofstream out(folder_ / "config", std::ios::binary);
    // A stride through the numbers puts consecutive lines far apart in byte order.
    for (long i = 0; i < keys; ++i) {
      const long k = (i * 7919) % keys;
      out << "section" << k % 97 << ".setting_" << k << "=value " << i << "\n";
    }
  }
  ~config_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& path() const { return folder_; }

private:
  std::filesystem::path folder_;
};

void read_config(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const config_folder folder(keys);
  for (auto _ : state) {
    config::reset_for_testing();
    config::set_folder(fenmoor::fs::native_path(folder.path()));
    config::load();
  }
  config::reset_for_testing();
  fenmoor::fs::flush_all_archives();
  state.counters["ns_per_key"] = benchmark::Counter(
      static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(read_config)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the time per key of each size for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
public:
  summary_reporter() : ConsoleReporter(bench::console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const auto counter = run.counters.find("ns_per_key");
        if (counter != run.counters.end()) per_key_[run.benchmark_name()] = counter->second.value * 1e9;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_summary() const {
    const auto small = per_key_.find("read_config/1000");
    const auto large = per_key_.find("read_config/100000");
    if (small == per_key_.end() || large == per_key_.end()) return;
    std::printf("\nconfig read, time per key: 10^3 keys %.1f ns, 10^5 keys %.1f ns, ratio %.2f (goal: at most 1.5)\n",
                small->second, large->second, large->second / small->second);
  }

private:
  std::map<std::string, double> per_key_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
