// quillon against Lua 5.4: the same four programs in both languages, timed in one run.
//
//   count   a counting loop of 10^7 iterations
//   fib     recursive fib(27)
//   list    10^6 list appends, then 10^6 indexed reads (summed, low 10 bits)
//   dict    10^6 dict sets on int keys, then 10^6 gets (summed, low 10 bits)
//
// quillon runs in this process (module loaded and compiled once, each program called through
// evaluate_string); Lua runs as the lua5.4 interpreter in a child process that times each program
// itself with os.clock, so its start-up is not counted. Each program runs `rounds` times in each
// language and the best time counts. Both sides print their result, which must agree.
//
// Usage: quillon_vs_lua_bench [rounds] [lua executable] [scale] [programs]
//   defaults: 3, lua5.4, 1, all
// scale divides every program's size (10 runs each program at a tenth of its size; fib's argument
// is lowered so that its work shrinks by about the same factor), which keeps runs under an
// instruction-counting profiler short. programs is a comma-separated list of names to run (e.g.
// "fib,dict"); a lua executable of "-" skips Lua entirely, for profiling quillon alone.
// The goal is a ratio (quillon / Lua) of at most 2 for every program.
//
// Both processes run with the same C allocator settings: freed memory stays with the process
// (no trimming, no separate mappings below 32 MiB). Otherwise each round of the list and dict
// programs pays again for faulting in fresh pages, as many as the C library happened to hand back
// to the system in the round before, which measures the allocator's mood rather than either
// interpreter.

#include <algorithm>
#include <cctype>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "core/auto_init.hpp"
#include "quillon/environment.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "util/error.hpp"

namespace {

using namespace fenmoor;

const char* const quillon_source = R"(
function count(n) {
  var i = 0;
  while (i < n) i += 1;
  return i;
}

var fib = function (n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); };

function list_ops(n) {
  var xs = [n];  # not a constant: a fresh list on every call
  xs.pop();
  var i = 0;
  while (i < n) {
    xs.append(i);
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < n) {
    sum += xs[i] & 1023;
    i += 1;
  }
  return sum;
}

function dict_ops(n) {
  var d = {n: 0};
  var i = 0;
  while (i < n) {
    d[i] = i;
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < n) {
    sum += d[i] & 1023;
    i += 1;
  }
  return sum;
}
)";

const char* const lua_source = R"(
local function count(n)
  local i = 0
  while i < n do i = i + 1 end
  return i
end

local fib
fib = function(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end

local function list_ops(n)
  local xs = {}
  local i = 0
  while i < n do
    xs[#xs + 1] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (xs[i + 1] & 1023)
    i = i + 1
  end
  return sum
end

local function dict_ops(n)
  local d = {}
  local i = 0
  while i < n do
    d[i] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (d[i] & 1023)
    i = i + 1
  end
  return sum
end

local rounds = tonumber(arg[1])
local loops, fib_n, wanted = tonumber(arg[2]), tonumber(arg[3]), arg[4]
local programs = {
  {"count", function() return count(loops * 10) end},
  {"fib", function() return fib(fib_n) end},
  {"list", function() return list_ops(loops) end},
  {"dict", function() return dict_ops(loops) end},
}
for _, p in ipairs(programs) do
 if wanted == "all" or string.find("," .. wanted .. ",", "," .. p[1] .. ",", 1, true) then
  local best, result = math.huge, nil
  for r = 1, rounds do
    collectgarbage()
    local start = os.clock()
    result = p[2]()
    local t = os.clock() - start
    if t < best then best = t end
  end
  print(p[1] .. " " .. string.format("%.6f", best) .. " " .. string.format("%d", result))
 end
end
)";

struct program {
  const char* name;
  std::string call;
};

// The sizes of one run: the loop count of the list and dict programs (the counting loop runs ten
// times as long) and fib's argument.
struct sizes {
  int loops = 1000000;
  int fib_n = 27;
};

sizes scaled_sizes(int scale) {
  sizes s;
  s.loops = std::max(1, s.loops / scale);
  // fib(n) makes about 1.618^n calls.
  s.fib_n = std::max(1, s.fib_n - static_cast<int>(std::lround(std::log(scale) / std::log(1.618))));
  return s;
}

std::vector<program> programs_of(const sizes& s, const std::string& wanted) {
  std::vector<program> all = {
      {"count", "count(" + std::to_string(s.loops * 10) + ")"},
      {"fib", "fib(" + std::to_string(s.fib_n) + ")"},
      {"list", "list_ops(" + std::to_string(s.loops) + ")"},
      {"dict", "dict_ops(" + std::to_string(s.loops) + ")"},
  };
  if (wanted == "all") return all;
  std::vector<program> out;
  for (program& p : all)
    if (("," + wanted + ",").find("," + std::string(p.name) + ",") != std::string::npos) out.push_back(p);
  return out;
}

// The allocator settings of both processes (see the header comment).
constexpr int mmap_threshold = 32 << 20;
constexpr long trim_threshold = 1L << 40;
const char* const allocator_tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1099511627776";

struct timing {
  double seconds = 0;
  std::string result;
};

class bench_environment : public quillon::environment {
public:
  bench_environment() : environment(qstring("quillon:")) {
    quillon::install_module_loader();
    quillon::define_language_builtins(*this);
  }
  std::string load_module_source(const qstring& name) override {
    if (name.text() != "bench") FENMOOR_THROW(file_not_found(name.text()));
    return quillon_source;
  }
};

// The collector logs every collection; the console is muted while the programs run.
class muted_output {
public:
  muted_output() : saved_(std::cout.rdbuf(&sink_)) {}
  ~muted_output() { std::cout.rdbuf(saved_); }

private:
  struct null_buffer : std::streambuf {
    int overflow(int c) override { return c; }
  } sink_;
  std::streambuf* saved_;
};

std::map<std::string, timing> run_quillon(int rounds, const std::vector<program>& programs) {
  gc_ptr<bench_environment> env = gc_new<bench_environment>();
  env->import_module(qstring("bench"));
  gc_ptr<quillon::global_context> globals = quillon::global_context::make(env);
  // QUILLON_BENCH_LISTING=1 prints the compiled programs (to stderr: the console is muted).
  if (std::getenv("QUILLON_BENCH_LISTING"))
    for (const char* name : {"count", "fib", "list_ops", "dict_ops"})
      std::cerr << name << ":\n" << quillon::evaluate_string(*env, globals, qstring(name)).to_string() << "\n";
  std::map<std::string, timing> out;
  for (const program& p : programs) {
    timing best{1e300, ""};
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const quillon::value v = quillon::evaluate_string(*env, globals, qstring(p.call.c_str()));
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (t < best.seconds) best = {t, v.to_string()};
    }
    out[p.name] = best;
  }
  return out;
}

std::map<std::string, timing> run_lua(int rounds, const std::string& lua, const sizes& s,
                                      const std::string& wanted) {
  char script[] = "/tmp/quillon_vs_lua_XXXXXX";
  const int fd = mkstemp(script);
  if (fd < 0) {
    std::perror("mkstemp");
    return {};
  }
  close(fd);
  std::ofstream(script) << lua_source;
  const std::string command = std::string("GLIBC_TUNABLES=") + allocator_tunables + " " + lua + " " + script + " " + std::to_string(rounds) + " " +
                              std::to_string(s.loops) + " " + std::to_string(s.fib_n) + " " + wanted;
  std::map<std::string, timing> out;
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
  std::remove(script);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string lua = argc > 2 ? argv[2] : "lua5.4";
  const int scale = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  std::string wanted = argc > 4 ? argv[4] : "all";
  // Only names and commas reach the Lua command line.
  for (char& ch : wanted)
    if (!(std::isalpha(static_cast<unsigned char>(ch)) || ch == ',')) ch = ',';
  const sizes s = scaled_sizes(scale);
  const std::vector<program> programs = programs_of(s, wanted);
  std::map<std::string, timing> q, l;
  mallopt(M_MMAP_THRESHOLD, mmap_threshold);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<long>(trim_threshold, INT_MAX)));
  try {
    muted_output quiet;
    auto_init::initialize_all();
    q = run_quillon(rounds, programs);
  } catch (...) {
    log_current_exception();
    return 1;
  }
  if (lua != "-") l = run_lua(rounds, lua, s, wanted);

  std::printf("%-8s %12s %12s %8s  %s\n", "program", "quillon s", "lua s", "ratio", "results");
  bool within_goal = true;
  for (const program& p : programs) {
    const timing& a = q[p.name];
    auto it = l.find(p.name);
    if (it == l.end()) {
      std::printf("%-8s %12.4f %12s %8s  %s (no Lua result)\n", p.name, a.seconds, "-", "-", a.result.c_str());
      within_goal = false;
      continue;
    }
    const double ratio = a.seconds / it->second.seconds;
    within_goal = within_goal && ratio <= 2.0;
    std::printf("%-8s %12.4f %12.4f %8.2f  %s%s\n", p.name, a.seconds, it->second.seconds, ratio, a.result.c_str(),
                a.result == it->second.result ? "" : (" != Lua " + it->second.result).c_str());
  }
  std::printf("%s\n", within_goal ? "every program within 2x of Lua" : "some program is slower than 2x Lua");
  return 0;
}
