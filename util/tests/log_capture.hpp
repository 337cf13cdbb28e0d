#pragma once
// Test helpers: capture what the log writes to standard error and to its sinks.

#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "util/log.hpp"

namespace fenmoor::testing {

// The text of a logged line, without its "[<time> <level>] " prefix and its line end.
inline std::string message_text(const std::string& line) {
  std::string text = line.substr(line.find("] ") + 2);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Whether the line is the cycle collector's report of a collection ("Collecting garbage, generation
// G, N objects."). Collections start after a count of object registrations over the whole process,
// so one may run, and report, at any allocation of any test, depending on what ran before.
inline bool is_collector_report(int level, const std::string& line) {
  return level == log_level::nfo && message_text(line).starts_with("Collecting garbage");
}

// A sink that keeps every line it is given. Other threads (the folder writer, the sound device)
// may log at any time: read the lines through snapshot(), count() or clear(), which take the lock.
class recording_logger : public logger {
public:
  // What the logger does with the collector's reports: a test that counts or reads the lines of
  // code that allocates (script runs, level loads) leaves them out.
  enum class collector_reports { kept, left_out };

  explicit recording_logger(collector_reports reports = collector_reports::kept) : reports_(reports) {
    register_logger(*this);
  }
  ~recording_logger() override { unregister_logger(*this); }
  recording_logger(const recording_logger&) = delete;
  recording_logger& operator=(const recording_logger&) = delete;

  void write(int level, const std::string& line) override {
    if (reports_ == collector_reports::left_out && is_collector_report(level, line)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(level, line);
  }
  // A copy of the lines, safe while other threads still log.
  std::vector<std::pair<int, std::string>> snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Forgets the lines so far; safe while other threads still log.
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // The level and text (without time stamp and line end) of each line so far.
  std::vector<std::pair<int, std::string>> messages() const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [level, line] : snapshot()) out.emplace_back(level, message_text(line));
    return out;
  }
  // How many lines at the level contain the text.
  int count(int level, const std::string& text) const {
    int n = 0;
    for (const auto& [l, line] : snapshot()) n += l == level && line.find(text) != std::string::npos;
    return n;
  }

private:
  const collector_reports reports_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;  // (level, line), guarded by mutex_
};

// The texts of every line the logger was given, in order.
inline std::vector<std::string> message_texts(const recording_logger& log) {
  std::vector<std::string> out;
  for (const auto& [level, line] : log.snapshot()) out.push_back(message_text(line));
  return out;
}

// Redirects std::cerr for its lifetime.
class cerr_capture {
public:
  cerr_capture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  ~cerr_capture() { std::cerr.rdbuf(old_); }
  cerr_capture(const cerr_capture&) = delete;
  cerr_capture& operator=(const cerr_capture&) = delete;
  std::string text() const { return buffer_.str(); }
  void clear() { buffer_.str({}); }

private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// Replaces the time stamp of every "[<time> <level>] " prefix with "T" so lines compare byte for
// byte; a line whose time stamp is not in the log's format stays unchanged and fails the compare.
inline std::string mask_time(const std::string& text) {
  static const std::regex stamp(
      R"(\[\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2} )");
  return std::regex_replace(text, stamp, "[T ");
}

}  // namespace fenmoor::testing
