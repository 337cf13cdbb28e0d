/*
 * Checks the profiler's report by filling the shared profile, capturing what profiler_report logs
 * and comparing it line by line. The profile outlives a test, so each test starts by assigning an
 * empty one. Expected rows are built here with the report's column widths, and the clock time of
 * each line is masked so that runs compare equal.
 */
#include "app/profiler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

std::string event_line(const char* name, int count) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "[T nfo]     %-32s %8d\n", name, count);
  return buffer;
}

// The name is padded to 30 columns, against 32 for an event; inclusive and self milliseconds
// follow, right-aligned in 8 each.
std::string task_line(const char* name, const task_times& t) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "[T nfo]     %-30s %8d %8d\n", name, t.inclusive_ms, t.self_ms);
  return buffer;
}

std::vector<std::string> report_lines() {
  // Must exist before profiler_report runs, or the report's lines would not be recorded.
  fenmoor::testing::recording_logger log;
  profiler_report();
  std::vector<std::string> lines;
  for (const auto& [level, line] : log.snapshot()) {
    EXPECT_EQ(level, log_level::nfo);
    lines.push_back(fenmoor::testing::mask_time(line));
  }
  return lines;
}

TEST(profiler, empty_profile_reports_nothing) {
  profile() = {};
  EXPECT_EQ(report_lines(), std::vector<std::string>{});
}

// The names go in unsorted: "ab" must land between "a" and "b", and three counts of "load" give
// one row with 3.
TEST(profiler, events_are_listed_by_name_bytes) {
  profile() = {};
  for (int i = 0; i < 3; ++i) count_profile_event("load");
  count_profile_event("ab");
  count_profile_event("b");
  count_profile_event("a");
  count_profile_event("\xc3\xa9t\xc3\xa9");  // bytes above 0x7f sort after ASCII
  EXPECT_EQ(report_lines(), (std::vector<std::string>{
                                "[T nfo] Profile data:\n",
                                "[T nfo]   The program was profiled for 0ms.\n",
                                "[T nfo]   Events:\n",
                                event_line("a", 1),
                                event_line("ab", 1),
                                event_line("b", 1),
                                event_line("load", 3),
                                event_line("\xc3\xa9t\xc3\xa9", 1),
                            }));
  profile() = {};
}

TEST(profiler, nested_tasks_split_inclusive_and_self_time) {
  profile() = {};
  {
    profile_task outer("outer");
    {
      profile_task inner("inner");
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  }
  const task_times outer = profile().tasks.at("outer");
  const task_times inner = profile().tasks.at("inner");
  // Only a lower bound, since a busy machine can stretch the loop. With 31 ms for outer and 30 for
  // inner, outer's self time is 1.
  EXPECT_GE(inner.inclusive_ms, 30);
  EXPECT_EQ(inner.self_ms, inner.inclusive_ms);
  EXPECT_GE(outer.inclusive_ms, inner.inclusive_ms);
  EXPECT_EQ(outer.self_ms, outer.inclusive_ms - inner.inclusive_ms);
  EXPECT_TRUE(profile().open_tasks.empty());

  const std::vector<std::string> lines = report_lines();
  // Two opening lines, the heading and a row for each task.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "[T nfo]   Tasks:\n");  // no Events header without events
  EXPECT_EQ(lines[3], task_line("inner", inner));
  EXPECT_EQ(lines[4], task_line("outer", outer));
  profile() = {};
}

}  // namespace
}  // namespace fenmoor
