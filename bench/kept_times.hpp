#pragma once
// A console reporter that keeps each benchmark's time per iteration (wall clock, nanoseconds) by
// name, for a summary printed after the table, and the main function that runs the benchmarks with
// such a reporter and then prints its summary.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/console_options.hpp"

namespace bench {

class kept_times_reporter : public benchmark::ConsoleReporter {
public:
  kept_times_reporter() : ConsoleReporter(console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

protected:
  std::map<std::string, double> ns_;
};

// Runs the benchmarks the command line selects through the reporter, then its print_summary().
template <class Reporter>
int run_and_summarise(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
