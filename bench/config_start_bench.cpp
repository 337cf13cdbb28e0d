// The game's start-up reading of its settings file ("config"): the run wrapper opens the log files
// in the user folder, starts the services and hands over to the game, whose first setting read loads
// the file, and every line it cannot read goes to the log (the console, "log.txt" and
// "error_log.txt"). A config of 100,000 short lines without "=" (damaged or made so) against an
// empty one: their times and ratio are the counters (goal: ratio at most 1.5).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/run_main.hpp"
#include "util/config.hpp"
#include "util/process.hpp"

namespace {

namespace config = fenmoor::config;

// The user folder of this process (the run wrapper works it out once, from "--config-dir"), removed
// at exit.
class user_folder {
public:
  user_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "config_start_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    fenmoor::command_line_arguments = {"config_start_bench", "--config-dir=" + root_.string()};
  }
  ~user_folder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Puts the config file the next start reads.
  void put_config(const std::string& text) const {
    const std::filesystem::path folder = root_ / "Velloran";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config", std::ios::binary) << text;
  }

private:
  std::filesystem::path root_;
};

const user_folder& the_user_folder() {
  static const user_folder folder;
  return folder;
}

// Standard output goes nowhere while it lives: each start sets the terminal's title there, which
// would garble the results.
class quiet_output {
public:
  quiet_output() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
    ::close(null);
  }
  ~quiet_output() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  quiet_output(const quiet_output&) = delete;
  quiet_output& operator=(const quiet_output&) = delete;

private:
  int saved_;
};

// One start of the game that reads the config first; its time in seconds.
double start_once() {
  config::reset_for_testing();  // a new process: nothing read yet
  const quiet_output quiet;
  const auto began = std::chrono::steady_clock::now();
  const int status = fenmoor::do_run_main([] {
    benchmark::DoNotOptimize(config::get("display.fullscreen"));
    return 0;
  });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (status != 0) std::abort();
  return took.count();
}

// Each iteration starts once with each config, one after the other, so that both meet the same
// machine; the counters are their mean times and the ratio (goal: at most 1.5).
void start_with_bad_lines_against_empty(benchmark::State& state) {
  std::string bad;
  for (int i = 0; i < 100'000; ++i) bad += "bad line " + std::to_string(i) + "\n";
  double empty_seconds = 0;
  double bad_seconds = 0;
  for (auto _ : state) {
    the_user_folder().put_config(std::string());
    empty_seconds += start_once();
    the_user_folder().put_config(bad);
    bad_seconds += start_once();
  }
  config::reset_for_testing();
  const double n = static_cast<double>(state.iterations());
  state.counters["empty_ms"] = empty_seconds / n * 1e3;
  state.counters["bad_lines_ms"] = bad_seconds / n * 1e3;
  state.counters["ratio"] = bad_seconds / empty_seconds;
}
BENCHMARK(start_with_bad_lines_against_empty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
