#pragma once
// The log of errors raised by scene scripts as they run: one line for an error at a place, then a
// count of its repeats, never one line a frame.
//
// A handler that runs every frame (a zone's "on update") and fails fails again at the next frame:
// logged each time, one fault became hundreds of lines a second in both log files and hid every
// other line. Here an error is told once at level err with the script's file and line (the place
// of the statement that was running, as run_actions sets it) and its message; the native detail of
// the exception (source path, function) goes to the information log only. Its repeats are counted
// and told as "... repeated N times" at the 10th, 100th, 1000th ... repeat and when the count is
// flushed (flush_script_error_repeats: a game reset, the end of the program).
//
// The place is the statement run_actions last entered in this thread. Only errors at a known place
// are counted: a statement without one (made by code, or read from a saved game, whose actions
// carry no source) is told as at "<unknown place>" every time, since errors there cannot be told
// apart by where they come from.

#include <cstdint>
#include <string>

#include "util/qstring.hpp"

namespace fenmoor {
class error;
}

namespace fenmoor::tallow {

// Where a statement of a scene script begins.
struct script_place {
  qstring file;
  std::int32_t line = 0;

  bool known() const noexcept { return line > 0; }
  // "demo.script line 23", or "<unknown place>".
  std::string text() const;
};

// Keeps the running place of the run it is made in, and gives it back when it ends.
class running_script_place {
public:
  running_script_place() noexcept;
  ~running_script_place();
  running_script_place(const running_script_place&) = delete;
  running_script_place& operator=(const running_script_place&) = delete;
  // Makes the statement's place the running one; a statement without a place keeps the one before
  // it (the joins of branches and loops carry none).
  void enter(const script_place& place) noexcept;

private:
  script_place outer_;
};

// The place of the statement running now (unknown outside a run).
const script_place& current_script_place() noexcept;

// Reports a script error at the current place: its message, and the exception's native detail
// when there is one.
void report_script_error(const std::string& message, const error* detail = nullptr);
void report_script_error(const error& e);
// Logs the counts of repeats not told yet, and forgets every error seen (so a new game tells its
// first error again).
void flush_script_error_repeats();

}  // namespace fenmoor::tallow
