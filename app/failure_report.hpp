#pragma once
// What the player is told when a failure ends the game. A player who started it from a menu reads
// no log: the failure is said in words on standard error and, where SDL can show one, in a message
// box; the native detail (the thrower's place in the source, the exception's type) goes to the log
// files only, for whoever mends the fault.

#include <filesystem>
#include <optional>
#include <string>

namespace fenmoor {

struct failure_report {
  bool failed = false;  // false for a quit request, which is no failure
  std::string text;     // what the player reads; empty for a quit request
};

// Call only inside a catch handler. Logs the words at level err (standard error and the log files)
// and the detail to the log files, and returns them. The words are the error's description, led by
// the file (line, column) it names; "The file '<name>' could not be found." for a missing file; `error_log`, when given, is named in the words
// as the file that holds the detail. A quit request logs nothing.
failure_report report_current_failure(const std::optional<std::filesystem::path>& error_log);

// Shows the text in a message box titled with the game's name, where one can be shown: only once
// the program itself has asked for boxes (the game's entry does; a test that runs the game's parts
// in its own process has nobody to close one), not when SDL's video driver is set to one without a
// screen ("dummy", "offscreen"), nor without a display (SDL then refuses it). Returns at once in
// those cases; otherwise when the player closes the box.
void show_failure_message(const std::string& text);
// Lets show_failure_message show its boxes from now on.
void allow_failure_message_boxes();

}  // namespace fenmoor
