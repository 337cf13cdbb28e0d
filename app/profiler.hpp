#pragma once
// A small process-wide profile: counted events and timed tasks, each named by an interned string.
// The run wrapper writes the report to the log at shutdown; with nothing recorded it writes nothing.
// Main thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/qstring.hpp"

namespace fenmoor {

struct task_times {
  int inclusive_ms = 0;  // while the task was open, nested tasks included
  int self_ms = 0;       // while it was the innermost open task
};

struct profile_data {
  std::unordered_map<qstring, int> events;
  std::unordered_map<qstring, task_times> tasks;
  std::vector<qstring> open_tasks;  // outermost first
  int total_ms = 0;
  std::optional<std::int64_t> last_accounting_ms;  // monotonic clock
};

// The process-wide profile.
profile_data& profile();

// Counts one occurrence of an event.
void count_profile_event(const qstring& name);

// Times a task from construction to destruction; tasks nest.
class profile_task {
public:
  explicit profile_task(const qstring& name);
  ~profile_task();
  profile_task(const profile_task&) = delete;
  profile_task& operator=(const profile_task&) = delete;
};

// Adds the milliseconds since the last accounting (none on the first) to every open task, to the
// innermost one's self time and to the total.
void account_profile_time();

// Accounts, then, when anything was recorded, logs at level nfo "Profile data:", the total, and the
// events and the tasks sorted by name.
void profiler_report();

}  // namespace fenmoor
