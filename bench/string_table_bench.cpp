// Rendering a translatable menu text through the current string table, as every text of a menu or
// window is rendered on every frame, against rendering the same text with no table at all (the
// peer: no lookup of any kind), in the same run:
//   BM_no_table          the peer;
//   BM_missing_catalogue data without a "strings" folder (the demo's own data);
//   BM_catalogue         data with an English catalogue that holds the text.
// Ends with each case's time as a ratio to the peer (goal: at most 4 with or without a catalogue:
// the language setting is looked up for each text, as a change of it takes effect at once).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/console_options.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/i18n/istring.hpp"
#include "util/i18n/string_table.hpp"

namespace {

using fenmoor::istring;

// A private folder, removed at exit.
class bench_folder {
public:
  bench_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "string_table_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
  }
  ~bench_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& path() const { return folder_; }

private:
  std::filesystem::path folder_;
};

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An MO catalogue (little-endian) with one message.
std::string one_message_catalogue(const std::string& source, const std::string& translation) {
  const std::uint32_t header = 28;
  const std::uint32_t source_at = header + 16;
  const std::uint32_t translation_at = source_at + static_cast<std::uint32_t>(source.size()) + 1;
  std::string out;
  put_u32(out, 0x950412de);
  put_u32(out, 0);
  put_u32(out, 1);
  put_u32(out, header);
  put_u32(out, header + 8);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(source.size()));
  put_u32(out, source_at);
  put_u32(out, static_cast<std::uint32_t>(translation.size()));
  put_u32(out, translation_at);
  out += source;
  out.push_back('\0');
  out += translation;
  out.push_back('\0');
  return out;
}

const char* const shown = "Sound Effects:";

// Settings of a folder of their own, as the game has them; the language is the default, English.
struct settings {
  settings() {
    fenmoor::config::reset_for_testing();
    fenmoor::config::set_folder(fenmoor::fs::native_path(folder.path()));
  }
  ~settings() {
    fenmoor::fs::flush_all_archives();
    fenmoor::config::reset_for_testing();
  }
  bench_folder folder;
};

void render(benchmark::State& state, const std::filesystem::path* project) {
  const settings s;
  if (project) fenmoor::fs::set_project_path(fenmoor::fs::native_path(*project));
  fenmoor::reset_string_table_for_testing();
  const istring text(shown);
  for (auto _ : state) {
    std::string out = project ? text(fenmoor::string_table_or_none()).text() : text(nullptr).text();
    benchmark::DoNotOptimize(out);
  }
  fenmoor::fs::set_project_path(fenmoor::fs::path());
  fenmoor::reset_string_table_for_testing();
}

void BM_no_table(benchmark::State& state) { render(state, nullptr); }

void BM_missing_catalogue(benchmark::State& state) {
  static const std::filesystem::path demo = VELLORAN_SOURCE_DIR "/data/wendlark_demo";
  render(state, &demo);
}

void BM_catalogue(benchmark::State& state) {
  const bench_folder project;
  std::filesystem::create_directories(project.path() / "strings");
  std::ofstream(project.path() / "strings/en.mo", std::ios::binary) << one_message_catalogue(shown, "Effects:");
  render(state, &project.path());
}

BENCHMARK(BM_no_table);
BENCHMARK(BM_missing_catalogue);
BENCHMARK(BM_catalogue);

// Keeps each case's CPU time for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
public:
  summary_reporter() : ConsoleReporter(bench::console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        ns_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_summary() const {
    const auto peer = ns_.find("BM_no_table");
    if (peer == ns_.end() || peer->second <= 0) return;
    std::printf("\nA menu text rendered through the current table, as a ratio to the same text with no table:\n");
    for (const char* name : {"BM_missing_catalogue", "BM_catalogue"}) {
      const auto it = ns_.find(name);
      if (it != ns_.end())
        std::printf("  %-22s %.2f (goal: at most 4)\n", name + 3, it->second / peer->second);
    }
  }

private:
  std::map<std::string, double> ns_;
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
