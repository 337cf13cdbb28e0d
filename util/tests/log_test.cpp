/*
 * Follows log lines from the calls that make them to the two places they reach: standard error,
 * with colour sequences, and the registered sinks, without them. The fixture captures both ends,
 * and mask_time replaces the time stamps so that whole lines can be compared. Further tests cover
 * the order and lifetime of sinks, logging after the sink list is closed or destroyed, concurrent
 * writers, and messages that come in from SDL. The closed state and SDL's log settings belong to
 * the process, so the tests that change them put them back.
 */
#include "util/log.hpp"

#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL_log.h>
#include <boost/format/exceptions.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/libs/sdl/sdl_log.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

using testing::cerr_capture;
using testing::mask_time;
using testing::recording_logger;

using line = std::pair<int, std::string>;

// Each test gets a fresh capture and a fresh sink. Members are destroyed in reverse order, so the
// sink unregisters before standard error gets its own buffer back.
class log_test : public ::testing::Test {
protected:
  cerr_capture cerr;
  recording_logger sink;
};

// The console form of one line: colour, masked line, reset.
std::string console(const char* colour, const std::string& name, const std::string& text) {
  // The reset comes after the line end, so the colour stays on through the newline.
  return std::string(colour) + "[T " + name + "] " + text + "\n\33[0m";
}

TEST_F(log_test, every_level_writes_its_name_and_colour) {
  struct row {
    int level;
    const char* name;
    const char* colour;
  };
  const row rows[] = {
      {log_level::trc, "trc", "\33[35;40m"},   {log_level::dbg, "dbg", "\33[32;40m"},
      {log_level::nfo, "nfo", "\33[36;40m"},   {log_level::wrn, "wrn", "\33[33;1;40m"},
      {log_level::err, "err", "\33[31;1;40m"}, {log_level::crt, "crt", "\33[30;41m"},
      {log_level::raw, "raw", "\33[37;40m"},   {log_level::nul, "nul", "\33[0m"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both captures are emptied for each row, so the checks below see this row's line alone.
    cerr.clear();
    sink.clear();
    // write_log takes finished text: the percent signs must come out as they are, though the text
    // would be a bad format string.
    write_log(r.level, "hello %s 100%");
    EXPECT_EQ(log_level_name(r.level), std::string(r.name));
    EXPECT_EQ(log_level_colour(r.level), std::string(r.colour));
    EXPECT_EQ(mask_time(cerr.text()), console(r.colour, r.name, "hello %s 100%"));
    // Stops the test here if the count is wrong, because the next checks index the first line.
    ASSERT_EQ(sink.snapshot().size(), 1u);
    EXPECT_EQ(sink.snapshot()[0].first, r.level);
    EXPECT_EQ(mask_time(sink.snapshot()[0].second), "[T " + std::string(r.name) + "] hello %s 100%\n");
  }
}

// The colour of this level is the reset sequence itself, so it stands at both ends of the line.
TEST_F(log_test, nul_line_starts_with_the_reset_sequence) {
  write_log(log_level::nul, "x");
  EXPECT_EQ(mask_time(cerr.text()), "\33[0m[T nul] x\n\33[0m");
}

TEST(log_time, formats_like_the_simple_time_format) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 125 and 2 mean March 2025. The one-digit
  // fields check the padding with zeros.
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(detail::format_log_time(t), "2025-Mar-07 09:05:03");
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(detail::format_log_time(t), "2025-Jan-31 23:59:59");
  t.tm_mon = 11;
  EXPECT_EQ(detail::format_log_time(t), "2025-Dec-31 23:59:59");
}

// The level is checked before any output, so a refused call leaves neither a console line nor a
// sink line behind.
TEST_F(log_test, invalid_level_is_refused_and_writes_nothing) {
  for (int level : {-1, 8, 1000}) {
    EXPECT_THROW(write_log(level, "x"), std::invalid_argument);
    EXPECT_THROW(log(level, "%s", 1), std::invalid_argument);
    EXPECT_THROW(log_level_name(level), std::invalid_argument);
  }
  EXPECT_EQ(cerr.text(), "");
  EXPECT_TRUE(sink.snapshot().empty());
}

// Has nothing but a stream operator, which is all that an argument of log needs.
struct streamable {
  int a;
  friend std::ostream& operator<<(std::ostream& os, const streamable& s) {
    return os << "<" << s.a << ">";
  }
};

TEST_F(log_test, formats_arguments_of_any_streamable_type) {
  const std::string s = "str";
  // A null C string is logged as "(null)" rather than being read.
  const char* null_text = nullptr;
  log(log_level::nfo, "a %s", s);
  log(log_level::nfo, "b %s", "literal");
  log(log_level::nfo, "c %s", -42);
  // The largest 64-bit value would show up as -1 if it passed through a signed type.
  log(log_level::nfo, "d %s", std::size_t{18446744073709551615ull});
  log(log_level::nfo, "e %s|%s", streamable{7}, 2.5);
  // Width and zero padding apply to the arguments: 0xe000 becomes 0000e000 and 7 becomes 007.
  log(log_level::nfo, "f U%08x %03d", 0xe000, 7);
  // Numbered placeholders pick arguments by position, so the second one is printed first.
  log(log_level::nfo, "g %2% %1%", 1, 2);
  log(log_level::nfo, "h %s 100%%", null_text);
  log(log_level::nfo, "i %s", std::string_view("view"));
  std::vector<std::string> texts;
  for (const line& l : sink.snapshot()) {
    EXPECT_EQ(l.first, log_level::nfo);
    texts.push_back(mask_time(l.second));
  }
  EXPECT_THAT(texts, ::testing::ElementsAre(
                         "[T nfo] a str\n", "[T nfo] b literal\n", "[T nfo] c -42\n",
                         "[T nfo] d 18446744073709551615\n", "[T nfo] e <7>|2.5\n",
                         "[T nfo] f U0000e000 007\n", "[T nfo] g 2 1\n",
                         "[T nfo] h (null) 100%\n", "[T nfo] i view\n"));
}

// Without arguments the text is logged literally, so "a 100%" and "d %" are valid; with arguments
// it is a format string. The plain numbers 1 to 4 in the expected lines also pin the values of the
// levels.
TEST_F(log_test, fixed_level_front_ends) {
  log_debug("a 100%");
  log_info("b %s");
  log_warning("c");
  log_error("d %");
  log_debug("e %s %s", 1, 2);
  log_info("f %s", 3);
  log_warning("g %s", 4);
  log_error("h %s", std::string("x"));
  std::vector<line> got;
  for (const line& l : sink.snapshot()) {
    got.emplace_back(l.first, mask_time(l.second));
  }
  EXPECT_THAT(got, ::testing::ElementsAre(line{1, "[T dbg] a 100%\n"}, line{2, "[T nfo] b %s\n"},
                                          line{3, "[T wrn] c\n"}, line{4, "[T err] d %\n"},
                                          line{1, "[T dbg] e 1 2\n"}, line{2, "[T nfo] f 3\n"},
                                          line{3, "[T wrn] g 4\n"}, line{4, "[T err] h x\n"}));
}

// A surplus argument does not throw. The format string is logged as an error in place of the
// requested line, so there is one line and not two.
TEST_F(log_test, surplus_argument_logs_the_format_at_level_4_instead) {
  log(log_level::nfo, "one %s only", 1, 2);
  ASSERT_EQ(sink.snapshot().size(), 1u);
  EXPECT_EQ(sink.snapshot()[0].first, log_level::err);
  EXPECT_EQ(mask_time(sink.snapshot()[0].second),
            "[T err] Log string with too many arguments: one %s only\n");
  EXPECT_EQ(mask_time(cerr.text()),
            console("\33[31;1;40m", "err", "Log string with too many arguments: one %s only"));
}

// Unlike a surplus argument, these mistakes reach the caller as Boost.Format exceptions.
// Formatting comes before writing, so no partial line appears.
TEST_F(log_test, missing_argument_or_bad_format_propagates_and_writes_nothing) {
  EXPECT_THROW(log(log_level::nfo, "%s and %s", 1), boost::io::too_few_args);
  EXPECT_THROW(log(log_level::nfo, "bad %", 1), boost::io::bad_format_string);
  EXPECT_TRUE(sink.snapshot().empty());
  EXPECT_EQ(cerr.text(), "");
}

TEST_F(log_test, sinks_receive_lines_in_registration_order_until_unregistered) {
  std::vector<std::string> order;
  // Registers itself on construction and leaves the list on destruction, so the end of the block
  // removes both sinks. It keeps a reference to the vector, which therefore has to outlive it.
  struct named_logger : logger {
    named_logger(std::vector<std::string>& out, std::string name) : out(out), name(std::move(name)) {
      register_logger(*this);
    }
    ~named_logger() override { unregister_logger(*this); }
    void write(int, const std::string&) override { out.push_back(name); }
    std::vector<std::string>& out;
    std::string name;
  };
  {
    named_logger a(order, "a");
    named_logger b(order, "b");
    EXPECT_TRUE(a.registered());
    register_logger(a);  // a second registration must not duplicate the sink
    write_log(log_level::nfo, "1");
    unregister_logger(a);
    EXPECT_FALSE(a.registered());
    write_log(log_level::nfo, "2");
    register_logger(a);
    write_log(log_level::nfo, "3");
  }
  write_log(log_level::nfo, "4");
  EXPECT_THAT(order, ::testing::ElementsAre("a", "b", "b", "b", "a"));
  // The fixture's own sink was listed throughout and has all four lines.
  EXPECT_EQ(sink.snapshot().size(), 4u);
}

TEST_F(log_test, base_destructor_unregisters_a_forgotten_sink) {
  // Has no destructor that unregisters it, so taking it off the list is left to the base class.
  struct lazy_logger : logger {
    void write(int, const std::string&) override { ++count; }
    int count = 0;
  };
  {
    lazy_logger l;
    register_logger(l);
    write_log(log_level::nfo, "x");
    EXPECT_EQ(l.count, 1);
  }
  write_log(log_level::nfo, "y");  // would reach a dead sink if it were still listed
  EXPECT_EQ(sink.snapshot().size(), 2u);
}

// The destructor reopens the log even when a test stops early; otherwise the closed state would
// carry over into later tests. It runs before the base fixture's members go, so the sink
// unregisters from an open log.
class log_closed_test : public log_test {
protected:
  ~log_closed_test() override { detail::set_log_files_closed_for_testing(false); }
};

TEST_F(log_closed_test, after_closing_lines_reach_the_console_only_with_a_note) {
  detail::set_log_files_closed_for_testing(true);
  write_log(log_level::wrn, "late");
  // The note follows the reset sequence and so appears without the line's colour.
  EXPECT_EQ(mask_time(cerr.text()),
            console("\33[33;1;40m", "wrn", "late") + "(Log files are already closed.)\n");
  EXPECT_TRUE(sink.snapshot().empty());

  // A sink registered while closed is marked but never listed.
  recording_logger late;
  EXPECT_TRUE(late.registered());
  detail::set_log_files_closed_for_testing(false);
  write_log(log_level::wrn, "open again");
  // Reopening does not add the sink afterwards: it counts as registered and yet receives nothing,
  // while the fixture's sink gets the line.
  EXPECT_TRUE(late.snapshot().empty());
  EXPECT_EQ(sink.snapshot().size(), 1u);
}

// The real thing: a line logged from a static destructor that runs after the sink list is gone.
TEST(log_exit, line_logged_after_the_sink_list_is_destroyed) {
  // The threadsafe style runs the test binary anew for the child, so no earlier test has logged
  // there. In a plain fork the sink list could already exist, and the guard would then be
  // destroyed before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct logs_at_exit {
          // Statics are destroyed in reverse order of construction, so this runs once the younger
          // sink list is gone.
          ~logs_at_exit() { write_log(log_level::nfo, "from a static destructor"); }
        };
        static logs_at_exit guard;  // made before the sink list when this process first logs
        write_log(log_level::nfo, "first line");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "from a static destructor\n\33\\[0m\\(Log files are already closed\\.\\)");
}

// Four threads log 200 lines each, and all 800 must arrive whole, with the colour sequence before
// and the reset after each.
TEST_F(log_test, lines_of_concurrent_writers_never_interleave) {
  constexpr int threads = 4;
  constexpr int per_thread = 200;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        log_info("thread %s line %s", t, i);
      }
    });
  }
  // All writers have to finish first, because reading the captured console text takes no lock.
  for (std::thread& w : workers) {
    w.join();
  }
  ASSERT_EQ(sink.snapshot().size(), std::size_t{threads * per_thread});
  const std::regex one_line(R"(\x1b\[36;40m\[T nfo\] thread \d line \d+\n\x1b\[0m)");
  std::string rest = mask_time(cerr.text());
  std::smatch m;
  int count = 0;
  // The match must begin where the last one ended. A torn line therefore ends the loop, which
  // leaves the count short and some text in rest.
  while (std::regex_search(rest, m, one_line, std::regex_constants::match_continuous)) {
    ++count;
    rest = m.suffix();
  }
  EXPECT_EQ(count, threads * per_thread);
  EXPECT_EQ(rest, "");
}

TEST_F(log_test, sdl_priorities_map_to_levels) {
  struct row {
    int priority;
    int level;
  };
  // Trace, verbose and debug share level 1, which also takes the invalid, count and negative
  // values, so an unknown priority still gives a line instead of an exception.
  const row rows[] = {
      {SDL_LOG_PRIORITY_INVALID, 1}, {SDL_LOG_PRIORITY_TRACE, 1}, {SDL_LOG_PRIORITY_VERBOSE, 1},
      {SDL_LOG_PRIORITY_DEBUG, 1},   {SDL_LOG_PRIORITY_INFO, 2},  {SDL_LOG_PRIORITY_WARN, 3},
      {SDL_LOG_PRIORITY_ERROR, 4},   {SDL_LOG_PRIORITY_CRITICAL, 5}, {SDL_LOG_PRIORITY_COUNT, 1},
      {-3, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.priority);
    sink.clear();
    // The message is finished text, so its bare percent sign must not be taken for a placeholder.
    sdl_log_output(nullptr, SDL_LOG_CATEGORY_VIDEO, r.priority, "50% done");
    ASSERT_EQ(sink.snapshot().size(), 1u);
    EXPECT_EQ(sink.snapshot()[0].first, r.level);
    EXPECT_EQ(mask_time(sink.snapshot()[0].second),
              "[T " + std::string(log_level_name(r.level)) + "] (SDL) 50% done\n");
  }
  sink.clear();
  // A null message is logged as "(null)".
  sdl_log_output(nullptr, 0, SDL_LOG_PRIORITY_INFO, nullptr);
  ASSERT_EQ(sink.snapshot().size(), 1u);
  EXPECT_EQ(mask_time(sink.snapshot()[0].second), "[T nfo] (SDL) (null)\n");
}

TEST_F(log_test, sdl_messages_arrive_through_the_installed_output_function) {
  install_sdl_log_output();
  // Lowers SDL's own threshold, which would otherwise drop the verbose message before it reaches
  // the output function.
  SDL_SetLogPriorities(SDL_LOG_PRIORITY_TRACE);
  // SDL fills in the placeholder first, so the output function receives "low battery 5%" with a
  // bare percent sign.
  SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "low %s", "battery 5%");
  SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "chatty");
  SDL_Log("plain");
  // Puts back the priorities and the default output function, so that later tests do not inherit
  // this setup.
  SDL_ResetLogPriorities();
  SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);

  std::vector<line> got;
  for (const line& l : sink.snapshot()) {
    got.emplace_back(l.first, mask_time(l.second));
  }
  EXPECT_THAT(got, ::testing::ElementsAre(line{3, "[T wrn] (SDL) low battery 5%\n"},
                                          line{1, "[T dbg] (SDL) chatty\n"},
                                          line{2, "[T nfo] (SDL) plain\n"}));
}

}  // namespace
}  // namespace fenmoor
