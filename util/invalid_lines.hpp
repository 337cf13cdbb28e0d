#pragma once
// The log of a file's lines that do not read (a settings file, the persistent store): the first few
// are logged each, the rest only counted, and the count is logged once at the end. A file of a
// million bad lines must not write a million log lines (and spend the start-up doing it).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace fenmoor {

class invalid_line_log {
public:
  static constexpr std::size_t logged_lines = 5;

  // `file` names the file in the log lines: "config file" gives "Invalid line in config file: '...'".
  explicit invalid_line_log(std::string file) : file_(std::move(file)) {}

  // Logs "Invalid line in <file>: '<line>'" at level err (the line cut as log_excerpt cuts it) while
  // fewer than logged_lines were logged; counts it in any case.
  void add(std::string_view line);
  // After the last line: when more lines were found than logged, one line at level err with their
  // number, "<n> invalid lines in <file>; the first 5 are logged above.".
  void finish() const;
  std::size_t count() const { return count_; }

private:
  std::string file_;
  std::size_t count_ = 0;
};

}  // namespace fenmoor
