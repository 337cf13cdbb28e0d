// The programs of the quillon-vs-Lua benchmark, each run at a small size in two ways. Plain, every
// context the run makes is driven one execute at a time, so every call goes the general way (a new
// context handed to the driver); followed, as the game and the benchmark run scripts, calls run in
// the interpreter's own loop through light frames and direct calls. Both must give the same
// answer, and it must be the answer of the program's Lua twin (when lua5.4 is on the path), as the
// benchmark requires at full size.
//
// Tracing (each instruction on its own, without the fused runs) is no way to run these programs:
// a traced instruction logs the whole stack of its context, lists and dicts included, and a
// program that fills a grid before its loop takes minutes at any size.

#include <gtest/gtest.h>

#include <boost/exception/diagnostic_information.hpp>

#include <cstdio>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/script_programs.hpp"
#include "core/auto_init.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/code.hpp"
#include "quillon/execution_context.hpp"

namespace fenmoor {
namespace {

// Every size divided by this (some programs need a few hundred rounds to touch all they count).
constexpr int test_scale = 500;

// What run(n) answers with every context driven one execute at a time.
std::string plain_answer(const script_programs::world& w, int n) {
  const quillon::value f = quillon::evaluate_string(*w.env, w.globals, qstring("run"));
  // The caller: a context whose only instruction hands back what the call left on its stack.
  const gc_ptr<quillon::execution_context> top = quillon::make_execution_context(
      w.globals, quillon::code::make({static_cast<std::uint8_t>(quillon::op::ret)}, {}, {}));
  top->stack.push_back(quillon::null_object());
  quillon::argument_list args;
  args.push_back(quillon::value(n));
  quillon::value answer = f.call_method(top, qstring("op_call"), args);
  while (quillon::execution_context* next = quillon::execution_context::context_of(answer)) answer = next->execute();
  return answer.to_string();
}

// What each program's Lua twin answers at its size, by name; empty without lua5.4.
std::map<std::string, std::string> lua_answers(const std::vector<script_programs::program>& programs) {
  std::map<std::string, std::string> out;
  std::string command = "lua5.4 '" + script_programs::lua_driver() + "' 1 0";
  for (const script_programs::program& p : programs) command += " " + p.name + ":" + std::to_string(p.size);
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  std::string printed;
  while (std::fgets(line, sizeof line, pipe)) {
    printed += line;
    std::istringstream in(line);
    std::string name, seconds, result;
    if (in >> name >> seconds >> result) out[name] = result;
  }
  const int status = pclose(pipe);
  if (status != 0 && out.empty()) return {};  // no Lua here
  EXPECT_EQ(status, 0) << printed;
  return out;
}

class script_programs_test : public ::testing::Test {
protected:
  void SetUp() override {
    if (!garbage_collector::get()) auto_init::initialize_all();
  }
};

TEST_F(script_programs_test, every_program_answers_alike_plain_followed_and_in_lua) {
  const std::vector<script_programs::program> programs = script_programs::read_list(test_scale);
  ASSERT_GT(programs.size(), 100u);
  const std::map<std::string, std::string> lua = lua_answers(programs);
  if (lua.empty()) std::fprintf(stderr, "lua5.4 is not on the path: the Lua twins are not compared\n");
  for (const script_programs::program& p : programs) {
    SCOPED_TRACE(p.name + " at " + std::to_string(p.size));
    try {
      std::string plain, followed;
      {
        script_programs::muted_output quiet;  // the collector's log
        plain = plain_answer(script_programs::load(p.name), p.size);
        followed = script_programs::run(script_programs::load(p.name), p.size).to_string();
      }
      EXPECT_EQ(plain, followed);
      // The benchmark's results are ints.
      EXPECT_NE(followed.find_first_not_of("-0123456789"), 0u) << followed;
      if (!lua.empty()) {
        const auto it = lua.find(p.name);
        EXPECT_TRUE(it != lua.end() && it->second == followed) << "Lua: " << (it == lua.end() ? "nothing" : it->second);
      }
    } catch (const boost::exception& e) {
      ADD_FAILURE() << boost::diagnostic_information(e);
    }
  }
}

}  // namespace
}  // namespace fenmoor
