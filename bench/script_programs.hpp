#pragma once
// The quillon-vs-Lua program set of bench/script_programs: its list, and a quillon world per
// program, read from the source folder when they run (so that what runs is what the files hold).
// The benchmark times the set against Lua 5.4; a test runs it small through both ways of the
// interpreter and against Lua.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/environment.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "util/error.hpp"

namespace fenmoor::script_programs {

inline std::string folder() { return std::string(VELLORAN_SOURCE_DIR) + "/bench/script_programs"; }

// The Lua side's driver (see its opening comment).
inline std::string lua_driver() { return folder() + "/time_programs.lua"; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) FENMOOR_THROW(file_not_found(path));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Mutes both console streams while it lives: the log writes to standard error (the collector logs
// every collection, a traced context every instruction).
class muted_output {
public:
  muted_output() : saved_out_(std::cout.rdbuf(&sink_)), saved_err_(std::cerr.rdbuf(&sink_)) {}
  ~muted_output() {
    std::cerr.rdbuf(saved_err_);
    std::cout.rdbuf(saved_out_);
  }

private:
  struct null_buffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  } sink_;
  std::streambuf* saved_out_;
  std::streambuf* saved_err_;
};

struct program {
  std::string name;  // letters only: it names the files and reaches the Lua command line
  int size;          // the n of run(n)
};

// The list in programs.txt at the given scale (every n divided by it, or lowered by the log of it
// for a program whose work grows as g^n), keeping the names in the comma-separated `wanted`, or
// all for "all". A line that does not parse fails with data_error.
inline std::vector<program> read_list(int scale, const std::string& wanted = "all") {
  std::vector<program> out;
  std::istringstream lines(read_file(folder() + "/programs.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    program p;
    double growth = 0;
    if (!(fields >> p.name >> p.size) || p.name.empty() ||
        !std::all_of(p.name.begin(), p.name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      FENMOOR_THROW(data_error("programs.txt: " + line));
    if (fields >> growth && growth > 1)
      p.size = std::max(1, p.size - static_cast<int>(std::lround(std::log(scale) / std::log(growth))));
    else
      p.size = std::max(1, p.size / scale);
    if (wanted == "all" || ("," + wanted + ",").find("," + p.name + ",") != std::string::npos) out.push_back(p);
  }
  return out;
}

// A world holding one program: its module, named as the program, read from <name>.quillon.
class environment : public quillon::environment {
public:
  environment() : quillon::environment(qstring("quillon:")) {
    quillon::install_module_loader();
    quillon::define_language_builtins(*this);
  }
  std::string load_module_source(const qstring& name) override { return read_file(folder() + "/" + name.text() + ".quillon"); }
};

struct world {
  gc_ptr<environment> env;
  gc_ptr<quillon::global_context> globals;
};

// A new world with the program loaded and its globals set: run(n) is ready to be evaluated.
inline world load(const std::string& name) {
  world w;
  w.env = gc_new<environment>();
  w.env->import_module(qstring(name.c_str()));
  w.globals = quillon::global_context::make(w.env);
  return w;
}

// What run(n) answers.
inline quillon::value run(const world& w, int n) {
  const std::string call = "run(" + std::to_string(n) + ")";
  return quillon::evaluate_string(*w.env, w.globals, qstring(call.c_str()));
}

}  // namespace fenmoor::script_programs
