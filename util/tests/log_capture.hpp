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

// A sink that keeps every line it is given.
class recording_logger : public logger {
public:
  recording_logger() { register_logger(*this); }
  ~recording_logger() override { unregister_logger(*this); }
  void write(int level, const std::string& line) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines.emplace_back(level, line);
  }
  // A copy of the lines, safe while other threads (the folder writer) still log.
  std::vector<std::pair<int, std::string>> snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines;
  }
  // Forgets the lines so far; safe while other threads still log.
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines.clear();
  }
  std::vector<std::pair<int, std::string>> lines;

private:
  mutable std::mutex mutex_;
};

// The text of a logged line, without its "[<time> <level>] " prefix and its line end.
inline std::string message_text(const std::string& line) {
  std::string text = line.substr(line.find("] ") + 2);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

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
