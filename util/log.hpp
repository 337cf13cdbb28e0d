#pragma once
// The process-wide log.
//
// Every line goes, under one mutex, to standard error (coloured per level) and to every registered
// sink (the log files). A line reads "[<local time> <level name>] <indentation><text>\n".
//
// Front ends:
//   write_log(level, text)                 the text as is
//   log(level, format, args...)            Boost-format style "%s" placeholders, filled in order
//   log_debug / log_info / log_warning / log_error (text)            fixed level, text as is
//   log_debug / log_info / log_warning / log_error (format, args...) fixed level, formatted
// Arguments may be of any type with an output-stream operator<<; printf-like flags of the format
// ("%08x", "%03d") apply to them as Boost.Format applies them. A format with fewer placeholders
// than arguments logs "Log string with too many arguments: <format>" at level 4 instead; a format
// with more placeholders than arguments, or an ill-formed one, throws Boost.Format's error.

#include <ctime>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace fenmoor {

namespace log_level {
inline constexpr int trc = 0;
inline constexpr int dbg = 1;
inline constexpr int nfo = 2;
inline constexpr int wrn = 3;
inline constexpr int err = 4;
inline constexpr int crt = 5;
inline constexpr int raw = 6;
inline constexpr int nul = 7;
inline constexpr int count = 8;
}  // namespace log_level

// Three-letter name and console colour sequence of a level; std::invalid_argument outside 0..7.
const char* log_level_name(int level);
const char* log_level_colour(int level);

// A log sink. write is called with the log mutex held, for every line, with the full formatted line
// (no colour sequences); the sink applies its own minimum level.
class logger {
public:
  logger() = default;
  logger(const logger&) = delete;
  logger& operator=(const logger&) = delete;

  virtual void write(int level, const std::string& line) = 0;
  // Unregisters the sink if a derived class has not done so already. Derived classes should
  // unregister in their own destructor so that no line reaches a half-destroyed sink.
  virtual ~logger();

  bool registered() const noexcept { return registered_; }

private:
  friend void register_logger(logger& sink);
  friend void unregister_logger(logger& sink);
  bool registered_ = false;
};

// Under the log mutex: marks the sink registered and, unless the log files are already closed
// (static destruction at exit), appends it to the sink list. Registering twice does nothing.
void register_logger(logger& sink);
// Under the log mutex: clears the registered mark and, unless already closed, removes the sink.
void unregister_logger(logger& sink);

// Writes one line at the level (0..7; std::invalid_argument otherwise). The text is not formatted.
void write_log(int level, std::string_view text);
// The same for the registered sinks (the log files) only, not standard error: for detail that helps
// whoever mends a fault and means nothing to the player who reads the console.
void write_log_to_sinks(int level, std::string_view text);

namespace detail {

// An argument of a log call, type-erased so that the formatting lives out of line.
struct log_arg {
  const void* value;
  void (*put)(std::ostream&, const void*);
};

template <class T>
void put_log_arg(std::ostream& os, const void* p) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    os << (v ? v : "(null)");
  } else {
    os << v;
  }
}

template <class T>
log_arg make_log_arg(const T& v) {
  return log_arg{&v, &put_log_arg<T>};
}

void log_formatted(int level, std::string_view format, std::initializer_list<log_arg> args);

// The local time as the log writes it, e.g. "2025-Mar-07 09:05:03".
std::string format_log_time(const std::tm& t);

// Lets tests exercise the behaviour after the sink list is gone without ending the process.
void set_log_files_closed_for_testing(bool closed);

}  // namespace detail

template <class... Args>
  requires(sizeof...(Args) > 0)
void log(int level, std::string_view format, const Args&... args) {
  detail::log_formatted(level, format, {detail::make_log_arg(args)...});
}

inline void log_debug(std::string_view text) { write_log(log_level::dbg, text); }
inline void log_info(std::string_view text) { write_log(log_level::nfo, text); }
inline void log_warning(std::string_view text) { write_log(log_level::wrn, text); }
inline void log_error(std::string_view text) { write_log(log_level::err, text); }

template <class... Args>
  requires(sizeof...(Args) > 0)
void log_debug(std::string_view format, const Args&... args) {
  log(log_level::dbg, format, args...);
}
template <class... Args>
  requires(sizeof...(Args) > 0)
void log_info(std::string_view format, const Args&... args) {
  log(log_level::nfo, format, args...);
}
template <class... Args>
  requires(sizeof...(Args) > 0)
void log_warning(std::string_view format, const Args&... args) {
  log(log_level::wrn, format, args...);
}
template <class... Args>
  requires(sizeof...(Args) > 0)
void log_error(std::string_view format, const Args&... args) {
  log(log_level::err, format, args...);
}

}  // namespace fenmoor
