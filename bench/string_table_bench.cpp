// Rendering a translatable menu text through the current string table, as every text of a menu or
// window is rendered on every frame, against rendering the same text with no table at all (the
// peer: no lookup of any kind), in the same run:
//   BM_no_table          the peer;
//   BM_missing_catalogue data without a "strings" folder (the demo's own data);
//   BM_catalogue         data with an English catalogue that holds the text.
// Ends with each case's time as a ratio to the peer (goal: at most 4 with or without a catalogue:
// the language setting is looked up for each text, as a change of it takes effect at once).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/kept_times.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/i18n/istring.hpp"
#include "util/i18n/string_table.hpp"
#include "util/i18n/tests/catalogue.hpp"

namespace {

using fenmoor::istring;

using fenmoor::fs::testing::temp_folder;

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
  temp_folder folder;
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
  const temp_folder project;
  project.put("strings/en.mo", fenmoor::testing::make_mo("msgid \"" + std::string(shown) + "\"\nmsgstr \"Effects:\"\n"));
  render(state, &project.path());
}

BENCHMARK(BM_no_table);
BENCHMARK(BM_missing_catalogue);
BENCHMARK(BM_catalogue);

class summary_reporter : public bench::kept_times_reporter {
public:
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
};

}  // namespace

int main(int argc, char** argv) { return bench::run_and_summarise<summary_reporter>(argc, argv); }
