// quillon against Lua 5.4: the same programs in both languages, timed in one run.
//
// The programs are the pairs of files in bench/script_programs (<name>.quillon and <name>.lua,
// each opening with what it does), listed with their sizes in its programs.txt; they are read from
// the source folder when the benchmark runs.
//
// quillon runs in this process (each program loaded and compiled once a round, in a world of its own, and
// called through evaluate_string); Lua runs as the lua5.4 interpreter in a child process that
// times each program itself with os.clock, so its start-up is not counted; both sides count processor time (the C
// clock, which os.clock reads), not time on the wall. Each program runs `rounds` rounds in each
// language, a round going over the whole list with the languages taking turns program by program
// (a program's rounds lie apart in time); it times the program twice, each run
// starting from a collected heap (a child process per Lua round, which first runs the program once
// untimed, as quillon does in its fresh world), and the best time counts. Both sides print their
// result, which must agree. Without Lua, quillon times each program once per round, without the
// collections before, after an untimed run from the second round on.
//
// A quillon run whose result differs from the program's first run fails the benchmark as a
// disagreement with Lua does.
//
// Usage: quillon_vs_lua_bench [rounds] [lua executable] [scale] [programs]
//   defaults: 3, lua5.4, 1, all
// scale divides every program's size (10 runs each program at a tenth of its size; fib's argument
// is lowered so that its work shrinks by about the same factor), which keeps runs under an
// instruction-counting profiler short. programs is a comma-separated list of names to run (e.g.
// "fib,dict"); a lua executable of "-" skips Lua entirely, for profiling quillon alone.
// The goal is a ratio (quillon / Lua) of at most 2 for every program and at most 1.3 for the
// geometric mean of the ratios. Results that differ between the languages make the run fail.
//
// Both processes run with the same C allocator settings: freed memory stays with the process
// (no trimming, no separate mappings below 32 MiB). Otherwise each round of the list and dict
// programs pays again for faulting in fresh pages, as many as the C library happened to hand back
// to the system in the round before, which measures the allocator's mood rather than either
// interpreter.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include "bench/script_programs.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "util/error.hpp"

namespace {

using namespace fenmoor;
using script_programs::program;

// The allocator settings of both processes (see the header comment).
constexpr int mmap_threshold = 32 << 20;
constexpr long trim_threshold = 1L << 40;
const char* const allocator_tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1099511627776";

struct timing {
  double seconds = 0;
  std::string result;
  bool varies = false;  // quillon: some run's result differed from the first run's
};

// The Lua side: each run a child process of the folder's driver, which times the programs it is
// given itself.
class lua_runner {
public:
  explicit lua_runner(std::string lua) : lua_(std::move(lua)) {}

  // `rounds` timed runs of each program after `warm_ups` untimed ones.
  std::map<std::string, timing> run(int rounds, int warm_ups, const std::vector<program>& programs) const {
    std::map<std::string, timing> out;
    // Only program names (letters) and sizes reach the command line.
    std::string command = std::string("GLIBC_TUNABLES=") + allocator_tunables + " " + lua_ + " '" +
                          script_programs::lua_driver() + "' " + std::to_string(rounds) + " " + std::to_string(warm_ups);
    for (const program& p : programs) command += " " + p.name + ":" + std::to_string(p.size);
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string name;
        timing t;
        if (in >> name >> t.seconds >> t.result) out[name] = t;
      }
      if (pclose(pipe) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
    }
    return out;
  }

private:
  std::string lua_;
};

// Timed runs of a program per round, in each language (quillon alone, for profiling, runs it once).
constexpr int runs_per_round = 2;

// QUILLON_BENCH_LISTING=1 prints each program's compiled run (through the C stream stderr, which
// the muting leaves alone); a comma-separated list of global names
// (QUILLON_BENCH_LISTING=tak,insertion_sort) prints those that the program declares.
void print_listing(const script_programs::world& world, const std::string& program_name) {
  const char* listing = std::getenv("QUILLON_BENCH_LISTING");
  if (!listing) return;
  std::vector<std::string> names;
  if (std::string(listing) == "1") {
    names.push_back("run");
  } else {
    std::istringstream in(listing);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
  }
  const quillon::module& m = *world.env->modules.at(qstring(program_name.c_str()));
  for (const std::string& name : names)
    if (m.symbols.contains(qstring(name.c_str())))
      std::fprintf(stderr, "%s %s:\n%s\n", program_name.c_str(), name.c_str(),
                   quillon::evaluate_string(*world.env, world.globals, qstring(name.c_str())).to_string().c_str());
}

// Runs every program `rounds` times in each language and keeps each side's best time. A round goes
// over the whole list, each program loaded afresh, and the two languages take turns program by
// program, so that both sides see the same load. The rounds are not one program's runs one after
// another: on a shared machine a processor runs for seconds at a time about 1.6 times slower than
// at others, and a program whose rounds all fell into such a stretch read that much slower on one
// side. Spread over the whole run, a program's best round is one at full speed.
void run_both(int rounds, const std::string& lua, const std::vector<program>& programs,
              std::map<std::string, timing>& q, std::map<std::string, timing>& l) {
  std::optional<lua_runner> lua_side;
  if (lua != "-") lua_side.emplace(lua);
  std::map<std::string, std::string> first_results;
  for (int r = 0; r < rounds; ++r) {
    for (const program& p : programs) {
      const script_programs::world world = script_programs::load(p.name);
      if (r == 0) print_listing(world, p.name);
      timing& best = q.try_emplace(p.name, timing{1e300, "", false}).first->second;
      // A fresh world's first run pays for what runs leave in it to reuse (in some programs about
      // 15% of a run): as the Lua child does, a round's timed runs follow an untimed one, but for
      // quillon alone in its first round, the run that profiling counts.
      if (lua_side || r > 0) script_programs::run(world, p.size);
      // Against Lua, each side times the program twice per round, from a collected heap (the Lua
      // side runs collectgarbage() first), and keeps the best: the same number of tries for both,
      // since on a shared machine the best of more tries is the faster. Alone (profiling), quillon
      // runs it once, with nothing else counted.
      for (int run = 0; run < (lua_side ? runs_per_round : 1); ++run) {
        if (lua_side) garbage_collector::get()->collect_full();
        // The processor time of this process, the clock os.clock reads on the Lua side: on a busy
        // machine the time others take the processor away counts for neither language.
        const std::clock_t start = std::clock();
        const quillon::value v = script_programs::run(world, p.size);
        const double t = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        const std::string result = v.to_string();
        const std::string& first = first_results.try_emplace(p.name, result).first->second;
        const bool varies = best.varies || result != first;
        if (t < best.seconds) best = {t, result, false};
        best.varies = varies;
      }
      if (lua_side) {
        // The child first runs the program once untimed: that run pays for the fresh process's
        // memory, as the untimed run above does for the fresh world.
        for (const auto& [name, t] : lua_side->run(runs_per_round, 1, {p}))
          if (!l.contains(name) || t.seconds < l[name].seconds) l[name] = t;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string lua = argc > 2 ? argv[2] : "lua5.4";
  const int scale = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::string wanted = argc > 4 ? argv[4] : "all";
  std::map<std::string, timing> q, l;
  mallopt(M_MMAP_THRESHOLD, mmap_threshold);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<long>(trim_threshold, INT_MAX)));
  std::vector<program> programs;
  try {
    programs = script_programs::read_list(scale, wanted);
    script_programs::muted_output quiet;
    auto_init::initialize_all();
    run_both(rounds, lua, programs, q, l);
  } catch (...) {
    log_current_exception();
    return 1;
  }

  std::printf("%-9s %12s %12s %8s  %s\n", "program", "quillon s", "lua s", "ratio", "results");
  bool within_goal = true, all_agree = true;
  double log_sum = 0;
  int measured = 0;
  for (const program& p : programs) {
    const timing& a = q[p.name];
    const char* const varies = a.varies ? " (differs between quillon runs)" : "";
    all_agree = all_agree && !a.varies;
    auto it = l.find(p.name);
    if (it == l.end()) {
      std::printf("%-9s %12.4f %12s %8s  %s (no Lua result)%s\n", p.name.c_str(), a.seconds, "-", "-", a.result.c_str(), varies);
      within_goal = false;
      continue;
    }
    const double ratio = a.seconds / it->second.seconds;
    within_goal = within_goal && ratio <= 2.0;
    log_sum += std::log(ratio);
    ++measured;
    const bool agree = a.result == it->second.result;
    all_agree = all_agree && agree;
    std::printf("%-9s %12.4f %12.4f %8.2f  %s%s%s\n", p.name.c_str(), a.seconds, it->second.seconds, ratio,
                a.result.c_str(), agree ? "" : (" != Lua " + it->second.result).c_str(), varies);
  }
  if (measured > 0) std::printf("%-9s %12s %12s %8.2f\n", "geomean", "", "", std::exp(log_sum / measured));
  std::printf("%s\n", within_goal ? "every program within 2x of Lua" : "some program is slower than 2x Lua");
  if (!all_agree) {
    std::printf("RESULTS DIFFER\n");
    return 2;
  }
  return 0;
}
