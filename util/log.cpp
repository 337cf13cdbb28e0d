#include "util/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/format.hpp>

namespace fenmoor {

namespace {

struct level_info {
  const char* name;
  const char* colour;
  int indentation_step;
};

// The "nul" level has no colour of its own: its line starts with the reset sequence.
constexpr level_info levels[log_level::count] = {
    {"trc", "\33[35;40m", 0},   {"dbg", "\33[32;40m", 0}, {"nfo", "\33[36;40m", 0},
    {"wrn", "\33[33;1;40m", 0}, {"err", "\33[31;1;40m", 0}, {"crt", "\33[30;41m", 0},
    {"raw", "\33[37;40m", 0},   {"nul", "\33[0m", 0},
};

constexpr const char* colour_reset = "\33[0m";

const level_info& info_of(int level) {
  if (level < 0 || level >= log_level::count) {
    throw std::invalid_argument("Invalid log level: " + std::to_string(level));
  }
  return levels[level];
}

// Set when the sink list is destroyed at exit. Constant-initialised and trivially destructible, so
// it stays readable for lines logged by any later static destructor. Atomic because it is set
// without the log mutex.
constinit std::atomic<bool> log_files_closed{false};

struct sink_list {
  std::vector<logger*> sinks;
  // Frees the list without touching the sinks: they belong to their owners.
  ~sink_list() { log_files_closed.store(true); }
};

std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

sink_list& open_sinks() {
  static sink_list list;
  return list;
}

std::string local_time_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) {
    local = std::tm{};
  }
  return detail::format_log_time(local);
}

}  // namespace

namespace detail {

std::ostream& operator<<(std::ostream& os, const log_arg& arg) {
  arg.put(os, arg.value);
  return os;
}

std::string format_log_time(const std::tm& t) {
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? months[t.tm_mon] : "???";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d-%s-%02d %02d:%02d:%02d", t.tm_year + 1900, month,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

void set_log_files_closed_for_testing(bool closed) { log_files_closed.store(closed); }

void log_formatted(int level, std::string_view format, std::initializer_list<log_arg> args) {
  info_of(level);
  const std::string format_string(format);
  boost::format f(format_string);
  try {
    for (const log_arg& arg : args) {
      f % arg;
    }
  } catch (const boost::io::too_many_args&) {
    log(log_level::err, "Log string with too many arguments: %s", format_string);
    return;
  }
  write_log(level, f.str());
}

}  // namespace detail

const char* log_level_name(int level) { return info_of(level).name; }
const char* log_level_colour(int level) { return info_of(level).colour; }

logger::~logger() {
  if (registered_) {
    unregister_logger(*this);
  }
}

void register_logger(logger& sink) {
  std::lock_guard lock(log_mutex());
  if (sink.registered_) {
    return;
  }
  sink.registered_ = true;
  if (!log_files_closed.load()) {
    open_sinks().sinks.push_back(&sink);
  }
}

void unregister_logger(logger& sink) {
  std::lock_guard lock(log_mutex());
  sink.registered_ = false;
  if (!log_files_closed.load()) {
    auto& sinks = open_sinks().sinks;
    auto it = std::find(sinks.begin(), sinks.end(), &sink);
    if (it != sinks.end()) {
      sinks.erase(it);
    }
  }
}

namespace {

// The line as the sinks get it: "[time level] " and the indented text, with a line feed.
std::string log_line(const level_info& info, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 40);
  line += '[';
  line += local_time_stamp();
  line += ' ';
  line += info.name;
  line += "] ";
  line.append(static_cast<std::size_t>(2 * info.indentation_step), ' ');
  line += text;
  line += '\n';
  return line;
}

}  // namespace

void write_log(int level, std::string_view text) {
  const level_info& info = info_of(level);
  std::lock_guard lock(log_mutex());
  const std::string line = log_line(info, text);

  // One write to the unbuffered stream, not one for each piece: a line costs one system call.
  std::string coloured;
  coloured.reserve(line.size() + 16);
  coloured += info.colour;
  coloured += line;
  coloured += colour_reset;
  std::cerr.write(coloured.data(), static_cast<std::streamsize>(coloured.size()));
  std::cerr.flush();

  if (log_files_closed.load()) {
    std::cerr << "(Log files are already closed.)\n";
    std::cerr.flush();
    return;
  }
  for (logger* sink : open_sinks().sinks) {
    sink->write(level, line);
  }
}

void write_log_to_sinks(int level, std::string_view text) {
  const level_info& info = info_of(level);
  std::lock_guard lock(log_mutex());
  if (log_files_closed.load()) return;
  const std::string line = log_line(info, text);
  for (logger* sink : open_sinks().sinks) sink->write(level, line);
}

}  // namespace fenmoor
