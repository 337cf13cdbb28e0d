// Reading a 64 MiB entry of a resource archive, zstd- and xz-compressed, against the command-line
// tools decompressing the same bytes ("zstd -d" and "xz -d", output to /dev/null), measured in the
// same run. The goal is a ratio within 1.1: the library does the work, the archive adds little.
// The archive is read through a folder archive's stream buffer, as the game reads it; the file is
// in the page cache for both sides. Version 0 entries carry no digest, so the ratio compares the
// decompression itself; the version 1 runs show what the SHA-512 check adds on top.

#include <benchmark/benchmark.h>

#include "bench/console_options.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/res_archive.hpp"
#include "util/fs/tests/archive_builder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using fenmoor::fs::testing::archive_builder;

constexpr std::size_t entry_size = 64u << 20;

// Log-like text: repeated vocabulary, numbers and names, compressing about 4:1 with zstd.
std::string make_data() {
  static const char* const words[] = {"player",  "entered", "level",    "spawn",   "sprite", "tile",
                                      "emitter", "camera",  "velocity", "quillon", "bubble", "the",
                                      "a",       "of",      "while",    "jumped",  "health", "score"};
  std::mt19937 rng(64);
  std::string s;
  s.reserve(entry_size + 64);
  while (s.size() < entry_size) {
    s += words[rng() % std::size(words)];
    s += rng() % 7 == 0 ? "\n" : " ";
    if (rng() % 5 == 0) s += std::to_string(rng() % 100000) + " ";
  }
  s.resize(entry_size);
  return s;
}

struct fixture {
  stdfs::path folder;
  std::shared_ptr<fenmoor::fs::dir_archive> dir;
  std::map<int, std::unique_ptr<fenmoor::fs::res_archive>> archives;  // by version
  std::string expected;

  fixture() {
    std::string pattern = (stdfs::temp_directory_path() / "velloran_archive_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    expected = make_data();
    const std::string zst = fenmoor::fs::testing::zstd_compress(expected, 3);
    const std::string xz = fenmoor::fs::testing::xz_compress(expected, 1);
    std::ofstream(folder / "data.zst", std::ios::binary) << zst;
    std::ofstream(folder / "data.xz", std::ios::binary) << xz;
    dir = std::make_shared<fenmoor::fs::dir_archive>(folder.string());
    for (int version : {0, 1}) {
      archive_builder b(version);
      b.add_raw({"big.zst", zst, static_cast<std::uint32_t>(expected.size()), 2, std::nullopt});
      b.add_raw({"big.xz", xz, static_cast<std::uint32_t>(expected.size()), 1, std::nullopt});
      std::string name = "v";
      name += std::to_string(version);
      name += ".kelomira";
      std::ofstream(folder / name, std::ios::binary) << b.build();
      auto archive = std::make_unique<fenmoor::fs::res_archive>();
      archive->open(dir->open_streambuf(name, fenmoor::fs::open_mode::read));
      archives[version] = std::move(archive);
    }
    std::fprintf(stderr, "64 MiB entry: zstd %zu bytes, xz %zu bytes\n", zst.size(), xz.size());
  }
  ~fixture() {
    archives.clear();
    dir.reset();
    std::error_code ec;
    stdfs::remove_all(folder, ec);
  }
};

fixture& data() {
  static fixture f;
  return f;
}

void read_entry(benchmark::State& state, int version, const char* name) {
  auto& archive = *data().archives.at(version);
  std::string out;
  archive.read(name, out);  // warm the page cache
  if (out != data().expected) state.SkipWithError("wrong content");
  for (auto _ : state) {
    // A fresh string each time, as a reader of a file has: allocating and releasing the output is
    // part of the cost.
    std::string fresh;
    archive.read(name, fresh);
    benchmark::DoNotOptimize(fresh.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry_size));
}

// Runs a tool with its output thrown away; the time includes starting the process.
void run_tool(benchmark::State& state, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto run = [&]() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  if (!run()) {
    state.SkipWithError("the tool is not available");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry_size));
}

void BM_archive_zstd(benchmark::State& state) { read_entry(state, 0, "big.zst"); }
void BM_zstd_tool(benchmark::State& state) {
  run_tool(state, {"zstd", "-d", "-q", "-c", (data().folder / "data.zst").string()});
}
void BM_archive_xz(benchmark::State& state) { read_entry(state, 0, "big.xz"); }
void BM_xz_tool(benchmark::State& state) {
  run_tool(state, {"xz", "-d", "-q", "-c", (data().folder / "data.xz").string()});
}
void BM_archive_zstd_sha512(benchmark::State& state) { read_entry(state, 1, "big.zst"); }
void BM_archive_xz_sha512(benchmark::State& state) { read_entry(state, 1, "big.xz"); }

BENCHMARK(BM_archive_zstd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_zstd_tool)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_archive_xz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_xz_tool)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);
BENCHMARK(BM_archive_zstd_sha512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_archive_xz_sha512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

// Keeps each benchmark's mean time so that main can print the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  ratio_reporter() : ConsoleReporter(bench::console_options()) {}
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  data();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* label, const std::string& ours, const std::string& tool) {
    const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(tool);
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) return;
    std::printf("%-34s %8.1f ms vs %8.1f ms: ratio %.2f (goal: at most 1.10)\n", label, a->second * 1e3,
                b->second * 1e3, a->second / b->second);
  };
  const auto time_of = [&](const std::string& name) {
    for (const auto& [key, value] : reporter.seconds)
      if (key.rfind(name, 0) == 0) return key;
    return name;
  };
  ratio("zstd entry / zstd -d", time_of("BM_archive_zstd/"), time_of("BM_zstd_tool/"));
  ratio("xz entry / xz -d", time_of("BM_archive_xz/"), time_of("BM_xz_tool/"));
  ratio("zstd entry with SHA-512 / zstd -d", time_of("BM_archive_zstd_sha512/"), time_of("BM_zstd_tool/"));
  ratio("xz entry with SHA-512 / xz -d", time_of("BM_archive_xz_sha512/"), time_of("BM_xz_tool/"));
  benchmark::Shutdown();
  return 0;
}
