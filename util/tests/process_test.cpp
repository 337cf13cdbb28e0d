#include "util/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

// The values of an option as text, "<none>" for an occurrence without "=".
std::vector<std::string> texts(const option_values& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v ? v->text() : "<none>");
  return out;
}

using strings = std::vector<std::string>;

TEST(command_line, a_realistic_command_line) {
  const command_line_table t({"/usr/bin/game", "--config-dir=/tmp/x", "-cheat", "level=3", "file.txt", "-",
                              "--render-entity-bounds", "-late=1"});
  EXPECT_EQ(texts(t.get("config-dir")), strings{"/tmp/x"});
  EXPECT_EQ(texts(t.get("cheat")), strings{"<none>"});
  EXPECT_TRUE(t.has("cheat"));
  EXPECT_EQ(texts(t.get("level")), strings{"3"});
  // Not an option, and the scan goes on after it; after the lone dash nothing is an option.
  EXPECT_FALSE(t.has("file.txt"));
  EXPECT_FALSE(t.has("render-entity-bounds"));
  EXPECT_FALSE(t.has("late"));
  EXPECT_FALSE(t.has("-"));
  // The program path is never an option, even when it looks like one.
  EXPECT_FALSE(command_line_table({"-cheat"}).has("cheat"));
}

TEST(command_line, repeated_options_keep_their_order) {
  const command_line_table t({"game", "--a=1", "x", "-a=2", "--a", "--a="});
  EXPECT_EQ(texts(t.get("a")), (strings{"1", "2", "<none>", ""}));
}

TEST(command_line, unusual_forms) {
  const command_line_table t({"game", "=x", "k=v=w", "-", "--after"});
  EXPECT_EQ(texts(t.get("")), strings{"x"});     // "=x" names the empty option
  EXPECT_EQ(texts(t.get("k")), strings{"v=w"});  // the value runs from the first "="
  EXPECT_FALSE(t.has("after"));
  const command_line_table dashes({"game", "--", "-=", "a", "b", "=", "-"});
  EXPECT_EQ(texts(dashes.get("")), (strings{"<none>", ""}));  // "--" and "-=" name the empty option
  EXPECT_FALSE(dashes.has("a"));
  EXPECT_FALSE(command_line_table({"game"}).has(""));
}

// Runs in a child process: fills the argument list, looks options up, exits 0 when all is right.
[[noreturn]] void check_process_table() {
  const char* argv[] = {"game", "--cheat", "--config-dir=/cfg", "-"};
  set_command_line_arguments(4, argv);
  const bool ok = get_command_line_option("cheat").size() == 1 &&
                  get_command_line_option("config-dir").at(0)->text() == "/cfg" &&
                  get_command_line_option("missing").empty();
  // Later changes of the argument list are not seen.
  command_line_arguments.push_back("--late");
  std::exit(ok && get_command_line_option("late").empty() ? 0 : 1);
}

TEST(command_line, the_process_table_is_built_from_the_arguments_once) {
  // A fresh process, so that no earlier lookup has built the table already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_process_table(), ::testing::ExitedWithCode(0), "");
}

std::vector<std::string> quit_calls;
void quit_a() { quit_calls.push_back("A"); }
void quit_b() {
  quit_calls.push_back("B");
  FENMOOR_THROW(error("B failed"));
}
void quit_c() { quit_calls.push_back("C"); }

TEST(release_sdl, runs_quit_functions_last_first_when_the_last_user_leaves) {
  testing::cerr_capture quiet;
  testing::recording_logger log;
  quit_calls.clear();
  sdl_user_count() = 2;
  add_quit_function(&quit_a);
  add_quit_function(&quit_b);
  add_quit_function(&quit_c);
  release_sdl();  // one user is still there
  EXPECT_TRUE(quit_calls.empty());
  EXPECT_EQ(sdl_user_count(), 1);
  release_sdl();
  EXPECT_EQ(quit_calls, (strings{"C", "B", "A"}));
  EXPECT_EQ(sdl_user_count(), 0);
  // B's failure was reported, and did not stop A.
  ASSERT_EQ(log.snapshot().size(), 1u);
  EXPECT_EQ(log.snapshot()[0].first, log_level::err);
  EXPECT_NE(log.snapshot()[0].second.find("B failed"), std::string::npos);
  // The list is empty now, and an unmatched release changes nothing.
  quit_calls.clear();
  release_sdl();
  EXPECT_EQ(sdl_user_count(), 0);
  sdl_user_count() = 1;
  release_sdl();
  EXPECT_TRUE(quit_calls.empty());
}

TEST(random, raw_draws_and_reduction) {
  seed_random(5489);
  boost::random::mt11213b reference(5489u);
  bool high_bit_seen = false;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t expected = static_cast<std::uint32_t>(reference());
    if (i % 2 == 0) {
      const std::uint32_t x = random(0);
      EXPECT_EQ(x, expected);
      high_bit_seen = high_bit_seen || (x >> 31);
    } else {
      EXPECT_EQ(random(1000), expected % 1000);
    }
  }
  EXPECT_TRUE(high_bit_seen);  // random(0) is the full 32-bit draw
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random(1), 0u);
  for (int i = 0; i < 100; ++i) EXPECT_LT(random(3), 3u);
}

struct fake_handler : low_memory_handler {
  explicit fake_handler(std::uint8_t amount, std::vector<int>& calls, int id) : amount(amount), calls(calls), id(id) {}
  std::uint8_t release() override {
    calls.push_back(id);
    return amount;
  }
  std::uint8_t amount;
  std::vector<int>& calls;
  int id;
};

TEST(low_memory, handlers_are_asked_until_the_target_is_met) {
  std::vector<int> calls;
  // Five handlers: the target is 3.
  fake_handler h1(1, calls, 1), h2(0, calls, 2), h3(2, calls, 3), h4(1, calls, 4), h5(1, calls, 5);
  auto& registry = low_memory_handler_registry();
  for (auto* h : {&h1, &h2, &h3, &h4, &h5}) registry.add(h);
  registry.release_memory();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  // A handler that frees more than what is left also meets the target.
  calls.clear();
  h1.amount = 200;
  registry.release_memory();
  EXPECT_EQ(calls, (std::vector<int>{1}));
  for (auto* h : {&h1, &h2, &h3, &h4, &h5}) registry.remove(h);
  calls.clear();
  registry.release_memory();
  EXPECT_TRUE(calls.empty());
}

// New memory shows as page faults the first time it is touched; memory a warmed heap hands out has
// been touched already, even after it was freed in between; a block far above the allocator's
// default mapping threshold (4 MiB against 128 KiB) comes from it as well.
TEST(freed_memory, a_warmed_heap_hands_out_touched_memory) {
  if (!keep_freed_memory()) GTEST_SKIP() << "the allocator takes no such settings here";
  const auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
  };
  constexpr std::size_t size = std::size_t{4} << 20;
  warm_heap(2 * size);
  for (int round = 0; round < 2; ++round) {
    const long before = faults();
    void* p = std::malloc(size);
    ASSERT_NE(p, nullptr);
    std::memset(p, round + 1, size);
    asm volatile("" : : "r"(p) : "memory");  // the writes are kept: the compiler may not drop them
    std::free(p);
    // Without the warming, 1024 pages; a few may come from the allocator's own bookkeeping.
    EXPECT_LT(faults() - before, 16) << "round " << round;
  }
}

}  // namespace
}  // namespace fenmoor
