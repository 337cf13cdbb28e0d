/*
 * Charges elapsed time to the tasks that were open while it passed. Opening a task, closing one
 * and writing the report each settle the time since the previous settlement first, so every
 * interval goes to the stack as it stood. All of this shares one unlocked profile_data.
 */
#include "app/profiler.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "util/log.hpp"

namespace fenmoor {

namespace {

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class Map>
std::vector<std::pair<qstring, typename Map::mapped_type>> sorted(const Map& map) {
  std::vector<std::pair<qstring, typename Map::mapped_type>> entries(map.begin(), map.end());
  // qstring orders by its bytes as unsigned, a prefix before its extensions.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

}  // namespace

profile_data& profile() {
  static profile_data data;
  return data;
}

void count_profile_event(const qstring& name) { ++profile().events[name]; }

profile_task::profile_task(const qstring& name) {
  // Settled before the push, so the time up to here goes to the enclosing tasks and not to the new
  // one.
  account_profile_time();
  profile().open_tasks.push_back(name);
}

profile_task::~profile_task() {
  account_profile_time();
  profile().open_tasks.pop_back();
}

void account_profile_time() {
  profile_data& p = profile();
  const std::int64_t now = monotonic_ms();
  // Differences of whole-millisecond stamps add up without drift, though a very short task may get
  // 0.
  const int elapsed = p.last_accounting_ms ? static_cast<int>(now - *p.last_accounting_ms) : 0;
  p.last_accounting_ms = now;
  for (const qstring& name : p.open_tasks) p.tasks[name].inclusive_ms += elapsed;
  // With A open from 0 to 50 and B inside it from 10 to 30, A gets 50 inclusive and 30 self, B 20
  // of each.
  if (!p.open_tasks.empty()) p.tasks[p.open_tasks.back()].self_ms += elapsed;
  p.total_ms += elapsed;
}

void profiler_report() {
  account_profile_time();
  const profile_data& p = profile();
  if (p.events.empty() && p.tasks.empty()) return;
  log_info("Profile data:");
  log_info("  The program was profiled for %sms.", p.total_ms);
  if (!p.events.empty()) {
    log_info("  Events:");
    for (const auto& [name, count] : sorted(p.events)) log_info("    %-32s %8d", name.text(), count);
  }
  if (!p.tasks.empty()) {
    log_info("  Tasks:");
    for (const auto& [name, times] : sorted(p.tasks))
      log_info("    %-30s %8d %8d", name.text(), times.inclusive_ms, times.self_ms);
  }
}

}  // namespace fenmoor
